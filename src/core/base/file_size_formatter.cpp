/*
 * Turns a byte count into short text by picking a unit from the logarithm and rounding the scaled
 * value.
 */
#include "core/base/file_size_formatter.h"

#include <cmath>

namespace {
const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
constexpr int kLastUnit = 4;
} // namespace

QString FileSizeFormatter::readableFileSize(double bytes) {
    if (!std::isfinite(bytes)) {
        return QStringLiteral("-");
    }
    if (bytes < 0) {
        return QString::number(bytes, 'g', 17);
    }
    if (bytes == 0) {
        return QStringLiteral("0 B");
    }
    int unit = int(std::floor(std::log(bytes) / std::log(1024.0)));
    // 0.5 bytes gives exponent -1 and 2048 TB gives 5; the clamp keeps both inside the unit table.
    unit = qBound(0, unit, kLastUnit);
    const double value = bytes / std::pow(1024.0, unit);
    QString number;
    if (unit >= 2) {
        // "###.#": tenths rounded half away from zero, the decimal only when not 0.
        const double tenths = std::round(value * 10.0);
        // 1.25 MB becomes 13 tenths and reads "1.3 MB"; 3.04 MB becomes 30 tenths and reads "3
        // MB".
        const double whole = std::floor(tenths / 10.0);
        const int decimal = int(tenths - whole * 10.0);
        number = QString::number(whole, 'f', 0);
        if (decimal != 0) {
            number += QLatin1Char('.') + QString::number(decimal);
        }
    } else {
        // 1536 bytes is 1.5 KB and shows as "2 KB".
        number = QString::number(std::round(value), 'f', 0);
    }
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}
