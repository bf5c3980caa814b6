/*
 * Converts a job/status answer from JSON to a record and back. Only the id is required; the rest
 * may be missing and then stays empty.
 */
#include "core/model/job_status.h"

using namespace jsonfields;

JobStatus JobStatus::fromJson(const Json &json) {
    requireObject(json, "job/status");
    JobStatus s;
    s.id = reqInt(json, "id");
    s.startTime = optString(json, "startTime");
    s.endTime = optString(json, "endTime");
    s.finished = optBool(json, "finished");
    s.success = optBool(json, "success");
    s.error = optString(json, "error");
    s.group = optString(json, "group");
    // A missing or null output leaves the field empty, while a list or a text is refused.
    if (const auto it = json.find("output"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            throw RecordDecodeError("Invalid value for \"output\": expected an object");
        s.output = toUnordered(*it);
    }
    return s;
}

Json JobStatus::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["startTime"] = optToJson(startTime);
    out["endTime"] = optToJson(endTime);
    out["finished"] = optToJson(finished);
    out["success"] = optToJson(success);
    out["error"] = optToJson(error);
    out["group"] = optToJson(group);
    // An empty output is written as null, which fromJson reads back as empty.
    out["output"] = output ? toOrdered(*output) : Json(nullptr);
    return out;
}

// Takes the same eight fields that the defaulted equality compares.
size_t qHash(const JobStatus &s, size_t seed) {
    return hashFields("JobStatus", seed, s.id, s.startTime, s.endTime, s.finished, s.success,
                      s.error, s.group, s.output);
}
