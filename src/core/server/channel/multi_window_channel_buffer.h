#pragma once

#include <QByteArray>
#include <QStringList>

// Channel messages end with "\n"; TCP may merge or split them, so the receiver keeps the partial
// tail until its end arrives.
class ChannelMessageBuffer {
public:
    // A peer that never ends its message is cut off at this size.
    static constexpr qsizetype kMaxPending = 64 * 1024;

    static QByteArray encode(const QString &message);

    // Adds received bytes; returns the complete messages (Latin-1, trimmed, empty ones dropped).
    QStringList feed(const QByteArray &bytes);
    bool overflowed() const { return m_overflowed; }
    void clear();

private:
    QByteArray m_pending;
    bool m_overflowed = false;
};
