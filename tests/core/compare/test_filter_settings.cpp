/*
 * Checks folder-compare exclusion rules at three levels: one rule as JSON text, a notifier's list
 * in memory against the copy in the settings store, and the filter texts and size limit derived
 * from a list. The cases build their own FilterSettingsNotifier objects but share one
 * SettingsStore instance, so what they save under the excludedFilters key outlives the notifier
 * that wrote it. Edits stay in memory until saveFilters, while clearFilters reaches the store by
 * itself.
 */
#include "core/compare/filter_settings_notifier.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include "support/isolated_environment.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

// The stored exclusion rules of folder compare: their JSON form, a list that cannot be read,
// and what a run makes of them.
class TestFilterSettings : public QObject {
    Q_OBJECT

    SettingsStore *store() { return SettingsStore::instance(); }

private Q_SLOTS:
    // Qt Test runs this before each test function and data row, so a list saved by one case cannot
    // leak into the next.
    void init() { store()->remove(PreferenceKeys::excludedFilters); }

    void jsonForm() {
        const ExcludeRule rule{ExcludeRuleType::maxSize, "maxSize", true, 100};
        QCOMPARE(
            rule.toJsonText(),
            QStringLiteral(R"({"type":"maxSize","rule":"maxSize","isChecked":true,"size":100})"));
        QCOMPARE(ExcludeRule::fromJsonText(rule.toJsonText()), rule);
    }

    void undecodable_data() {
        // Each row spoils one thing only. The last two show that values are not coerced: the
        // string "true" is no boolean, and 1.5 is not cut to 1.
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "{";
        QTest::newRow("unknown kind") << R"({"type":"other","rule":"a","isChecked":true,"size":0})";
        QTest::newRow("missing key") << R"({"type":"customRule","rule":"a","isChecked":true})";
        QTest::newRow("checked as text")
            << R"({"type":"customRule","rule":"a","isChecked":"true","size":0})";
        QTest::newRow("size as real")
            << R"({"type":"customRule","rule":"a","isChecked":true,"size":1.5})";
    }

    void undecodable() {
        QFETCH(QString, text);
        QVERIFY(!ExcludeRule::fromJsonText(text));
    }

    void savedRulesLoadBack() {
        FilterSettingsNotifier notifier;
        QSignalSpy changed(&notifier, &FilterSettingsNotifier::changed);
        notifier.addFilter({ExcludeRuleType::customRule, "a, \"b\"", true, 0});
        // Same type and text as the first rule, differing only in the checked flag, so it adds no
        // entry. The third differs in type and does, which leaves two.
        notifier.addFilter({ExcludeRuleType::customRule, "a, \"b\"", false, 0});
        notifier.addFilter({ExcludeRuleType::existRule, "a, \"b\"", false, 0});
        QCOMPARE(notifier.state().size(), 2);
        QVERIFY(!store()->contains(PreferenceKeys::excludedFilters));
        notifier.saveFilters();

        // A second notifier starts without the first one's memory, so its rules must come from the
        // store. The comma and quotes in the text would expose faulty escaping.
        FilterSettingsNotifier reader;
        QCOMPARE(reader.loadFilters(), notifier.state());
        QCOMPARE(changed.size(), 2);
    }

    void oneBadTextKeepsTheRulesInForce() {
        FilterSettingsNotifier notifier;
        notifier.addFilter({ExcludeRuleType::existRule, "*.iso", false, 0});
        notifier.saveFilters();
        QCOMPARE(notifier.loadFilters().size(), 1);
        store()->setStringList(
            PreferenceKeys::excludedFilters,
            {ExcludeRule{ExcludeRuleType::existRule, "*.tmp", false, 0}.toJsonText(), "not json"});
        QCOMPARE(notifier.loadFilters().size(), 1);
        // The size alone proves little, since loading just the readable "*.tmp" would also give
        // one rule. The text shows the whole stored list was rejected.
        QCOMPARE(notifier.state().first().rule, QStringLiteral("*.iso"));
    }

    void clearingRemovesTheStoredList() {
        FilterSettingsNotifier notifier;
        notifier.addFilter({ExcludeRuleType::existRule, "*.iso", false, 0});
        notifier.saveFilters();
        notifier.clearFilters();
        QVERIFY(notifier.state().isEmpty());
        QVERIFY(!store()->contains(PreferenceKeys::excludedFilters));
    }

    void whatARunExcludes() {
        const CompareExclusions exclusions = FilterSettingsNotifier::exclusionsOf({
            {ExcludeRuleType::customRule, "*.tmp", true, 0},
            {ExcludeRuleType::customRule, "*.bak", false, 0},
            {ExcludeRuleType::existRule, "*.iso", false, 0},
            {ExcludeRuleType::existRule, "*.tmp", false, 0},
            {ExcludeRuleType::maxSize, "maxSize", false, 5},
            {ExcludeRuleType::maxSize, "maxSize", true, 10},
        });
        // Custom rules count only when checked, so "*.bak" drops out; existRule entries count even
        // unchecked. The second "*.tmp" is merged into the first, and order is kept.
        QCOMPARE(exclusions.ruleTexts, QStringList({"-*.tmp", "-*.iso"}));
        // The unchecked limit of 5 is ignored; the checked one gives 10 * 1024 * 1024 = 10485760.
        QCOMPARE(exclusions.maxSizeBytes.value(), 10485760LL);
        QVERIFY(!FilterSettingsNotifier::exclusionsOf({}).maxSizeBytes);
        // A count of megabytes too large for 64 bits of bytes is held at the largest.
        QCOMPARE(FilterSettingsNotifier::megabytesToBytes(std::numeric_limits<qint64>::max()),
                 std::numeric_limits<qint64>::max());
    }
};

NIMBARA_TEST_MAIN(TestFilterSettings)
#include "test_filter_settings.moc"
