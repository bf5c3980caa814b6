#pragma once

#include "core/model/example.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

// One option of a storage backend as config/providers describes it, with the value a form edits
// and whether that value is to be sent when the remote is saved.
struct Option {
    QString name;
    QString fieldName;
    // Line breaks replaced by blanks.
    QString help;
    std::optional<QString> groups;
    // Which providers the option applies to: empty or absent for all; "a,b" for those; "!a,b" for
    // all but those.
    std::optional<QString> provider;
    QList<Example> examples;
    bool required = false;
    bool isPassword = false;
    bool advanced = false;
    QString defaultStr;
    QString type;
    // The edited value; starts as defaultStr.
    QString value;
    bool modified = false;

    // "Name", "Help", "Required", "IsPassword", "Advanced" and "Type" must be present; throws
    // RecordDecodeError otherwise.
    static Option fromJson(const nlohmann::ordered_json &json);

    // The same option with its value back at the default; the modified flag is kept.
    Option copy() const;

    // Whether the provider filter lets the option apply to a provider type.
    bool appliesTo(const QString &providerType) const;
    static bool filterAppliesTo(const std::optional<QString> &filter, const QString &providerType);

    // Whether the value is a secret: a password, or a key, token or secret that the server does
    // not flag as a password. Such values are masked on screen.
    bool isSecret() const;
    static bool isSecretName(const QString &name, const QString &type, bool isPassword);

    bool operator==(const Option &other) const = default;
};
