#pragma once

#include "core/files/folder_listing.h"

#include <memory>
#include <optional>

// One view's listing slot: starting a listing, or cancel(), voids the one before it, so a late
// answer for a folder the view has left never replaces what it shows now.
//
//     auto items = co_await m_listing.load(folder, false);
//     if (!items) co_return; // superseded: the view shows another folder
class FolderListingSession {
public:
    FolderListingSession();

    // The folder's entries, or nullopt when a newer load() or cancel() came first.
    // Safe to destroy the session while a load is pending: the load then gives nullopt.
    QCoro::Task<std::optional<QList<FileItemPtr>>> load(FileItemPtr folder, bool dirsOnly,
                                                        FetchChildOptions options = {});
    void cancel();
    // Counts the loads started; a caller may compare it to tell whether it is still current.
    quint64 generation() const;

    ~FolderListingSession();

private:
    struct State {
        quint64 generation = 0;
        ListingCancelToken token = ListingCancelToken::none();
    };
    std::shared_ptr<State> m_state;
};
