#pragma once

#include <atomic>
#include <memory>

// A handle a view keeps for a listing it started: cancelling it (when the view leaves the folder)
// makes the listing drop its answer. Copies share one state.
class ListingCancelToken {
public:
    // A live token that can be cancelled.
    static ListingCancelToken create();
    // A token that is never cancelled.
    static ListingCancelToken none();

    void cancel();
    bool isCancelled() const;

private:
    explicit ListingCancelToken(std::shared_ptr<std::atomic_bool> state);
    std::shared_ptr<std::atomic_bool> m_state;
};
