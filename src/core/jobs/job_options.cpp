/*
 * Writes a job's options as JSON text and reads them back. Reading goes through one helper per
 * value type, each of which handles a single key: it falls back when the key is missing or null
 * and throws `JobOptionsError` when the type is wrong. The key names in `toJsonText` and
 * `readInto` must stay the same, because a key renamed in only one of them is silently read as its
 * default. Keys that `readInto` does not know are ignored, so they are gone once the record is
 * written again.
 */
#include "core/jobs/job_options.h"

#include "core/base/json_fields.h"
#include "core/jobs/default_filters.h"

using jsonfields::Json;
using jsonfields::toQString;
using jsonfields::toStd;

namespace {

// Starts from an explicit array so that an empty list is written as [] and not as null.
Json stringList(const QStringList &list) {
    Json array = Json::array();
    for (const QString &item : list)
        array.push_back(toStd(item));
    return array;
}

Json optionalString(const std::optional<QString> &text) {
    return text ? Json(toStd(*text)) : Json(nullptr);
}

// Does not return, so the readers can use the value right after their check. A text under
// "retries" gives: job options: "retries" is not an integer.
[[noreturn]] void wrongType(const char *key, const char *expected) {
    throw JobOptionsError(std::string("job options: \"") + key + "\" is not " + expected);
}

// A present, non-null value of the key; nullptr when the key is missing or null.
const Json *valueOf(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// `into` is assigned only once the type is known to be right, so a throw leaves its earlier value
// in place. The other readers keep to this too.
void readString(const Json &object, const char *key, QString &into, const QString &fallback) {
    const Json *value = valueOf(object, key);
    if (!value) {
        into = fallback;
        return;
    }
    if (!value->is_string())
        wrongType(key, "a string");
    into = toQString(value->get<std::string>());
}

// The result is always set: an unset source is written as null but comes back as an empty text,
// and `operator==` tells the two apart.
void readOptionalString(const Json &object, const char *key, std::optional<QString> &into) {
    const Json *value = valueOf(object, key);
    if (!value) {
        into = QString();
        return;
    }
    if (!value->is_string())
        wrongType(key, "a string");
    into = toQString(value->get<std::string>());
}

// The type is checked first because `get` would turn 2.5 into 2 without complaint. The range is
// not checked here; `JobRunPlan::make` clamps the counts it sends to -1 through 1,000,000.
void readInt(const Json &object, const char *key, qint64 &into, qint64 fallback) {
    const Json *value = valueOf(object, key);
    if (!value) {
        into = fallback;
        return;
    }
    if (!jsonfields::isExactInt(*value))
        wrongType(key, "an integer");
    into = value->get<qint64>();
}

// Only true and false are taken; 0, 1 or "true" throws.
void readBool(const Json &object, const char *key, bool &into, bool fallback) {
    const Json *value = valueOf(object, key);
    if (!value) {
        into = fallback;
        return;
    }
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    into = value->get<bool>();
}

// Collects into a local list first: with ["*.tmp", 5] the second item throws and `into` still
// holds its old patterns, not half of the new ones. A missing or null key empties the list.
void readList(const Json &object, const char *key, QStringList &into) {
    const Json *value = valueOf(object, key);
    QStringList list;
    if (value) {
        if (!value->is_array())
            wrongType(key, "an array of strings");
        for (const Json &item : *value) {
            if (!item.is_string())
                wrongType(key, "an array of strings");
            list.append(toQString(item.get<std::string>()));
        }
    }
    into = list;
}

} // namespace

// Only a new job gets the checked patterns; a stored record that lacks `excludeRulesEnabled` is
// read with none.
JobOptions JobOptions::newJob() {
    JobOptions options;
    options.excludeRulesEnabled = defaultCheckedPatterns();
    return options;
}

QString JobOptions::toJsonText() const {
    Json record = Json::object();
    record["source"] = optionalString(source);
    record["sourcePath"] = toStd(sourcePath);
    record["target"] = optionalString(target);
    record["targetPath"] = toStd(targetPath);
    record["syncDirection"] = syncDirection;
    record["createEmptyDir"] = createEmptyDir;
    record["transfers"] = transfers;
    record["multiThreadStreams"] = multiThreadStreams;
    record["numEqualityCheckers"] = numEqualityCheckers;
    record["resyncEnabled"] = resyncEnabled;
    record["checkSumEnabled"] = checkSumEnabled;
    record["forceSync"] = forceSync;
    record["retries"] = retries;
    record["maxSize"] = toStd(maxSize);
    record["maxSizeEnabled"] = maxSizeEnabled;
    record["maxAge"] = toStd(maxAge);
    record["maxAgeEnabled"] = maxAgeEnabled;
    record["maxDepth"] = toStd(maxDepth);
    record["maxDepthEnabled"] = maxDepthEnabled;
    record["excludeRules"] = stringList(excludeRules);
    record["excludeRulesEnabled"] = stringList(excludeRulesEnabled);
    record["enableScheduling"] = enableScheduling;
    record["minutes"] = toStd(minutes);
    record["hours"] = toStd(hours);
    record["daysOfWeek"] = toStd(daysOfWeek);
    record["daysOfMonth"] = toStd(daysOfMonth);
    record["months"] = toStd(months);
    return QString::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JobOptions::readInto(const QString &text, JobOptions &state) {
    // Parsing without exceptions gives a discarded value for bad text, so callers see a
    // `JobOptionsError` and not the library's own error. Empty text is not valid JSON either,
    // which is why `JobRunPlan::make` tests for it before calling.
    const Json record = Json::parse(text.toStdString(), nullptr, false);
    if (record.is_discarded())
        throw JobOptionsError("job options: not valid JSON");
    if (!record.is_object())
        throw JobOptionsError("job options: not a JSON object");
    // The fallbacks come from a fresh object, not from `state`: a key the record lacks is reset,
    // even if `state` held another value.
    const JobOptions d;
    readOptionalString(record, "source", state.source);
    readString(record, "sourcePath", state.sourcePath, d.sourcePath);
    readOptionalString(record, "target", state.target);
    readString(record, "targetPath", state.targetPath, d.targetPath);
    readInt(record, "syncDirection", state.syncDirection, d.syncDirection);
    readBool(record, "createEmptyDir", state.createEmptyDir, d.createEmptyDir);
    readInt(record, "transfers", state.transfers, d.transfers);
    readInt(record, "multiThreadStreams", state.multiThreadStreams, d.multiThreadStreams);
    readInt(record, "numEqualityCheckers", state.numEqualityCheckers, d.numEqualityCheckers);
    readBool(record, "resyncEnabled", state.resyncEnabled, d.resyncEnabled);
    readBool(record, "checkSumEnabled", state.checkSumEnabled, d.checkSumEnabled);
    readBool(record, "forceSync", state.forceSync, d.forceSync);
    readInt(record, "retries", state.retries, d.retries);
    readString(record, "maxSize", state.maxSize, d.maxSize);
    readBool(record, "maxSizeEnabled", state.maxSizeEnabled, d.maxSizeEnabled);
    readString(record, "maxAge", state.maxAge, d.maxAge);
    readBool(record, "maxAgeEnabled", state.maxAgeEnabled, d.maxAgeEnabled);
    readString(record, "maxDepth", state.maxDepth, d.maxDepth);
    readBool(record, "maxDepthEnabled", state.maxDepthEnabled, d.maxDepthEnabled);
    readList(record, "excludeRules", state.excludeRules);
    readList(record, "excludeRulesEnabled", state.excludeRulesEnabled);
    readBool(record, "enableScheduling", state.enableScheduling, d.enableScheduling);
    readString(record, "minutes", state.minutes, d.minutes);
    readString(record, "hours", state.hours, d.hours);
    readString(record, "daysOfWeek", state.daysOfWeek, d.daysOfWeek);
    readString(record, "daysOfMonth", state.daysOfMonth, d.daysOfMonth);
    readString(record, "months", state.months, d.months);
}

// When a key fails, the half-filled object is dropped with the exception, so a caller gets a full
// record or none.
JobOptions JobOptions::fromJsonText(const QString &text) {
    JobOptions options;
    readInto(text, options);
    return options;
}
