/*
 * Holds the explorer's single set of service callbacks, made on first use and shared by its
 * callers.
 */
#include "gui/explorer/explorer_services.h"

ExplorerServices &explorerServices() {
    static ExplorerServices services;
    return services;
}

bool tabOffersMount(const QList<RemoteItem> &rootItems) {
    return explorerServices().showMountDialog && !rootItems.isEmpty() && !rootItems.first().isLocal;
}
