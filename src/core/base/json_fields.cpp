/*
 * Reads typed values out of JSON objects and reports mismatches as RecordDecodeError. The field
 * readers look keys up through find(), which gives a null pointer for an absent or null value. The
 * optional readers turn that into an empty result and the required ones into an error, while a
 * value of the wrong kind fails in both.
 */
#include "core/base/json_fields.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace jsonfields {

namespace {
[[noreturn]] void fail(const char *key, const char *expected) {
    throw RecordDecodeError(std::string("Invalid value for \"") + key + "\": expected " + expected);
}

const Json *find(const Json &obj, const char *key) {
    if (!obj.is_object())
        throw RecordDecodeError("Expected a JSON object");
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    // Points into obj, so it is valid only while obj lives unchanged.
    return &*it;
}
} // namespace

QString toQString(const std::string &text) {
    return QString::fromStdString(text);
}

std::string toStd(const QString &text) {
    return text.toStdString();
}

Json parse(const QByteArray &text) {
    try {
        return Json::parse(text.constData(), text.constData() + text.size());
    } catch (const Json::exception &e) {
        // The parser's message quotes the token it stopped at, which may be most of a large
        // answer: a short excerpt of it, cut at a character boundary.
        constexpr std::size_t kLongest = 300;
        // Only the excerpt is copied: the message may be as long as the answer.
        const std::string_view message = e.what();
        // One byte beyond the limit is copied, so that a longer message can be told from one of
        // exactly 300 bytes and the byte at the cut can be examined.
        std::string what(message.substr(0, kLongest + 1));
        if (what.size() > kLongest) {
            std::size_t end = kLongest;
            // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character
            // fills bytes 299 to 301, the cut moves back from 300 to 299 and drops it whole.
            while (end > 0 && (static_cast<unsigned char>(what[end]) & 0xC0) == 0x80)
                --end;
            what.resize(end);
            what += "\u2026";
        }
        throw RecordDecodeError("Invalid JSON: " + what);
    }
}

const Json &requireObject(const Json &value, const char *what) {
    if (!value.is_object())
        throw RecordDecodeError(std::string("Expected a JSON object for ") + what);
    return value;
}

bool isExactInt(const Json &value) {
    // is_number_integer() is true for unsigned values as well, so those are excluded here and
    // compared with the signed maximum below. 9223372036854775807 passes, one more does not.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return true;
    return value.is_number_unsigned() &&
           value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
}

qint64 numberToInt(const Json &value, const char *key, bool exact) {
    if (isExactInt(value))
        return value.get<qint64>();
    // An integer too large for 64 signed bits also ends here, even when exact is false, since it
    // is not stored as a real.
    if (exact || !value.is_number_float())
        fail(key, exact ? "an exact integer" : "a number");
    const double d = std::trunc(value.get<double>());
    // Out-of-range reals cannot be held; treat them as malformed rather than overflow.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
        fail(key, "a number in range");
    // The limit of 9.2e18 lies just below 2^63, about 9.223e18, so the cast cannot overflow. 2.9
    // becomes 2 and -2.9 becomes -2.
    return static_cast<qint64>(d);
}

std::optional<qint64> optInt(const Json &obj, const char *key, bool exact) {
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    return numberToInt(*v, key, exact);
}

qint64 reqInt(const Json &obj, const char *key, bool exact) {
    const Json *v = find(obj, key);
    if (!v)
        fail(key, exact ? "an exact integer" : "a number");
    return numberToInt(*v, key, exact);
}

std::optional<double> optReal(const Json &obj, const char *key) {
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        fail(key, "a number");
    // Integers are accepted too, but beyond 2^53 a double may not hold them exactly.
    return v->get<double>();
}

std::optional<QString> optString(const Json &obj, const char *key) {
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(key, "a text");
    return toQString(v->get_ref<const std::string &>());
}

QString reqString(const Json &obj, const char *key) {
    const auto value = optString(obj, key);
    // Only an absent or null value gets this far; a wrong kind has already thrown inside
    // optString().
    if (!value)
        fail(key, "a text");
    return *value;
}

std::optional<bool> optBool(const Json &obj, const char *key) {
    const Json *v = find(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        fail(key, "a truth value");
    return v->get<bool>();
}

bool reqBool(const Json &obj, const char *key) {
    const auto value = optBool(obj, key);
    if (!value)
        fail(key, "a truth value");
    return *value;
}

Json optToJson(const std::optional<QString> &value) {
    return value ? Json(toStd(*value)) : Json(nullptr);
}

// The target type sorts object keys, which is what makes two objects with the same fields in
// different order equal.
nlohmann::json toUnordered(const Json &value) {
    // Round-tripping through the binary form keeps integers and reals apart.
    return nlohmann::json::from_cbor(Json::to_cbor(value));
}

Json toOrdered(const nlohmann::json &value) {
    // The original key order is not restored: {"b":1,"a":2} sent through toUnordered() and back
    // has "a" first.
    return Json::from_cbor(nlohmann::json::to_cbor(value));
}

} // namespace jsonfields
