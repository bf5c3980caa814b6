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

bool fuseHere() {
    return QFileInfo::exists(QStringLiteral("/dev/fuse")) &&
           QFileInfo(QStringLiteral("/usr/bin/fusermount3")).isExecutable();
}

} // namespace

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard: a
// remote mounted from the explorer into a temporary folder, its saved row, a refused mount over
// a non-empty folder, quitting that leaves no mount behind, and the automatic mount at start.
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
        std::optional<ProbeWidget> ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK");
        return ok && m_session.click(ok->center());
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
                    for (const char *field : {"rcloneInfo", "remoteName", "remotePath",
                                              "mountPoint", "status", "lastError", "autoMount"})
                        row.insert(field, query.value(field));
                    rows.append(row);
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-mounts"));
        return rows;
    }

    QString storedStatus() {
        const QList<QVariantMap> rows = savedRows();
        return rows.size() == 1 ? rows.first().value("status").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(dataDir() + "/hello.txt", "hello from the remote");
        RcloneServer::writeFile(mountParent() + "/full/keep.txt", "already here");
        // A plain local remote: alias remotes are not offered for mounting.
        DesktopSession::writeRcloneConfig({});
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
        QVERIFY(typeInto(QStringLiteral("remotePathField"), dataDir()));
        QVERIFY(typeInto(QStringLiteral("targetPathField"), mountParent()));
        QTRY_COMPARE(m_session.named(QStringLiteral("folderNameField"))->text,
                     QStringLiteral("disk"));
        QVERIFY(m_session.clickNamed(QStringLiteral("autoMountBox"), 20000));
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
        QCOMPARE(savedRows().size(), 1);
    }

    void quittingLeavesNoMount() {
        QVERIFY(m_session.terminate());
        QVERIFY(!listedByFindmnt(mountPoint()));
        // Still saved, to be mounted again at the next start.
        QCOMPARE(savedRows().size(), 1);
    }

    void automaticMountAtStart() {
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(listedByFindmnt(mountPoint()), 30000);
        QCOMPARE(readAll(mountPoint() + "/hello.txt"), QByteArray("hello from the remote"));
        QTRY_COMPARE_WITH_TIMEOUT(storedStatus(), QStringLiteral("mounted"), 20000);
        m_session.screenshot(QStringLiteral("mounts-automatic"));
        QVERIFY(m_session.terminate());
        QVERIFY(!listedByFindmnt(mountPoint()));
    }
};

NIMBARA_TEST_MAIN(TestMounts)
#include "test_mounts.moc"
