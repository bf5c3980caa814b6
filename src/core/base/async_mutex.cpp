#include "core/base/async_mutex.h"

#include <QMetaObject>

AsyncMutex::Locker &AsyncMutex::Locker::operator=(Locker &&other) noexcept {
    if (this != &other) {
        unlock();
        m_mutex = other.m_mutex;
        m_alive = std::move(other.m_alive);
        other.m_mutex = nullptr;
    }
    return *this;
}

void AsyncMutex::Locker::unlock() {
    if (m_mutex) {
        AsyncMutex *mutex = m_mutex;
        m_mutex = nullptr;
        if (m_alive)
            mutex->unlock();
        m_alive.clear();
    }
}

AsyncMutex::AsyncMutex()
    : m_context(std::make_unique<QObject>()) {}

AsyncMutex::~AsyncMutex() = default;

AsyncMutex::Locker AsyncMutex::tryLock() {
    return tryLockRaw() ? Locker(this) : Locker();
}

bool AsyncMutex::tryLockRaw() {
    // A queued waiter has the better claim even while the lock is momentarily free.
    if (m_locked || !m_waiters.empty())
        return false;
    m_locked = true;
    return true;
}

void AsyncMutex::unlock() {
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // Hand the lock straight to the first waiter: it stays taken, so nobody can slip in between.
    std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(
        m_context.get(), [next] { next.resume(); }, Qt::QueuedConnection);
}
