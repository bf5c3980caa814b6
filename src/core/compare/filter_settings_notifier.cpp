/*
 * Holds the exclusion rules in memory, moves them to and from the settings store, and derives the
 * filter texts and size limit a comparison uses. Loading, clearing and adding go through
 * setState(), which emits changed() only when the list differs. Adding touches memory alone, so
 * saveFilters() must follow for the rule to be stored. The pattern check uses none of this state.
 */
#include "core/compare/filter_settings_notifier.h"

#include "core/compare/filter_format_error.h"
#include "core/compare/rclone_filter.h"
#include "core/rc/api.h"

#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <limits>

namespace {

QString excludedFiltersKey() {
    return QString::fromLatin1(PreferenceKeys::excludedFilters);
}

} // namespace

FilterSettingsNotifier::FilterSettingsNotifier(SettingsStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store ? store : SettingsStore::instance()) {}

FilterSettingsNotifier *FilterSettingsNotifier::instance() {
    // Built once, on the first call. The rules are loaded before the pointer is handed out, so no
    // caller sees the holder unloaded.
    static FilterSettingsNotifier *notifier = [] {
        auto *made = new FilterSettingsNotifier();
        made->loadFilters();
        return made;
    }();
    return notifier;
}

const QList<ExcludeRule> &FilterSettingsNotifier::loadFilters() {
    m_store->sync();
    // A missing entry counts as an empty list, so it replaces the rules in force with none.
    const QStringList texts = m_store->getStringList(excludedFiltersKey()).value_or(QStringList());
    QList<ExcludeRule> rules;
    rules.reserve(texts.size());
    // Decoded rules gather in a local list, so leaving early on a bad text cannot leave m_state
    // half replaced.
    for (const QString &text : texts) {
        const std::optional<ExcludeRule> rule = ExcludeRule::fromJsonText(text);
        if (!rule)
            return m_state;
        rules.append(*rule);
    }
    setState(std::move(rules));
    return m_state;
}

void FilterSettingsNotifier::saveFilters() {
    QStringList texts;
    texts.reserve(m_state.size());
    for (const ExcludeRule &rule : m_state)
        texts.append(rule.toJsonText());
    m_store->setStringList(excludedFiltersKey(), texts);
}

void FilterSettingsNotifier::clearFilters() {
    // The signal goes out before the stored list is removed, so a directly connected slot still
    // runs with the old entry in the store.
    setState({});
    m_store->remove(excludedFiltersKey());
}

void FilterSettingsNotifier::addFilter(const ExcludeRule &rule) {
    // The checked state and size are not compared: adding a known pattern again with another
    // checked state changes nothing.
    for (const ExcludeRule &existing : m_state)
        if (existing.type == rule.type && existing.rule == rule.rule)
            return;
    QList<ExcludeRule> next = m_state;
    next.append(rule);
    setState(std::move(next));
}

void FilterSettingsNotifier::setState(QList<ExcludeRule> state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

qint64 FilterSettingsNotifier::megabytesToBytes(qint64 megabytes) {
    constexpr qint64 kMegabyte = 1048576;
    if (megabytes <= 0)
        return 0;
    // Dividing the limit avoids an overflowing product. The largest value multiplied is
    // 8796093022207; one more returns the 64-bit maximum.
    if (megabytes > std::numeric_limits<qint64>::max() / kMegabyte)
        return std::numeric_limits<qint64>::max();
    return megabytes * kMegabyte;
}

CompareExclusions FilterSettingsNotifier::exclusionsOf(const QList<ExcludeRule> &rules) {
    CompareExclusions exclusions;
    for (const ExcludeRule &rule : rules) {
        // A default pattern applies by being in the list, whatever its isChecked says.
        const bool applies = rule.type == ExcludeRuleType::existRule ||
                             (rule.type == ExcludeRuleType::customRule && rule.isChecked);
        if (!applies)
            continue;
        const QString text = QLatin1Char('-') + rule.rule;
        // "*.iso" stored both as a default and as a checked own pattern gives "-*.iso" once.
        if (!exclusions.ruleTexts.contains(text))
            exclusions.ruleTexts.append(text);
    }
    for (const ExcludeRule &rule : rules) {
        // Without a checked limit maxSizeBytes stays nullopt, which differs from a checked limit
        // of size 0, which gives 0.
        if (rule.type == ExcludeRuleType::maxSize && rule.isChecked) {
            exclusions.maxSizeBytes = megabytesToBytes(rule.size);
            break;
        }
    }
    return exclusions;
}

// The pattern is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<QString> FilterSettingsNotifier::checkPattern(QString pattern) {
    QString own;
    try {
        RcloneFilter filter;
        filter.addRule(QStringLiteral("-") + pattern);
    } catch (const FilterFormatError &error) {
        // Kept back for now: a 500 reply from the server takes precedence, and every other outcome
        // returns this text.
        own = QString::fromUtf8(error.what());
    }
    // rclone reads the rule when a request carries it as a filter, and says what is wrong.
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    rules.push_back(pattern.trimmed().toStdString());
    nlohmann::ordered_json filter = nlohmann::ordered_json::object();
    filter["ExcludeRule"] = std::move(rules);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["_filter"] = std::move(filter);
    auto request = API::post(QStringLiteral("rc/noop"), body);
    const API::Reply reply = co_await std::move(request);
    if (reply.answered() && reply.status == 500)
        co_return API::failureText(reply);
    co_return own;
}
