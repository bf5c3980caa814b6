#pragma once

// Opens the dry run from the job editor's Dry run button. Called from installAppWiring().
void installDryRunWiring();
