/*
 * Turns stored exclusion choices into JSON text and back. Both directions share one mapping of
 * kind names, because the lookup by name runs the forward function over a list of kinds. Decoding
 * checks the whole shape before it fills a rule, so a caller gets a complete rule or nullopt.
 */
#include "core/compare/exclude_rule.h"

#include <nlohmann/json.hpp>

QString excludeRuleTypeName(ExcludeRuleType type) {
    switch (type) {
    case ExcludeRuleType::customRule:
        return QStringLiteral("customRule");
    case ExcludeRuleType::existRule:
        return QStringLiteral("existRule");
    // Leaves the switch for the final return, so the function has a result on every path.
    case ExcludeRuleType::maxSize:
        break;
    }
    return QStringLiteral("maxSize");
}

std::optional<ExcludeRuleType> excludeRuleTypeByName(const QString &name) {
    // A new kind must be added here too, or texts stored with it will not decode.
    for (ExcludeRuleType type :
         {ExcludeRuleType::customRule, ExcludeRuleType::existRule, ExcludeRuleType::maxSize})
        if (excludeRuleTypeName(type) == name)
            return type;
    return std::nullopt;
}

QString ExcludeRule::toJsonText() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["type"] = excludeRuleTypeName(type).toStdString();
    json["rule"] = rule.toStdString();
    json["isChecked"] = isChecked;
    json["size"] = size;
    return QString::fromStdString(json.dump());
}

std::optional<ExcludeRule> ExcludeRule::fromJsonText(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // The last argument turns exceptions off, so bad input comes back as a discarded value.
    const nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto type = json.find("type");
    const auto rule = json.find("rule");
    const auto checked = json.find("isChecked");
    const auto size = json.find("size");
    // These checks keep the typed get calls below from throwing. A size written as 5.0 is refused,
    // since it is not an integer.
    if (type == json.end() || !type->is_string() || rule == json.end() || !rule->is_string() ||
        checked == json.end() || !checked->is_boolean() || size == json.end() ||
        !size->is_number_integer())
        return std::nullopt;
    const auto kind = excludeRuleTypeByName(QString::fromStdString(type->get<std::string>()));
    if (!kind)
        return std::nullopt;
    ExcludeRule decoded;
    decoded.type = *kind;
    decoded.rule = QString::fromStdString(rule->get<std::string>());
    decoded.isChecked = checked->get<bool>();
    decoded.size = size->get<qint64>();
    return decoded;
}
