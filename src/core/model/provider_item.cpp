#include "core/model/provider_item.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

ProviderItem ProviderItem::fromJson(const Json &json) {
    requireObject(json, "a provider");
    ProviderItem p;
    p.Name = reqString(json, "Name");
    p.Description = reqString(json, "Description");
    p.Prefix = optString(json, "Prefix").value_or(QString());
    if (const auto it = json.find("Options"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw RecordDecodeError("Invalid value for \"Options\": expected a list");
        p.Options = *it;
    }
    return p;
}
