#pragma once

#include <QString>

#include <optional>

// The texts of a mount's cache and permission settings, read the way rclone reads its own
// flags, and written back in that form.
class MountValues {
public:
    // A duration with its units: "90s", "5m", "1h30m", "1.5h", "2d" (ns, us, µs, ms, s, m, h,
    // d, w, M, y as rclone reads them). "0" is the only number allowed without a unit. nullopt
    // for anything else, so a bare number is never taken as nanoseconds.
    static std::optional<qint64> parseDuration(const QString &text);
    // The shortest form with units ("1h", "5m", "1h30m", "1.5s", "0s").
    static QString formatDuration(qint64 nanoseconds);
    // Bytes, or a number with K, M, G, T or P (powers of 1024, an optional "B" or "iB" after
    // it); -1 means no limit. nullopt when it does not read.
    static std::optional<qint64> parseSize(const QString &text);
    // Permission bits in octal: "755", "0644". nullopt unless three or four octal digits.
    static std::optional<int> parsePermissions(const QString &text);
    static QString formatPermissions(int bits);

    // The dialog's hints: a size in MB (below 1024 MB) or GB with two decimals ("1.00 GB"), the
    // empty text when the size does not read or has no limit.
    static QString sizeHint(const QString &text);
    // Minutes with two decimals ("5.00"); the empty text when the duration does not read.
    static QString minutesHint(const QString &text);
};
