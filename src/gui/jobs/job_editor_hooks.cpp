/*
 * Hands out one shared hook table, built at the first call.
 */
#include "gui/jobs/job_editor_hooks.h"

JobEditorHooks &jobEditorHooks() {
    static JobEditorHooks hooks;
    return hooks;
}
