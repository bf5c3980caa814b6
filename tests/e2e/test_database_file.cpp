/*
 * Drives the running program from outside through its widgets, the way a user would, and then
 * checks what is left on disk. The helpers take snapshots of the widgets and poll them until an
 * expected one shows or a timeout passes. The single test slot depends on its order: database
 * open, files deleted, job entered and saved, program ended. Only then does the test process read
 * the same file through the Job class.
 */
#include "core/db/app_database.h"
#include "core/db/job.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

// Resolved in the test process, so it names the program's file only while both see the same
// Documents folder.
QString databasePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("nimbara.db"));
}

} // namespace

// The built program's database file in the user's Documents folder, where a user may delete it
// while the program runs: a job saved afterwards is answered, shown, and still in the file once
// the program has ended; the end closes the file with its write-ahead log folded back.
class TestDatabaseFile : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    // Takes a fresh snapshot on each call. The result is a copy, so its rectangle can be out of
    // date once the window changes.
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

    // The snapshot is a flat list, so a label is matched to its card by geometry: its rectangle
    // must lie inside that of a RemotePanel. Both come from one snapshot, so the positions belong
    // together.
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
        // The predicate also stores the row it found, so row holds a value whenever the wait
        // succeeds.
        if (!QTest::qWaitFor([&] { return (row = m_session.row(list, remote)).has_value(); },
                             15000))
            return false;
        // Only the height comes from the row; the x is 40 pixels inside the list, so a list
        // starting at 200 is clicked at 240.
        if (!m_session.click(QPoint(list.rect.left() + 40, row->rect.center().y())))
            return false;
        const auto ok = [&] {
            const auto button =
                m_session.widget(QStringLiteral("CustomFilledButton"), QStringLiteral("OK"));
            return button && button->enabled ? button : std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return ok().has_value(); }, 15000))
            return false;
        // Waits until the picker is gone, so that the caller's next click reaches the editor
        // beneath it.
        return m_session.click(ok()->center()) &&
               QTest::qWaitFor([&] { return !named(QStringLiteral("remoteList")); }, 15000);
    }

    QList<ProbeWidget> placeSelectors() {
        QList<ProbeWidget> found;
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.name == QLatin1String("jobRemoteSelect") && widget.visible)
                found.append(widget);
        // Orders the selectors from top to bottom: tops of 300 and 180 come back as 180, 300, so
        // index 0 is the upper one whatever the snapshot's order.
        std::sort(found.begin(), found.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.top() < b.rect.top();
        });
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(tree("left/a.txt"), "alpha");
        QDir().mkpath(tree("right"));
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    // The test slot ends the program itself; this applies when it stopped early at a failed check.
    void cleanupTestCase() {
        if (m_session.process().state() != QProcess::NotRunning)
            QVERIFY(m_session.terminate());
    }

    void jobSavedAfterTheFileWasDeletedIsKept() {
        QTRY_VERIFY_WITH_TIMEOUT(remoteCardShown(QStringLiteral("left")), 60000);
        // The program opens its database at start; the user then deletes the file and its logs.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(databasePath() + QStringLiteral("-wal")), 30000);
        // The empty suffix is the database itself. Removing a missing file fails, so all three
        // must exist here. On Linux an open file outlives its name, so the program's handles stay
        // valid although the path is empty.
        for (const QString suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::remove(databasePath() + suffix));

        QVERIFY(clickNamed(QStringLiteral("ribbonCopy")));
        QVERIFY(waitNamed(QStringLiteral("jobEditorTitle")));
        QTRY_COMPARE(placeSelectors().size(), 2);
        QVERIFY(m_session.click(placeSelectors().at(0).center()));
        QVERIFY(pickRemoteTop(QStringLiteral("left")));
        QVERIFY(m_session.click(placeSelectors().at(1).center()));
        QVERIFY(pickRemoteTop(QStringLiteral("right")));
        QVERIFY(clickNamed(QStringLiteral("jobSaveToJobs")));
        QVERIFY(waitNamed(QStringLiteral("saveToJobsName")));
        QVERIFY(clickNamed(QStringLiteral("saveToJobsName")));
        QVERIFY(m_session.key(QStringLiteral("ctrl+a")));
        QVERIFY(m_session.type(QStringLiteral("Kept")));
        // Keystrokes arrive with a delay; saving before the field reads "Kept" could store a
        // partial name.
        QTRY_COMPARE(named(QStringLiteral("saveToJobsName"))->text, QStringLiteral("Kept"));
        QVERIFY(clickNamed(QStringLiteral("saveToJobsSave")));
        // The save was answered: the manager opens on the stored job.
        QVERIFY(waitNamed(QStringLiteral("jobTable")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.row(*named(QStringLiteral("jobTable")), QStringLiteral("Kept")).has_value(),
            15000);
        m_session.screenshot(QStringLiteral("database-file-job-saved-after-delete"));
        // A new file is at the path while the program still runs.
        QVERIFY(QFile::exists(databasePath()));

        QVERIFY(m_session.terminate(30000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        // SQLite removes the log when the last connection closes properly. This is checked before
        // the read below, which opens the database in this process.
        QVERIFY(!QFile::exists(databasePath() + QStringLiteral("-wal")));
        QList<QString> titles;
        for (const Job &job : awaitTask(Job::getAll()))
            titles.append(job.title.valueOr(QString()));
        // Compares the whole list, so a job stored twice would fail as well as a lost one.
        QCOMPARE(titles, QList<QString>{QStringLiteral("Kept")});
        QCoro::waitFor(AppDatabase::instance()->close());
    }
};

NIMBARA_TEST_GUI_MAIN(TestDatabaseFile)
#include "test_database_file.moc"
