#pragma once

#include <QString>

#include <optional>

// The size, age and depth limits of a job as rclone takes them. The editor checks them at save;
// the runner checks them again before it sends them.
namespace JobLimits {

// A number of megabytes: digits with an optional decimal part ("100", "1.5"); no unit, since the
// job adds "M" itself.
bool isValidSize(const QString &text);

// What rclone accepts for --max-age: "off"; a Go duration ("12h30m", "90s", "1.5h"); one number
// with an optional single unit of d, w, M or y ("30d", "1.5y", "10" for seconds); or a date
// ("2024-01-31", optionally with a time "2024-01-31 10:00:00" or "2024-01-31T10:00:00Z").
// Combinations such as "2y30d" are not accepted by rclone.
bool isValidAge(const QString &text);

// A whole number of folder levels, 0 or more.
std::optional<int> depth(const QString &text);

} // namespace JobLimits
