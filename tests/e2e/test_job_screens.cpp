#include "core/db/app_database.h"
#include "core/db/db_statement.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/jobs/run_history.h"
#include "core/model/connection_info.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/gui/ink_contrast.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

// The id of the running rclone that serves on this port, 0 when none does.
qint64 rcloneServingOn(int port) {
    const QByteArray flag = QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port).toUtf8();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> parts = file.readAll().split('\0');
        if (parts.contains(flag) && parts.contains(QByteArray("rcd")))
            return pid;
    }
    return 0;
}

// The program's database files beside the main one (the write-ahead log while it is open).
QStringList databaseLogs() {
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return documents.entryList({QStringLiteral("nimbara*-wal")}, QDir::Files);
}

} // namespace

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard: a copy
// job made from the ribbon's Copy with a rule, kept in the job manager, given a schedule there,
// tried without writing, run twice, its history read and trimmed, then deleted; disk and database
// are read after each step. Then the screens again in the dark theme, and the two ways the
// program ends with work open or running.
class TestJobScreens : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    qint64 m_jobId = 0;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    bool clickNamed(const QString &name) { return m_session.clickNamed(name, 15000); }

    // In the open folder picker: the remote's top folder, then OK.
    bool pickRemoteTop(const QString &remote) {
        if (!m_session.waitShown(QStringLiteral("remoteList")))
            return false;
        const ProbeWidget list = *m_session.shownNamed(QStringLiteral("remoteList"));
        std::optional<ProbeRow> row;
        if (!QTest::qWaitFor([&] { return (row = m_session.row(list, remote)).has_value(); },
                             15000))
            return false;
        // The row's reported width runs past the narrow list: clicked near its left end.
        if (!m_session.click(QPoint(list.rect.left() + 40, row->rect.center().y())))
            return false;
        const auto ok = [&] {
            const auto button =
                m_session.widget(QStringLiteral("CustomFilledButton"), QStringLiteral("OK"));
            return button && button->enabled ? button : std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return ok().has_value(); }, 15000))
            return false;
        return m_session.click(ok()->center()) && m_session.waitGone(QStringLiteral("remoteList"));
    }

    // The place selectors of the editor's first step, top to bottom.
    QList<ProbeWidget> placeSelectors() {
        QList<ProbeWidget> found;
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.name == QLatin1String("jobRemoteSelect") && widget.visible)
                found.append(widget);
        std::sort(found.begin(), found.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.top() < b.rect.top();
        });
        return found;
    }

    // The job manager's row of that title; opens the manager from the ribbon first if needed.
    std::optional<ProbeRow> managerRow(const QString &title) {
        if (!m_session.shownNamed(QStringLiteral("jobTable"))) {
            if (!clickNamed(QStringLiteral("ribbonJobManager")) ||
                !m_session.waitShown(QStringLiteral("jobTable")))
                return std::nullopt;
        }
        std::optional<ProbeRow> found;
        (void)QTest::qWaitFor(
            [&] {
                const auto table = m_session.shownNamed(QStringLiteral("jobTable"));
                found = table ? m_session.row(*table, title) : std::nullopt;
                return found.has_value();
            },
            15000);
        return found;
    }

    bool selectJob(const QString &title) {
        const std::optional<ProbeRow> row = managerRow(title);
        return row && m_session.click(row->cells.value(2, row->rect).center());
    }

    // An export file of 100,000 jobs in the home folder, where the import's picker opens.
    static QString manyJobsFile() {
        return QDir::home().filePath(QStringLiteral("many-jobs.json"));
    }
    static void writeManyJobsFile() {
        QFile file(manyJobsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray config = QJsonDocument(QJsonArray{JobOptions::newJob().toJsonText()})
                                      .toJson(QJsonDocument::Compact);
        // The options text as a JSON string, without the array around it.
        const QByteArray configText = config.mid(1, config.size() - 2);
        constexpr int kJobs = 100000;
        file.write("[");
        for (int i = 1; i <= kJobs; ++i) {
            file.write(QStringLiteral("{\"id\":%1,\"title\":\"Imported %1\",\"type\":9,"
                                      "\"lastUpdated\":\"2026-01-02 03:04:05\","
                                      "\"lastExecution\":\"\",\"created\":\"2026-01-02 03:04:05\","
                                      "\"srcRemote\":\"left\",\"srcPath\":\"\","
                                      "\"dstRemote\":\"right\",\"dstPath\":\"%1\",\"configJson\":")
                           .arg(i)
                           .toUtf8() +
                       configText +
                       ",\"anotherAddTargetList\":\"[]\",\"isChildJob\":\"false\","
                       "\"parentId\":null,\"connectionName\":\"Embedded Rclone\"}" +
                       (i == kJobs ? "]" : ","));
        }
        QVERIFY(file.error() == QFileDevice::NoError);
    }

    // Whether a running import gets to storing its jobs. Reading the file comes first and takes
    // as long as the machine needs for it: the wait lasts while the reading's progress moves and
    // gives up once it has stood still for half a minute.
    bool importReachesStoring() {
        const auto storing = [&] {
            return m_session.textOf(QStringLiteral("importProgressText"))
                .contains(QStringLiteral("jobs stored"));
        };
        QString progress = m_session.textOf(QStringLiteral("importProgressBar"));
        while (!storing()) {
            QString now;
            if (!QTest::qWaitFor(
                    [&] {
                        now = m_session.textOf(QStringLiteral("importProgressBar"));
                        return now != progress || storing();
                    },
                    30000))
                return false;
            progress = now;
        }
        return true;
    }

    // From the open manager: Import, the file picked, until its progress shows.
    bool startImport(const QString &pickerShot = {}) {
        if (!clickNamed(QStringLiteral("jobManagerMenu")) ||
            !m_session.chooseMenuAction(QStringLiteral("Import")) ||
            !m_session.waitShown(QStringLiteral("remoteList")))
            return false;
        const ProbeWidget list = *m_session.shownNamed(QStringLiteral("remoteList"));
        std::optional<ProbeRow> root;
        if (!QTest::qWaitFor(
                [&] {
                    return (root = m_session.row(list, QStringLiteral("Local Disk (/)")))
                        .has_value();
                },
                15000) ||
            !m_session.click(QPoint(list.rect.left() + 40, root->rect.center().y())))
            return false;
        // The files of the folder it opens on are listed at once.
        std::optional<ProbeRow> file;
        if (!QTest::qWaitFor(
                [&] {
                    const auto table = m_session.shownNamed(QStringLiteral("fileTable"));
                    file = table ? m_session.row(*table, QStringLiteral("many-jobs.json"))
                                 : std::nullopt;
                    return file.has_value();
                },
                15000))
            return false;
        if (!pickerShot.isEmpty())
            m_session.screenshot(pickerShot);
        return m_session.click(file->rect.center()) && clickNamed(QStringLiteral("okButton")) &&
               m_session.waitShown(QStringLiteral("importProgressDialog"), 30000);
    }

    static QList<Job> jobs() { return awaitTask(Job::getAll()); }
    static std::optional<Job> jobTitled(const QString &title) {
        for (const Job &job : jobs())
            if (job.title.valueOr(QString()) == title)
                return job;
        return std::nullopt;
    }
    static qint64 countOf(const QString &sql) {
        return awaitTask(AppDatabase::instance()->run(
            [sql](QSqlDatabase &c) { return DbStatement::scalar(c, sql).toLongLong(); }));
    }
    static void execute(const QString &sql) {
        awaitTask(
            AppDatabase::instance()->run([sql](QSqlDatabase &c) { DbStatement::exec(c, sql); }));
    }

    // Whether something is drawn in that part of the screen: more than one colour in it.
    bool drawnIn(const QRect &area) {
        const QImage shot(m_session.screenshot(QStringLiteral("job-screens-probe")));
        if (shot.isNull())
            return false;
        const QRect inside = area.intersected(shot.rect());
        QSet<QRgb> colours;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                colours.insert(shot.pixel(x, y));
        return colours.size() > 1;
    }

    // The ribbon's Copy with left and right chosen as its places.
    bool openCopyEditor() {
        if (!clickNamed(QStringLiteral("ribbonCopy")) ||
            !m_session.waitShown(QStringLiteral("jobEditorTitle")) ||
            !QTest::qWaitFor([&] { return placeSelectors().size() == 2; }, 15000))
            return false;
        return m_session.click(placeSelectors().at(0).center()) &&
               pickRemoteTop(QStringLiteral("left")) &&
               m_session.click(placeSelectors().at(1).center()) &&
               pickRemoteTop(QStringLiteral("right"));
    }

    // The job manager's column titles, as clicked.
    // `shift` moves the pointer within the title, so that two clicks in a row are two clicks,
    // not a double click.
    bool clickManagerHeader(int column, int shift = 0) {
        const auto table = m_session.shownNamed(QStringLiteral("jobTable"));
        if (!table)
            return false;
        const QList<ProbeRow> shown = m_session.rows(*table);
        if (shown.isEmpty())
            return false;
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QHeaderView")))
            // The table's own title row along its top edge, not a list's header behind the
            // manager.
            if (w.visible && std::abs(w.rect.top() - table->rect.top()) <= 4 &&
                std::abs(w.rect.left() - table->rect.left()) <= 4 &&
                w.rect.width() > w.rect.height()) {
                const QRect cell = shown.first().cells.value(column);
                return m_session.click(QPoint(cell.center().x() + shift, w.rect.center().y()));
            }
        return false;
    }

    QStringList managerTitles() {
        QStringList titles;
        if (const auto table = m_session.shownNamed(QStringLiteral("jobTable")))
            for (const ProbeRow &r : m_session.rows(*table))
                titles.append(r.texts.value(1));
        return titles;
    }
    static QList<History> runs(qint64 jobId) { return awaitTask(History::getHistoryOfJob(jobId)); }
    static JobOptions optionsOf(qint64 jobId) {
        return JobOptions::fromJsonText(awaitTask(Job::get(jobId)).configJson.valueOr(QString()));
    }

    // Restarts the program in that theme.
    bool relaunchIn(const QString &theme) {
        if (!m_session.terminate())
            return false;
        {
            QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("zeltra.themeMode"), theme);
        }
        return m_session.launch();
    }

    // The job manager closed, or opened from the ribbon.
    bool managerClosed() {
        if (!m_session.shownNamed(QStringLiteral("jobTable")))
            return true;
        return clickNamed(QStringLiteral("jobManagerClose")) &&
               m_session.waitGone(QStringLiteral("jobTable"));
    }
    bool managerShown() {
        if (m_session.shownNamed(QStringLiteral("jobTable")))
            return true;
        return clickNamed(QStringLiteral("ribbonJobManager")) &&
               m_session.waitShown(QStringLiteral("jobTable"));
    }

    // In the open editor: on to the rules, and "*.iso" added, which applies at once.
    bool addIsoRule() {
        return clickNamed(QStringLiteral("jobNext")) &&
               m_session.waitShown(QStringLiteral("jobTransfers")) &&
               clickNamed(QStringLiteral("jobNext")) &&
               m_session.waitShown(QStringLiteral("jobRuleField")) &&
               clickNamed(QStringLiteral("jobRuleField")) &&
               m_session.type(QStringLiteral("*.iso")) &&
               clickNamed(QStringLiteral("jobRuleAdd")) &&
               m_session.waitShown(QStringLiteral("jobFilterTree")) &&
               QTest::qWaitFor(
                   [&] {
                       const auto tree = m_session.shownNamed(QStringLiteral("jobFilterTree"));
                       return tree && m_session.row(*tree, QStringLiteral("*.iso"));
                   },
                   5000);
    }

    // In the open editor: Save to Jobs, the name typed, Save.
    bool saveToJobsAs(const QString &title) {
        return clickNamed(QStringLiteral("jobSaveToJobs")) &&
               m_session.waitShown(QStringLiteral("saveToJobsName")) &&
               clickNamed(QStringLiteral("saveToJobsName")) &&
               m_session.key(QStringLiteral("ctrl+a")) && m_session.type(title) &&
               QTest::qWaitFor(
                   [&] { return m_session.textOf(QStringLiteral("saveToJobsName")) == title; },
                   5000) &&
               clickNamed(QStringLiteral("saveToJobsSave"));
    }

    // The job "Nightly" the first case keeps, from left to right without *.iso files: a case run
    // alone makes it through the ribbon's Copy as that case does. The manager is open after it.
    bool nightlySaved() {
        if (!jobTitled(QStringLiteral("Nightly"))) {
            if (!QTest::qWaitFor([&] { return m_session.remoteCardShown(QStringLiteral("left")); },
                                 60000) ||
                !managerClosed() || !openCopyEditor() || !addIsoRule() ||
                !saveToJobsAs(QStringLiteral("Nightly")) ||
                !QTest::qWaitFor([] { return jobTitled(QStringLiteral("Nightly")).has_value(); },
                                 15000))
                return false;
        }
        m_jobId = jobTitled(QStringLiteral("Nightly"))->id.valueOr(0);
        return m_jobId > 0 && managerShown();
    }

    // One run of Nightly from the manager, until it is recorded as completed with the runs
    // before it.
    bool runNightlyOnce() {
        const qsizetype before = runs(m_jobId).size();
        return selectJob(QStringLiteral("Nightly")) &&
               clickNamed(QStringLiteral("jobManagerRun")) &&
               QTest::qWaitFor(
                   [&] {
                       const QList<History> all = runs(m_jobId);
                       return all.size() == before + 1 &&
                              std::all_of(all.begin(), all.end(), [](const History &h) {
                                  return h.status.valueOr(QString()) == QLatin1String("completed");
                              });
                   },
                   60000);
    }

    // The cases from screensInTheDark() on run in the dark theme it restarts the program in; a
    // case run alone restarts the program so itself.
    bool inTheDark() {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        if (settings.value(QStringLiteral("zeltra.themeMode")).toString() == QLatin1String("dark"))
            return true;
        return relaunchIn(QStringLiteral("dark")) &&
               QTest::qWaitFor([&] { return m_session.remoteCardShown(QStringLiteral("left")); },
                               60000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(tree("left/a.txt"), "alpha");
        RcloneServer::writeFile(tree("left/nested/b.txt"), "beta");
        RcloneServer::writeFile(tree("left/disc.iso"), "not wanted");
        QDir().mkpath(tree("right"));
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // The ribbon's Copy: the places and a rule, kept under a name; the manager opens on it.
    void copyFromTheRibbonIsKeptAsAJob() {
        // The folder picker lists the remotes the program knows when it opens: first they are
        // read, as the start page's cards show.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("left")), 60000);
        QVERIFY(openCopyEditor());
        m_session.screenshot(QStringLiteral("job-screens-editor-light"));
        // A rule of one's own applies as it is added: nothing else is clicked, and the runs below
        // leave its files behind.
        QVERIFY(addIsoRule());
        m_session.screenshot(QStringLiteral("job-screens-editor-rule-light"));

        // Run with an age limit rclone does not take says why, keeps the editor and starts
        // nothing.
        QVERIFY(clickNamed(QStringLiteral("jobMaxAgeEnabled")));
        QVERIFY(clickNamed(QStringLiteral("jobMaxAge")));
        QVERIFY(m_session.type(QStringLiteral("2y30d")));
        QTRY_COMPARE(m_session.shownNamed(QStringLiteral("jobMaxAge"))->text,
                     QStringLiteral("2y30d"));
        QVERIFY(clickNamed(QStringLiteral("jobRun")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("The age limit is not valid")),
                                 15000);
        m_session.screenshot(QStringLiteral("job-screens-run-refused-light"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QTRY_VERIFY(!m_session.labelShown(QStringLiteral("The age limit is not valid")));
        QVERIFY(m_session.shownNamed(QStringLiteral("jobEditorTitle")));
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM history")), qint64(0));
        QVERIFY(QDir(tree("right")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(clickNamed(QStringLiteral("jobMaxAgeEnabled")));

        QVERIFY(saveToJobsAs(QStringLiteral("Nightly")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobTable")));
        QVERIFY(managerRow(QStringLiteral("Nightly")));

        QTRY_COMPARE_WITH_TIMEOUT(jobs().size(), 1, 15000);
        const Job job = jobs().first();
        m_jobId = job.id.valueOr(0);
        QVERIFY(!optionsOf(m_jobId).maxAgeEnabled);
        QCOMPARE(job.title.valueOr(QString()), QStringLiteral("Nightly"));
        QCOMPARE(job.type.valueOr(0), qint64(9));
        QCOMPARE(job.srcRemote.valueOr(QString()), QStringLiteral("left"));
        QCOMPARE(job.dstRemote.valueOr(QString()), QStringLiteral("right"));
        const JobOptions options = optionsOf(m_jobId);
        QVERIFY2(options.excludeRulesEnabled.contains(QStringLiteral("*.iso")),
                 qPrintable(job.configJson.valueOr(QString())));
        QVERIFY(!options.enableScheduling);
        m_session.screenshot(QStringLiteral("job-screens-manager-light"));
    }

    // Save to Jobs under a taken name: the refusal opens over the name dialog, which stays for
    // another name; nothing is stored.
    void takenNameIsSaidOverTheNameDialog() {
        QVERIFY(nightlySaved());
        QVERIFY(managerClosed());
        QVERIFY(openCopyEditor());
        QVERIFY(saveToJobsAs(QStringLiteral("Nightly")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("Job name already exists")),
                                 15000);
        m_session.screenshot(QStringLiteral("job-screens-name-taken-light"));
        // On top: its button takes the click, and the name dialog is there after it.
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QTRY_VERIFY(!m_session.labelShown(QStringLiteral("Job name already exists")));
        QVERIFY(m_session.shownNamed(QStringLiteral("saveToJobsName")));
        QCOMPARE(jobs().size(), 1);
        QVERIFY(clickNamed(QStringLiteral("saveToJobsCancel")));
        QVERIFY(m_session.waitGone(QStringLiteral("saveToJobsName")));
        QVERIFY(clickNamed(QStringLiteral("jobEditorClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));
        QCOMPARE(jobs().size(), 1);
    }

    // Edited from the manager: a schedule at 02:05 every day.
    void scheduleIsAddedInTheEditor() {
        QVERIFY(nightlySaved());
        QVERIFY(selectJob(QStringLiteral("Nightly")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerEdit")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobEditorTitle")));
        QVERIFY(clickNamed(QStringLiteral("stepIndicator4")));
        QVERIFY(m_session.waitShown(QStringLiteral("scheduleEnabled")));
        QVERIFY(clickNamed(QStringLiteral("scheduleEnabled")));
        QVERIFY(clickNamed(QStringLiteral("scheduleMinute")));
        QVERIFY(m_session.type(QStringLiteral("5")));
        QVERIFY(clickNamed(QStringLiteral("scheduleHour")));
        QVERIFY(m_session.type(QStringLiteral("2")));
        QVERIFY(clickNamed(QStringLiteral("scheduleSimulate")));
        QTRY_VERIFY(m_session.shownNamed(QStringLiteral("scheduleMonthTab0")));
        m_session.screenshot(QStringLiteral("job-screens-editor-schedule-light"));
        QVERIFY(clickNamed(QStringLiteral("jobSave")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));

        QTRY_VERIFY_WITH_TIMEOUT(optionsOf(m_jobId).enableScheduling, 15000);
        const JobOptions options = optionsOf(m_jobId);
        QCOMPARE(options.minutes, QStringLiteral("5"));
        QCOMPARE(options.hours, QStringLiteral("2"));
        QVERIFY(options.excludeRulesEnabled.contains(QStringLiteral("*.iso")));
        QCOMPARE(jobs().size(), 1);

        // The schedule mark before the name shows the schedule.
        std::optional<ProbeRow> row;
        QTRY_VERIFY((row = managerRow(QStringLiteral("Nightly"))).has_value());
        const QRect nameCell = row->cells.value(1, row->rect);
        const QRect mark(nameCell.left() + 4, nameCell.center().y() - 10, 20, 20);
        QTRY_VERIFY(drawnIn(mark));
        QVERIFY(m_session.click(mark.center()));
        QVERIFY(m_session.waitShown(QStringLiteral("schedulingDialog")));
        m_session.screenshot(QStringLiteral("job-screens-schedule-from-mark-light"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Close")));
        QVERIFY(m_session.waitGone(QStringLiteral("schedulingDialog")));
    }

    // The dry run lists what would be copied, the rule kept to, and writes nothing.
    void dryRunShowsTheFilesAndWritesNothing() {
        QVERIFY(nightlySaved());
        QVERIFY(selectJob(QStringLiteral("Nightly")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerDryRun")));
        QVERIFY(m_session.waitShown(QStringLiteral("dryRunOk"), 60000));
        QVERIFY(m_session.labelShown(QStringLiteral("On the 'right:")));
        QVERIFY(m_session.labelShown(QStringLiteral("2/2(100.0%) files will be transferred")));
        m_session.screenshot(QStringLiteral("job-screens-dry-run-light"));
        // Its details name each file that would be copied.
        QVERIFY(clickNamed(QStringLiteral("dryRunSeeDetails")));
        QVERIFY(m_session.waitShown(QStringLiteral("dryRunDetailsTable")));
        QStringList paths;
        QTRY_VERIFY([&] {
            paths.clear();
            for (const ProbeRow &r :
                 m_session.rows(*m_session.shownNamed(QStringLiteral("dryRunDetailsTable"))))
                paths.append(r.texts.value(0));
            return paths.contains(QStringLiteral("a.txt")) &&
                   paths.contains(QStringLiteral("nested/b.txt"));
        }());
        QVERIFY2(!paths.contains(QStringLiteral("disc.iso")), qPrintable(paths.join(", ")));
        m_session.screenshot(QStringLiteral("job-screens-dry-run-details-light"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Close")));
        QVERIFY(m_session.waitGone(QStringLiteral("dryRunDetailsTable")));
        QVERIFY(QDir(tree("right")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(clickNamed(QStringLiteral("dryRunOk")));
        QVERIFY(m_session.waitGone(QStringLiteral("dryRunOk")));
    }

    // Run twice: the files arrive without the ruled-out one, two runs are recorded.
    void runCopiesAndIsRecorded() {
        QVERIFY(nightlySaved());
        for (int run = 1; run <= 2; ++run) {
            QVERIFY(runNightlyOnce());
            QCOMPARE(runs(m_jobId).size(), qsizetype(run));
        }
        QVERIFY(QFile::exists(tree("right/a.txt")));
        QVERIFY(QFile::exists(tree("right/nested/b.txt")));
        QVERIFY(!QFile::exists(tree("right/disc.iso")));
        QCOMPARE(runs(m_jobId).first().numFiles.valueOr(-1), qint64(2));
    }

    // The history shows both runs; a row's delete takes exactly that row away.
    void historyRowIsDeleted() {
        QVERIFY(nightlySaved());
        while (runs(m_jobId).size() < 2)
            QVERIFY(runNightlyOnce());
        const std::optional<ProbeRow> row = managerRow(QStringLiteral("Nightly"));
        QVERIFY(row);
        m_session.screenshot(QStringLiteral("job-screens-manager-light"));
        // The history button is drawn in its cell.
        const QRect historyCell = row->cells.value(8, row->rect);
        QTRY_VERIFY(drawnIn(QRect(historyCell.center() - QPoint(12, 12), QSize(24, 24))));
        QVERIFY(m_session.click(historyCell.center()));
        QVERIFY(m_session.waitShown(QStringLiteral("runHistoryTable")));
        QList<ProbeRow> shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown = m_session.rows(*m_session.shownNamed(QStringLiteral("runHistoryTable"))))
                    .size() == 2,
            15000);
        m_session.screenshot(QStringLiteral("job-screens-history-light"));
        // In a window of the default size every column, Delete too, is in view.
        const ProbeWidget table = *m_session.shownNamed(QStringLiteral("runHistoryTable"));
        QVERIFY2(table.rect.contains(shown.first().cells.value(8).center()),
                 qPrintable(QStringLiteral("%1 %2")
                                .arg(table.rect.right())
                                .arg(shown.first().cells.value(8).center().x())));
        // The run whose start time the first row shows is the one to go.
        qint64 pressed = 0;
        qint64 kept = 0;
        for (const History &run : runs(m_jobId))
            (RunHistory::startTimeText(run) == shown.first().texts.value(1) ? pressed : kept) =
                run.id.valueOr(0);
        QVERIFY(pressed > 0 && kept > 0);
        QVERIFY(m_session.click(shown.first().cells.value(8, shown.first().rect).center()));
        QTRY_COMPARE_WITH_TIMEOUT(runs(m_jobId).size(), 1, 15000);
        QTRY_COMPARE(
            m_session.rows(*m_session.shownNamed(QStringLiteral("runHistoryTable"))).size(), 1);
        QCOMPARE(runs(m_jobId).first().id.valueOr(0), kept);
        QVERIFY(clickNamed(QStringLiteral("runHistoryClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("runHistoryTable")));
    }

    // The same screens in the dark theme, after a restart that kept the job and its history.
    void screensInTheDark() {
        QVERIFY(nightlySaved());
        while (runs(m_jobId).isEmpty())
            QVERIFY(runNightlyOnce());
        QVERIFY(relaunchIn(QStringLiteral("dark")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("left")), 60000);
        QVERIFY(selectJob(QStringLiteral("Nightly")));
        m_session.screenshot(QStringLiteral("job-screens-manager-dark"));
        QVERIFY(clickNamed(QStringLiteral("jobManagerEdit")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobEditorTitle")));
        QVERIFY(clickNamed(QStringLiteral("stepIndicator3")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobRuleField")));
        m_session.screenshot(QStringLiteral("job-screens-editor-dark"));
        QVERIFY(clickNamed(QStringLiteral("jobEditorClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobEditorTitle")));

        QVERIFY(selectJob(QStringLiteral("Nightly")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerDryRun")));
        QVERIFY(m_session.waitShown(QStringLiteral("dryRunOk"), 60000));
        m_session.screenshot(QStringLiteral("job-screens-dry-run-dark"));
        QVERIFY(clickNamed(QStringLiteral("dryRunOk")));
        QVERIFY(m_session.waitGone(QStringLiteral("dryRunOk")));

        const std::optional<ProbeRow> row = managerRow(QStringLiteral("Nightly"));
        QVERIFY(row);
        QVERIFY(m_session.click(row->cells.value(8, row->rect).center()));
        QVERIFY(m_session.waitShown(QStringLiteral("runHistoryTable")));
        QTRY_COMPARE(
            m_session.rows(*m_session.shownNamed(QStringLiteral("runHistoryTable"))).size(), 1);
        m_session.screenshot(QStringLiteral("job-screens-history-dark"));
        QVERIFY(clickNamed(QStringLiteral("runHistoryClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("runHistoryTable")));
    }

    // Delete asks, naming the job; Cancel keeps it, Delete removes it.
    void deleteNamesTheJob() {
        QVERIFY(inTheDark());
        QVERIFY(nightlySaved());
        QVERIFY(selectJob(QStringLiteral("Nightly")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerDelete")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.labelShown(QStringLiteral("Are you sure you want to delete Nightly?")),
            15000);
        m_session.screenshot(QStringLiteral("job-screens-delete-dark"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Cancel")));
        QTRY_VERIFY(
            !m_session.labelShown(QStringLiteral("Are you sure you want to delete Nightly?")));
        QCOMPARE(jobs().size(), 1);
        QVERIFY(clickNamed(QStringLiteral("jobManagerDelete")));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Delete")));
        QTRY_VERIFY_WITH_TIMEOUT(jobs().isEmpty(), 15000);
        QTRY_VERIFY(!managerRow(QStringLiteral("Nightly")));
        // No job is chosen now: the buttons that need one look disabled beside Add Job.
        const QImage shot(m_session.screenshot(QStringLiteral("job-screens-no-selection-dark")));
        const std::optional<ProbeWidget> add =
            m_session.shownNamed(QStringLiteral("jobManagerAdd"));
        QVERIFY(add && !shot.isNull());
        const InkMeasure enabled = measureInk(shot.copy(add->rect.adjusted(4, 4, -4, -4)));
        QVERIFY2(enabled.contrast >= 4.5, describe(enabled));
        for (const char *name : {"jobManagerEdit", "jobManagerDuplicate", "jobManagerDelete",
                                 "jobManagerDryRun", "jobManagerRun"}) {
            const std::optional<ProbeWidget> button = m_session.shownNamed(QLatin1String(name));
            QVERIFY2(button && button->enabled, name);
            const InkMeasure muted = measureInk(shot.copy(button->rect.adjusted(4, 4, -4, -4)));
            QVERIFY2(muted.contrast < enabled.contrast / 2, describe(muted));
        }
    }

    // With more jobs than the manager shows at once: the headers sort, a job with an extra
    // destination shows its chevron that opens it, and a job saved from the editor is in view
    // and selected when the manager opens on it.
    void manyJobsSortAndTheSavedOneIsInView() {
        QVERIFY(inTheDark());
        QVERIFY(managerClosed());
        const auto stored = [](const QString &title, const QString &list, bool child,
                               qint64 parent) {
            Job job;
            job.title = title;
            job.type = 9;
            job.srcRemote = QStringLiteral("left");
            job.srcPath = QString();
            job.dstRemote = QStringLiteral("right");
            job.dstPath = title;
            job.configJson = JobOptions::newJob().toJsonText();
            job.anotherAddTargetList = list;
            job.isChildJob = child ? QStringLiteral("true") : QStringLiteral("false");
            if (child)
                job.parentId = QString::number(parent);
            job.created = QStringLiteral("2026-01-01 00:00:00");
            job.lastUpdated = job.created.value().value();
            job.connectionName = ConnectionInfo::kInternalDisplayName;
            return awaitTask(Job::insert(job));
        };
        // The rest of this file works with jobs of its own.
        const auto cleanUp = qScopeGuard([] { execute(QStringLiteral("DELETE FROM job")); });
        for (const char *title : {"Mango", "Apple", "Kiwi", "Cherry", "Banana", "Lemon", "Fig"})
            stored(QString::fromLatin1(title), QStringLiteral("[]"), false, 0);
        const qint64 parent = stored(QStringLiteral("Date"), QStringLiteral("[]"), false, 0);
        const qint64 child = stored(QStringLiteral("Date"), QString(), true, parent);
        execute(QStringLiteral("UPDATE job SET anotherAddTargetList = '[%1]' WHERE id = %2")
                    .arg(child)
                    .arg(parent));

        QVERIFY(managerRow(QStringLiteral("Mango")));
        QStringList titles = managerTitles();
        QCOMPARE(titles.size(), 8);
        QVERIFY(clickManagerHeader(1));
        QTRY_COMPARE(managerTitles(), (QStringList{"Apple", "Banana", "Cherry", "Date", "Fig",
                                                   "Kiwi", "Lemon", "Mango"}));
        QVERIFY(clickManagerHeader(1, 20));
        QTRY_COMPARE(managerTitles().first(), QStringLiteral("Mango"));
        m_session.screenshot(QStringLiteral("job-screens-manager-sorted-dark"));
        QVERIFY(clickManagerHeader(1));
        QTRY_COMPARE(managerTitles().first(), QStringLiteral("Apple"));

        // The chevron of the job with an extra destination is drawn and opens it.
        std::optional<ProbeRow> row = managerRow(QStringLiteral("Date"));
        QVERIFY(row);
        const QRect chevron = row->cells.value(0, row->rect);
        QTRY_VERIFY(drawnIn(QRect(chevron.center() - QPoint(10, 10), QSize(20, 20))));
        QVERIFY(m_session.click(chevron.center()));
        QTRY_COMPARE(m_session.rows(*m_session.shownNamed(QStringLiteral("jobTable"))).size(), 9);
        m_session.screenshot(QStringLiteral("job-screens-manager-expanded-dark"));

        // Saved from the editor: the manager opens on it, in view.
        QVERIFY(clickNamed(QStringLiteral("jobManagerClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobTable")));
        QVERIFY(openCopyEditor());
        QVERIFY(saveToJobsAs(QStringLiteral("Weekly")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobTable")));
        QTRY_VERIFY(jobTitled(QStringLiteral("Weekly")).has_value());
        std::optional<ProbeRow> saved;
        QTRY_VERIFY((saved = managerRow(QStringLiteral("Weekly"))).has_value());
        // The row and the table as the screen shows them once the dialog's layout has settled
        // (the table is laid out after its rows arrive); the row must end in view.
        std::optional<ProbeWidget> table;
        const auto savedInView = [&] {
            saved = managerRow(QStringLiteral("Weekly"));
            table = m_session.shownNamed(QStringLiteral("jobTable"));
            return saved && table && table->rect.contains(saved->rect.center());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(savedInView(),
                                  qPrintable(QStringLiteral("row at %1, table %2-%3")
                                                 .arg(saved ? saved->rect.center().y() : -1)
                                                 .arg(table ? table->rect.top() : -1)
                                                 .arg(table ? table->rect.bottom() : -1)),
                                  10000);
        m_session.screenshot(QStringLiteral("job-screens-manager-saved-in-view-dark"));

        QVERIFY(clickNamed(QStringLiteral("jobManagerClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobTable")));
        QVERIFY(clickNamed(QStringLiteral("ribbonJobManager")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobTable")));
    }

    // A big import shows how far it has come, with Cancel; a cancel stores none of its jobs.
    void bigImportShowsProgressAndCancels() {
        QVERIFY(inTheDark());
        QVERIFY(managerShown());
        writeManyJobsFile();
        const qint64 before = countOf(QStringLiteral("SELECT COUNT(*) FROM job"));
        QVERIFY(startImport(QStringLiteral("job-screens-import-picker-dark")));
        m_session.screenshot(QStringLiteral("job-screens-import-progress-dark"));
        QVERIFY(clickNamed(QStringLiteral("importCancel")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("The import was cancelled")),
                                 60000);
        m_session.screenshot(QStringLiteral("job-screens-import-cancelled-dark"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Close")));
        QTRY_VERIFY(!m_session.labelShown(QStringLiteral("The import was cancelled")));
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM job")), before);
    }

    // Quitting with the job editor open ends the program cleanly: no crash, its rclone stopped,
    // its database closed.
    void quitWithTheEditorOpenEndsCleanly() {
        QVERIFY(managerClosed());
        QVERIFY(clickNamed(QStringLiteral("ribbonCopy")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobEditorTitle")));
        // Run alone, the case comes here while the program's server is still starting.
        const int port = m_session.servedPort();
        QVERIFY(port > 0);
        const qint64 rclone = rcloneServingOn(port);
        QVERIFY(rclone > 0);

        QVERIFY(m_session.terminate(30000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rcloneServingOn(port), qint64(0), 15000);
        // This process reads the same file: its own connection goes first.
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(databaseLogs().isEmpty(), qPrintable(databaseLogs().join(QLatin1Char(' '))));
    }

    // A quit while an import stores its jobs is not held by it: the program ends at once and
    // none of the jobs is stored.
    void quitDuringAnImportStoresNothing() {
        // Started anew, in the dark theme of the cases before, with the file the import before
        // wrote.
        if (!QFile::exists(manyJobsFile()))
            writeManyJobsFile();
        QVERIFY2(relaunchIn(QStringLiteral("dark")), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("left")), 60000);
        const qint64 before = countOf(QStringLiteral("SELECT COUNT(*) FROM job"));
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY(clickNamed(QStringLiteral("ribbonJobManager")));
        QVERIFY(m_session.waitShown(QStringLiteral("jobTable")));
        QVERIFY(startImport());
        // Into the transaction: jobs are being stored.
        QVERIFY2(importReachesStoring(),
                 qPrintable(m_session.textOf(QStringLiteral("importProgressText"))));
        m_session.screenshot(QStringLiteral("job-screens-import-storing-dark"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_session.terminate(30000));
        qInfo("ended %lld ms after the quit", clock.elapsed());
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        QCOMPARE(countOf(QStringLiteral("SELECT COUNT(*) FROM job")), before);
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY(databaseLogs().isEmpty());
        QFile::remove(manyJobsFile());
    }

    // Ending the program while a copy runs asks first, over the shown window; Cancel keeps the
    // program and the copy going, OK stops the copy and ends the program. Under Xvfb there is no
    // tray, so the window's own close drives the quit the tray's Exit runs.
    void quitWhileACopyRunsAsksFirst() {
        // Its own start with the limit: a program still running from an earlier case would be
        // killed by the launch and leave its rclone, unlimited, for the new one to take over.
        QVERIFY(m_session.terminate(30000));
        RcloneServer::writeFile(tree("slow/big.bin"), QByteArray(32 * 1024 * 1024, 'x'));
        DesktopSession::writeRcloneConfig(
            {{"left", tree("left")}, {"right", tree("right")}, {"slow", tree("slow")}});
        JobOptions options = JobOptions::newJob();
        Job job;
        job.title = QStringLiteral("Slow");
        job.type = 9;
        job.srcRemote = QStringLiteral("slow");
        job.srcPath = QString();
        job.dstRemote = QStringLiteral("right");
        job.dstPath = QStringLiteral("slow");
        job.configJson = options.toJsonText();
        job.anotherAddTargetList = QStringLiteral("[]");
        job.isChildJob = QStringLiteral("false");
        job.created = QStringLiteral("2026-01-01 00:00:00");
        job.lastUpdated = job.created.value().value();
        job.connectionName = ConnectionInfo::kInternalDisplayName;
        const qint64 slowId = awaitTask(Job::insert(job));
        QCoro::waitFor(AppDatabase::instance()->close());
        // The program's rclone moves 256 KiB a second: the copy takes two minutes.
        m_session.setEnvironment(QStringLiteral("RCLONE_BWLIMIT"), QStringLiteral("256k"));
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("slow")), 60000);

        QVERIFY(selectJob(QStringLiteral("Slow")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QTRY_VERIFY_WITH_TIMEOUT(!runs(slowId).isEmpty(), 30000);
        if (m_session.shownNamed(QStringLiteral("jobManagerClose")))
            QVERIFY(clickNamed(QStringLiteral("jobManagerClose")));
        QVERIFY(m_session.waitGone(QStringLiteral("jobTable")));

        QVERIFY(m_session.clickWindowClose());
        // Without a tray nothing would run on in the background: the title asks the question.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("Quit While Transfers Run?")),
                                 15000);
        QVERIFY(!m_session.labelShown(QStringLiteral("App Running in Background")));
        m_session.screenshot(QStringLiteral("job-screens-quit-question"));
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("Cancel")));
        QTRY_VERIFY(!m_session.labelShown(QStringLiteral("Quit While Transfers Run?")));
        QCOMPARE(m_session.process().state(), QProcess::Running);
        QCOMPARE(runs(slowId).first().status.valueOr(QString()), QStringLiteral("running"));

        const int port = DesktopSession::recordedServerPort();
        QVERIFY(rcloneServingOn(port) > 0);
        QVERIFY(m_session.clickWindowClose());
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("Quit While Transfers Run?")),
                                 15000);
        QVERIFY(m_session.clickQuestionButton(QStringLiteral("OK")));
        QVERIFY(m_session.process().waitForFinished(30000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rcloneServingOn(port), qint64(0), 15000);
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY(databaseLogs().isEmpty());
        // Stopped before the server went: rclone removed the file it was writing, and the run
        // is on record as stopped.
        QVERIFY(!QFile::exists(tree("right/slow/big.bin")));
        QCOMPARE(runs(slowId).first().status.valueOr(QString()), QStringLiteral("stopped"));
        // What was done, not what was planned: no file finished, part of its bytes.
        QCOMPARE(runs(slowId).first().numFiles.valueOr(-1), qint64(0));
        QVERIFY(runs(slowId).first().numBytes.valueOr(-1) < 32 * 1024 * 1024);
    }
};

NIMBARA_TEST_GUI_MAIN(TestJobScreens)
#include "test_job_screens.moc"
