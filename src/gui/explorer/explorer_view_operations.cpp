/*
 * Holds the one shared set, created on first use.
 */
#include "gui/explorer/explorer_view_operations.h"

ExplorerViewOperations &explorerEntryOperations() {
    static ExplorerViewOperations operations;
    return operations;
}
