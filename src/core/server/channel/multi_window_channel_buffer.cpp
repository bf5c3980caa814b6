/*
 * Frames messages as lines: encode() ends each with a line end, and feed() reassembles them from
 * chunks of any size.
 */
#include "core/server/channel/multi_window_channel_buffer.h"

QByteArray ChannelMessageBuffer::encode(const QString &message) {
    QByteArray bytes = message.toLatin1();
    // A line end inside a message would split it in two on the other side.
    bytes.replace('\n', ' ');
    bytes.append('\n');
    return bytes;
}

// Feeding "ab\ncd" returns "ab" and keeps "cd" for the next call.
QStringList ChannelMessageBuffer::feed(const QByteArray &bytes) {
    QStringList messages;
    if (m_overflowed)
        return messages;
    m_pending.append(bytes);
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        const QString text = QString::fromLatin1(m_pending.mid(start, end - start)).trimmed();
        if (!text.isEmpty())
            messages.append(text);
        start = end + 1;
    }
    m_pending.remove(0, start);
    // Checked after complete lines are removed, so only an unfinished one counts; input is then
    // ignored until clear().
    if (m_pending.size() > kMaxPending) {
        m_overflowed = true;
        m_pending.clear();
    }
    return messages;
}

void ChannelMessageBuffer::clear() {
    m_pending.clear();
    m_overflowed = false;
}
