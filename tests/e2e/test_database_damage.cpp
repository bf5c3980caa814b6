#include "core/db/database_schema.h"
#include "core/l10n/app_localizations.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

QString databasePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("nimbara.db"));
}

// The first column of every row the query gives on the program's file, read from beside the
// program; a failure's text as the only value.
QStringList query(const QString &sql) {
    QStringList values;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(databasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            values.append(db.lastError().text());
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                values.append(q.lastError().text());
            while (q.next())
                values.append(q.value(0).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    return values;
}

// Runs SQL through the sqlite3 program, as a user or another tool would; its error output.
QString sqliteTool(const QString &sql) {
    QProcess tool;
    // On its input: an argument that begins with a comment's "--" would be read as an option.
    tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), databasePath()});
    tool.write(sql.toUtf8() + "\n");
    tool.closeWriteChannel();
    const bool finished = tool.waitForFinished(30000);
    const QByteArray errors = tool.readAllStandardError();
    if (!finished || tool.exitCode() != 0 || !errors.isEmpty())
        return QStringLiteral("sqlite3 failed: ") + QString::fromUtf8(errors);
    return QString();
}

// Whether another process holds the file's write lock: a write of our own is refused at once.
bool writeLockHeld() {
    bool held = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probeLock"));
        db.setDatabaseName(databasePath());
        // Asks and lets go at once: a wait here would hold the lock the other program is after.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (db.open()) {
            QSqlQuery q(db);
            held = !q.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                   q.lastError().text().contains(QStringLiteral("locked"));
            if (!held)
                q.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probeLock"));
    return held;
}

} // namespace

