/*
 * Keeps the flag in a shared atomic, so cancel() may run on another thread than isCancelled();
 * with the null pointer of none(), the first does nothing and the second gives false.
 */
#include "core/files/folder_listing_cancel_token.h"

ListingCancelToken::ListingCancelToken(std::shared_ptr<std::atomic_bool> state)
    : m_state(std::move(state)) {}

ListingCancelToken ListingCancelToken::create() {
    return ListingCancelToken(std::make_shared<std::atomic_bool>(false));
}

ListingCancelToken ListingCancelToken::none() {
    return ListingCancelToken(nullptr);
}

void ListingCancelToken::cancel() {
    if (m_state) {
        m_state->store(true);
    }
}

bool ListingCancelToken::isCancelled() const {
    return m_state && m_state->load();
}
