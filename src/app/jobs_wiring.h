#pragma once

// Connects the saved jobs to the rest of the program: the task scheduler's delayed start (main
// window only) and its reschedules when the remote list of the selected connection reloads, and
// the job runner's completion notification and alert. Called from installAppWiring().
void installJobsWiring();
