#pragma once

#include <QString>

#include <optional>

// The kinds of stored exclusion choice of folder compare, in their stored order.
enum class ExcludeRuleType { customRule, existRule, maxSize };

QString excludeRuleTypeName(ExcludeRuleType type);
std::optional<ExcludeRuleType> excludeRuleTypeByName(const QString &name);

// One stored exclusion choice: a pattern the user added under "Others" (checked or not), a
// checked pattern of the default tree, or the size limit in megabytes.
struct ExcludeRule {
    ExcludeRuleType type = ExcludeRuleType::customRule;
    QString rule;
    bool isChecked = false;
    qint64 size = 0;

    static constexpr const char *kMaxSizeRule = "maxSize";

    // One compact JSON object, keys "type", "rule", "isChecked", "size" in this order.
    QString toJsonText() const;
    // nullopt for bad JSON, an unknown kind, a missing key or a value of the wrong kind.
    static std::optional<ExcludeRule> fromJsonText(const QString &text);

    bool operator==(const ExcludeRule &) const = default;
};
