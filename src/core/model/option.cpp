/*
 * Builds an option from the server's description, resets it, tests which provider types it applies
 * to and decides whether its value is a secret. Decoding sets the default first and then copies it
 * into the edited value. The secret test looks at the name, type and password flag, not at the
 * value itself.
 */
#include "core/model/option.h"

#include "core/base/json_fields.h"

#include <QSet>

using namespace jsonfields;

namespace {

const Json &requiredKey(const Json &json, const char *key) {
    const auto it = json.find(key);
    if (it == json.end())
        throw RecordDecodeError(std::string("Missing key \"") + key + "\" in an option");
    return *it;
}

} // namespace

Option Option::fromJson(const Json &json) {
    requireObject(json, "an option");
    Option option;
    option.name = reqString(json, "Name");
    option.fieldName = optString(json, "FieldName").value_or(QString());
    QString help = reqString(json, "Help");
    help.replace(QLatin1Char('\n'), QLatin1Char(' '));
    option.help = help;
    option.groups = optString(json, "Groups");
    option.provider = optString(json, "Provider");
    if (const auto it = json.find("Examples"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw RecordDecodeError("Invalid value for \"Examples\": expected a list");
        for (const Json &entry : *it)
            option.examples.append(Example::fromJson(entry));
    }
    // The presence of all four keys is tested before any is read, so a missing "Type" is reported
    // even when "Required" has the wrong kind.
    requiredKey(json, "Required");
    requiredKey(json, "IsPassword");
    requiredKey(json, "Advanced");
    requiredKey(json, "Type");
    option.required = reqBool(json, "Required");
    option.isPassword = reqBool(json, "IsPassword");
    option.advanced = reqBool(json, "Advanced");
    option.type = reqString(json, "Type");
    option.defaultStr = optString(json, "DefaultStr").value_or(QString());
    option.value = option.defaultStr;
    return option;
}

Option Option::copy() const {
    Option other = *this;
    other.value = defaultStr;
    return other;
}

bool Option::filterAppliesTo(const std::optional<QString> &filter, const QString &providerType) {
    if (!filter || filter->isEmpty())
        return true;
    // The "!" counts only in first place and reverses the whole list: "!a,b" is cut to "a,b", so
    // "b" is refused and "c" passes. Names must match whole and in the same case, and blanks
    // around commas are not trimmed.
    if (filter->startsWith(QLatin1Char('!')))
        return !filter->mid(1).split(QLatin1Char(',')).contains(providerType);
    return filter->split(QLatin1Char(',')).contains(providerType);
}

bool Option::appliesTo(const QString &providerType) const {
    return filterAppliesTo(provider, providerType);
}

bool Option::isSecret() const {
    return isSecretName(name, type, isPassword);
}

bool Option::isSecretName(const QString &name, const QString &type, bool isPassword) {
    // The flag outranks the type and the name: a flagged option is secret even if its type is
    // "int".
    if (isPassword)
        return true;
    // Switches and numbers ("ask_password", "env_auth") hold no secret.
    static const QSet<QString> plainTypes{QStringLiteral("bool"),       QStringLiteral("int"),
                                          QStringLiteral("Duration"),   QStringLiteral("Tristate"),
                                          QStringLiteral("SizeSuffix"), QStringLiteral("Encoding")};
    if (plainTypes.contains(type))
        return false;
    // Whole words are compared, not parts of them: "secret_access_key" holds the words "secret"
    // and "key" and is masked, while "keyring" matches nothing.
    const QStringList words = name.toLower().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A shared-access signature travels inside its address.
    if (words.contains(QStringLiteral("sas")))
        return true;
    // Addresses, file paths, identifiers, expiry times and helper commands name or point at a
    // secret without being one ("token_url", "key_file", "access_key_id").
    static const QSet<QString> pointers{QStringLiteral("url"),     QStringLiteral("file"),
                                        QStringLiteral("id"),      QStringLiteral("expiry"),
                                        QStringLiteral("command"), QStringLiteral("name")};
    // Must stay after the "sas" test, so that "sas_url" is masked, and before the secret words, so
    // that "token_url" is not. Only the last word counts: "file_password" goes on and is found
    // secret.
    if (!words.isEmpty() && pointers.contains(words.last()))
        return false;
    static const QSet<QString> secretWords{
        QStringLiteral("pass"),          QStringLiteral("password"),
        QStringLiteral("secret"),        QStringLiteral("token"),
        QStringLiteral("key"),           QStringLiteral("credentials"),
        QStringLiteral("authorization"), QStringLiteral("pem"),
        QStringLiteral("cookie"),        QStringLiteral("2fa")};
    for (const QString &word : words)
        if (secretWords.contains(word))
            return true;
    return false;
}
