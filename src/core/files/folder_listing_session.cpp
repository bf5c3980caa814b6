/*
 * Runs one listing at a time for its owner: load() voids the listing before it, stamps its own
 * generation, waits for the fetch and gives the entries only if neither its token nor the stamp
 * has moved on.
 */
#include "core/files/folder_listing_session.h"

FolderListingSession::FolderListingSession()
    : m_state(std::make_shared<State>()) {}

FolderListingSession::~FolderListingSession() {
    cancel();
}

QCoro::Task<std::optional<QList<FileItemPtr>>>
FolderListingSession::load(FileItemPtr folder, bool dirsOnly, FetchChildOptions options) {
    // Only the shared state is touched after the wait: the session may be gone by then.
    const std::shared_ptr<State> state = m_state;
    // The old token must be cancelled before it is replaced, as the state keeps no other handle to
    // it.
    state->token.cancel();
    state->token = ListingCancelToken::create();
    const quint64 mine = ++state->generation;
    const ListingCancelToken token = state->token;
    options.cancel = token;

    auto fetch = fetchChildFileItems(std::move(folder), dirsOnly, options);
    QList<FileItemPtr> items = co_await std::move(fetch);
    if (token.isCancelled() || state->generation != mine) {
        co_return std::nullopt;
    }
    co_return items;
}

void FolderListingSession::cancel() {
    m_state->token.cancel();
    ++m_state->generation;
}

quint64 FolderListingSession::generation() const {
    return m_state->generation;
}
