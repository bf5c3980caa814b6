#pragma once

#include <QString>

// The numbers of the compare window's copy status line as texts.
class CompareTexts {
public:
    // "1.50 MB/s", "12.00 kB/s", "0.00 B/s".
    static QString displaySpeed(double bytesPerSecond);
    // Time left as hours:minutes:seconds ("01:02:05"); 00:00:00 without speed or when done.
    static QString remainingTime(qint64 total, qint64 received, double bytesPerSecond);
    // received / total, 0 when there is nothing to copy.
    static double progress(qint64 received, qint64 total);
    // "45%"; "0%" when there is nothing to copy.
    static QString percent(qint64 received, qint64 total);
};
