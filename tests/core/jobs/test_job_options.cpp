/*
 * Checks that a sync job's stored options survive writing and reading as JSON, that the exclusion
 * tree yields the right list of enabled patterns, and that size, age and depth limits are accepted
 * or refused as rclone needs. Tests ending in "_data" supply rows, and the test of the same name
 * runs once per row. The tree tests build on the shared default filters and change only their own
 * copies. The last test takes duration examples out of the translated texts and passes them both
 * to the limit check and to a real rclone process, so it needs that program on the path.
 */
#include "core/jobs/default_filters.h"
#include "core/jobs/filter_tree.h"
#include "core/jobs/job_limits.h"
#include "core/jobs/job_options.h"
#include "core/l10n/app_localizations.h"
#include "support/isolated_environment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Whether rclone itself takes the text for --max-age (a listing of an empty folder with it).
bool rcloneTakesMaxAge(const QString &text, QString *said) {
    // Shared by all calls and removed when the program ends. With nothing to list, the outcome
    // rests on whether rclone accepts the flag.
    static QTemporaryDir empty;
    QProcess rclone;
    // The value is joined with "=" so that a text starting with a dash still belongs to the flag.
    // No shell is involved, so blanks in the text need no quoting.
    rclone.start(QStringLiteral("rclone"),
                 {QStringLiteral("lsf"), QStringLiteral("--max-age=") + text, empty.path()});
    // Also false when rclone could not be started. In that case, and after 60 seconds without an
    // end, the caller's text stays as it was.
    if (!rclone.waitForFinished(60000))
        return false;
    *said = QString::fromUtf8(rclone.readAllStandardError()).left(300);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return rclone.exitStatus() == QProcess::NormalExit && rclone.exitCode() == 0;
}

} // namespace

// The options record a job stores, the exclusion tree it is built from, and the limit checks.
class TestJobOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newJobRecordIsWrittenKeyByKey();
    void emptyRecordReadsAsDefaults();
    void recordRoundTrips();
    void wrongTypeStopsAtItsKey_data();
    void wrongTypeStopsAtItsKey();

    void defaultTreeHasTenCheckedPatterns();
    void deepCopySharesNothing();
    void togglingUpdatesCategories();
    void enabledRulesOrderAndOthers();
    void customRulesAreTrimmedAndUnique();
    void loadingEnabledRules_data();
    void loadingEnabledRules();

    void sizeLimit_data();
    void sizeLimit();
    void ageLimit_data();
    void ageLimit();
    void depthLimit_data();
    void depthLimit();
    void ageExamplesAreTakenByRclone_data();
    void ageExamplesAreTakenByRclone();
};

// Compares the whole text, so key order and compact spacing are pinned as well as the values. The
// source is set and the target is not, which shows that an unset target is written as null and not
// as an empty string.
void TestJobOptions::newJobRecordIsWrittenKeyByKey() {
    JobOptions options = JobOptions::newJob();
    options.source = QStringLiteral("src");
    options.sourcePath = QStringLiteral("photos");
    const QString expected = QStringLiteral(
        R"({"source":"src","sourcePath":"photos","target":null,"targetPath":"","syncDirection":0,)"
        R"("createEmptyDir":true,"transfers":4,"multiThreadStreams":4,"numEqualityCheckers":8,)"
        R"("resyncEnabled":false,"checkSumEnabled":false,"forceSync":false,"retries":3,)"
        R"("maxSize":"","maxSizeEnabled":false,"maxAge":"","maxAgeEnabled":false,"maxDepth":"",)"
        R"("maxDepthEnabled":false,"excludeRules":[],"excludeRulesEnabled":["*.gdoc","*.gdraw",)"
        R"("*.gjam","*.gform","*.gscript","*.gsheet","*.gslides","*.gtable","*.boxnote",)"
        R"("*.webdoc"],"enableScheduling":false,"minutes":"","hours":"","daysOfWeek":"",)"
        R"("daysOfMonth":"","months":""})");
    QCOMPARE(options.toJsonText(), expected);
}

