#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/rc/api.h"
#include "core/settings/settings_state.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace nimbara::test;

// The built program at 1024x768 on a fresh HOME, in German and dark after a live switch, its
// embedded rclone held to 1 MB/s. An explorer paste writes a file while the program is killed
// (SIGKILL): with its rclone, or alone, its rclone going on. The next start in the same HOME
// settles what the dead copy left (the earlier version of a replaced file back, a new file cut
// short removed, no kept-aside folder), tells it and stores the failed transfer; so does a pasted
// folder for each of its files (a new one cut short removed, a replaced one back, whole ones
// kept); a copy its adopted rclone still runs is shown, followed to its end and stored.
class TestCopyCutOffWithProgram : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    // The session has launched the program once (before that it has no process).
    bool m_launched = false;

    bool running() { return m_launched && m_session.process().state() == QProcess::Running; }

    QString tree(const QString &path) const { return m_trees.filePath(path); }
    QString target(const QString &name) const { return tree(QStringLiteral("right/cut/") + name); }

    static QByteArray olderBytes() {
        QByteArray bytes(2 * 1000 * 1000, 'o');
        for (qsizetype i = 0; i < bytes.size(); i += 1000)
            bytes[i] = char(i / 1000);
        return bytes;
    }
    // Long enough at 1 MB/s that the kill comes while it is written, also on a slow machine.
    static QByteArray newerBytes() { return QByteArray(24 * 1000 * 1000, 'n'); }
    // The copy the quit stops after a restart: long enough to outlast a slow start of the next
    // program (a minute at the test's limit).
    static QByteArray longBytes() { return QByteArray(64 * 1000 * 1000, 'n'); }

    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the file holds, for a failure's message.
    static QByteArray heldBy(const QString &path) {
        if (!QFile::exists(path))
            return "nothing";
        const QByteArray held = contents(path);
        const QByteArray what = held == olderBytes() ? QByteArray("the earlier version")
                                : held == newerBytes() || held == longBytes()
                                    ? QByteArray("the new version, whole")
                                    : QByteArray("other bytes");
        return what + " (" + QByteArray::number(held.size()) + " bytes)";
    }

    // How much of the new version is written: rclone may give the file its whole size first.
    static qint64 writtenOf(const QString &path) {
        const QByteArray held = contents(path);
        qint64 written = 0;
        while (written < held.size() && held.at(written) == 'n')
            ++written;
        return written;
    }

    QStringList keptFolders() const {
        return QDir(tree(QStringLiteral("right/cut")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QLatin1String(kKeptAsidePrefix));
    }

    // A folder's small files: whole before the kill, and afterwards.
    static QByteArray smallBytes(const QString &name) { return name.toUtf8().repeated(50); }

    // The stored transfer of a folder into right:cut.
    static std::optional<DbJobGroupInfo> storedFolder(const QString &name) {
        std::optional<DbJobGroupInfo> found;
        for (const DbJobGroupInfo &group : awaitTask(DbJobGroupInfo::getAll()))
            if (group.dstRemote.valueOr(QString()).contains(QStringLiteral("cut")) &&
                group.srcRemote.valueOr(QString()).endsWith(QLatin1Char('/') + name))
                found = group;
        QCoro::waitFor(AppDatabase::instance()->close());
        return found;
    }

    // The stored transfer whose destination and source name the file.
    static std::optional<DbJobGroupInfo> stored(const QString &name) {
        std::optional<DbJobGroupInfo> found;
        for (const DbJobGroupInfo &group : awaitTask(DbJobGroupInfo::getAll()))
            if (group.dstRemote.valueOr(QString()).contains(QStringLiteral("cut")) &&
                group.srcPath.valueOr(QString()) == name)
                found = group;
        QCoro::waitFor(AppDatabase::instance()->close());
        return found;
    }

    bool waitWhileAlive(const std::function<bool()> &condition, int timeoutMs) {
        return m_session.waitWhileRunning(condition, timeoutMs);
    }

    // A panel in its "cut" folder, from wherever a start left it: the folder itself, the remote's
    // top (tabs are restored), or no remote open yet.
    bool showCut(int panel, const QString &remote, const QString &mark) {
        if (m_session.shownRowIn(panel, mark, 3000))
            return true;
        if (!m_session.shownRowIn(panel, QStringLiteral("cut"), 3000)) {
            const bool opened =
                panel == 1
                    ? waitWhileAlive([&] { return m_session.openRemoteFromCard(remote); }, 60000)
                    : m_session.openRemoteFromPlus(panel, remote, QStringLiteral("cut"), 120000);
            if (!opened)
                return false;
        }
        const std::optional<ProbeRow> folder =
            m_session.shownRowIn(panel, QStringLiteral("cut"), 30000);
        return folder && m_session.doubleClick(folder->pointAt(QStringLiteral("cut"))) &&
               m_session.shownRowIn(panel, mark, 30000);
    }

    bool showCutFolders() {
        return showCut(1, QStringLiteral("right"), QStringLiteral("right-mark.txt")) &&
               showCut(0, QStringLiteral("left"), QStringLiteral("left-mark.txt"));
    }

    // The left panel's file pasted into the right panel, confirmed, and its replacement of the
    // right one's allowed where it asks.
    bool paste(const QString &name, bool replaces) {
        if (!m_session.pasteAcross(0, {name}))
            return false;
        if (!replaces)
            return true;
        return waitWhileAlive(
                   [&] { return m_session.named(QStringLiteral("overwriteQuestion")).has_value(); },
                   30000) &&
               m_session.clickNamed(QStringLiteral("replaceButton"), 20000);
    }

    // The status column of the transfers list's newest copy into right:cut; empty when none.
    QString transferStatus() {
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        for (const ProbeRow &row : table ? m_session.rows(*table) : QList<ProbeRow>())
            if (!row.texts.value(1).isEmpty() && row.texts.value(3) == QStringLiteral("right:cut"))
                return row.texts.value(4);
        return {};
    }

    // Closes the failure dialog of the next start with its OK.
    bool closeFailureDialog() {
        return m_session.clickNamed(QStringLiteral("okButton")) &&
               waitWhileAlive(
                   [&] { return !m_session.named(QStringLiteral("operationFailureDialog")); },
                   10000);
    }

    // The status the transfers list shows for the newest copy into right:cut, once it shows one.
    QString shownStatus() {
        QString status;
        waitWhileAlive([&] { return !(status = transferStatus()).isEmpty(); }, 30000);
        return status;
    }

    // Every row of the transfers list, its texts joined: what a failure report shows.
    QString shownTransfers() {
        QStringList lines;
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        for (const ProbeRow &row : table ? m_session.rows(*table) : QList<ProbeRow>())
            lines.append(row.texts.join(QLatin1Char('|')));
        return lines.join(QLatin1Char('\n'));
    }

    // A status the list gives a copy that has not ended.
    static bool running(const QString &status) {
        return !status.isEmpty() && !status.contains(QStringLiteral("Failed")) &&
               !status.contains(QStringLiteral("Success")) &&
               !status.contains(QStringLiteral("Stopped"));
    }

    bool launch() {
        if (running())
            return true;
        QCoro::waitFor(AppDatabase::instance()->close());
        if (!m_session.launch())
            return false;
        m_launched = true;
        return waitWhileAlive(
            [&] { return m_session.named(QStringLiteral("ribbonJobManager")).has_value(); }, 90000);
    }

    // What the failure dialog of a transfer cut off with the program says once the program is
    // started again (taken in a screenshot); empty when it did not say the program had ended.
    QString toldAtTheNextStart(const QString &shot) {
        QString told;
        waitWhileAlive(
            [&] {
                return !(told = m_session.textOf(QStringLiteral("operationFailureText"))).isEmpty();
            },
            120000);
        m_session.screenshot(shot);
        if (told.contains(QStringLiteral("Das Programm wurde während dieser Übertragung beendet")))
            return told;
        qWarning().noquote() << "the failure dialog said:" << told << "\nthe transfers list:\n"
                             << shownTransfers() << "\nthe program's log:\n"
                             << m_session.programLog();
        return QString();
    }

    // SIGKILL to the program, and to its rclone too when asked; waits until they are gone.
    bool killProgram(bool withRclone) {
        const QList<qint64> servers = rcloneOnPort(DesktopSession::recordedServerPort());
        if (servers.size() != 1)
            return false;
        ::kill(pid_t(m_session.pid()), SIGKILL);
        if (withRclone)
            ::kill(pid_t(servers.first()), SIGKILL);
        if (!m_session.process().waitForFinished(30000))
            return false;
        if (!withRclone)
            return !rcloneOnPort(DesktopSession::recordedServerPort()).isEmpty();
        return QTest::qWaitFor(
            [&] { return rcloneOnPort(DesktopSession::recordedServerPort()).isEmpty(); }, 30000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        for (const QString &name : {QStringLiteral("replaced.bin"), QStringLiteral("new.bin"),
                                    QStringLiteral("kept.bin")})
            RcloneServer::writeFile(tree(QStringLiteral("left/cut/") + name), newerBytes());
        RcloneServer::writeFile(tree(QStringLiteral("left/cut/a-quit.bin")), longBytes());
        for (const QString &name : {QStringLiteral("replaced.bin"), QStringLiteral("kept.bin"),
                                    QStringLiteral("a-quit.bin")})
            RcloneServer::writeFile(target(name), olderBytes());
        // A new folder, and one whose name the target holds with an earlier version of one big
        // file and a file of its own.
        for (const QString &folder : {QStringLiteral("neu"), QStringLiteral("alt")}) {
            for (const QString &small : {QStringLiteral("eins.txt"), QStringLiteral("zwei.txt"),
                                         QStringLiteral("drei.txt")})
                RcloneServer::writeFile(tree(QStringLiteral("left/cut/%1/%2").arg(folder, small)),
                                        smallBytes(small));
            RcloneServer::writeFile(tree(QStringLiteral("left/cut/%1/gross.bin").arg(folder)),
                                    newerBytes());
        }
        RcloneServer::writeFile(tree(QStringLiteral("left/cut/alt/riesig.bin")), newerBytes());
        RcloneServer::writeFile(target(QStringLiteral("alt/gross.bin")), olderBytes());
        RcloneServer::writeFile(target(QStringLiteral("alt/eins.txt")), "vorher");
        RcloneServer::writeFile(target(QStringLiteral("alt/eigen.txt")), "eigen");
        RcloneServer::writeFile(tree(QStringLiteral("left/cut/left-mark.txt")), "l");
        RcloneServer::writeFile(target(QStringLiteral("right-mark.txt")), "r");
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        {
            QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
            settings.setValue(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                              QStringLiteral("--bwlimit 1M"));
        }
        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() {
        if (running())
            QVERIFY(m_session.terminate(30000));
        QCoro::waitFor(AppDatabase::instance()->close());
    }

    void copyDiesWithTheProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("replacing a file") << QStringLiteral("replaced.bin") << true;
        QTest::newRow("a new file") << QStringLiteral("new.bin") << false;
    }

    // The program and its rclone killed while the copy writes: the next start leaves the earlier
    // version whole or no file at all under the name, no kept-aside folder, a stored failed
    // transfer, and tells it.
    void copyDiesWithTheProgram() {
        QFETCH(QString, name);
        QFETCH(bool, replaces);
        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        QVERIFY(showCutFolders());
        QVERIFY2(paste(name, replaces), qPrintable(m_session.lastError()));
        // The new version is being written under the name (the earlier one kept aside).
        QVERIFY(waitWhileAlive(
            [&] {
                return writtenOf(target(name)) > 1'000'000 &&
                       (!replaces || !keptFolders().isEmpty());
            },
            60000));
        QVERIFY(killProgram(true));
        // What the dead copy left: a file cut short under its name.
        const qint64 cut = QFileInfo(target(name)).size();
        QVERIFY2(cut > 0 && cut < newerBytes().size(), heldBy(target(name)).constData());

        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        const QString told = toldAtTheNextStart(
            QStringLiteral("copy-cut-off-with-program-%1-told-de-dark")
                .arg(replaces ? QStringLiteral("replaced") : QStringLiteral("new")));
        QVERIFY(!told.isEmpty());
        QVERIFY2(told.contains(name), qPrintable(told));
        if (replaces)
            QVERIFY2(contents(target(name)) == olderBytes(), heldBy(target(name)).constData());
        else
            QVERIFY2(!QFile::exists(target(name)), heldBy(target(name)).constData());
        QVERIFY2(keptFolders().isEmpty(), qPrintable(keptFolders().join(QStringLiteral(", "))));

        QVERIFY(closeFailureDialog());
        // A live switch of the look, then the transfers list and the database say the same.
        QVERIFY(m_session.switchLook(3, false));
        QVERIFY(m_session.switchLook(3, true));
        const QString status = shownStatus();
        QVERIFY2(status.contains(QStringLiteral("Failed")) &&
                     !status.contains(QStringLiteral("Erfolg")) &&
                     !status.contains(QStringLiteral("Success")),
                 qPrintable(status));
        m_session.screenshot(
            QStringLiteral("copy-cut-off-with-program-%1-row-de-dark")
                .arg(replaces ? QStringLiteral("replaced") : QStringLiteral("new")));
        std::optional<DbJobGroupInfo> group;
        QVERIFY(waitWhileAlive([&] { return (group = stored(name)).has_value(); }, 30000));
        QVERIFY(group->errors.valueOr(0) > 0);
        QVERIFY2(group->lastError.valueOr(QString()).contains(QStringLiteral("Programm")),
                 qPrintable(group->lastError.valueOr(QString())));
    }

    void folderDiesWithTheProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("replaces");
        // Files cut short that the next start removes.
        QTest::addColumn<QStringList>("removed");
        // Files whose earlier version it puts back.
        QTest::addColumn<QStringList>("restored");
        QTest::newRow("a new folder") << QStringLiteral("neu") << false
                                      << QStringList{QStringLiteral("gross.bin")} << QStringList();
        QTest::newRow("a folder there before")
            << QStringLiteral("alt") << true << QStringList{QStringLiteral("riesig.bin")}
            << QStringList{QStringLiteral("gross.bin")};
    }

    // A folder pasted, and the program and its rclone killed while its big files are written and
    // its small ones whole: the next start removes what it made short, puts back what it was
    // replacing, keeps the whole files and what the folder held of its own, leaves no kept-aside
    // folder, and tells it, in the list and the stored transfer too.
    void folderDiesWithTheProgram() {
        QFETCH(QString, name);
        QFETCH(bool, replaces);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, restored);
        const QStringList smalls{QStringLiteral("eins.txt"), QStringLiteral("zwei.txt"),
                                 QStringLiteral("drei.txt")};
        const auto inFolder = [&](const QString &file) { return target(name + '/' + file); };
        const auto keptInFolder = [&] {
            return QDir(target(name))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .filter(QLatin1String(kKeptAsidePrefix));
        };
        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        QVERIFY(showCutFolders());
        QVERIFY2(paste(name, replaces), qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive(
            [&] {
                for (const QString &small : smalls)
                    if (contents(inFolder(small)) != smallBytes(small))
                        return false;
                for (const QString &big : removed + restored)
                    if (writtenOf(inFolder(big)) < 500'000)
                        return false;
                return restored.isEmpty() || !keptInFolder().isEmpty();
            },
            90000));
        QVERIFY(killProgram(true));
        for (const QString &big : removed + restored) {
            const qint64 cut = QFileInfo(inFolder(big)).size();
            QVERIFY2(cut > 0 && cut < newerBytes().size(), heldBy(inFolder(big)).constData());
        }

        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        const QString told = toldAtTheNextStart(
            QStringLiteral("copy-cut-off-with-program-folder-%1-told-de-dark")
                .arg(replaces ? QStringLiteral("there-before") : QStringLiteral("new")));
        QVERIFY(!told.isEmpty());
        for (const QString &big : removed) {
            QVERIFY2(!QFile::exists(inFolder(big)), heldBy(inFolder(big)).constData());
            QVERIFY2(told.contains(QStringLiteral("unvollständige Dateien hinterlassen; sie wurden "
                                                  "entfernt: ")) &&
                         told.contains(name + '/' + big),
                     qPrintable(told));
        }
        for (const QString &big : restored) {
            QVERIFY2(contents(inFolder(big)) == olderBytes(), heldBy(inFolder(big)).constData());
            QVERIFY2(told.contains(QStringLiteral("wurden wiederhergestellt: ")) &&
                         told.contains(name + '/' + big),
                     qPrintable(told));
        }
        for (const QString &small : smalls)
            QVERIFY2(contents(inFolder(small)) == smallBytes(small),
                     qPrintable(small + QStringLiteral(": ") + heldBy(inFolder(small))));
        if (replaces)
            QCOMPARE(contents(inFolder(QStringLiteral("eigen.txt"))), QByteArray("eigen"));
        QVERIFY2(keptInFolder().isEmpty(), qPrintable(keptInFolder().join(QStringLiteral(", "))));
        QVERIFY2(keptFolders().isEmpty(), qPrintable(keptFolders().join(QStringLiteral(", "))));

        QVERIFY(closeFailureDialog());
        const QString status = shownStatus();
        QVERIFY2(status.contains(QStringLiteral("Failed")) &&
                     !status.contains(QStringLiteral("Erfolg")) &&
                     !status.contains(QStringLiteral("Success")),
                 qPrintable(status));
        m_session.screenshot(
            QStringLiteral("copy-cut-off-with-program-folder-%1-row-de-dark")
                .arg(replaces ? QStringLiteral("there-before") : QStringLiteral("new")));
        std::optional<DbJobGroupInfo> group;
        QVERIFY(waitWhileAlive([&] { return (group = storedFolder(name)).has_value(); }, 30000));
        const QString lastError = group->lastError.valueOr(QString());
        QVERIFY(group->errors.valueOr(0) > 0);
        QVERIFY2(lastError.contains(QStringLiteral("Programm")), qPrintable(lastError));
        for (const QString &big : removed + restored)
            QVERIFY2(lastError.contains(name + '/' + big), qPrintable(lastError));
    }

    // The program alone killed while the copy writes: its rclone goes on and the next start
    // adopts it, shows the copy, follows it to its end and stores it.
    void copyOutlivesTheProgram() {
        const QString name = QStringLiteral("kept.bin");
        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        QVERIFY(showCutFolders());
        QVERIFY2(paste(name, true), qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive(
            [&] { return writtenOf(target(name)) > 1'000'000 && !keptFolders().isEmpty(); },
            60000));
        QVERIFY(killProgram(false));
        // Its rclone goes on writing.
        const qint64 atKill = writtenOf(target(name));
        QVERIFY2(
            QTest::qWaitFor([&] { return writtenOf(target(name)) > atKill + 1'000'000; }, 20000),
            qPrintable(QStringLiteral("not written on: %1 -> %2")
                           .arg(atKill)
                           .arg(writtenOf(target(name)))));
        QVERIFY(launch());
        // Shown while it still runs, then ended as it ended.
        QString status;
        const bool shownRunning = waitWhileAlive(
            [&] {
                status = transferStatus();
                return running(status);
            },
            60000);
        // The whole log: a message of the failure is cut short long before it.
        if (!shownRunning)
            fprintf(stderr, "%s\n", qPrintable(m_session.programLog(QString())));
        QVERIFY2(shownRunning, qPrintable(status));
        m_session.screenshot(QStringLiteral("copy-cut-off-with-program-adopted-running-de-dark"));
        QVERIFY2(writtenOf(target(name)) < newerBytes().size(), heldBy(target(name)).constData());
        QVERIFY(waitWhileAlive([&] { return contents(target(name)) == newerBytes(); }, 120000));
        std::optional<DbJobGroupInfo> group;
        QVERIFY(waitWhileAlive([&] { return (group = stored(name)).has_value(); }, 60000));
        QCOMPARE(group->errors.valueOr(0), 0);
        QVERIFY(waitWhileAlive([&] { return keptFolders().isEmpty(); }, 30000));
        QVERIFY(waitWhileAlive(
            [&] {
                status = transferStatus();
                return status.contains(QStringLiteral("Erfolg")) ||
                       status.contains(QStringLiteral("Success"));
            },
            30000));
        m_session.screenshot(QStringLiteral("copy-cut-off-with-program-adopted-done-de-dark"));
    }

    // A copy the next start took over is stopped by a quit as one of its own: stored as stopped,
    // the earlier version of the file it replaced back whole, no kept-aside folder.
    void adoptedCopyStoppedByQuit() {
        const QString name = QStringLiteral("a-quit.bin");
        QVERIFY2(launch(), qPrintable(m_session.lastError()));
        QVERIFY(showCutFolders());
        QVERIFY2(paste(name, true), qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive(
            [&] { return writtenOf(target(name)) > 1'000'000 && !keptFolders().isEmpty(); },
            60000));
        QVERIFY(killProgram(false));
        QVERIFY(launch());
        QString status;
        const bool taken = waitWhileAlive(
            [&] {
                status = transferStatus();
                return running(status);
            },
            60000);
        if (!taken)
            fprintf(stderr, "the transfers list:\n%s\nthe program's log:\n%s\n",
                    qPrintable(shownTransfers()), qPrintable(m_session.programLog()));
        QVERIFY2(taken, qPrintable(status));
        QVERIFY2(writtenOf(target(name)) < longBytes().size(), heldBy(target(name)).constData());
        QVERIFY(m_session.terminate(60000));
        QVERIFY2(contents(target(name)) == olderBytes(), heldBy(target(name)).constData());
        QVERIFY2(keptFolders().isEmpty(), qPrintable(keptFolders().join(QStringLiteral(", "))));
        const std::optional<DbJobGroupInfo> group = stored(name);
        QVERIFY(group.has_value());
        QVERIFY(group->isCancelJob.valueOr(false));
    }
};

NIMBARA_TEST_GUI_MAIN(TestCopyCutOffWithProgram)
#include "test_copy_cut_off_with_program.moc"
