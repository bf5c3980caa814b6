/*
 * Pairs the backends a server offers with the catalogue rows that present them. The catalogue is
 * walked first, then the backends it did not use, and `offered` carries the used names from one
 * pass to the other.
 */
#include "core/remotes/new_remote_provider_item.h"

#include "core/remotes/providers.h"

#include <QSet>

NewRemoteProviderItem NewRemoteProviderItem::deepCloneForDialog() const {
    NewRemoteProviderItem clone;
    static_cast<ProviderItem &>(clone) = ProviderItem::copy();
    clone.providerInfo = providerInfo;
    return clone;
}

QList<NewRemoteProviderItem> getNewRemoteProviderItems(const QList<ProviderItem> &backends) {
    QList<ProviderItem> copies;
    copies.reserve(backends.size());
    for (const ProviderItem &backend : backends)
        copies.append(backend.copy());

    QList<NewRemoteProviderItem> items;
    QSet<QString> offered;
    for (const RemoteProviderInfo &info : remoteProviderInfoList()) {
        // The search starts afresh for each row, so several rows can share one backend. Of two
        // backends with the same name, only the first is used.
        for (const ProviderItem &copy : std::as_const(copies)) {
            if (copy.name != info.baseProvider)
                continue;
            NewRemoteProviderItem item;
            static_cast<ProviderItem &>(item) = copy;
            item.providerInfo = info;
            items.append(item);
            offered.insert(info.baseProvider);
            break;
        }
    }
    for (const ProviderItem &copy : std::as_const(copies)) {
        if (offered.contains(copy.name))
            continue;
        NewRemoteProviderItem item;
        static_cast<ProviderItem &>(item) = copy;
        item.providerInfo = RemoteProviderInfo::fallback(copy.name);
        items.append(item);
        // Recorded here as well, so a repeated name gets a single fallback row.
        offered.insert(copy.name);
    }
    return items;
}

QList<NewRemoteProviderItem> getNewRemoteProviderItems() {
    return getNewRemoteProviderItems(Providers::instance()->providers());
}

// The result points into `items`: it holds only while that list lives and is not changed. Only the
// argument is lowered, so a row's backend name must itself be in lower case to match.
const NewRemoteProviderItem *findItemForConnectionMethod(const QList<NewRemoteProviderItem> &items,
                                                         const QString &connectionMethod) {
    const QString backend = connectionMethod.toLower();
    for (const NewRemoteProviderItem &item : items)
        if (item.providerInfo.baseProvider == backend)
            return &item;
    return nullptr;
}