// Starts from a filled record to show that keys missing from the JSON are reset, not left alone:
// "before" and the ten enabled patterns of a new job both disappear.
void TestJobOptions::emptyRecordReadsAsDefaults() {
    JobOptions state = JobOptions::newJob();
    state.source = QStringLiteral("before");
    JobOptions::readInto(QStringLiteral("{}"), state);
    JobOptions expected;
    // Reading gives a present but empty text for these two, which an optional without a value
    // would not equal.
    expected.source = QString();
    expected.target = QString();
    QCOMPARE(state, expected);
    QVERIFY(state.excludeRulesEnabled.isEmpty());

    // A null source reads back as the empty text.
    JobOptions nulls;
    JobOptions::readInto(QStringLiteral(R"({"source":null,"target":null})"), nulls);
    QCOMPARE(nulls.source, std::optional<QString>(QString()));
}

// Uses values that are easy to lose on the way: non-ASCII letters, a blank, embedded quotes, a
// negative integer, and a rule list that differs from the enabled list.
void TestJobOptions::recordRoundTrips() {
    JobOptions options = JobOptions::newJob();
    options.source = QStringLiteral("/");
    options.sourcePath = QStringLiteral("/home/ü ser");
    options.target = QStringLiteral("dst");
    options.syncDirection = 1;
    options.retries = -1;
    options.maxSize = QStringLiteral("100");
    options.maxSizeEnabled = true;
    options.excludeRules = {QStringLiteral("*.iso"), QStringLiteral("a \"quoted\" rule")};
    options.excludeRulesEnabled = {QStringLiteral("*.iso")};
    options.enableScheduling = true;
    options.minutes = QStringLiteral("0-59/15");
    const JobOptions read = JobOptions::fromJsonText(options.toJsonText());
    QCOMPARE(read, options);
}

// Each row puts a good sourcePath before the faulty key. No conversion is allowed: "4" is not
// taken as 4, 1 is not taken as true, and 1.5 is not cut to 1.
void TestJobOptions::wrongTypeStopsAtItsKey_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::newRow("string for an integer") << R"({"sourcePath":"x","transfers":"4"})"
                                           << "transfers";
    QTest::newRow("non-string rule") << R"({"sourcePath":"x","excludeRules":["a",1]})"
                                     << "excludeRules";
    QTest::newRow("number for a flag") << R"({"sourcePath":"x","maxAgeEnabled":1})"
                                       << "maxAgeEnabled";
    QTest::newRow("float for an integer") << R"({"sourcePath":"x","retries":1.5})"
                                          << "retries";
}

void TestJobOptions::wrongTypeStopsAtItsKey() {
    QFETCH(QString, record);
    QFETCH(QString, key);
    JobOptions state;
    // In the written record months is the last key, so it comes after the fault in each row.
    state.months = QStringLiteral("kept");
    bool thrown = false;
    try {
        // Reading is not all or nothing: a caller that catches the error holds a partly updated
        // record.
        JobOptions::readInto(record, state);
    } catch (const JobOptionsError &error) {
        thrown = true;
        QVERIFY2(QString::fromUtf8(error.what()).contains(key), error.what());
    }
    // Without this flag the test would pass if nothing was thrown, as the checks in the handler
    // would not run.
    QVERIFY(thrown);
    // Keys before the fault took their new values, later ones kept the old.
    QCOMPARE(state.sourcePath, QStringLiteral("x"));
    QCOMPARE(state.months, QStringLiteral("kept"));

    // Valid JSON that is no object, a cut-off object, and an empty text are all errors, unlike
    // "{}", which reads as defaults.
    for (const QString &notAnObject : {QStringLiteral("[]"), QStringLiteral("{"), QString()}) {
        JobOptions other;
        QVERIFY_THROWS_EXCEPTION(JobOptionsError, JobOptions::readInto(notAnObject, other));
    }
}

void TestJobOptions::defaultTreeHasTenCheckedPatterns() {
    const QList<FilterTreeNode> &roots = defaultFilters();
    QCOMPARE(roots.size(), 6);
    int patterns = 0;
    QStringList checked;
    for (const FilterTreeNode &root : roots) {
        QVERIFY(!root.isIndeterminate);
        QCOMPARE(root.isChecked, root.name == QLatin1String("Google Docs") ||
                                     root.name == QLatin1String("Box Docs"));
        for (const FilterTreeNode &child : root.children) {
            ++patterns;
            // Patterns are leaves, so the tree is exactly two levels deep: categories and their
            // patterns.
            QVERIFY(child.children.isEmpty());
            if (child.isChecked)
                checked.append(child.name);
        }
    }
    QCOMPARE(patterns, 187);
    // Lists compare in order, so the default patterns must also match the sequence in the tree.
    QCOMPARE(checked, defaultCheckedPatterns());
    QCOMPARE(checked.size(), 10);
    // These four hold 33 + 52 + 72 + 20 = 177 of the 187 patterns, which leaves ten for the last
    // two categories.
    QCOMPARE(roots.at(0).children.size(), 33);
    QCOMPARE(roots.at(1).children.size(), 52);
    QCOMPARE(roots.at(2).children.size(), 72);
    QCOMPARE(roots.at(3).children.size(), 20);
}

