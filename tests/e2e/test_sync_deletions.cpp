/*
 * Runs two syncs through the program's own windows and checks that deletions on the destination
 * are asked about before they happen and reported afterwards. The helpers find widgets in fresh
 * probes, mostly by object name, and wait by polling; the cases combine them with direct reads of
 * the temporary folders and the stored history. The first case goes through the job editor and
 * leaves the right tree equal to the left one. The second adds a folder inside that tree and runs
 * a saved job from the manager, in the same running program.
 */
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

constexpr int kProgressColumn = 5;

} // namespace

// The built program at 1024x768: a sync started by the user whose destination holds files its
// source lacks asks first, naming how many files and folders it will delete and where, with Cancel
// the default; Cancel keeps every file, the confirmed run deletes them and its transfer row and
// history say how many. The editor's Run in English and light, the job manager's Run in German and
// dark after a live switch. Disk and database are read after each step.
class TestSyncDeletions : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    // A widget counts only when it is visible and has a width, so a hidden one of the same name is
    // passed over. The result is a snapshot: its rectangle is as old as the probe.
    std::optional<ProbeWidget> named(const QString &name) {
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.name == name && widget.visible && widget.rect.width() > 0)
                return widget;
        return std::nullopt;
    }
    bool waitNamed(const QString &name, int timeoutMs = 30000) {
        return QTest::qWaitFor([&] { return named(name).has_value(); }, timeoutMs);
    }
    // True at once when the widget was never there, so the cases first wait for it to appear. A
    // widget that is merely hidden counts as gone too.
    bool waitGone(const QString &name, int timeoutMs = 30000) {
        return QTest::qWaitFor([&] { return !named(name).has_value(); }, timeoutMs);
    }
    bool clickNamed(const QString &name) { return m_session.clickNamed(name, 30000); }

    bool labelContains(const QString &part) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible && w.text.contains(part))
                return true;
        return false;
    }
    QString questionText() { return m_session.textOf(QStringLiteral("choiceDialogMessage")); }

    bool remoteCardShown(const QString &remote) {
        // One probe serves both loops, so label and card positions come from the same moment. A
        // card is recognised by its rectangle enclosing a label whose text equals the remote's
        // name, not by any parent link.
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
                             30000))
            return false;
        if (!m_session.click(QPoint(list.rect.left() + 40, row->rect.center().y())))
            return false;
        // Gives the button only once it is enabled, so the wait below also covers the time the
        // picker needs to accept the choice.
        const auto ok = [&] {
            const auto button =
                m_session.widget(QStringLiteral("CustomFilledButton"), QStringLiteral("OK"));
            return button && button->enabled ? button : std::nullopt;
        };
        if (!QTest::qWaitFor([&] { return ok().has_value(); }, 30000))
            return false;
        return m_session.click(ok()->center()) && waitGone(QStringLiteral("remoteList"));
    }

    // The editor's selectors share one object name, so they are told apart by height on screen:
    // the topmost comes first and is used as the source, the next as the destination.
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

    std::optional<ProbeRow> managerRow(const QString &title) {
        if (!named(QStringLiteral("jobTable"))) {
            if (!clickNamed(QStringLiteral("ribbonJobManager")) ||
                !waitNamed(QStringLiteral("jobTable")))
                return std::nullopt;
        }
        // Overwritten by each poll, so after a timeout it is empty and the wait's own result can
        // be ignored.
        std::optional<ProbeRow> found;
        (void)QTest::qWaitFor(
            [&] {
                const auto table = named(QStringLiteral("jobTable"));
                found = table ? m_session.row(*table, title) : std::nullopt;
                return found.has_value();
            },
            30000);
        return found;
    }
    bool selectJob(const QString &title) {
        const std::optional<ProbeRow> row = managerRow(title);
        return row && m_session.click(row->cells.value(2, row->rect).center());
    }

    // The progress cell of the transfer row whose destination names `destination`.
    QString transferProgress(const QString &destination) {
        // The first match wins, so the name has to tell the rows apart: the second case asks for
        // "mirror", since "right" would also fit the first run. An empty text means no such row
        // yet, and the callers keep polling.
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        if (!table)
            return {};
        for (const ProbeRow &row : m_session.rows(*table))
            if (row.texts.value(3).contains(destination))
                return row.texts.value(kProgressColumn);
        return {};
    }

    // The files and folders under a folder, relative to it, sorted.
    static QStringList entriesUnder(const QString &folder) {
        QStringList found;
        const QDir root(folder);
        // Held in a std::function so that the lambda can call itself. Folders are listed as
        // entries of their own; after the sort below, fillDestination's tree gives a.txt,
        // extra1.txt, old, old/deep, old/deep/extra3.txt, old/extra2.txt.
        std::function<void(const QString &)> walk = [&](const QString &path) {
            for (const QFileInfo &info :
                 QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                found.append(root.relativeFilePath(info.filePath()));
                if (info.isDir())
                    walk(info.filePath());
            }
        };
        walk(folder);
        found.sort();
        return found;
    }

    // Stores a saved job from the test process and gives its id. The two places are written both
    // to the columns and to the options JSON, so a change to one belongs in the other too.
    static qint64 insertSync(const QString &title, const QString &dstPath) {
        Job row;
        row.title = title;
        row.type = 7;
        row.srcRemote = QStringLiteral("left");
        row.srcPath = QString();
        row.dstRemote = QStringLiteral("right");
        row.dstPath = dstPath;
        JobOptions options = JobOptions::newJob();
        options.source = QStringLiteral("left");
        options.target = QStringLiteral("right");
        options.targetPath = dstPath;
        row.configJson = options.toJsonText();
        row.anotherAddTargetList = QStringLiteral("[]");
        row.isChildJob = QStringLiteral("false");
        row.connectionName = QStringLiteral("Embedded Rclone");
        row.created = QStringLiteral("2026-01-02 03:04:05");
        row.lastUpdated = row.created;
        return awaitTask(Job::insert(row));
    }

    // A destination folder holding one file the source has and three files and a folder (with
    // a folder in it) it lacks.
    void fillDestination(const QString &folder) {
        RcloneServer::writeFile(tree(folder + QStringLiteral("/a.txt")), "alpha");
        RcloneServer::writeFile(tree(folder + QStringLiteral("/extra1.txt")), "one");
        RcloneServer::writeFile(tree(folder + QStringLiteral("/old/extra2.txt")), "two");
        RcloneServer::writeFile(tree(folder + QStringLiteral("/old/deep/extra3.txt")), "three");
    }
    // The left tree as entriesUnder lists it, with folders included and in sorted order. It has to
    // follow the files written in initTestCase.
    QStringList synced() const { return {"a.txt", "sub", "sub/b.txt"}; }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        // a.txt is the same on both sides, while sub/b.txt is only on the left: a run has
        // something to copy besides what it deletes.
        RcloneServer::writeFile(tree("left/a.txt"), "alpha");
        RcloneServer::writeFile(tree("left/sub/b.txt"), "beta");
        fillDestination(QStringLiteral("right"));
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(remoteCardShown(QStringLiteral("left")), 90000);
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // The ribbon's Sync from left to right: Run counts, asks, and Cancel (the default, taken with
    // the keyboard) keeps every file and the editor; Run again and confirmed deletes them.
    void editorRunAsksFirst() {
        const QStringList before = entriesUnder(tree("right"));
        QVERIFY(clickNamed(QStringLiteral("ribbonSync")));
        QVERIFY(waitNamed(QStringLiteral("jobEditorTitle")));
        QTRY_COMPARE_WITH_TIMEOUT(placeSelectors().size(), 2, 30000);
        QVERIFY(m_session.click(placeSelectors().at(0).center()));
        QVERIFY(pickRemoteTop(QStringLiteral("left")));
        QVERIFY(m_session.click(placeSelectors().at(1).center()));
        QVERIFY(pickRemoteTop(QStringLiteral("right")));
        // Presses Next until Run shows, at most four times, so pages that never lead there fail
        // the case instead of looping for ever.
        for (int step = 0; step < 4 && !named(QStringLiteral("jobRun")); ++step)
            QVERIFY(clickNamed(QStringLiteral("jobNext")));
        QVERIFY(waitNamed(QStringLiteral("jobRun")));

        QVERIFY(clickNamed(QStringLiteral("jobRun")));
        QVERIFY(waitNamed(QStringLiteral("syncDeletionsDialog"), 60000));
        const QString asked = questionText();
        // extra1.txt, old/extra2.txt and old/deep/extra3.txt are the 3 files, old and old/deep the
        // 2 folders. The missing sub/b.txt is to be copied, so it isn't in the count.
        QVERIFY2(asked.contains(QStringLiteral("delete 3 files, 2 folders in right:")),
                 qPrintable(asked));
        m_session.screenshot(QStringLiteral("sync-deletions-editor-question-light"));
        // Cancel holds the focus: the keyboard's press takes it.
        QVERIFY(m_session.key(QStringLiteral("space")));
        QVERIFY(waitGone(QStringLiteral("syncDeletionsDialog")));
        QVERIFY(named(QStringLiteral("jobEditorTitle")));
        QCOMPARE(entriesUnder(tree("right")), before);

        QVERIFY(clickNamed(QStringLiteral("jobRun")));
        QVERIFY(waitNamed(QStringLiteral("syncDeletionsDialog"), 60000));
        QVERIFY(clickNamed(QStringLiteral("syncDeleteConfirm")));
        QVERIFY(waitGone(QStringLiteral("jobEditorTitle")));
        // The run may go on after the editor closes, so the disk is polled. The expected list also
        // holds sub/b.txt, which the same run copies over.
        QTRY_COMPARE_WITH_TIMEOUT(entriesUnder(tree("right")), synced(), 60000);
        // Its row says what went away.
        QTRY_VERIFY_WITH_TIMEOUT(transferProgress(QStringLiteral("right"))
                                     .contains(QStringLiteral("Deleted: 3 files, 2 folders")),
                                 60000);
        m_session.screenshot(QStringLiteral("sync-deletions-editor-row-light"));
    }

    // A saved sync run from the job manager, in German and dark: the same question; Cancel runs
    // nothing, the confirmed run deletes and its history says how many.
    void managerRunAsksTheSame() {
        // Written only now: had it been there earlier, the first case would have counted and
        // deleted it as well.
        fillDestination(QStringLiteral("right/mirror"));
        const QStringList before = entriesUnder(tree("right/mirror"));
        // Inserted before selectJob opens the job manager, so the job is already stored when its
        // table is first shown.
        const qint64 id = insertSync(QStringLiteral("Mirror"), QStringLiteral("mirror"));
        QVERIFY(id > 0);
        QVERIFY(m_session.switchLook(3, true));

        QVERIFY(selectJob(QStringLiteral("Mirror")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QVERIFY(waitNamed(QStringLiteral("syncDeletionsDialog"), 60000));
        const QString asked = questionText();
        QVERIFY2(asked.contains(QStringLiteral("l\u00f6scht 3 Dateien, 2 Ordner in right:mirror")),
                 qPrintable(asked));
        m_session.screenshot(QStringLiteral("sync-deletions-manager-question-german-dark"));
        QVERIFY(clickNamed(QStringLiteral("syncDeleteCancel")));
        QVERIFY(waitGone(QStringLiteral("syncDeletionsDialog")));
        QVERIFY(named(QStringLiteral("jobTable")));
        QCOMPARE(entriesUnder(tree("right/mirror")), before);
        // An empty history shows that Cancel stopped before any run was recorded, and it lets the
        // check below expect exactly one.
        QVERIFY(awaitTask(History::getHistoryOfJob(id)).isEmpty());

        QVERIFY(selectJob(QStringLiteral("Mirror")));
        QVERIFY(clickNamed(QStringLiteral("jobManagerRun")));
        QVERIFY(waitNamed(QStringLiteral("syncDeletionsDialog"), 60000));
        QVERIFY(clickNamed(QStringLiteral("syncDeleteConfirm")));
        // The macro evaluates its expression again on each poll, so the lambda is called in place
        // and reads the history anew. The size is tested first, which keeps first() off an empty
        // list.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<History> all = awaitTask(History::getHistoryOfJob(id));
                return all.size() == 1 &&
                       all.first().status.valueOr(QString()) == QLatin1String("completed");
            }(),
            60000);
        const History run = awaitTask(History::getHistoryOfJob(id)).first();
        // The -1 takes the place of a null column, so a count that was never stored can't match.
        QCOMPARE(run.numDeletes.valueOr(-1), qint64(3));
        QCOMPARE(run.numDeletedDirs.valueOr(-1), qint64(2));
        QCOMPARE(entriesUnder(tree("right/mirror")), synced());
        // A finished run in the database doesn't mean that the row on screen has been refreshed,
        // so this is polled too.
        QTRY_VERIFY_WITH_TIMEOUT(
            transferProgress(QStringLiteral("mirror"))
                .contains(QStringLiteral("Gel\u00f6scht: 3 Dateien, 2 Ordner")),
            60000);
        m_session.screenshot(QStringLiteral("sync-deletions-manager-row-german-dark"));

        // The run history's row says it too.
        const std::optional<ProbeRow> row = managerRow(QStringLiteral("Mirror"));
        QVERIFY(row);
        // Clicking cell 8 is expected to open the job's run history; without such a cell the click
        // falls on the middle of the row.
        QVERIFY(m_session.click(row->cells.value(8, row->rect).center()));
        QVERIFY(waitNamed(QStringLiteral("runHistoryTable")));
        std::optional<ProbeRow> shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto table = named(QStringLiteral("runHistoryTable"));
                const QList<ProbeRow> rows = table ? m_session.rows(*table) : QList<ProbeRow>();
                // Joining the cells lets the text be found in any column, and the | between them
                // keeps a match from spanning two cells.
                for (const ProbeRow &r : rows)
                    if (r.texts.join(QLatin1Char('|'))
                            .contains(QStringLiteral("Gel\u00f6scht: 3 Dateien, 2 Ordner")))
                        return true;
                return false;
            }(),
            30000);
        m_session.screenshot(QStringLiteral("sync-deletions-history-german-dark"));
        QVERIFY(clickNamed(QStringLiteral("runHistoryClose")));
        QVERIFY(waitGone(QStringLiteral("runHistoryTable")));
    }
};

NIMBARA_TEST_GUI_MAIN(TestSyncDeletions)
#include "test_sync_deletions.moc"
