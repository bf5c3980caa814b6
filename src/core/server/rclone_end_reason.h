#pragma once

#include <QByteArray>
#include <QString>

// Why an rclone process ended, as it wrote it to its standard error: its last message in its own
// words and, for a configuration it could not read, which kind of fault that was. Such a fault
// comes back at every start until the user changes the file or the settings.
struct RcloneEndReason {
    enum class Kind {
        // Nothing known beyond rclone's words (or none were written).
        other,
        // The configuration is encrypted and no password (or a wrong one) was given.
        configPassword,
        // The configuration file could not be read or parsed.
        configUnreadable,
    };

    Kind kind = Kind::other;
    // rclone's own last message, without its time stamp; empty when it wrote none.
    QString text;
    // The configuration file rclone named, for an unreadable one.
    QString configPath;

    bool isConfigFault() const { return kind != Kind::other; }
    bool operator==(const RcloneEndReason &) const = default;

    // Reads what rclone wrote to standard error.
    static RcloneEndReason fromErrorOutput(const QByteArray &output);
    // Reads the end of the error file (at most its last 64 KB).
    static RcloneEndReason fromErrorFile(const QString &path);
};