void TestJobOptions::deepCopySharesNothing() {
    FilterTreeNode node = defaultFilters().at(0).deepCopy();
    node.isIndeterminate = true;
    node.children[0].isChecked = true;
    // A copy keeps the check marks but starts with the indeterminate mark cleared.
    const FilterTreeNode copy = node.deepCopy();
    QVERIFY(!copy.isIndeterminate);
    QVERIFY(copy.children.at(0).isChecked);

    FilterTree tree;
    tree.toggle(0);
    tree.addCustomRule(QStringLiteral("*.iso"));
    // An editor opened later starts again from the ten default checks.
    QCOMPARE(FilterTree().enabledRules(), defaultCheckedPatterns());
    QVERIFY(!defaultFilters().at(0).isChecked);
}

void TestJobOptions::togglingUpdatesCategories() {
    FilterTree tree;
    // Position of the category in the default tree; reordering the defaults means changing this
    // number.
    const int google = 4;
    // The search compares nodes, so the one built here must carry the state the pattern has in a
    // fresh tree, which is checked.
    const int gjam = int(tree.roots().at(google).children.indexOf(
        FilterTreeNode{QStringLiteral("*.gjam"), true, false, false, {}}));
    QVERIFY(gjam >= 0);
    tree.toggle(google, gjam);
    QVERIFY(!tree.roots().at(google).isChecked);
    QVERIFY(tree.roots().at(google).isIndeterminate);
    // Ten default patterns less the one just unticked.
    QCOMPARE(tree.enabledRules().size(), 9);

    // An indeterminate category checks all; a checked one unchecks all.
    tree.toggle(google);
    QVERIFY(tree.roots().at(google).isChecked);
    QVERIFY(!tree.roots().at(google).isIndeterminate);
    tree.toggle(google);
    // Unticking the category takes away its eight patterns, and 10 - 8 leaves the two of the other
    // checked category.
    QCOMPARE(tree.enabledRules(), (QStringList{"*.boxnote", "*.webdoc"}));
}

void TestJobOptions::enabledRulesOrderAndOthers() {
    FilterTree tree;
    QVERIFY(tree.addCustomRule(QStringLiteral("*.mp3")));
    const int others = tree.othersIndex();
    QCOMPARE(tree.roots().at(others).name, kOthersFilterCategory);
    // A rule the user adds applies at once, and its category shows it.
    QCOMPARE(tree.customRules(), QStringList{"*.mp3"});
    QVERIFY(tree.enabledRules().contains(QStringLiteral("*.mp3")));
    QVERIFY(tree.roots().at(others).isChecked);

    // This pattern is unchecked by default, so the node searched for is unchecked too.
    const int mp3 = int(tree.roots().at(0).children.indexOf(
        FilterTreeNode{QStringLiteral("*.mp3"), false, false, false, {}}));
    tree.toggle(0, mp3);
    // The default one first, then the one under "Others".
    const QStringList enabled = tree.enabledRules();
    // The list is not freed of duplicates: a pattern ticked in two categories appears twice.
    QCOMPARE(enabled.count(QStringLiteral("*.mp3")), 2);
    QCOMPARE(enabled.first(), QStringLiteral("*.mp3"));
    QCOMPARE(enabled.last(), QStringLiteral("*.mp3"));

    // A checked "Others" without rules enables its own name, first.
    FilterTree empty;
    empty.toggle(empty.othersIndex());
    // The bare category name goes ahead of the ten default patterns, whereas a rule under that
    // category comes after them.
    QCOMPARE(empty.enabledRules().first(), kOthersFilterCategory);
}

