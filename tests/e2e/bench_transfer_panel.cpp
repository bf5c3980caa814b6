// What the built program costs while four copies run with the transfers list shown: once on a
// fresh HOME without stored transfer groups and once with 10,000 of them (NIMBARA_BENCH_GROUPS
// overrides), each copy held to a slow bandwidth by the embedded rclone. The program's own CPU
// time (not its rclone's) is read from /proc over windows of 10 s (NIMBARA_BENCH_WINDOWS of them,
// default 5) and printed as the share of one core, min / median / max. Another build can be
// measured the same way: NIMBARA_BINARY and NIMBARA_BENCH_PROGRAM_LIBS (its libraries' folder).
// Prints figures only.
#include "core/db/database_schema.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <unistd.h>

using namespace nimbara::test;

namespace {

constexpr int kJobColumn = 1;
constexpr int kStatusColumn = 4;
constexpr int kCopies = 4;

QString documentsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The program's CPU time so far (user and system), in ms; -1 when it cannot be read.
double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, start behind its ")".
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

QString minMedianMax(QList<double> values) {
    if (values.isEmpty())
        return QStringLiteral("n/a");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3 %")
        .arg(values.first(), 0, 'f', 1)
        .arg(values.at(values.size() / 2), 0, 'f', 1)
        .arg(values.last(), 0, 'f', 1);
}

// A database of the current form holding `groups` finished copies of earlier runs with three
// files each, written beside the program before it starts; the first failure, or empty.
QString writeStoredGroups(int groups) {
    const QString path = QDir(documentsDir()).filePath(QStringLiteral("nimbara.db"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QString::fromLatin1(suffix));
    QDir().mkpath(documentsDir());
    QString failure;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("benchFill"));
        db.setDatabaseName(path);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery query(db);
        const auto run = [&](const QString &sql, const QVariantList &args = {}) {
            if (!failure.isEmpty())
                return;
            query.prepare(sql);
            for (const QVariant &arg : args)
                query.addBindValue(arg);
            if (!query.exec())
                failure = sql + QStringLiteral(": ") + query.lastError().text();
        };
        for (const QString &statement : DatabaseSchema::creationStatements())
            run(statement);
        run(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion));
        db.transaction();
        const QDateTime first = QDateTime::currentDateTime().addDays(-30);
        for (int g = 0; g < groups && failure.isEmpty(); ++g) {
            const QString id = QStringLiteral("job/%1").arg(g % 500 + 1);
            run(QStringLiteral("INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, "
                               "srcRemote, srcPath, dstRemote, dstPath, jobGroupType, startTime, "
                               "bytes, totalBytes, speed, transfers, totalTransfers, "
                               "transferTime, errors, isCancelJob, visible) VALUES (?, ?, ?, "
                               "'gdrive:photos/2024', '', '/home/me/photos', '', 'Copy', ?, "
                               "3000000, 3000000, 1500000, 3, 3, 2.0, 0, 0, 1)"),
                {g + 1, QStringLiteral("bench%1").arg(g / 500), id,
                 first.addSecs(g * 60).toString(Qt::ISODateWithMs)});
            for (int f = 0; f < 3; ++f)
                run(QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, error, name, "
                                   "size, bytes, checked, original_group_field) VALUES (?, '', "
                                   "?, 1000000, 1000000, 0, ?)"),
                    {g + 1, QStringLiteral("photos/IMG_%1.jpg").arg(f), id});
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchFill"));
    return failure;
}

} // namespace

class BenchTransferPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    static QList<ProbeWidget> fileLists(DesktopSession &session) {
        QList<ProbeWidget> lists;
        for (const ProbeWidget &w : session.widgets(QStringLiteral("FileListTable")))
            if (w.visible)
                lists.append(w);
        std::sort(lists.begin(), lists.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return lists;
    }

    static int runningGroups(DesktopSession &session) {
        const std::optional<ProbeWidget> table = session.named(QStringLiteral("transfersTable"));
        if (!table)
            return 0;
        int running = 0;
        for (const ProbeRow &row : session.rows(*table))
            if (!row.texts.value(kJobColumn).isEmpty() &&
                row.texts.value(kStatusColumn) == QLatin1String("Running"))
                ++running;
        return running;
    }

