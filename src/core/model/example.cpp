/*
 * Builds an Example from a JSON object, reading its two texts under rclone's capitalized keys.
 */
#include "core/model/example.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

Example Example::fromJson(const Json &json) {
    requireObject(json, "an example");
    Example example;
    example.value = reqString(json, "Value");
    example.help = reqString(json, "Help");
    return example;
}