void TestJobOptions::customRulesAreTrimmedAndUnique() {
    FilterTree tree;
    QVERIFY(tree.addCustomRule(QStringLiteral("  *.iso  ")));
    // Compared after trimming, so this equals the rule added above.
    QVERIFY(!tree.addCustomRule(QStringLiteral("*.iso")));
    // Blank texts are no rules: nothing is added, so nothing can exclude every file by accident.
    QVERIFY(!tree.addCustomRule(QString()));
    QVERIFY(!tree.addCustomRule(QStringLiteral("   ")));
    QVERIFY(!tree.addCustomRule(QStringLiteral("\t")));
    QCOMPARE(tree.customRules(), QStringList{"*.iso"});

    // Adding a rule the user had unticked ticks it again rather than doing nothing.
    QVERIFY(tree.addCustomRule(QStringLiteral("*.bak")));
    // The second index counts within the category, so 0 is "*.iso". "*.bak" stays ticked, which
    // makes the category indeterminate.
    tree.toggle(tree.othersIndex(), 0);
    QVERIFY(!tree.enabledRules().contains(QStringLiteral("*.iso")));
    QVERIFY(tree.roots().at(tree.othersIndex()).isIndeterminate);
    // The result says whether a rule was added, not whether anything changed: here it is false
    // although the tick comes back.
    QVERIFY(!tree.addCustomRule(QStringLiteral(" *.iso")));
    QCOMPARE(tree.customRules(), (QStringList{"*.iso", "*.bak"}));
    QVERIFY(tree.enabledRules().contains(QStringLiteral("*.iso")));
    QVERIFY(tree.roots().at(tree.othersIndex()).isChecked);

    QVERIFY(tree.removeCustomRule(0));
    QCOMPARE(tree.customRules(), QStringList{"*.bak"});
    // Default patterns are not custom and cannot be removed through the rule list.
    QVERIFY(!tree.removeCustomRule(5));
}

void TestJobOptions::loadingEnabledRules_data() {
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty keeps the defaults")
        << QStringList() << QStringList() << defaultCheckedPatterns();
    QTest::newRow("own rule only")
        << QStringList{"*.iso"} << QStringList{"*.iso"} << QStringList{"*.iso"};
    QTest::newRow("others without rules")
        << QStringList() << QStringList{"Others"} << QStringList{"Others"};
    // One enabled "*.mp3" ticks both the default pattern and the user's own rule, so it comes out
    // twice. "x" is present but not enabled and stays out.
    QTest::newRow("default and own")
        << QStringList{"*.mp3", "x"} << QStringList{"*.mp3"} << QStringList{"*.mp3", "*.mp3"};
}

void TestJobOptions::loadingEnabledRules() {
    QFETCH(QStringList, rules);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, expected);
    FilterTree tree;
    for (const QString &rule : rules)
        tree.appendCustomRule(rule);
    // The rules must be appended first, because only nodes already in the tree can be ticked. A
    // non-empty list replaces the default ticks, while an empty one leaves them. The category
    // marks are brought up to date afterwards.
    tree.checkEnabledRules(enabled);
    tree.updateIndeterminateState();
    QCOMPARE(tree.enabledRules(), expected);
    // Saving what was loaded gives the same lists back.
    FilterTree again;
    for (const QString &rule : tree.customRules())
        again.appendCustomRule(rule);
    // The list may hold "*.mp3" twice by now; loading it must still give two entries, not four.
    again.checkEnabledRules(tree.enabledRules());
    again.updateIndeterminateState();
    QCOMPARE(again.enabledRules(), expected);
}

// A size is a plain number without sign, unit or surrounding blanks.
void TestJobOptions::sizeLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("whole") << "100" << true;
    QTest::newRow("fraction") << "1.5" << true;
    QTest::newRow("unit") << "10M" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << " 10" << false;
}

void TestJobOptions::sizeLimit() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(JobLimits::isValidSize(text), valid);
}

