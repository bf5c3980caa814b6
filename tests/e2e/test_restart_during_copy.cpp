#include "core/db/app_database.h"
#include "core/jobs/job_options.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/settings/settings_state.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"
#include "support/stored_jobs.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

// The built program at 1024x768 on a fresh HOME, in German and dark after a live switch, its
// embedded rclone held to 1 MB/s. A saved copy job runs that writes a new file and replaces an
// older one when the user restarts rclone from the settings: the restart asks first, "Keep
// running" leaves the job and the server as they are, "Stop and restart" stops the job before the
// server goes. Afterwards no file is left cut short under its name, the replaced file is whole
// in its earlier version, and the run is recorded as stopped, not as done.
class TestRestartDuringCopy : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    std::optional<AppLocalizations> m_lookup;
    const AppLocalizations &texts() const { return *m_lookup; }

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    static QByteArray olderBytes() {
        QByteArray bytes(2 * 1000 * 1000, 'o');
        for (qsizetype i = 0; i < bytes.size(); i += 1000)
            bytes[i] = char(i / 1000);
        return bytes;
    }
    // Half a minute a file at the test's limit: the copy still runs after the questions of a
    // restart, also on a slow machine.
    static QByteArray newerBytes() { return QByteArray(30 * 1000 * 1000, 'n'); }

    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList keptFolders(const QString &folder) {
        return QDir(folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QLatin1String(kKeptAsidePrefix));
    }

    static qint64 insertJob(const QString &title) {
        JobOptions options = JobOptions::newJob();
        options.source = QStringLiteral("left");
        options.sourcePath = QStringLiteral("work");
        options.target = QStringLiteral("right");
        options.targetPath = QStringLiteral("work");
        // One file at a time, the replaced one first: the restart comes while it is written.
        options.transfers = 1;
        return storeCopyJob(title, QStringLiteral("work"), QStringLiteral("work"),
                            options.toJsonText());
    }

    bool press(const QString &text, const QString &shot) {
        std::optional<ProbeWidget> button;
        if (!QTest::qWaitFor(
                [&] {
                    button = m_session.widget(QStringLiteral("QAbstractButton"), text);
                    return button.has_value() && button->visible && button->enabled;
                },
                20000)) {
            m_session.screenshot(shot);
            return false;
        }
        return m_session.click(button->center());
    }

    // Settings › Embedded rclone › Restart, and its "Proceed".
    bool askForARestart(const QString &shot) {
        if (!m_session.named(QStringLiteral("restartRcloneButton"))) {
            if (!m_session.named(QStringLiteral("ribbonGeneralSettings")) &&
                !m_session.clickNamed(QStringLiteral("menuTabSettings"), 10000))
                return false;
            if (!m_session.clickNamed(QStringLiteral("ribbonGeneralSettings"), 10000) ||
                !m_session.clickNamed(QStringLiteral("settingsTab2"), 10000))
                return false;
        }
        return m_session.clickNamed(QStringLiteral("restartRcloneButton"), 10000) &&
               press(texts().proceed(), shot + QStringLiteral("-no-proceed"));
    }

    // The program's rclone, found by the port its settings record.
    static QList<qint64> rcloneServers() {
        return rcloneOnPort(DesktopSession::recordedServerPort());
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        m_lookup = lookupAppLocalizations(QStringLiteral("de"));
        // rclone takes the files in name order: a.bin, the one replaced, comes first.
        RcloneServer::writeFile(tree(QStringLiteral("left/work/a.bin")), newerBytes());
        RcloneServer::writeFile(tree(QStringLiteral("right/work/a.bin")), olderBytes());
        RcloneServer::writeFile(tree(QStringLiteral("left/work/b.bin")), newerBytes());
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        {
            QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
            settings.setValue(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                              QStringLiteral("--bwlimit 1M"));
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonJobManager")), 90000);
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() {
        QVERIFY(m_session.terminate());
        QCoro::waitFor(AppDatabase::instance()->close());
    }

    void restartAsksAndStopsTheCopyFirst() {
        const QString title = QStringLiteral("Neustart");
        const qint64 jobId = insertJob(title);
        QVERIFY(jobId > 0);
        QVERIFY(m_session.runJobFromManager(title));
        const QString folder = tree(QStringLiteral("right/work"));
        // The earlier a.bin is set aside and the new one is being written under its name.
        QTRY_VERIFY_WITH_TIMEOUT(!keptFolders(folder).isEmpty() &&
                                     QFileInfo(folder + QStringLiteral("/a.bin")).size() > 0 &&
                                     contents(folder + QStringLiteral("/a.bin")) != olderBytes(),
                                 60000);
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        const QList<qint64> before = rcloneServers();

        // Kept running: no restart, the job goes on.
        QVERIFY(askForARestart(QStringLiteral("restart-during-copy-keep")));
        QVERIFY(press(texts().keepJobRunning(), QStringLiteral("restart-during-copy-no-question")));
        QVERIFY(finishedRunsOf(jobId).isEmpty());
        QCOMPARE(rcloneServers(), before);

        // Stopped and restarted.
        QVERIFY(m_session.clickNamed(QStringLiteral("restartRcloneButton"), 10000));
        QVERIFY(press(texts().proceed(), QStringLiteral("restart-during-copy-no-proceed")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.widget(QStringLiteral("QAbstractButton"), texts().stopAndRestart()), 20000);
        QVERIFY(m_session.textShown(texts().restartStopsRunningJobs()));
        m_session.screenshot(QStringLiteral("restart-during-copy-question-de-dark"));
        QVERIFY(press(texts().stopAndRestart(), QStringLiteral("restart-during-copy-no-stop")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(texts().rcloneHasBeenStartedSuccessfully()),
                                 90000);
        m_session.screenshot(QStringLiteral("restart-during-copy-restarted-de-dark"));

        QTRY_VERIFY_WITH_TIMEOUT(!finishedRunsOf(jobId).isEmpty(), 60000);
        QCOMPARE(finishedRunsOf(jobId).first().status.valueOr(QString()),
                 QStringLiteral("stopped"));
        // Nothing cut short under its name: the earlier a.bin whole, b.bin absent or whole.
        QTRY_VERIFY_WITH_TIMEOUT(keptFolders(folder).isEmpty(), 60000);
        QVERIFY(contents(folder + QStringLiteral("/a.bin")) == olderBytes());
        QVERIFY(!QFile::exists(folder + QStringLiteral("/b.bin")) ||
                contents(folder + QStringLiteral("/b.bin")) == newerBytes());
        QVERIFY(rcloneServers() != before);
        QVERIFY(press(QStringLiteral("OK"), QStringLiteral("restart-during-copy-no-ok")));
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsCloseButton"), 10000));
        // The transfers list says the same as the history.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("transfersTable"));
                for (const ProbeRow &row : table ? m_session.rows(*table) : QList<ProbeRow>())
                    if (row.texts.value(3).contains(QStringLiteral("work")) &&
                        row.texts.value(4).contains(QStringLiteral("Stopped")))
                        return true;
                return false;
            }(),
            30000);
        m_session.screenshot(QStringLiteral("restart-during-copy-stopped-de-dark"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestRestartDuringCopy)
#include "test_restart_during_copy.moc"
