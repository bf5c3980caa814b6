#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <memory>

// A lock for coroutines on one thread: waiters are handed the lock strictly in the order they
// asked for it (no barging). Not re-entrant: a holder that asks again waits for itself forever.
//
//     auto locker = co_await mutex.lock();
//     ... // released when `locker` goes out of scope
//
// A waiter is resumed from the event loop, never from inside unlock(), so a long chain of
// waiters cannot grow the stack. The mutex must outlive its waiters; waiters still queued when it
// is destroyed are never resumed.
class AsyncMutex {
public:
    class Locker {
    public:
        Locker() = default;
        explicit Locker(AsyncMutex *mutex)
            : m_mutex(mutex)
            , m_alive(mutex ? mutex->m_context.get() : nullptr) {}
        Locker(Locker &&other) noexcept
            : m_mutex(other.m_mutex)
            , m_alive(std::move(other.m_alive)) {
            other.m_mutex = nullptr;
        }
        Locker &operator=(Locker &&other) noexcept;
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;
        ~Locker() { unlock(); }

        // Releases early; harmless when already released.
        void unlock();
        bool ownsLock() const { return m_mutex != nullptr; }

    private:
        AsyncMutex *m_mutex = nullptr;
        // Gone with the mutex: a coroutine that outlives its object (it resumes, sees the object
        // gone and returns) must not release a lock that no longer exists.
        QPointer<QObject> m_alive;
    };

    class LockAwaiter {
    public:
        explicit LockAwaiter(AsyncMutex *mutex)
            : m_mutex(mutex) {}
        bool await_ready() const noexcept { return m_mutex->tryLockRaw(); }
        void await_suspend(std::coroutine_handle<> handle) { m_mutex->m_waiters.push_back(handle); }
        Locker await_resume() noexcept { return Locker(m_mutex); }

    private:
        AsyncMutex *m_mutex;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // Awaitable; yields a Locker that holds the lock.
    LockAwaiter lock() { return LockAwaiter(this); }
    // A Locker that holds the lock, or an empty one when the lock is taken.
    Locker tryLock();

    bool isLocked() const { return m_locked; }
    int waiterCount() const { return static_cast<int>(m_waiters.size()); }

private:
    friend class Locker;
    friend class LockAwaiter;

    bool tryLockRaw();
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
    // Resumptions are posted through this object so that they die with the mutex.
    std::unique_ptr<QObject> m_context;
};