void TestJobOptions::ageLimit_data() {
    // What rclone 1.60's --max-age takes, tried on the real binary.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("years") << "2y" << true;
    QTest::newRow("days") << "30d" << true;
    QTest::newRow("go duration") << "12h30m45s" << true;
    QTest::newRow("fraction") << "1.5d" << true;
    QTest::newRow("seconds") << "10" << true;
    // Units are case-sensitive: "10M" counts months, while "3D" below is refused although "30d"
    // passes.
    QTest::newRow("months") << "10M" << true;
    QTest::newRow("off") << "off" << true;
    QTest::newRow("date") << "2024-01-01" << true;
    QTest::newRow("date time") << "2024-01-01 10:00:00" << true;
    // Hours, minutes and seconds may be chained, as in "12h30m45s", but years, days and weeks may
    // not be combined with other units.
    QTest::newRow("combined units") << "2y30d12h30m45s" << false;
    QTest::newRow("week and day") << "1w2d" << false;
    QTest::newRow("unknown unit") << "5x" << false;
    QTest::newRow("capital day") << "3D" << false;
    QTest::newRow("leading blank") << " 3d" << false;
    // A bare number passes alone, but not after a part that has a unit.
    QTest::newRow("number after unit") << "1h30" << false;
    // The form of a date is not enough; its month must exist as well.
    QTest::newRow("bad month") << "2024-13-01" << false;
}

void TestJobOptions::ageLimit() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(JobLimits::isValidAge(text), valid);
}

// A depth of -2 in a row means that the text is refused. Zero is a valid depth and must stay
// distinct from that.
void TestJobOptions::depthLimit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("depth");
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-1" << -2;
    QTest::newRow("fraction") << "1.5" << -2;
    QTest::newRow("word") << "two" << -2;
}

void TestJobOptions::depthLimit() {
    QFETCH(QString, text);
    QFETCH(int, depth);
    // The fallback is -2 and not -1, so the "-1" row fails if that text is ever returned as a
    // number.
    QCOMPARE(JobLimits::depth(text).value_or(-2), depth);
}

// The age hint and the age refusal name examples; in every language each of them is one that
// the check and rclone 1.60 itself take.
void TestJobOptions::ageExamplesAreTakenByRclone_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");
    for (const char *locale : {"en", "de", "es", "fr", "ja", "ko", "zh", "zh_TW"}) {
        // "zh_TW" gives "zh" and "TW"; "de" has no second part, and value(1) then gives an empty
        // country.
        const QStringList parts = QString::fromLatin1(locale).split(QLatin1Char('_'));
        QTest::newRow(locale) << parts.value(0) << parts.value(1);
    }
}

void TestJobOptions::ageExamplesAreTakenByRclone() {
    QFETCH(QString, language);
    QFETCH(QString, country);
    // Has to come before the checks, since an rclone that cannot start would look like a refused
    // age.
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty())
        QSKIP("rclone is not installed");
    const AppLocalizations texts = lookupAppLocalizations(language, country);
    // A duration names a unit: a number followed by letters ("30d", "12h30m45s").
    static const QRegularExpression example(
        QStringLiteral(R"((?<![\w.])\d+(?:\.\d+)?[A-Za-z]\w*)"));
    for (const QString &text :
         {texts.dontSyncFilesOlderThanThisSample(), texts.jobMaxAgeNotValid()}) {
        QStringList examples;
        // A match cannot begin inside a word or number and runs to the end of the word, so
        // "12h30m45s" is one example. A date like 2024-01-01 has no letter after its digits and is
        // passed over. Word characters are ASCII here, so Chinese or Japanese text touching a
        // number does not hide it.
        for (auto it = example.globalMatch(text); it.hasNext();)
            examples.append(it.next().captured());
        // Guards against a translation without examples, for which the loop below would check
        // nothing.
        QVERIFY2(examples.size() >= 3, qPrintable(text));
        for (const QString &age : std::as_const(examples)) {
            QVERIFY2(JobLimits::isValidAge(age), qPrintable(age));
            QString said;
            QVERIFY2(rcloneTakesMaxAge(age, &said), qPrintable(age + QStringLiteral(": ") + said));
        }
    }
    // What the hint used to show is refused by both.
    QString said;
    QVERIFY(!JobLimits::isValidAge(QStringLiteral("2y30d12h30m45s")));
    QVERIFY(!rcloneTakesMaxAge(QStringLiteral("2y30d12h30m45s"), &said));
}

// The test class is defined in a .cpp file and uses Q_OBJECT, so its moc output is included below,
// where the class is already known.
NIMBARA_TEST_MAIN(TestJobOptions)
#include "test_job_options.moc"
