#pragma once

// Opens the dry run and the run history from the job editor and the job manager. Called from
// installAppWiring().
void installDryRunWiring();
