#pragma once

#include "core/compare/exclude_rule.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsStore;

// What the run makes of the stored rules: the exclusion rule texts for the filter and the size
// limit in bytes.
struct CompareExclusions {
    QStringList ruleTexts;
    std::optional<qint64> maxSizeBytes;
};

// The folder-compare exclusion rules: held for the whole run of the program, stored between runs
// as a list of JSON texts under "excludedFilters". One set serves every comparison.
class FilterSettingsNotifier : public QObject {
    Q_OBJECT
public:
    // store: the process's settings store when null.
    explicit FilterSettingsNotifier(SettingsStore *store = nullptr, QObject *parent = nullptr);

    // The process's holder; it loads the stored rules when first used.
    static FilterSettingsNotifier *instance();

    const QList<ExcludeRule> &state() const { return m_state; }

    // Reads the stored list. A list with any text that cannot be decoded is ignored as a whole:
    // the rules in force stay as they are.
    const QList<ExcludeRule> &loadFilters();
    void saveFilters();
    // Empties the rules and removes the stored list.
    void clearFilters();
    // Appends unless a rule of the same kind and pattern is there; nothing is stored.
    void addFilter(const ExcludeRule &rule);

    // "-" and the pattern of every default pattern and every checked own pattern, in rule order,
    // each text once; the first checked size limit, in bytes (limited to what 64 bits hold).
    static CompareExclusions exclusionsOf(const QList<ExcludeRule> &rules);

    // Why a pattern cannot be used as an exclusion rule: rclone's own reason (asked of the
    // selected server), or the comparison filter's when the server does not answer; empty when
    // both take it.
    static QCoro::Task<QString> checkPattern(QString pattern);

    // A size limit in megabytes as bytes, limited to what 64 bits hold.
    static qint64 megabytesToBytes(qint64 megabytes);

Q_SIGNALS:
    void changed();

private:
    void setState(QList<ExcludeRule> state);

    SettingsStore *m_store;
    QList<ExcludeRule> m_state;
};
