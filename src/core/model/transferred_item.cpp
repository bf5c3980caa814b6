/*
 * Reads one finished transfer entry from JSON, writes it back, hashes it and works out its average
 * speed. Both times are kept as the text that came in and are parsed only when getSpeed asks, so a
 * time that does not parse cannot make fromJson fail.
 */
#include "core/model/transferred_item.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace jsonfields;

namespace {
// rclone writes nanoseconds; Qt reads at most milliseconds, so the extra digits are cut.
std::optional<QDateTime> parseTime(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    // Needs at least four fraction digits to match: ".123456789Z" becomes ".123Z", while ".12Z" is
    // left alone. Static, so the pattern is built once.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString t = *text;
    t.replace(fraction, QStringLiteral("\\1"));
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}
} // namespace

TransferredItem TransferredItem::fromJson(const Json &json) {
    requireObject(json, "a transferred entry");
    TransferredItem t;
    t.error = optString(json, "error");
    t.name = optString(json, "name");
    t.size = optInt(json, "size");
    t.bytes = optInt(json, "bytes");
    t.checked = optBool(json, "checked");
    t.started_at = optString(json, "started_at");
    t.completed_at = optString(json, "completed_at");
    t.group = optString(json, "group");
    return t;
}

Json TransferredItem::toJson() const {
    Json out = Json::object();
    out["error"] = optToJson(error);
    out["name"] = optToJson(name);
    out["size"] = optToJson(size);
    out["bytes"] = optToJson(bytes);
    out["checked"] = optToJson(checked);
    out["started_at"] = optToJson(started_at);
    out["completed_at"] = optToJson(completed_at);
    out["group"] = optToJson(group);
    return out;
}

double TransferredItem::getSpeed() const {
    const auto start = parseTime(started_at);
    const auto end = parseTime(completed_at);
    // An entry without a completion time, or with a time that does not parse, has no measurable
    // duration.
    if (!start || !end)
        return 0;
    const double seconds = double(start->msecsTo(*end)) / 1000.0;
    // Keeps the division from a zero or negative duration. With 3000000 bytes in 1500 ms, seconds
    // is 1.5 and the result 2000000.
    if (seconds <= 0 || !bytes || *bytes == 0)
        return 0;
    return double(*bytes) / seconds;
}

size_t qHash(const TransferredItem &t, size_t seed) {
    return hashFields("TransferredItem", seed, t.error, t.name, t.size, t.bytes, t.checked,
                      t.started_at, t.completed_at, t.group);
}
