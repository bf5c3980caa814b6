/*
 * Decodes a storage backend and adjusts its options on the way. The options are read first, then
 * the backend's name selects changes for s3 or Dropbox, and a last pass changes certain options by
 * name whatever the backend.
 */
#include "core/model/provider_item.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

namespace {

// Has the shape of a decoded option: the value equals the default, and the option is neither
// required nor a password.
Option dropboxBusinessOption() {
    Option option;
    option.name = QStringLiteral("dropbox_business");
    option.fieldName = option.name;
    option.help = QStringLiteral("Set to true if you are using Dropbox Business.");
    option.type = QStringLiteral("bool");
    option.defaultStr = QStringLiteral("false");
    option.value = option.defaultStr;
    option.advanced = true;
    return option;
}

} // namespace

ProviderItem ProviderItem::fromJson(const Json &json) {
    requireObject(json, "a provider");
    ProviderItem p;
    if (const auto it = json.find("Options"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw RecordDecodeError("Invalid value for \"Options\": expected a list");
        for (const Json &entry : *it)
            p.options.append(Option::fromJson(entry));
    }
    const QString name = reqString(json, "Name");
    if (name == QLatin1String("s3")) {
        for (Option &option : p.options) {
            if (option.name != QLatin1String("provider"))
                continue;
            // The copy has its value at the default but keeps the modified flag, which is why that
            // flag is cleared separately.
            Option required = option.copy();
            required.required = true;
            required.modified = false;
            option = required;
        }
    } else if (name == QLatin1String("dropbox")) {
        p.options.append(dropboxBusinessOption());
    }
    for (Option &option : p.options) {
        if (option.name == QLatin1String("client_id") ||
            option.name == QLatin1String("client_secret")) {
            option.advanced = true;
        } else if (option.name == QLatin1String("no_check_bucket")) {
            option.advanced = false;
            // The default changes along with the value because Option::copy() goes back to the
            // default. That copy also keeps the modified flag, so a copied backend still carries
            // "true" marked as modified.
            option.defaultStr = QStringLiteral("true");
            option.value = option.defaultStr;
            option.modified = true;
        }
    }
    p.name = name;
    p.description = reqString(json, "Description");
    p.prefix = optString(json, "Prefix").value_or(QString());
    return p;
}

ProviderItem ProviderItem::copy() const {
    ProviderItem other;
    other.name = name;
    other.description = description;
    other.prefix = prefix;
    for (const Option &option : options)
        other.options.append(option.copy());
    return other;
}
