/*
 * Settles one question once: the first complete or fail stores the outcome and emits finished(),
 * which wakes wait.
 */
#include "core/server/channel/multi_window_channel_reply.h"

#include "core/base/next_signal.h"

ChannelPendingReply::ChannelPendingReply(std::chrono::milliseconds timeout) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("No answer within the time limit")); });
    // Zero or less means no time limit.
    if (timeout.count() > 0)
        m_timer.start(timeout);
}

void ChannelPendingReply::complete(const QString &text) {
    if (m_done)
        return;
    // Set before finished() goes out, so whoever it wakes reads a settled reply.
    m_done = true;
    m_timer.stop();
    m_reply.text = text;
    Q_EMIT finished();
}

void ChannelPendingReply::fail(const QString &error) {
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    m_reply.error = error;
    Q_EMIT finished();
}

QCoro::Task<CommReply> ChannelPendingReply::wait(std::shared_ptr<ChannelPendingReply> pending) {
    // A settled question will not emit finished() again; awaiting it would never end.
    if (!pending->isDone()) {
        auto finished = nextSignal(pending.get(), &ChannelPendingReply::finished);
        co_await std::move(finished);
    }
    co_return pending->reply();
}
