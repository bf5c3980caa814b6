#include "gui/explorer/explorer_services.h"

ExplorerServices &explorerServices() {
    static ExplorerServices services;
    return services;
}
