#include "core/server/rclone_end_reason.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

// "2026/12/17 15:11:17 " before each of rclone's log lines, also after a prompt on that line.
const QRegularExpression &stampPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\.\d+)? )"));
    return pattern;
}

// A line rclone writes while it runs normally, never a reason to end.
bool isRoutine(const QString &line) {
    return line.startsWith(QLatin1String("NOTICE: Serving remote control")) ||
           line.startsWith(QLatin1String("INFO  :")) || line.startsWith(QLatin1String("DEBUG :"));
}

QString cutShort(const QString &text) {
    constexpr int kMost = 400;
    return text.size() <= kMost ? text : text.left(kMost) + QStringLiteral("…");
}

} // namespace

RcloneEndReason RcloneEndReason::fromErrorOutput(const QByteArray &output) {
    RcloneEndReason reason;
    QStringList messages;
    const QString text = QString::fromUtf8(output);
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        // A prompt rclone left unanswered ("password:") shares its line with the next message.
        const QRegularExpressionMatch stamp = stampPattern().match(line);
        if (stamp.hasMatch())
            line = line.mid(stamp.capturedEnd()).trimmed();
        if (line.isEmpty() || isRoutine(line))
            continue;
        messages.append(line);
    }
    if (messages.isEmpty())
        return reason;
    reason.text = cutShort(messages.last());
    // A crash writes its cause first and its stack after it.
    for (const QString &message : messages)
        if (message.startsWith(QLatin1String("panic: ")) ||
            message.startsWith(QLatin1String("fatal error: "))) {
            reason.text = cutShort(message);
            break;
        }

    static const QRegularExpression loadFailed(
        QStringLiteral(R"re(Failed to load config file "([^"]*)": (.*))re"));
    for (const QString &message : messages) {
        if (message.contains(QLatin1String("Couldn't decrypt configuration"))) {
            reason.kind = Kind::configPassword;
            reason.text = cutShort(message);
        } else if (message.contains(QLatin1String("Enter configuration password")) &&
                   reason.kind != Kind::configPassword) {
            // The prompt's own end ("Failed to read line: EOF") says little without it.
            reason.kind = Kind::configPassword;
            reason.text =
                QStringLiteral("Enter configuration password: ") + cutShort(messages.last());
        }
        const QRegularExpressionMatch load = loadFailed.match(message);
        if (load.hasMatch() && reason.kind == Kind::other) {
            reason.kind = Kind::configUnreadable;
            reason.configPath = load.captured(1);
            reason.text = cutShort(load.captured(2));
        }
    }
    return reason;
}

RcloneEndReason RcloneEndReason::fromErrorFile(const QString &path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 kTail = 64 * 1024;
    if (file.size() > kTail)
        file.seek(file.size() - kTail);
    return fromErrorOutput(file.read(kTail));
}