    static int tableRows(DesktopSession &session) {
        const std::optional<ProbeWidget> table = session.named(QStringLiteral("transfersTable"));
        return table ? int(session.rows(*table).size()) : 0;
    }

private Q_SLOTS:
    void initTestCase() {
        for (int i = 0; i < kCopies; ++i)
            RcloneServer::writeFile(left(QStringLiteral("big%1.bin").arg(i)),
                                    QByteArray(16 * 1024 * 1024, char('a' + i)));
        QDir().mkpath(right());
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        // 100 KiB/s for the four copies together: they run through every measuring window.
        qputenv("RCLONE_BWLIMIT", "100k");
    }

    void cpuWhileFourCopiesRun_data() {
        QTest::addColumn<int>("groups");
        const int many = qEnvironmentVariableIsSet("NIMBARA_BENCH_GROUPS")
                             ? qEnvironmentVariableIntValue("NIMBARA_BENCH_GROUPS")
                             : 10000;
        QTest::newRow("no stored groups") << 0;
        QTest::newRow(qPrintable(QStringLiteral("%1 stored groups").arg(many))) << many;
    }

    void cpuWhileFourCopiesRun() {
        QFETCH(int, groups);
        for (const QString &name : QDir(right()).entryList(QDir::Files))
            QFile::remove(right(name));
        // The tabs of the row before would be opened again instead of the remote cards.
        QFile::remove(DesktopSession::settingsPath());
        const QString failure = writeStoredGroups(groups);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        DesktopSession session;
        if (!session.startDisplay())
            QSKIP(qPrintable(session.lastError()));
        // Another build of the program (NIMBARA_BINARY) with its own libraries beside it.
        if (qEnvironmentVariableIsSet("NIMBARA_BENCH_PROGRAM_LIBS"))
            session.setEnvironment(QStringLiteral("LD_LIBRARY_PATH"),
                                   qEnvironmentVariable("NIMBARA_BENCH_PROGRAM_LIBS"));
        QVERIFY2(session.launch(), qPrintable(session.lastError()));
        const qint64 pid = session.pid();
        if (groups > 0)
            QTRY_VERIFY_WITH_TIMEOUT(tableRows(session) >= std::min(groups, 5), 120000);

        if (!QTest::qWaitFor([&] { return session.openRemoteFromCard(QStringLiteral("right")); },
                             60000)) {
            session.screenshot(QStringLiteral("bench-transfer-panel-no-cards"));
            QFAIL("the remote cards were not shown");
        }
        QVERIFY2(session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("big0.bin")),
                 qPrintable(session.lastError()));
        // All four files at once: one copy job each.
        const std::optional<ProbeRow> first = session.row(fileLists(session).at(0), "big0.bin");
        QVERIFY(first);
        QVERIFY(session.click(first->pointAt(QStringLiteral("big0.bin"))));
        QVERIFY(session.key(QStringLiteral("ctrl+a")));
        QVERIFY(session.key(QStringLiteral("ctrl+c")));
        QVERIFY(session.moveTo(fileLists(session).at(1).rect.center()));
        QVERIFY(session.key(QStringLiteral("ctrl+v")));
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT((ok = session.widget(QStringLiteral("QAbstractButton"), "OK")),
                                 20000);
        QVERIFY(session.click(ok->center()));
        QTRY_COMPARE_WITH_TIMEOUT(runningGroups(session), kCopies, 60000);
        session.screenshot(QStringLiteral("bench-transfer-panel-%1-groups").arg(groups));

        const int windows = qEnvironmentVariableIsSet("NIMBARA_BENCH_WINDOWS")
                                ? std::max(1, qEnvironmentVariableIntValue("NIMBARA_BENCH_WINDOWS"))
                                : 5;
        QList<double> shares;
        for (int i = 0; i < windows; ++i) {
            QElapsedTimer wall;
            wall.start();
            const double before = cpuMs(pid);
            // A measuring window, not a wait for something to happen.
            QTest::qWait(10000);
            const double after = cpuMs(pid);
            QVERIFY(before >= 0 && after >= before);
            shares.append(100.0 * (after - before) / double(wall.elapsed()));
        }
        const int stillRunning = runningGroups(session);
        qInfo("%d stored groups, %d copies running: the program used %s of one core over %d "
              "windows of 10 s (min / median / max); %d copies still running at the end",
              groups, kCopies, qPrintable(minMedianMax(shares)), windows, stillRunning);
        QVERIFY(session.terminate());
    }
};

NIMBARA_TEST_MAIN(BenchTransferPanel)
#include "bench_transfer_panel.moc"
