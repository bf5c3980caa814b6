#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

using namespace nimbara::test;

namespace {

// Whether the system lists a mount at this folder.
bool listedByFindmnt(const QString &folder) {
    QProcess findmnt;
    findmnt.start(QStringLiteral("findmnt"), {"-n", "--mountpoint", folder});
    if (!findmnt.waitForFinished(10000))
        return false;
    return findmnt.exitCode() == 0 && !findmnt.readAllStandardOutput().trimmed().isEmpty();
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray procFile(qint64 pid, const char *name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid) {
    // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

// The rclone server the program started (its child running "rcd"); 0 when there is none.
qint64 programsRclone(qint64 program) {
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && parentOf(pid) == program && procFile(pid, "cmdline").contains("\0rcd\0"))
            return pid;
    }
    return 0;
}

// A mount whose server has gone answers "transport endpoint is not connected".
bool isDeadMount(const QString &folder) {
    struct stat status {};
    return ::stat(QFile::encodeName(folder).constData(), &status) != 0 && errno == ENOTCONN;
}

bool fuseHere() {
    return QFileInfo::exists(QStringLiteral("/dev/fuse")) &&
           QFileInfo(QStringLiteral("/usr/bin/fusermount3")).isExecutable();
}

} // namespace

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard: a
// remote mounted from the explorer into a temporary folder, its saved row, a refused mount over
// a non-empty folder, the mount brought back after its rclone was killed, Unmount all saying
// what it did, quitting that leaves no mount behind, the automatic mount at start, and a quit
// while a program holds a file open in the mount: said, stored, and repaired at the next start.
class TestMounts : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString dataDir() const { return m_trees.filePath("data"); }
    QString mountParent() const { return m_trees.filePath("mnt"); }
    QString mountPoint() const { return m_trees.filePath("mnt/disk"); }

    // Replaces a line edit's text as a user would: click, select all, type.
    bool typeInto(const QString &name, const QString &text) {
        if (!m_session.clickNamed(name, 20000))
            return false;
        return m_session.key(QStringLiteral("ctrl+a")) && m_session.type(text) &&
               QTest::qWaitFor([&] {
                   const auto field = m_session.named(name);
                   return field && field->text == text;
               });
    }

    // The label of an open alert with this text, then its OK button clicked.
    bool acknowledge(const QString &text, const QString &shot) {
        if (!QTest::qWaitFor(
                [&] {
                    for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
                        if (label.visible && label.text.contains(text))
                            return true;
                    return false;
                },
                30000)) {
            m_session.screenshot(shot + QStringLiteral("-missing"));
            return false;
        }
        m_session.screenshot(shot);
        const auto shownCount = [&] {
            int count = 0;
            for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
                if (label.visible && label.text.contains(text))
                    ++count;
            return count;
        };
        const int before = shownCount();
        std::optional<ProbeWidget> ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK");
        if (!ok || !m_session.click(ok->center()))
            return false;
        // Closed before the next step: a key pressed while it still closes would go to it. The
        // same words may show twice (a second notice behind it); the one answered goes.
        if (QTest::qWaitFor([&] { return shownCount() < before; }, 30000))
            return true;
        // What stayed, for the one reading the failure.
        m_session.screenshot(shot + QStringLiteral("-stayed"));
        for (const ProbeWidget &w : m_session.widgets())
            if (w.visible && !w.text.isEmpty() &&
                (w.is(QStringLiteral("QLabel")) || w.is(QStringLiteral("QAbstractButton"))))
                qWarning("shown: %s \"%s\" at %d,%d", qPrintable(w.classes.value(0)),
                         qPrintable(w.text.left(120)), w.rect.x(), w.rect.y());
        qWarning("clicked OK at %d,%d; %d such labels before, %d after", ok->center().x(),
                 ok->center().y(), before, shownCount());
        return false;
    }

    // The saved mounts as the program's database holds them.
    QList<QVariantMap> savedRows() {
        QList<QVariantMap> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "e2e-mounts");
            db.setDatabaseName(QDir::homePath() + "/Documents/nimbara.db");
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("SELECT * FROM mounts ORDER BY id"));
                while (query.next()) {
                    QVariantMap row;
                    for (const char *field :
                         {"rcloneInfo", "remoteName", "remotePath", "mountPoint", "status",
                          "lastError", "autoMount", "mountCmdType", "vfsCacheMode"})
                        row.insert(field, query.value(field));
                    rows.append(row);
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-mounts"));
        return rows;
    }

    // What the user would set in the mount dialog, set while the program is not running.
    bool setAutomatic(bool automatic) {
        bool done = false;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "e2e-mounts-write");
            db.setDatabaseName(QDir::homePath() + "/Documents/nimbara.db");
            if (db.open()) {
                QSqlQuery query(db);
                done = query.exec(
                    QStringLiteral("UPDATE mounts SET autoMount = %1").arg(automatic ? 1 : 0));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-mounts-write"));
        return done;
    }

    QString storedStatus() {
        const QList<QVariantMap> rows = savedRows();
        return rows.size() == 1 ? rows.first().value("status").toString() : QString();
    }

    QString storedError() {
        const QList<QVariantMap> rows = savedRows();
        return rows.size() == 1 ? rows.first().value("lastError").toString() : QString();
    }

    bool labelShown(const QString &part) {
        for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
            if (label.visible && label.text.contains(part))
                return true;
        return false;
    }

    // The mount manager from the ribbon's Remote tab.
    bool openMountManager() {
        if (!m_session.named(QStringLiteral("ribbonMountManager")) &&
            !m_session.clickNamed(QStringLiteral("menuTabRemote"), 20000))
            return false;
        return m_session.clickNamed(QStringLiteral("ribbonMountManager"), 20000) &&
               QTest::qWaitFor(
                   [&] { return m_session.named(QStringLiteral("unmountAllButton")).has_value(); },
                   20000);
    }

    // Opens the drop-down of that name with a click and picks its first entry other than the
    // one shown; the entry picked, empty when that failed.
    QString pickOtherEntry(const QString &boxName) {
        const std::optional<ProbeWidget> box = m_session.named(boxName);
        if (!box || !m_session.clickNamed(boxName, 20000))
            return {};
        std::optional<ProbeRow> other;
        QTest::qWaitFor(
            [&] {
                for (const ProbeWidget &view : m_session.widgets(QStringLiteral("QListView")))
                    if (view.visible)
                        for (const ProbeRow &row : m_session.rows(view))
                            if (!row.texts.value(0).isEmpty() && row.texts.value(0) != box->text)
                                return (other = row).has_value();
                return false;
            },
            10000);
        if (!other || !m_session.click(other->rect.center()))
            return {};
        const QString picked = other->texts.value(0);
        return QTest::qWaitFor([&] {
            const std::optional<ProbeWidget> now = m_session.named(boxName);
            return now && now->text == picked;
        })
                   ? picked
                   : QString();
    }

    // The remote "disk" open in the explorer, where the path bar offers its mount.
    bool diskTabOpen() {
        return QTest::qWaitFor(
                   [&] {
                       return m_session.named(QStringLiteral("mountButton")) ||
                              m_session.openRemoteFromCard(QStringLiteral("disk"));
                   },
                   30000) &&
               QTest::qWaitFor(
                   [&] { return m_session.named(QStringLiteral("mountButton")).has_value(); },
                   20000);
    }

    // In the open mount dialog: the data folder of "disk" at mnt/disk, mounted at every start.
    void fillAutomaticMount() {
        QVERIFY(typeInto(QStringLiteral("remotePathField"), dataDir()));
        QVERIFY(typeInto(QStringLiteral("targetPathField"), mountParent()));
        QTRY_COMPARE(m_session.named(QStringLiteral("folderNameField"))->text,
                     QStringLiteral("disk"));
        QVERIFY(m_session.clickNamed(QStringLiteral("autoMountBox"), 20000));
    }

    // The program running with the saved automatic mount mounted, as the cases before leave
    // it; alone, the user saves and mounts it in the mount dialog (or mounts the saved one from
    // the manager).
    void haveMount() {
        if (m_session.process().state() != QProcess::Running)
            QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        if (storedStatus() == QLatin1String("mounted") && listedByFindmnt(mountPoint()))
            return;
        if (savedRows().isEmpty()) {
            QVERIFY(diskTabOpen());
            QVERIFY(m_session.clickNamed(QStringLiteral("mountButton"), 20000));
            QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("saveAndMountButton")), 20000);
            fillAutomaticMount();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_session.clickNamed(QStringLiteral("saveAndMountButton"), 20000));
            QVERIFY(acknowledge(QStringLiteral("Drive mounted successfully."),
                                QStringLiteral("mounts-made-alone")));
        } else {
            QVERIFY(openMountManager());
            QVERIFY(m_session.clickNamed(QStringLiteral("rowMountButton"), 20000));
            QVERIFY(acknowledge(QStringLiteral("Drive mounted successfully."),
                                QStringLiteral("mounts-made-alone")));
            QVERIFY(m_session.key(QStringLiteral("Escape")));
            QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("unmountAllButton")), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(dataDir() + "/hello.txt", "hello from the remote");
        RcloneServer::writeFile(mountParent() + "/full/keep.txt", "already here");
        // A plain local remote, and an alias (rclone mounts an alias too).
        DesktopSession::writeRcloneConfig({{"photos", dataDir()}});
        QFile config(DesktopSession::rcloneConfigPath());
        QVERIFY(config.open(QIODevice::Append));
        config.write("\n[disk]\ntype = local\n");
        config.close();
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() {
        if (m_session.pid() > 0)
            QVERIFY(m_session.terminate());
        // Never leave a mount behind, whatever failed above.
        QProcess::execute(QStringLiteral("/usr/bin/fusermount3"), {"-u", "-z", mountPoint()});
    }

    void mountFromTheExplorer() {
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("disk")); },
                             30000)) {
            m_session.screenshot(QStringLiteral("mounts-no-cards"));
            QFAIL("the remote cards were not shown");
        }
        QVERIFY(m_session.clickNamed(QStringLiteral("mountButton"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("saveAndMountButton")), 20000);
        // Every remote is offered, the alias too.
        QVERIFY(m_session.clickNamed(QStringLiteral("remoteBox"), 20000));
        QStringList offered;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                offered.clear();
                for (const ProbeWidget &view : m_session.widgets(QStringLiteral("QListView")))
                    if (view.visible)
                        for (const ProbeRow &row : m_session.rows(view))
                            offered.append(row.texts.value(0));
                return offered.contains(QStringLiteral("photos"));
            }(),
            10000);
        QVERIFY2(offered.contains(QStringLiteral("disk")), qPrintable(offered.join(',')));
        m_session.screenshot(QStringLiteral("mounts-dialog-remotes"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QTRY_VERIFY(m_session.named(QStringLiteral("saveAndMountButton")));
        QTRY_COMPARE(m_session.named(QStringLiteral("remoteBox"))->text, QStringLiteral("disk"));
        fillAutomaticMount();
        if (QTest::currentTestFailed())
            return;
        m_session.screenshot(QStringLiteral("mounts-dialog"));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveAndMountButton"), 20000));
        QVERIFY(acknowledge(QStringLiteral("Drive mounted successfully."),
                            QStringLiteral("mounts-mounted")));

        QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 20000);
        QCOMPARE(readAll(mountPoint() + "/hello.txt"), QByteArray("hello from the remote"));
        const QList<QVariantMap> rows = savedRows();
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first();
        QVERIFY2(row.value("rcloneInfo").toString().startsWith("http://127.0.0.1:"),
                 qPrintable(row.value("rcloneInfo").toString()));
        QVERIFY(row.value("rcloneInfo").toString().endsWith("_(linux)"));
        QCOMPARE(row.value("remoteName").toString(), QStringLiteral("disk"));
        QCOMPARE(row.value("remotePath").toString(), dataDir());
        QCOMPARE(row.value("mountPoint").toString(), mountPoint());
        QCOMPARE(row.value("status").toString(), QStringLiteral("mounted"));
        QCOMPARE(row.value("autoMount").toInt(), 1);
    }

    void refusesANonEmptyFolder() {
        QVERIFY(diskTabOpen());
        const qsizetype saved = savedRows().size();
        QVERIFY(m_session.clickNamed(QStringLiteral("mountButton"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("saveAndMountButton")), 20000);
        QVERIFY(typeInto(QStringLiteral("targetPathField"), mountParent()));
        QVERIFY(typeInto(QStringLiteral("folderNameField"), QStringLiteral("full")));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveAndMountButton"), 20000));
        QVERIFY(acknowledge(QStringLiteral("not empty"), QStringLiteral("mounts-refused")));
        QVERIFY(m_session.clickNamed(QStringLiteral("cancelButton"), 20000));
        QTRY_VERIFY(!m_session.named(QStringLiteral("saveAndMountButton")));
        QVERIFY(!listedByFindmnt(mountParent() + "/full"));
        QCOMPARE(readAll(mountParent() + "/full/keep.txt"), QByteArray("already here"));
        QCOMPARE(savedRows().size(), saved);
    }

    // kill -9 of the program's rclone leaves the mount dead; the program brings its server
    // back and with it the automatic mount (the dead folder released first).
    void mountComesBackAfterRcloneIsKilled() {
        haveMount();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(openMountManager());
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Status: mounted")), 20000);
        const qint64 rclone = programsRclone(m_session.pid());
        QVERIFY(rclone > 0);
        QCOMPARE(::kill(pid_t(rclone), SIGKILL), 0);
        // Dead first, then mounted anew by the new server.
        QTRY_VERIFY_WITH_TIMEOUT(programsRclone(m_session.pid()) != rclone &&
                                     programsRclone(m_session.pid()) > 0,
                                 60000);
        // What the program did about the mount tells why it did not come back.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return readAll(mountPoint() + "/hello.txt") ==
                                QByteArray("hello from the remote");
                     },
                     60000),
                 qPrintable(QStringLiteral("the mount did not come back (dead: %1, status: %2); "
                                           "the program's log about it:\n%3")
                                .arg(isDeadMount(mountPoint()))
                                .arg(storedStatus())
                                .arg(m_session.programLog(QStringLiteral("ount")))));
        QVERIFY(!isDeadMount(mountPoint()));
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
        // The manager, open all along, shows it without a refresh.
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Status: mounted")), 20000);
        m_session.screenshot(QStringLiteral("mounts-after-rclone-killed"));
        // The program said its server had stopped; the message is closed like a user would.
        QVERIFY(acknowledge(QStringLiteral("stopped unexpectedly"),
                            QStringLiteral("mounts-rclone-restarted-notice")));
    }

    // Unmount all says what it did: the point it unmounted, then that nothing was mounted.
    void unmountAllSaysWhatItDid() {
        if (!listedByFindmnt(mountPoint())) {
            // Alone: the start's own automatic mount could come after the unmount and mount it
            // again. The user saves the mount, quits and starts again, and the start mounts it.
            haveMount();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_session.terminate());
            QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
            QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
        }
        if (!m_session.named(QStringLiteral("unmountAllButton")))
            QVERIFY(openMountManager());
        QVERIFY(m_session.clickNamed(QStringLiteral("unmountAllButton"), 20000));
        const bool told = QTest::qWaitFor(
            [&] { return labelShown(QStringLiteral("Unmount all success:\n") + mountPoint()); },
            30000);
        m_session.screenshot(QStringLiteral("mounts-unmount-all"));
        QStringList shown;
        for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
            if (label.visible && label.text.contains(QLatin1String("nmount")))
                shown.append(label.text);
        QVERIFY2(told, qPrintable(shown.join(QLatin1String(" | "))));
        QVERIFY(!listedByFindmnt(mountPoint()));
        std::optional<ProbeWidget> ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK");
        QVERIFY(ok && m_session.click(ok->center()));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Status: unmounted")), 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("unmountAllButton"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Nothing was mounted.")), 30000);
        ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK");
        QVERIFY(ok && m_session.click(ok->center()));
        // Mounted again for what follows, from the manager's own row.
        QTRY_VERIFY_WITH_TIMEOUT(!labelShown(QStringLiteral("Nothing was mounted.")), 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("rowMountButton"), 20000));
        QVERIFY(acknowledge(QStringLiteral("Drive mounted successfully."),
                            QStringLiteral("mounts-manager-mounted")));
        QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 20000);
        QVERIFY(m_session.key(QStringLiteral("Escape")));
    }

    void quittingLeavesNoMount() {
        haveMount();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.terminate());
        QVERIFY(!listedByFindmnt(mountPoint()));
        // Still saved, to be mounted again at the next start.
        QCOMPARE(savedRows().size(), 1);
    }

    void automaticMountAtStart() {
        // Quit with the saved automatic mount, as the case before leaves it.
        if (m_session.process().state() == QProcess::Running) {
            haveMount();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_session.terminate());
        }
        QCOMPARE(savedRows().size(), 1);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 30000);
        QCOMPARE(readAll(mountPoint() + "/hello.txt"), QByteArray("hello from the remote"));
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
        m_session.screenshot(QStringLiteral("mounts-automatic"));
    }

    // A quit while a program holds a file open in the mount: rclone cannot unmount it, the
    // stored status says so (not "unmounted"), the folder is left dead; the next start releases
    // it and mounts again.
    void quitWithAFileOpenIsToldAndRepaired() {
        haveMount();
        if (QTest::currentTestFailed())
            return;
        QFile held(mountPoint() + "/hello.txt");
        QVERIFY(held.open(QIODevice::ReadOnly));
        QVERIFY(m_session.terminate());
        QCOMPARE(storedStatus(), QStringLiteral("error"));
        QVERIFY2(storedError().contains(QStringLiteral("Could not be unmounted before rclone "
                                                       "stopped")),
                 qPrintable(storedError() + QStringLiteral("\nthe program's log about it:\n") +
                            m_session.programLog(QStringLiteral("ount"))));
        QVERIFY(isDeadMount(mountPoint()));
        held.close();
        QVERIFY(isDeadMount(mountPoint()));

        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(readAll(mountPoint() + "/hello.txt"),
                                  QByteArray("hello from the remote"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
        QVERIFY(openMountManager());
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Status: mounted")), 20000);
        m_session.screenshot(QStringLiteral("mounts-repaired-at-start"));
        QVERIFY(m_session.terminate());
        QVERIFY(!listedByFindmnt(mountPoint()));
    }

    // A restart of rclone from the settings mounts again what its server had mounted, a mount
    // that is not mounted automatically too: the folder serves the remote again and the saved
    // row says "mounted".
    void restartFromTheSettingsMountsAgain() {
        // The saved mount, the program quit, as the case before leaves them.
        if (savedRows().isEmpty()) {
            haveMount();
            if (QTest::currentTestFailed())
                return;
        }
        if (m_session.process().state() == QProcess::Running)
            QVERIFY(m_session.terminate());
        QVERIFY(setAutomatic(false));
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(openMountManager());
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Status: unmounted")), 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("rowMountButton"), 20000));
        QVERIFY(acknowledge(QStringLiteral("Drive mounted successfully."),
                            QStringLiteral("mounts-before-restart")));
        QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 20000);
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("unmountAllButton")), 10000);
        const qint64 before = programsRclone(m_session.pid());
        QVERIFY(before > 0);

        if (!m_session.named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabSettings"), 20000));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonGeneralSettings"), 20000));
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsTab2"), 20000));
        QVERIFY(m_session.clickNamed(QStringLiteral("restartRcloneButton"), 20000));
        std::optional<ProbeWidget> proceed;
        QTRY_VERIFY_WITH_TIMEOUT(
            (proceed = m_session.widget(QStringLiteral("QAbstractButton"), "Proceed")).has_value(),
            10000);
        QVERIFY(m_session.click(proceed->center()));
        QVERIFY(acknowledge(QStringLiteral("Rclone has been started successfully."),
                            QStringLiteral("mounts-restarted")));
        QTRY_VERIFY_WITH_TIMEOUT(programsRclone(m_session.pid()) != before &&
                                     programsRclone(m_session.pid()) > 0,
                                 60000);
        QTRY_COMPARE_WITH_TIMEOUT(readAll(mountPoint() + "/hello.txt"),
                                  QByteArray("hello from the remote"), 60000);
        QVERIFY(listedByFindmnt(mountPoint()));
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
        QCOMPARE(savedRows().first().value("autoMount").toInt(), 0);
        m_session.screenshot(QStringLiteral("mounts-mounted-again-after-restart"));
        QVERIFY(m_session.terminate());
        QVERIFY(!listedByFindmnt(mountPoint()));
    }

    // The wheel over a drop-down the user has not clicked scrolls the dialog and leaves the
    // drop-down's value: what the user picked is what is saved.
    void wheelOverADropDownScrollsTheDialog() {
        if (m_session.process().state() != QProcess::Running)
            QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.named(QStringLiteral("mountButton")) ||
                           m_session.openRemoteFromCard(QStringLiteral("disk"));
                },
                30000))
            QFAIL("neither the remote's tab nor its card was shown");
        QVERIFY(m_session.clickNamed(QStringLiteral("mountButton"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("saveButton")), 20000);
        QVERIFY(typeInto(QStringLiteral("remotePathField"), dataDir()));
        QVERIFY(typeInto(QStringLiteral("targetPathField"), mountParent()));
        QVERIFY(typeInto(QStringLiteral("folderNameField"), QStringLiteral("wheel")));
        QVERIFY(m_session.clickNamed(QStringLiteral("advancedToggle"), 20000));
        const QString type = pickOtherEntry(QStringLiteral("mountTypeBox"));
        QVERIFY(!type.isEmpty());
        const QString cache = pickOtherEntry(QStringLiteral("cacheModeBox"));
        QVERIFY(!cache.isEmpty());
        // The user clicks into another field: the drop-downs are no longer focused.
        QVERIFY(m_session.clickNamed(QStringLiteral("volumeNameField"), 20000));
        QTRY_VERIFY(m_session.focusWidget() &&
                    m_session.focusWidget()->name == QStringLiteral("volumeNameField"));

        // Down over one drop-down, up over the other (xdotool buttons 5 and 4), a few notches
        // each, as a user scrolling through the form does.
        const QList<std::pair<QString, QString>> boxes{{QStringLiteral("cacheModeBox"), "5"},
                                                       {QStringLiteral("mountTypeBox"), "4"}};
        for (const auto &[name, button] : boxes) {
            const std::optional<ProbeWidget> before = m_session.named(name);
            QVERIFY(before);
            const QPoint at = before->center();
            QVERIFY(m_session.xdotool({"mousemove", QString::number(at.x()),
                                       QString::number(at.y()), "click", "--repeat", "3", button}));
            // The dialog scrolled: the drop-down moved under the pointer.
            QTRY_VERIFY_WITH_TIMEOUT(m_session.named(name) &&
                                         m_session.named(name)->rect.top() != before->rect.top(),
                                     10000);
            m_session.screenshot(QStringLiteral("mounts-dialog-wheel-") + name);
            QCOMPARE(m_session.named(QStringLiteral("mountTypeBox"))->text, type);
            QCOMPARE(m_session.named(QStringLiteral("cacheModeBox"))->text, cache);
        }

        QVERIFY(m_session.clickNamed(QStringLiteral("saveButton"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("saveButton")), 20000);
        std::optional<QVariantMap> saved;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QVariantMap &row : savedRows())
                    if (row.value("mountPoint").toString() == mountParent() + "/wheel")
                        saved = row;
                return saved.has_value();
            }(),
            20000);
        QCOMPARE(saved->value("mountCmdType").toString(), type);
        QCOMPARE(saved->value("vfsCacheMode").toString(), cache);
    }
};

NIMBARA_TEST_MAIN(TestMounts)
#include "test_mounts.moc"
