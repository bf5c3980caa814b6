/*
 * Fills an SQLite database with three finished transfer groups, launches the program on it and
 * reads the transfers tab back through the desktop session. The helpers above the class open the
 * database file from the test process, first to write the groups and later to count rows while the
 * program runs. The class's helpers split each probe of the table into group rows and file rows,
 * going by whether the job column is filled. Seeding has to finish before the launch, and both
 * cases share the one running program.
 */
#include "core/db/database_schema.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"

#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

constexpr int kExpandColumn = 0;
constexpr int kJobColumn = 1;
constexpr int kSourceColumn = 2;
constexpr int kStatusColumn = 4;

// Resolved in the test process, so it names the program's own file only while both processes see
// the same Documents location.
QString databasePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("nimbara.db"));
}

// Runs statements on the program's database file from beside the program; the first failure's
// text, or empty.
QString onDatabaseFile(const std::function<QString(QSqlDatabase &)> &work) {
    // Declared outside the inner block so that the handle is destroyed before removeDatabase runs:
    // Qt warns and breaks remaining queries when a connection is removed while a QSqlDatabase
    // still refers to it.
    QString failure;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2eHistory"));
        db.setDatabaseName(databasePath());
        // Lets SQLite wait up to 5 seconds for a lock held by another process, which matters when
        // countOf reads while the program is running.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        failure = db.open() ? work(db) : db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2eHistory"));
    return failure;
}

// Binds args to the ? marks by position, so their order has to match the statement. An empty
// result means success; a failure gives the SQL followed by the driver's text.
QString exec(QSqlDatabase &db, const QString &sql, const QVariantList &args = {}) {
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &arg : args)
        query.addBindValue(arg);
    return query.exec() ? QString() : sql + QStringLiteral(": ") + query.lastError().text();
}

// Gives -1 when the file can't be opened or the query fails, so an error can't pass for an empty
// table. The table name is joined into the SQL because a placeholder can stand only for a value.
int countOf(const QString &table) {
    int count = -1;
    onDatabaseFile([&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next())
            count = query.value(0).toInt();
        return QString();
    });
    return count;
}

} // namespace

