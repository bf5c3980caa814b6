#pragma once

#include "core/model/option.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

// One storage backend of config/providers, with the program's adjustments of its options: the
// s3 "provider" is required, Dropbox gains "dropbox_business", client id and secret are advanced,
// and "no_check_bucket" is shown and saved as "true" unless the user changes it.
struct ProviderItem {
    QString name;
    QString description;
    QString prefix;
    QList<Option> options;

    // "Name" and "Description" must be text, each option well formed; throws RecordDecodeError
    // otherwise.
    static ProviderItem fromJson(const nlohmann::ordered_json &json);

    // The same backend with every option copied (values back at their defaults).
    ProviderItem copy() const;

    bool operator==(const ProviderItem &other) const = default;
};
