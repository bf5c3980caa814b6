#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// Readers shared by the records of the server's answers. Each throws RecordDecodeError when a
// required key is missing or a present value is of the wrong kind; absent and null read as
// "not set" for optional fields.

class RecordDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace jsonfields {

using Json = nlohmann::ordered_json;

QString toQString(const std::string &text);
std::string toStd(const QString &text);

// Parses text as JSON; a syntax error becomes RecordDecodeError.
Json parse(const QByteArray &text);
// The object itself, or RecordDecodeError naming what was expected.
const Json &requireObject(const Json &value, const char *what);

// Integers: any number is accepted and truncated toward zero unless exact, where only a JSON
// integer passes (1.0 and "1" are rejected).
std::optional<qint64> optInt(const Json &obj, const char *key, bool exact = false);
qint64 reqInt(const Json &obj, const char *key, bool exact = false);
// True when the value is a JSON integer that fits in 64 signed bits.
bool isExactInt(const Json &value);
qint64 numberToInt(const Json &value, const char *key, bool exact);

std::optional<double> optReal(const Json &obj, const char *key);
std::optional<QString> optString(const Json &obj, const char *key);
QString reqString(const Json &obj, const char *key);
std::optional<bool> optBool(const Json &obj, const char *key);
bool reqBool(const Json &obj, const char *key);

// Unset optional values become null.
template <typename T> Json optToJson(const std::optional<T> &value) {
    return value ? Json(*value) : Json(nullptr);
}
Json optToJson(const std::optional<QString> &value);

// Order-independent JSON for map fields (key order does not take part in equality).
nlohmann::json toUnordered(const Json &value);
Json toOrdered(const nlohmann::json &value);

} // namespace jsonfields

#include <QHashFunctions>

namespace jsonfields {

inline size_t hashMix(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
inline size_t hashOf(const nlohmann::json &value) {
    return std::hash<nlohmann::json>{}(value);
}
template <typename T> size_t hashOf(const T &value) {
    return qHash(value);
}
template <typename T> size_t hashOf(const std::optional<T> &value) {
    return value ? hashMix(1, hashOf(*value)) : 0;
}
template <typename T> size_t hashOf(const QList<T> &values) {
    size_t seed = values.size();
    for (const T &v : values)
        seed = hashMix(seed, hashOf(v));
    return seed;
}
template <typename K, typename V> size_t hashOf(const QMap<K, V> &values) {
    size_t seed = values.size();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        seed = hashMix(hashMix(seed, hashOf(it.key())), hashOf(it.value()));
    return seed;
}
// Combines the kind's name and every field, in order.
template <typename... Fields>
size_t hashFields(const char *kind, size_t seed, const Fields &...fields) {
    size_t h = hashMix(seed, qHash(QByteArrayView(kind)));
    ((h = hashMix(h, hashOf(fields))), ...);
    return h;
}

} // namespace jsonfields
