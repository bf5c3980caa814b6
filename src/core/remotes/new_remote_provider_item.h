#pragma once

#include "core/model/provider_item.h"
#include "core/remotes/remote_provider_info.h"

#include <QList>

// A backend of the selected server as one catalogue row offers it. Lists of these are values:
// what a form types into its own item never reaches the server's list or another dialog.
struct NewRemoteProviderItem : ProviderItem {
    RemoteProviderInfo providerInfo;

    // The same item with its own copies of the options (values back at their defaults).
    NewRemoteProviderItem deepCloneForDialog() const;

    bool operator==(const NewRemoteProviderItem &other) const = default;
};

// The catalogue's rows that the given backends serve, in catalogue order, then the backends the
// catalogue lacks (each under a fallback row), in the server's order. Every item holds copies.
QList<NewRemoteProviderItem> getNewRemoteProviderItems(const QList<ProviderItem> &backends);
// The same for the backends the selected server reported last; empty before the first load.
QList<NewRemoteProviderItem> getNewRemoteProviderItems();

// The first item whose row's backend is the connection method in lower case ("SFTP" -> "sftp").
const NewRemoteProviderItem *findItemForConnectionMethod(const QList<NewRemoteProviderItem> &items,
                                                         const QString &connectionMethod);