// The built program on a fresh HOME whose database already holds the transfer groups of earlier
// runs: the transfers tab lists them at start, and expanding one shows its stored files.
class TestStoredTransferHistory : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_tree;

    QList<ProbeRow> transferRows() {
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        return table ? m_session.rows(*table) : QList<ProbeRow>();
    }

    // The job column reads "Copy #12 · 14:05:09": matched by what comes before the time.
    static QString jobOf(const ProbeRow &row) {
        // Keeps the part before the first separator: "Copy #12 · 14:05:09" gives "Copy #12". A
        // text without the separator comes back whole.
        return row.texts.value(kJobColumn).section(QStringLiteral(" \u00b7 "), 0, 0);
    }

    std::optional<ProbeRow> groupRow(const QString &job) {
        for (const ProbeRow &row : transferRows())
            if (jobOf(row) == job)
                return row;
        return std::nullopt;
    }

    // The file rows under a group row, in shown order.
    QStringList filesUnder(const QString &job) {
        QStringList names;
        // Set by each group row and kept for the file rows after it. With Copy #12 folded above an
        // unfolded Copy #11, asking for #12 sets it true, then false at #11, so a.txt to c.txt are
        // left out.
        bool inside = false;
        for (const ProbeRow &row : transferRows()) {
            if (!row.texts.value(kJobColumn).isEmpty()) {
                inside = jobOf(row) == job;
                continue;
            }
            if (inside)
                names.append(row.texts.value(kSourceColumn));
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        QDir().mkpath(m_tree.filePath(QStringLiteral("files")));
        DesktopSession::writeRcloneConfig({{"files", m_tree.filePath(QStringLiteral("files"))}});

        // Three groups of an earlier run, written the way the program writes them.
        QDir().mkpath(QFileInfo(databasePath()).absolutePath());
        const QString failure = onDatabaseFile([](QSqlDatabase &db) -> QString {
            for (const QString &statement : DatabaseSchema::creationStatements()) {
                if (QString error = exec(db, statement); !error.isEmpty())
                    return error;
            }
            if (QString error = exec(
                    db, QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion));
                !error.isEmpty())
                return error;
            const QDateTime now = QDateTime::currentDateTime();
            struct Group {
                int id;
                QString type;
                int errors;
                QList<QPair<QString, QString>> files; // name, error
            };
            // Group 12 keeps an error count of 0 although bad.jpg carries an error, so its Failed
            // status can't come from the group's own counter. Group 13 has no files at all.
            const QList<Group> groups{{11,
                                       QStringLiteral("Copy"),
                                       0,
                                       {{QStringLiteral("a.txt"), {}},
                                        {QStringLiteral("b.txt"), {}},
                                        {QStringLiteral("c.txt"), {}}}},
                                      {12,
                                       QStringLiteral("Copy"),
                                       0,
                                       {{QStringLiteral("ok.jpg"), {}},
                                        {QStringLiteral("bad.jpg"), "permission denied"}}},
                                      {13, QStringLiteral("Delete"), 0, {}}};
            // A higher id starts later: 11, 12 and 13 start 490, 480 and 470 seconds ago, which
            // makes newest first read 13, 12, 11.
            for (const Group &group : groups) {
                if (QString error = exec(
                        db,
                        QStringLiteral(
                            "INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, srcRemote, "
                            "srcPath, dstRemote, dstPath, jobGroupType, startTime, bytes, "
                            "totalBytes, speed, transfers, totalTransfers, transferTime, errors, "
                            "isCancelJob, visible) VALUES (?, 'earlier', ?, 'files:photos', "
                            "'photos', 'files:backup', 'backup', ?, ?, 3072, 3072, 0, ?, ?, 2.5, "
                            "?, 0, 1)"),
                        {group.id, QStringLiteral("job/%1").arg(group.id), group.type,
                         now.addSecs(-600 + group.id * 10).toString(Qt::ISODateWithMs),
                         group.files.size(), group.files.size(), group.errors});
                    !error.isEmpty())
                    return error;
                // Spaces a group's files one second apart: a.txt, b.txt and c.txt get 490, 489 and
                // 488 seconds ago, the order in which the expanded group is expected to show them.
                int second = 0;
                for (const auto &[name, fileError] : group.files) {
                    const QString at =
                        now.addSecs(-600 + group.id * 10 + second++).toString(Qt::ISODateWithMs);
                    if (QString error = exec(
                            db,
                            QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, error, "
                                           "name, size, bytes, checked, started_at, completed_at, "
                                           "original_group_field) VALUES (?, ?, ?, 1024, 1024, 0, "
                                           "?, ?, ?)"),
                            {group.id, fileError, name, at, at,
                             QStringLiteral("job/%1").arg(group.id)});
                        !error.isEmpty())
                        return error;
                }
            }
            return QString();
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("transfersTable")), 30000);
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // Listed at start, newest first, each row's status as stored (a failed file fails its
    // group before its files are read).
    void historyIsListedAtStart() {
        // File rows would count here too, so 3 rows means that each group is listed and none is
        // unfolded. Waiting first lets the checks below read a filled table.
        QTRY_COMPARE_WITH_TIMEOUT(transferRows().size(), 3, 20000);
        QStringList jobs;
        for (const ProbeRow &row : transferRows())
            jobs.append(jobOf(row));
        QCOMPARE(jobs, (QStringList{"Delete #13", "Copy #12", "Copy #11"}));
        // Dereferenced without a check because the comparison above has already proved that the
        // row is there.
        QCOMPARE(groupRow(QStringLiteral("Copy #12"))->texts.value(kStatusColumn),
                 QStringLiteral("Failed"));
        QCOMPARE(groupRow(QStringLiteral("Copy #11"))->texts.value(kStatusColumn),
                 QStringLiteral("Success"));
        m_session.screenshot(QStringLiteral("stored-history-listed"));
    }

    // The expand button shows the group's stored files under it; the stored rows stay as they
    // were.
    void expandingShowsTheStoredFiles() {
        std::optional<ProbeRow> row = groupRow(QStringLiteral("Copy #11"));
        QVERIFY(row);
        QVERIFY(m_session.click(row->cells.value(kExpandColumn).center()));
        QTRY_COMPARE_WITH_TIMEOUT(filesUnder(QStringLiteral("Copy #11")),
                                  (QStringList{"a.txt", "b.txt", "c.txt"}), 10000);
        QCOMPARE(filesUnder(QStringLiteral("Copy #12")), QStringList());
        m_session.screenshot(QStringLiteral("stored-history-expanded"));

        row = groupRow(QStringLiteral("Copy #12"));
        QVERIFY(row);
        QVERIFY(m_session.click(row->cells.value(kExpandColumn).center()));
        QTRY_COMPARE_WITH_TIMEOUT(filesUnder(QStringLiteral("Copy #12")),
                                  (QStringList{"ok.jpg", "bad.jpg"}), 10000);
        // Counted in the file while the program runs: 3 groups, and 3 + 2 + 0 files make 5, so
        // showing them has neither added nor removed rows.
        QCOMPARE(countOf(QStringLiteral("JobGroupInfo")), 3);
        QCOMPARE(countOf(QStringLiteral("TransferredItem")), 5);
        m_session.screenshot(QStringLiteral("stored-history-two-expanded"));
    }
};

NIMBARA_TEST_MAIN(TestStoredTransferHistory)
#include "test_stored_transfer_history.moc"
