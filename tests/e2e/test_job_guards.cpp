#include "core/db/app_database.h"
#include "core/db/db_statement.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/settings/settings_state.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace nimbara::test;

// The built program at 1024x768, first in English and light, then switched live to German and
// dark: a job whose destination lies inside its source is refused before it starts, the editor
// asks before a click beside it throws away what was typed, says when schedule times would be
// stored without a schedule, names a field still being typed at Simulate and Save alike, and
// keeps a job's "Created At". Disk and database are read after each step.
class TestJobGuards : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    qint64 m_loopId = 0;
    qint64 m_keptId = 0;
    bool m_germanDark = false;
    const QString m_madeAt = QStringLiteral("2025-03-04 05:06:07");

    QString tree(const QString &path) const { return m_trees.filePath(path); }
    bool clickNamed(const QString &name) { return m_session.clickNamed(name, 20000); }
    bool waitLabel(const QString &part) {
        if (QTest::qWaitFor([&] { return m_session.labelShown(part); }, 20000))
            return true;
        // What was shown instead.
        m_session.screenshot(QStringLiteral("job-guards-missing-") + QString::number(qHash(part)));
        return false;
    }

    // The cases after guards() run in German and dark, as its last row leaves the program; a
    // case run alone switches there first, as a user would.
    bool germanAndDark() {
        if (!m_germanDark)
            m_germanDark = m_session.switchLook(3, true);
        return m_germanDark;
    }

    std::optional<ProbeRow> managerRow(const QString &title) {
        if (!m_session.shownNamed(QStringLiteral("jobTable"))) {
            if (!clickNamed(QStringLiteral("ribbonJobManager")) ||
                !m_session.waitShown(QStringLiteral("jobTable"))) {
                m_session.screenshot(QStringLiteral("job-guards-no-manager"));
                return std::nullopt;
            }
        }
        std::optional<ProbeRow> found;
        (void)QTest::qWaitFor(
            [&] {
                const auto table = m_session.shownNamed(QStringLiteral("jobTable"));
                found = table ? m_session.row(*table, title) : std::nullopt;
                return found.has_value();
            },
            20000);
        if (!found)
            m_session.screenshot(QStringLiteral("job-guards-no-row-") + title);
        return found;
    }
    bool selectJob(const QString &title) {
        const std::optional<ProbeRow> row = managerRow(title);
        return row && m_session.click(row->cells.value(2, row->rect).center());
    }
    bool editJob(const QString &title) {
        return selectJob(title) && clickNamed(QStringLiteral("jobManagerEdit")) &&
               m_session.waitShown(QStringLiteral("jobEditorTitle"));
    }
    // A click on the dimmed area left of the editor.
    bool clickBesideEditor() {
        const auto editor = m_session.shownNamed(QStringLiteral("jobEditorDialog"));
        return editor && editor->rect.left() > 40 &&
               m_session.click(QPoint(editor->rect.left() - 30, editor->rect.center().y()));
    }
    // Selects what the field holds and types text over it.
    bool typeOver(const QString &name, const QString &text) {
        return clickNamed(name) && m_session.key(QStringLiteral("ctrl+a")) &&
               m_session.type(text) &&
               QTest::qWaitFor([&] { return m_session.textOf(name) == text; }, 20000);
    }

    static Job job(qint64 id) { return awaitTask(Job::get(id)); }
    static JobOptions optionsOf(qint64 id) {
        return JobOptions::fromJsonText(job(id).configJson.valueOr(QString()));
    }
    static qint64 runsOf(qint64 id) { return awaitTask(History::getHistoryOfJob(id)).size(); }

    static qint64 insertJob(const QString &title, const QString &srcPath, const QString &dstRemote,
                            const QString &dstPath, const QString &created, qint64 type = 9) {
        Job row;
        row.title = title;
        row.type = type;
        row.srcRemote = QStringLiteral("left");
        row.srcPath = srcPath;
        row.dstRemote = dstRemote;
        row.dstPath = dstPath;
        JobOptions options = JobOptions::newJob();
        options.source = QStringLiteral("left");
        options.sourcePath = srcPath;
        options.target = dstRemote;
        options.targetPath = dstPath;
        row.configJson = options.toJsonText();
        row.anotherAddTargetList = QStringLiteral("[]");
        row.isChildJob = QStringLiteral("false");
        row.connectionName = QStringLiteral("Embedded Rclone");
        row.created = created;
        row.lastUpdated = created;
        return awaitTask(Job::insert(row));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(tree("left/a.txt"), "alpha");
        RcloneServer::writeFile(tree("left/sub/b.txt"), "beta");
        RcloneServer::writeFile(tree("left/slow/big.bin"), QByteArray(30 * 1000 * 1000, 'x'));
        QDir().mkpath(tree("right"));
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        {
            // A copy that runs long enough to be run again while it runs.
            QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
            settings.setValue(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                              QStringLiteral("--bwlimit 1M"));
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        // The manager lists the jobs of the connection the program has selected: it is awaited
        // (the start page's cards show the remotes read through it) before the manager opens.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("left")), 90000);
        m_loopId = insertJob(QStringLiteral("Loop"), QString(), QStringLiteral("left"),
                             QStringLiteral("inner"), m_madeAt);
        m_keptId = insertJob(QStringLiteral("Kept"), QString(), QStringLiteral("right"), QString(),
                             m_madeAt);
        QVERIFY(m_loopId > 0 && m_keptId > 0);
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void guards_data() {
        QTest::addColumn<QString>("look");
        QTest::addColumn<QStringList>("texts"); // overlap, discard ask, go back, discard,
                                                // unscheduled ask, save, unfinished
        QTest::addColumn<QString>("minute");
        QTest::newRow("english-light")
            << QStringLiteral("english-light") << QStringList{"lies inside it",
                                                              "changes that are not saved",
                                                              "Go back",
                                                              "Discard Changes",
                                                              "not switched on",
                                                              "Save",
                                                              "\"5-\" is unfinished"}
            << QStringLiteral("5");
        QTest::newRow("german-dark") << QStringLiteral("german-dark")
                                     << QStringList{"liegt in ihr",
                                                    "nicht gespeichert",
                                                    "Zur\u00fcck",
                                                    "\u00c4nderungen verwerfen",
                                                    "nicht eingeschaltet",
                                                    "Speichern",
                                                    "\u201e5-\u201c ist unvollst\u00e4ndig"}
                                     << QStringLiteral("7");
    }

    void guards() {
        QFETCH(QString, look);
        QFETCH(QStringList, texts);
        QFETCH(QString, minute);
        if (look == QLatin1String("german-dark"))
            QVERIFY(germanAndDark());

        // A copy whose destination lies inside its source: refused with the reason, nothing
        // written, no run recorded.
        QVERIFY(selectJob(QStringLiteral("Loop")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QVERIFY2(waitLabel(texts.at(0)), qPrintable(texts.at(0)));
        m_session.screenshot(QStringLiteral("job-guards-overlap-refused-") + look);
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QVERIFY(QTest::qWaitFor([&] { return !m_session.labelShown(texts.at(0)); }, 20000));
        QCOMPARE(runsOf(m_loopId), qint64(0));
        QVERIFY(!QFileInfo::exists(tree("left/inner")));
        QVERIFY(QDir(tree("right")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        // Untouched, a click beside the editor closes it at once.
        QVERIFY(editJob(QStringLiteral("Kept")));
        QVERIFY(clickBesideEditor());
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));

        // Changed, it asks; Go back keeps what was typed, Escape asks again, Discard closes and
        // stores nothing.
        QVERIFY(editJob(QStringLiteral("Kept")));
        QVERIFY(clickNamed(QStringLiteral("stepIndicator2")));
        QVERIFY(typeOver(QStringLiteral("jobTransfers"), QStringLiteral("7")));
        QVERIFY(clickBesideEditor());
        QVERIFY2(waitLabel(texts.at(1)), qPrintable(texts.at(1)));
        m_session.screenshot(QStringLiteral("job-guards-discard-asked-") + look);
        QVERIFY(m_session.clickQuestionButton(texts.at(2)));
        QVERIFY(QTest::qWaitFor([&] { return !m_session.labelShown(texts.at(1)); }, 20000));
        QCOMPARE(m_session.textOf(QStringLiteral("jobTransfers")), QStringLiteral("7"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QVERIFY2(waitLabel(texts.at(1)), qPrintable(texts.at(1)));
        QVERIFY(m_session.clickQuestionButton(texts.at(3)));
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));
        QCOMPARE(optionsOf(m_keptId).transfers, qint64(4));

        // Times typed with the schedule off: Save says so; Go back stores nothing; saving as it
        // is keeps the times unscheduled and the job's "Created At".
        QVERIFY(editJob(QStringLiteral("Kept")));
        QVERIFY(clickNamed(QStringLiteral("stepIndicator4")));
        QVERIFY(m_session.waitShown(QStringLiteral("scheduleMinute")));
        QVERIFY(typeOver(QStringLiteral("scheduleMinute"), minute));
        QVERIFY(clickNamed(QStringLiteral("jobSave")));
        QVERIFY2(waitLabel(texts.at(4)), qPrintable(texts.at(4)));
        m_session.screenshot(QStringLiteral("job-guards-unscheduled-asked-") + look);
        QVERIFY(m_session.clickQuestionButton(texts.at(2)));
        QVERIFY(QTest::qWaitFor([&] { return !m_session.labelShown(texts.at(4)); }, 20000));
        QVERIFY(optionsOf(m_keptId).minutes != minute);
        QVERIFY(clickNamed(QStringLiteral("jobSave")));
        QVERIFY2(waitLabel(texts.at(4)), qPrintable(texts.at(4)));
        QVERIFY(m_session.clickQuestionButton(texts.at(5)));
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));
        QTRY_COMPARE_WITH_TIMEOUT(optionsOf(m_keptId).minutes, minute, 20000);
        QVERIFY(!optionsOf(m_keptId).enableScheduling);
        QCOMPARE(job(m_keptId).created.valueOr(QString()), m_madeAt);

        // A field still being typed: Simulate names it, and Save in the same words.
        QVERIFY(editJob(QStringLiteral("Kept")));
        QVERIFY(clickNamed(QStringLiteral("stepIndicator4")));
        QVERIFY(clickNamed(QStringLiteral("scheduleEnabled")));
        QVERIFY(typeOver(QStringLiteral("scheduleMinute"), QStringLiteral("5-")));
        QVERIFY(clickNamed(QStringLiteral("scheduleSimulate")));
        QVERIFY2(waitLabel(texts.at(6)), qPrintable(texts.at(6)));
        m_session.screenshot(QStringLiteral("job-guards-simulate-unfinished-") + look);
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QVERIFY(QTest::qWaitFor([&] { return !m_session.labelShown(texts.at(6)); }, 20000));
        QVERIFY(clickNamed(QStringLiteral("jobSave")));
        QVERIFY2(waitLabel(texts.at(6)), qPrintable(texts.at(6)));
        m_session.screenshot(QStringLiteral("job-guards-save-unfinished-") + look);
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QVERIFY(clickNamed(QStringLiteral("jobEditorClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));
        QVERIFY(!optionsOf(m_keptId).enableScheduling);
        QCOMPARE(optionsOf(m_keptId).minutes, minute);
        QVERIFY(clickNamed(QStringLiteral("jobManagerClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobTable")));
    }

    // A copy that compares checksums, and a file changed without a change of size or time: the
    // dry run announces it, and the run copies it.
    void dryRunFindsWhatTheRunCopies() {
        QVERIFY(germanAndDark());
        RcloneServer::writeFile(tree("left/same/page.txt"), "version one");
        RcloneServer::writeFile(tree("right/same/page.txt"), "version two");
        const QDateTime stamp = QDateTime::currentDateTime().addDays(-1);
        for (const QString &path : {tree("left/same/page.txt"), tree("right/same/page.txt")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const qint64 id = insertJob(QStringLiteral("Checked"), QStringLiteral("same"),
                                    QStringLiteral("right"), QStringLiteral("same"), m_madeAt);
        JobOptions options = optionsOf(id);
        options.checkSumEnabled = true;
        Job checked;
        checked.id = id;
        checked.configJson = options.toJsonText();
        awaitTask(Job::update(checked));

        QVERIFY(selectJob(QStringLiteral("Checked")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerDryRun")));
        QVERIFY(m_session.waitShown(QStringLiteral("dryRunOk"), 60000));
        QVERIFY(waitLabel(QStringLiteral("1/1(100.0%) files will be transferred")));
        m_session.screenshot(QStringLiteral("job-guards-dry-run-checksum-german-dark"));
        QVERIFY(clickNamed(QStringLiteral("dryRunOk")));
        QVERIFY(m_session.waitGone(QStringLiteral("dryRunOk")));
        QFile unchanged(tree("right/same/page.txt"));
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        QCOMPARE(unchanged.readAll(), QByteArray("version two"));
        unchanged.close();

        QVERIFY(selectJob(QStringLiteral("Checked")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<History> all = awaitTask(History::getHistoryOfJob(id));
                return all.size() == 1 &&
                       all.first().status.valueOr(QString()) == QLatin1String("completed");
            }(),
            60000);
        QCOMPARE(awaitTask(History::getHistoryOfJob(id)).first().numFiles.valueOr(-1), qint64(1));
        QFile copied(tree("right/same/page.txt"));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("version one"));
    }

    // A job run again while it runs: the manager's "Stop and run again" stops the running one,
    // which is recorded as stopped by the user, as a stop from the transfer list is, not as an
    // error.
    void runAgainStopsTheRunningOneAsStopped() {
        QVERIFY(germanAndDark());
        const qint64 id = insertJob(QStringLiteral("Slow"), QStringLiteral("slow"),
                                    QStringLiteral("right"), QStringLiteral("slow"), m_madeAt);
        QVERIFY(selectJob(QStringLiteral("Slow")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        // Run again at once, before the run's first figures came: the manager knows it runs.
        QVERIFY(selectJob(QStringLiteral("Slow")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("jobManagerRun")),
                                  QStringLiteral("L\u00e4uft"), 20000);
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QVERIFY(waitLabel(QStringLiteral("Der Job l\u00e4uft bereits")));
        m_session.screenshot(QStringLiteral("job-guards-run-again-german-dark"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Stoppen und neu starten")));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<History> all = awaitTask(History::getHistoryOfJob(id));
                for (const History &run : all)
                    if (run.status.valueOr(QString()) != QLatin1String("running"))
                        return true;
                return false;
            }(),
            60000);
        QList<History> all = awaitTask(History::getHistoryOfJob(id));
        std::sort(all.begin(), all.end(), [](const History &a, const History &b) {
            return a.id.valueOr(0) < b.id.valueOr(0);
        });
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.first().status.valueOr(QString()), QStringLiteral("stopped"));
        QVERIFY(!all.first().failureDetails.valueOr(QString()).contains(QStringLiteral("error")));
        // Its notice uses the same word (a message in the window: the test desktop has no
        // notifications).
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const ProbeWidget &w : m_session.widgets())
                    if (w.visible && w.text.contains(QStringLiteral("Status: Gestoppt")))
                        return true;
                return false;
            },
            20000));
        m_session.screenshot(QStringLiteral("job-guards-stopped-notice-german-dark"));
    }

    // A two-way run writes a replaced file in place, with no earlier version kept aside: asked to
    // run it again while it writes, the stop question names that file before anything stops.
    void twoWayStopNamesWhatItWritesOver() {
        QVERIFY(germanAndDark());
        RcloneServer::writeFile(tree("left/over/big.bin"), QByteArray(30 * 1000 * 1000, 'n'));
        RcloneServer::writeFile(tree("right/over/big.bin"), QByteArray(20 * 1000 * 1000, 'o'));
        {
            QFile older(tree("right/over/big.bin"));
            QVERIFY(older.open(QIODevice::ReadWrite));
            QVERIFY(older.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                      QFileDevice::FileModificationTime));
        }
        insertJob(QStringLiteral("OverTwoWay"), QStringLiteral("over"), QStringLiteral("right"),
                  QStringLiteral("over"), m_madeAt, 8);
        QVERIFY(selectJob(QStringLiteral("OverTwoWay")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QVERIFY(m_session.waitShown(QStringLiteral("resyncRunWith")));
        QVERIFY(clickNamed(QStringLiteral("resyncRunWith")));
        // The file is being written: its row is in the transfers list.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("transfersTable"));
                return table && m_session.row(*table, QStringLiteral("big.bin"));
            },
            60000));
        QVERIFY(selectJob(QStringLiteral("OverTwoWay")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QVERIFY(waitLabel(QStringLiteral("Der Job l\u00e4uft bereits")));
        QVERIFY(waitLabel(QStringLiteral("ohne dass ihre fr\u00fchere Fassung aufbewahrt wird")));
        QVERIFY(waitLabel(QStringLiteral("big.bin")));
        m_session.screenshot(QStringLiteral("job-guards-two-way-stop-names-files-german-dark"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Weiterlaufen lassen")));
        QVERIFY(QTest::qWaitFor(
            [&] { return !m_session.labelShown(QStringLiteral("Der Job l\u00e4uft bereits")); },
            20000));
    }

    // A short two-way run whose second pass fails too (its first folder is missing): the
    // failure is told once, in the window's notice with rclone's reason, never also as a
    // network-error dialog naming the call's status.
    void twoWaySecondPassFailureIsToldOnce() {
        QVERIFY(germanAndDark());
        QVERIFY(QDir().mkpath(tree("right/two-way")));
        const qint64 id =
            insertJob(QStringLiteral("TwoWay"), QStringLiteral("no-such-folder"),
                      QStringLiteral("right"), QStringLiteral("two-way"), m_madeAt, 8);
        QVERIFY(selectJob(QStringLiteral("TwoWay")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        // Never run before: asked about --resync first.
        QVERIFY(m_session.waitShown(QStringLiteral("resyncRunWith")));
        QVERIFY(clickNamed(QStringLiteral("resyncRunWith")));
        // Both passes recorded: the second one's failure is added to the first one's.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<History> all = awaitTask(History::getHistoryOfJob(id));
                return all.size() == 1 && all.first().failureDetails.valueOr(QString()).contains(
                                              QStringLiteral("\nbisync : "));
            }(),
            60000);
        const QString details =
            awaitTask(History::getHistoryOfJob(id)).first().failureDetails.valueOr(QString());
        const QString reason = details.section(QStringLiteral("\nbisync : "), 1, 1);
        QVERIFY2(!reason.isEmpty(), qPrintable(details));
        // The notice's words, without its markup.
        const auto noticeText = [&] {
            const std::optional<ProbeWidget> notice =
                m_session.shownNamed(QStringLiteral("richText"));
            QTextDocument document;
            document.setHtml(notice ? notice->text : QString());
            return document.toPlainText();
        };
        QTRY_VERIFY_WITH_TIMEOUT(noticeText().contains(reason), 30000);
        const QString said = noticeText();
        QVERIFY2(said.startsWith(QStringLiteral("Fehler: ")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("OperationStatus")), qPrintable(said));
        m_session.screenshot(QStringLiteral("job-guards-two-way-second-pass-german-dark"));
        QVERIFY(!m_session.shownNamed(QStringLiteral("networkErrorDialog")));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.shownNamed(QStringLiteral("richText")), 20000);
        // Nothing opened behind it either.
        QVERIFY(!m_session.shownNamed(QStringLiteral("networkErrorDialog")));
    }
};

NIMBARA_TEST_GUI_MAIN(TestJobGuards)
#include "test_job_guards.moc"