// The built program with a database that another program damaged or holds: what is missing is
// made again and said, what cannot be stored yet is kept and said, and nothing else is lost.
class TestDatabaseDamage : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    bool textShown(const QString &part) {
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.visible && widget.text.contains(part))
                return true;
        return false;
    }

    std::optional<ProbeWidget> named(const QString &name) {
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.name == name && widget.visible && widget.rect.width() > 0)
                return widget;
        return std::nullopt;
    }

    bool waitNamed(const QString &name) {
        return QTest::qWaitFor([&] { return named(name).has_value(); }, 15000);
    }

    bool clickNamed(const QString &name) { return m_session.clickNamed(name, 15000); }

    bool clickButton(const QString &text) {
        std::optional<ProbeWidget> button;
        if (!QTest::qWaitFor(
                [&] {
                    for (const ProbeWidget &widget : m_session.widgets())
                        if (widget.is(QStringLiteral("QAbstractButton")) && widget.visible &&
                            widget.text == text)
                            return (button = widget).has_value();
                    return false;
                },
                15000))
            return false;
        return m_session.click(button->center());
    }

    bool remoteCardShown(const QString &remote) {
        const QList<ProbeWidget> all = m_session.widgets();
        for (const ProbeWidget &label : all) {
            if (!label.is(QStringLiteral("QLabel")) || label.text != remote)
                continue;
            for (const ProbeWidget &card : all)
                if (card.is(QStringLiteral("RemotePanel")) && card.rect.contains(label.rect))
                    return true;
        }
        return false;
    }

    // In the open folder picker: the remote's top folder, then OK.
    bool pickRemoteTop(const QString &remote) {
        if (!waitNamed(QStringLiteral("remoteList")))
            return false;
        const ProbeWidget list = *named(QStringLiteral("remoteList"));
        std::optional<ProbeRow> row;
        if (!QTest::qWaitFor([&] { return (row = m_session.row(list, remote)).has_value(); },
                             15000))
            return false;
        if (!m_session.click(QPoint(list.rect.left() + 40, row->rect.center().y())))
            return false;
        const auto ok = [&] {
            const auto button =
                m_session.widget(QStringLiteral("CustomFilledButton"), QStringLiteral("OK"));
            return button && button->enabled ? button : std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return ok().has_value(); }, 15000))
            return false;
        return m_session.click(ok()->center()) &&
               QTest::qWaitFor([&] { return !named(QStringLiteral("remoteList")); }, 15000);
    }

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

    // The ribbon's Copy from left to right, in the job editor; false at the first step that
    // does not come.
    bool editCopy() {
        if (!clickNamed(QStringLiteral("ribbonCopy")) ||
            !waitNamed(QStringLiteral("jobEditorTitle")) ||
            !QTest::qWaitFor([&] { return placeSelectors().size() == 2; }, 15000))
            return false;
        return m_session.click(placeSelectors().at(0).center()) &&
               pickRemoteTop(QStringLiteral("left")) &&
               m_session.click(placeSelectors().at(1).center()) &&
               pickRemoteTop(QStringLiteral("right"));
    }

    void writeSettings(UILanguage language, bool dark) {
        QFile::remove(DesktopSession::settingsPath());
        SettingsStore store(DesktopSession::settingsPath());
        store.setBool(QStringLiteral("zeltra.autoDetectSynologyNAS"), false);
        store.setInt(QString::fromLatin1(SettingsKeys::uiLanguage), int(language));
        store.setString(QString::fromLatin1(SettingsKeys::themeMode),
                        dark ? QStringLiteral("dark") : QStringLiteral("light"));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("the sqlite3 program is not installed (scripts/install-deps.sh installs it)");
        RcloneServer::writeFile(tree("left/a.txt"), "alpha");
        QDir().mkpath(tree("right"));
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
    }

    void init() {
        QDir documents(QFileInfo(databasePath()).absolutePath());
        documents.mkpath(QStringLiteral("."));
        for (const QString &name : documents.entryList({QStringLiteral("nimbara*")}, QDir::Files))
            QVERIFY(documents.remove(name));
        QFile::remove(tree("right/a.txt"));
    }

    void cleanup() {
        if (m_session.process().state() != QProcess::NotRunning)
            QVERIFY(m_session.terminate());
    }

    // A second sqlite3 holds a write transaction on the file while a copy finishes: the user is
    // told, in the language and look of the moment, that the history cannot be saved yet; once
    // the other program lets go, the copy's group and its file are in the database.
    void finishedCopyIsKeptWhileAnotherProgramHoldsTheFile() {
        writeSettings(UILanguage::english, false);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(remoteCardShown(QStringLiteral("left")), 60000);
        QVERIFY(m_session.switchLook(3, true));
        // The program has opened its file (write-ahead log on) before the other program comes.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(databasePath() + QStringLiteral("-wal")), 30000);

        QProcess holder;
        holder.start(QStringLiteral("sqlite3"), {databasePath()});
        QVERIFY(holder.waitForStarted());
        auto release = qScopeGuard([&holder] {
            if (holder.state() != QProcess::NotRunning) {
                holder.kill();
                holder.waitForFinished();
            }
        });
        // It waits for a lock of the program's or of the look below rather than giving up at once
        // (the shell's own default), which would leave the file free.
        holder.write(".timeout 20000\nBEGIN IMMEDIATE;\n");
        QTRY_VERIFY_WITH_TIMEOUT(writeLockHeld(), 15000);

        QVERIFY(editCopy());
        QVERIFY(clickNamed(QStringLiteral("jobNext")));
        QVERIFY(waitNamed(QStringLiteral("jobTransfers")));
        QVERIFY(clickNamed(QStringLiteral("jobNext")));
        QVERIFY(waitNamed(QStringLiteral("jobRuleField")));
        QVERIFY(clickNamed(QStringLiteral("jobRun")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tree("right/a.txt")), 30000);
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("de"));
        if (!QTest::qWaitFor([&] { return textShown(texts.historyNotSavedYetTitle()); }, 60000)) {
            m_session.screenshot(QStringLiteral("database-held-not-told"));
            QFAIL(qPrintable(m_session.programLog()));
        }
        QVERIFY(textShown(QDir::toNativeSeparators(databasePath())));
        m_session.screenshot(QStringLiteral("database-held-told-de-dark"));

        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(15000));
        QCOMPARE(holder.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            query(QStringLiteral("SELECT t.name FROM TransferredItem t JOIN JobGroupInfo g ON "
                                 "g.id = t.jobGroupInfoId WHERE g.jobGroupType = 'Copy'")),
            QStringList{"a.txt"}, 30000);
        QVERIFY(clickButton(texts.ok()));
        QTRY_VERIFY(!textShown(texts.historyNotSavedYetTitle()));
        m_session.screenshot(QStringLiteral("database-held-stored-de-dark"));
    }

    // A table dropped by another tool while the program was not running: the start makes it
    // again, says which one, keeps every other table's rows, and a job saved afterwards is
    // stored under an id that no kept run names.
    void droppedTableIsMadeAgainAtStart() {
        for (const QString &statement : DatabaseSchema::creationStatements())
            QVERIFY2(sqliteTool(statement).isEmpty(), qPrintable(statement));
        QVERIFY(sqliteTool(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion))
                    .isEmpty());
        const QString rows = QStringLiteral(
            "INSERT INTO job (title) VALUES ('Old one'), ('Old two');"
            "INSERT INTO history (jobId, status) VALUES (2, 'Success'), (2, 'Success');"
            "INSERT INTO mounts (remoteName) VALUES ('left');"
            "INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, srcRemote, dstRemote, "
            "jobGroupType, startTime, visible) VALUES (7, 'earlier', 'job/7', 'left:', 'right:', "
            "'Copy', '2024-05-01T10:00:00.000', 1);"
            "INSERT INTO TransferredItem (jobGroupInfoId, name) VALUES (7, 'a.txt');");
        QVERIFY(sqliteTool(rows).isEmpty());
        QVERIFY(sqliteTool(QStringLiteral("DROP TABLE job")).isEmpty());

        writeSettings(UILanguage::german, true);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("de"));
        if (!QTest::qWaitFor([&] { return textShown(texts.historyPartsMadeAgainTitle()); },
                             30000)) {
            m_session.screenshot(QStringLiteral("database-damage-table-not-told"));
            QFAIL(qPrintable(m_session.programLog()));
        }
        QVERIFY(textShown(texts.historyPartsMadeAgain(QDir::toNativeSeparators(databasePath()),
                                                      QStringLiteral("job"))));
        m_session.screenshot(QStringLiteral("database-damage-table-made-again-de-dark"));
        QVERIFY(clickButton(texts.ok()));
        QTRY_VERIFY(!textShown(texts.historyPartsMadeAgainTitle()));

        // The file was kept and mended in place; the other tables kept their rows.
        QVERIFY(QDir(QFileInfo(databasePath()).absolutePath())
                    .entryList({QStringLiteral("nimbara.*.db")}, QDir::Files)
                    .isEmpty());
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM history")), QStringList{"2"});
        QCOMPARE(query(QStringLiteral("SELECT count(*) FROM mounts")), QStringList{"1"});
        QCOMPARE(query(QStringLiteral("SELECT jobGroupIdString FROM JobGroupInfo")),
                 QStringList{"job/7"});
        QCOMPARE(query(QStringLiteral("SELECT name FROM TransferredItem")), QStringList{"a.txt"});

        QTRY_VERIFY_WITH_TIMEOUT(remoteCardShown(QStringLiteral("left")), 60000);
        QVERIFY(editCopy());
        QVERIFY(clickNamed(QStringLiteral("jobSaveToJobs")));
        QVERIFY(waitNamed(QStringLiteral("saveToJobsName")));
        QVERIFY(clickNamed(QStringLiteral("saveToJobsName")));
        QVERIFY(m_session.key(QStringLiteral("ctrl+a")));
        QVERIFY(m_session.type(QStringLiteral("Danach")));
        QTRY_COMPARE(named(QStringLiteral("saveToJobsName"))->text, QStringLiteral("Danach"));
        QVERIFY(clickNamed(QStringLiteral("saveToJobsSave")));
        QVERIFY(waitNamed(QStringLiteral("jobTable")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.row(*named(QStringLiteral("jobTable")), QStringLiteral("Danach")).has_value(),
            15000);
        m_session.screenshot(QStringLiteral("database-damage-job-saved-de-dark"));
        QCOMPARE(query(QStringLiteral("SELECT title FROM job")), QStringList{"Danach"});
        // Not the id of the runs a dropped job left behind.
        QVERIFY(query(QStringLiteral("SELECT id FROM job")).value(0).toInt() > 2);
    }
};

NIMBARA_TEST_GUI_MAIN(TestDatabaseDamage)
#include "test_database_damage.moc"
