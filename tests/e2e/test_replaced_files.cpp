#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "core/rc/api.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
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

#include <algorithm>
#include <csignal>

using namespace nimbara::test;

// The built program at 1024x768 on a fresh HOME, in German and dark after a live switch, its
// embedded rclone held to 1 MB/s: a copy that replaces a file of known content is stopped from
// the transfers list (an explorer paste and a job manager run) or cut off by a kill -9 of rclone
// while the new version is being written. Afterwards the destination holds the earlier file whole
// with its bytes, the history of a job names the file put back, and no kept-aside folder is left.
class TestReplacedFiles : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    static QByteArray olderBytes() {
        QByteArray bytes(2 * 1000 * 1000, 'o');
        for (qsizetype i = 0; i < bytes.size(); i += 1000)
            bytes[i] = char(i / 1000);
        return bytes;
    }
    // Long enough at 1 MB/s that the stop comes while it is written, also on a slow machine.
    static QByteArray newerBytes() { return QByteArray(24 * 1000 * 1000, 'n'); }

    // What the file holds, for a failure's message.
    static QByteArray heldBy(const QString &path) {
        const QByteArray held = contents(path);
        const QByteArray what = held == olderBytes()   ? QByteArray("the earlier version")
                                : held == newerBytes() ? QByteArray("the new version, whole")
                                                       : QByteArray("other bytes");
        return what + " (" + QByteArray::number(held.size()) + " bytes)";
    }

    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList keptFolders(const QString &folder) {
        return QDir(folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QLatin1String(kKeptAsidePrefix));
    }

    // The old version has been moved aside and the new one is being written under its name.
    bool replacing(const QString &folder) {
        return !keptFolders(folder).isEmpty() &&
               QFileInfo(folder + QStringLiteral("/b1.bin")).size() > 0 &&
               contents(folder + QStringLiteral("/b1.bin")) != olderBytes();
    }

    std::optional<ProbeRow> rowIn(int panel, const QString &name) {
        const QList<ProbeWidget> lists = m_session.fileLists();
        return lists.size() == 2 ? m_session.row(lists.at(panel), name) : std::nullopt;
    }

    // A double click on the panel's folder, until the panel shows its b1.bin.
    bool enter(int panel, const QString &folder) {
        std::optional<ProbeRow> row;
        if (!QTest::qWaitFor([&] { return (row = rowIn(panel, folder)).has_value(); }, 30000) ||
            !m_session.doubleClick(row->pointAt(folder)))
            return false;
        if (QTest::qWaitFor([&] { return rowIn(panel, QStringLiteral("b1.bin")).has_value(); },
                            30000))
            return true;
        m_session.screenshot(QStringLiteral("replaced-files-not-entered-%1").arg(panel));
        return false;
    }

    // The ✕ of the transfers list's row whose destination ends with `destination`, then "Stop the
    // job".
    bool stopFromTransfersList(const QString &destination, const QString &shot) {
        std::optional<ProbeRow> transfer;
        const bool found = QTest::qWaitFor(
            [&] {
                transfer.reset();
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("transfersTable"));
                if (!table)
                    return false;
                for (const ProbeRow &row : m_session.rows(*table))
                    if (row.texts.value(3).contains(destination))
                        transfer = row;
                return transfer.has_value();
            },
            20000);
        if (!found) {
            m_session.screenshot(shot + QStringLiteral("-no-row"));
            return false;
        }
        m_session.screenshot(shot + QStringLiteral("-running"));
        if (!m_session.click(transfer->cells.value(9, transfer->rect).center()))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    return m_session
                        .widget(QStringLiteral("QAbstractButton"), QStringLiteral("Job stoppen"))
                        .has_value();
                },
                20000)) {
            m_session.screenshot(shot + QStringLiteral("-no-question"));
            return false;
        }
        m_session.screenshot(shot + QStringLiteral("-question"));
        return m_session.clickButton(QStringLiteral("Job stoppen"));
    }

    // The left panel's b1.bin copied (or with `cut` cut) and pasted into the right panel,
    // confirmed, and its replacement of the right one's b1.bin allowed.
    bool pasteOverB1(bool cut) {
        return m_session.pasteAcross(0, {QStringLiteral("b1.bin")}, cut) &&
               QTest::qWaitFor(
                   [&] { return m_session.named(QStringLiteral("overwriteQuestion")).has_value(); },
                   30000) &&
               m_session.clickNamed(QStringLiteral("replaceButton"), 20000);
    }

    // The transfers list's job row whose destination holds `destination`.
    std::optional<ProbeRow> transferTo(const QString &destination) {
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        for (const ProbeRow &row : table ? m_session.rows(*table) : QList<ProbeRow>())
            if (row.texts.value(3).contains(destination) && !row.texts.value(0).isEmpty())
                return row;
        return std::nullopt;
    }

    bool transferReadsStopped(const QString &destination) {
        const std::optional<ProbeRow> row = transferTo(destination);
        return row && row->texts.value(4).contains(QStringLiteral("Stopped"));
    }

    static qint64 insertJob(const QString &title, const QString &path) {
        JobOptions options = JobOptions::newJob();
        options.source = QStringLiteral("left");
        options.sourcePath = path;
        options.target = QStringLiteral("right");
        options.targetPath = path;
        return storeCopyJob(title, path, path, options.toJsonText());
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        for (const QString &folder : {QStringLiteral("paste"), QStringLiteral("move"),
                                      QStringLiteral("stop"), QStringLiteral("killed")}) {
            RcloneServer::writeFile(tree(QStringLiteral("left/%1/b1.bin").arg(folder)),
                                    newerBytes());
            RcloneServer::writeFile(tree(QStringLiteral("right/%1/b1.bin").arg(folder)),
                                    olderBytes());
        }
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        {
            // Between two local folders rclone moves a file by a rename, at once: from a chunker
            // it copies and then deletes, as it does between two kinds of storage.
            QFile config(DesktopSession::rcloneConfigPath());
            QVERIFY(config.open(QIODevice::Append));
            config.write(QStringLiteral("[chunked]\ntype = chunker\nremote = %1\nchunk_size = 1G\n")
                             .arg(tree("left"))
                             .toUtf8());
        }
        {
            QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
            settings.setValue(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                              QStringLiteral("--bwlimit 1M"));
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("right")), 90000);
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() {
        QVERIFY(m_session.terminate());
        QCoro::waitFor(AppDatabase::instance()->close());
    }

    // An explorer paste over b1.bin, asked about and replaced, then stopped with ✕ › "Job stoppen".
    void explorerPasteStopped() {
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            QFAIL("the remote cards were not shown");
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("paste")),
                 qPrintable(m_session.lastError()));
        // Into the folder on both sides.
        QVERIFY(enter(0, QStringLiteral("paste")));
        QVERIFY(enter(1, QStringLiteral("paste")));
        QVERIFY2(pasteOverB1(false), qPrintable(m_session.lastError()));

        const QString folder = tree(QStringLiteral("right/paste"));
        QTRY_VERIFY_WITH_TIMEOUT(replacing(folder), 60000);
        QVERIFY(stopFromTransfersList(QStringLiteral("paste"),
                                      QStringLiteral("replaced-files-paste-stop-de-dark")));

        QTRY_VERIFY_WITH_TIMEOUT(keptFolders(folder).isEmpty(), 60000);
        QVERIFY2(contents(folder + QStringLiteral("/b1.bin")) == olderBytes(),
                 heldBy(folder + QStringLiteral("/b1.bin")).constData());
        QTRY_VERIFY_WITH_TIMEOUT(rowIn(1, QStringLiteral("b1.bin")), 30000);
        // The row reads as stopped, with what was written of the new file only.
        QTRY_VERIFY_WITH_TIMEOUT(transferReadsStopped(QStringLiteral("paste")), 30000);
        m_session.screenshot(QStringLiteral("replaced-files-paste-stopped-de-dark"));
    }

    // An explorer move (cut and paste) over b1.bin, stopped while the new version is written:
    // the earlier version is back in the target and the source still holds the file it moved.
    void explorerMoveStopped() {
        // Run alone, the panels still show the remote cards.
        if (m_session.remoteCardShown(QStringLiteral("right"))) {
            if (!QTest::qWaitFor(
                    [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000))
                QFAIL("the remote cards were not shown");
        } else {
            QVERIFY2(
                m_session.openRemoteFromPlus(1, QStringLiteral("right"), QStringLiteral("move")),
                qPrintable(m_session.lastError()));
        }
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("chunked"), QStringLiteral("move")),
                 qPrintable(m_session.lastError()));
        QVERIFY(enter(0, QStringLiteral("move")));
        QVERIFY(enter(1, QStringLiteral("move")));
        QVERIFY2(pasteOverB1(true), qPrintable(m_session.lastError()));

        const QString folder = tree(QStringLiteral("right/move"));
        QTRY_VERIFY_WITH_TIMEOUT(replacing(folder), 60000);
        QVERIFY(stopFromTransfersList(QStringLiteral("move"),
                                      QStringLiteral("replaced-files-move-stop-de-dark")));

        QTRY_VERIFY_WITH_TIMEOUT(keptFolders(folder).isEmpty(), 60000);
        QVERIFY2(contents(folder + QStringLiteral("/b1.bin")) == olderBytes(),
                 heldBy(folder + QStringLiteral("/b1.bin")).constData());
        QVERIFY2(contents(tree(QStringLiteral("left/move/b1.bin"))) == newerBytes(),
                 heldBy(tree(QStringLiteral("left/move/b1.bin"))).constData());
        QTRY_VERIFY_WITH_TIMEOUT(rowIn(1, QStringLiteral("b1.bin")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(transferReadsStopped(QStringLiteral("right:move")), 30000);
        // The earlier version moved aside is no file the move carried.
        const QString figures = transferTo(QStringLiteral("right:move"))->texts.value(5);
        QVERIFY2(figures.contains(QStringLiteral("~0/1")), qPrintable(figures));
        m_session.screenshot(QStringLiteral("replaced-files-move-stopped-de-dark"));
    }

    void jobRunCutShort_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("killRclone");
        QTest::newRow("stopped") << QStringLiteral("stop") << false;
        QTest::newRow("rclone killed") << QStringLiteral("killed") << true;
    }

    // A job manager run replacing b1.bin, stopped from the transfers list or cut off by the
    // death of rclone (the program starts its server again): the earlier file is back, and the
    // history names it.
    void jobRunCutShort() {
        QFETCH(QString, path);
        QFETCH(bool, killRclone);
        const qint64 jobId = insertJob(QStringLiteral("Replace ") + path, path);
        QVERIFY(jobId > 0);
        QVERIFY(m_session.runJobFromManager(QStringLiteral("Replace ") + path));
        const QString folder = tree(QStringLiteral("right/") + path);
        QTRY_VERIFY_WITH_TIMEOUT(replacing(folder), 60000);
        if (killRclone) {
            const int port = DesktopSession::recordedServerPort();
            const QList<qint64> servers = rcloneOnPort(port);
            QCOMPARE(servers.size(), 1);
            QCOMPARE(::kill(pid_t(servers.first()), SIGKILL), 0);
        } else {
            QVERIFY(stopFromTransfersList(path, QStringLiteral("replaced-files-job-") + path));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!finishedRunsOf(jobId).isEmpty(), 120000);
        const History run = finishedRunsOf(jobId).first();
        QCOMPARE(run.status.valueOr(QString()),
                 killRclone ? QStringLiteral("error") : QStringLiteral("stopped"));
        QVERIFY2(
            run.failureDetails.valueOr(QString()).contains(QStringLiteral("b1.bin")) &&
                run.failureDetails.valueOr(QString()).contains(QStringLiteral("wiederhergestellt")),
            qPrintable(run.failureDetails.valueOr(QString()) + QStringLiteral("; b1.bin holds ") +
                       QString::fromUtf8(heldBy(folder + QStringLiteral("/b1.bin")))));
        QVERIFY2(contents(folder + QStringLiteral("/b1.bin")) == olderBytes(),
                 heldBy(folder + QStringLiteral("/b1.bin")).constData());
        QVERIFY(keptFolders(folder).isEmpty());
        m_session.screenshot(QStringLiteral("replaced-files-job-") + path +
                             QStringLiteral("-done"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestReplacedFiles)
#include "test_replaced_files.moc"
