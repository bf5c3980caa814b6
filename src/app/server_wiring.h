#pragma once

// The embedded server's place in the program: the main page waits for it at start, and when it
// dies the connection says so, the jobs that ran on it fail with the reason, and the user is told.
// installAppWiring() calls installServerWiring(); startServices() calls connectServerEvents().
void installServerWiring();
void connectServerEvents();
