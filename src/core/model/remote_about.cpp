/*
 * Reads a remote's storage figures, with -1 for any not given.
 */
#include "core/model/remote_about.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

RemoteAbout RemoteAbout::fromJson(const Json &json) {
    requireObject(json, "operations/about");
    RemoteAbout about;
    about.free = optInt(json, "free", true).value_or(-1);
    about.other = optInt(json, "other", true).value_or(-1);
    about.used = optInt(json, "used", true).value_or(-1);
    // Called only for its check; the result is dropped.
    optInt(json, "total", true);
    return about;
}
