#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace nimbara::test;

namespace {

constexpr int kExpandColumn = 0;
constexpr int kJobColumn = 1;
constexpr int kSourceColumn = 2;
constexpr int kStatusColumn = 4;

// Every file and folder below root, relative to it, folders ending in "/".
QStringList treeOf(const QString &root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(QDir(root).relativeFilePath(info.filePath()) +
                       (info.isDir() ? QStringLiteral("/") : QString()));
    }
    entries.sort();
    return entries;
}

QStringList without(QStringList entries, const QStringList &gone) {
    entries.removeIf([&](const QString &entry) {
        return std::any_of(gone.begin(), gone.end(), [&](const QString &name) {
            return entry == name || entry.startsWith(name + QLatin1Char('/'));
        });
    });
    return entries;
}

// The transfer list as the user reads it: each job's row, then the file rows shown under it.
struct ShownGroup {
    QString job;      // "Delete #12 · 10:04:31"
    QString source;   // where the job reads from
    QString status;   // "Success"
    QString expander; // "+" folded, "-" unfolded
    QStringList files;
    ProbeRow row;
};

} // namespace

// The built program on a fresh HOME under Xvfb with two panels and the transfer list open: jobs
// that end together while their groups are unfolded (a delete or a move of folders and files,
// a fold of several unfolded groups with a filter chip) leave the program running, the disk as
// asked, and exactly one row per job in the list plus the file rows of the unfolded ones.
class TestTransferListGroups : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    QStringList m_leftBefore;
    QStringList m_rightBefore;
    // What the cases that ran have taken from and brought to the trees, so that the last one
    // checks that nothing else changed, also when it runs alone.
    QStringList m_leftGone;
    QStringList m_rightGone;
    QStringList m_rightAdded;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    bool alive() { return m_session.programRunning(); }

    QString howItEnded() {
        QProcess &process = m_session.process();
        if (process.state() != QProcess::NotRunning)
            return QStringLiteral("the program is running");
        return (process.exitStatus() == QProcess::CrashExit
                    ? QStringLiteral("the program crashed (signal %1)")
                    : QStringLiteral("the program exited with %1"))
            .arg(process.exitCode());
    }

    bool waitWhileAlive(const std::function<bool()> &condition, int timeoutMs) {
        return m_session.waitWhileRunning(condition, timeoutMs);
    }

    std::optional<ProbeWidget> transfersTable() {
        return m_session.named(QStringLiteral("transfersTable"));
    }

    // The transfer list as shown, with how many rows its model holds; empty groups and -1 when
    // it cannot be read.
    QList<ShownGroup> shownGroups(int *modelRows = nullptr, int *fileRowsAbove = nullptr) {
        QList<ShownGroup> groups;
        const std::optional<ProbeWidget> table = transfersTable();
        if (modelRows)
            *modelRows = table                                       ? m_session.rowCount(*table)
                         : m_session.named(QStringLiteral("noJobs")) ? 0
                                                                     : -1;
        if (fileRowsAbove)
            *fileRowsAbove = 0;
        if (!table)
            return groups;
        for (const ProbeRow &row : m_session.rows(*table)) {
            if (!row.texts.value(kJobColumn).isEmpty()) {
                groups.append({row.texts.value(kJobColumn),
                               row.texts.value(kSourceColumn),
                               row.texts.value(kStatusColumn),
                               row.texts.value(kExpandColumn),
                               {},
                               row});
            } else if (groups.isEmpty()) {
                if (fileRowsAbove)
                    ++*fileRowsAbove;
            } else {
                groups.last().files.append(row.texts.value(kSourceColumn));
            }
        }
        return groups;
    }

    static int rowsOf(const QList<ShownGroup> &groups) {
        int rows = 0;
        for (const ShownGroup &group : groups)
            rows += 1 + int(group.files.size());
        return rows;
    }

    static QString describe(const QList<ShownGroup> &groups) {
        QStringList lines;
        for (const ShownGroup &group : groups)
            lines.append(QStringLiteral("%1 %2 [%3] %4 %5")
                             .arg(group.expander, group.job, group.source, group.status,
                                  group.files.join(QLatin1Char(','))));
        return lines.join(QLatin1Char('\n'));
    }

    // What the list must show once every job of a step has ended and the list has folded them:
    // every earlier row as it was, each new job once with a status of `ended` and no file row
    // under it, nothing else.
    bool listHoldsFolded(const QStringList &earlier, int jobs, QString *seen,
                         const QStringList &ended = {QStringLiteral("Success")}) {
        int modelRows = -1;
        int orphans = 0;
        const QList<ShownGroup> groups = shownGroups(&modelRows, &orphans);
        *seen = QStringLiteral("%1 rows in the model, %2 file rows above any job:\n%3")
                    .arg(modelRows)
                    .arg(orphans)
                    .arg(describe(groups));
        QSet<QString> unique;
        int added = 0;
        for (const ShownGroup &group : groups) {
            if (unique.contains(group.job) || !group.files.isEmpty() ||
                group.expander != QStringLiteral("+"))
                return false;
            unique.insert(group.job);
            if (!earlier.contains(group.job)) {
                if (!ended.contains(group.status))
                    return false;
                ++added;
            }
        }
        for (const QString &job : earlier)
            if (!unique.contains(job))
                return false;
        return orphans == 0 && added == jobs && modelRows == rowsOf(groups);
    }

    // Waits until both trees are as expected; false with what they hold and a screenshot.
    bool treesBecome(const QStringList &leftAfter, const QStringList &rightAfter,
                     const QString &shot, QString *seen) {
        if (waitWhileAlive(
                [&] { return treeOf(left()) == leftAfter && treeOf(right()) == rightAfter; },
                45000))
            return true;
        m_session.screenshot(shot);
        *seen = howItEnded() + QStringLiteral("\nleft: ") + treeOf(left()).join(QLatin1Char(' ')) +
                QStringLiteral("\nright: ") + treeOf(right()).join(QLatin1Char(' '));
        return false;
    }

    QStringList jobsShown() {
        QStringList jobs;
        for (const ShownGroup &group : shownGroups())
            jobs.append(group.job);
        return jobs;
    }

    // Clicks the expander of that job's row.
    bool toggleGroup(const QString &job) {
        const std::optional<ProbeWidget> table = transfersTable();
        for (const ShownGroup &group : shownGroups())
            if (group.job == job) {
                const QPoint at = group.row.cells.value(kExpandColumn).center();
                return table && table->rect.contains(at) && m_session.click(at);
            }
        return false;
    }

    // The jobs listed now that were not listed before.
    QStringList newJobs(const QStringList &before) {
        QStringList jobs = jobsShown();
        jobs.removeIf([&](const QString &job) { return before.contains(job); });
        return jobs;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(left("one.txt"), "one");
        RcloneServer::writeFile(left("pair/p1.txt"), "p1");
        RcloneServer::writeFile(left("pair/p2.txt"), "p2");
        // Deleted with the "All" chip, then with the "Success" chip: folders of several files
        // beside loose files, so that several groups hold file rows when their jobs end.
        for (const QString &set : {QStringLiteral("a"), QStringLiteral("s")}) {
            for (int f = 1; f <= 3; ++f) {
                RcloneServer::writeFile(left(QStringLiteral("%1d1/f%2.txt").arg(set).arg(f)), "x");
                RcloneServer::writeFile(left(QStringLiteral("%1d2/g%2.txt").arg(set).arg(f)), "x");
                RcloneServer::writeFile(right(QStringLiteral("%1d3/h%2.txt").arg(set).arg(f)), "x");
            }
            for (int f = 1; f <= 3; ++f)
                RcloneServer::writeFile(left(QStringLiteral("%1x%2.txt").arg(set).arg(f)), "x");
            for (int f = 1; f <= 2; ++f)
                RcloneServer::writeFile(right(QStringLiteral("%1y%2.txt").arg(set).arg(f)), "x");
        }
        RcloneServer::writeFile(left("mv/m1.txt"), "m1");
        RcloneServer::writeFile(left("mv/m2.txt"), "m2");
        RcloneServer::writeFile(left("mx1.txt"), "mx1");
        RcloneServer::writeFile(left("mx2.txt"), "mx2");
        // What no step touches.
        RcloneServer::writeFile(left("keep/k.txt"), "kept");
        RcloneServer::writeFile(left("keep.txt"), "kept");
        RcloneServer::writeFile(right("stay/s.txt"), "stays");
        RcloneServer::writeFile(right("stay.txt"), "stays");
        m_leftBefore = treeOf(left());
        m_rightBefore = treeOf(right());
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("noJobs")), 30000);
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            QFAIL("the remote cards were not shown");
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("one.txt"),
                                              120000),
                 qPrintable(m_session.lastError()));
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("stay.txt")));
        m_session.screenshot(QStringLiteral("transfer-groups-start"));
    }

    void cleanupTestCase() {
        if (alive()) {
            QVERIFY(m_session.terminate());
            return;
        }
        // A program that died left its rclone running: ended here, not left on the machine.
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (number && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "rclone" &&
                startedByThisTest(pid))
                endProcess(pid);
        }
    }

    // Two finished jobs unfolded together, then the "All" chip: both fold in one update of the
    // list, the lower one below a block that shrinks first.
    void unfoldedGroupsFoldTogether() {
        QString seen;
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("one.txt")}),
                 qPrintable(howItEnded() + "\n" + m_session.lastError()));
        QVERIFY2(waitWhileAlive([&] { return QFile::exists(right("one.txt")); }, 45000),
                 qPrintable(howItEnded()));
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded({}, 1, &seen); }, 45000),
                 qPrintable(howItEnded() + "\n" + seen));
        const QStringList one = jobsShown();
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("pair")}),
                 qPrintable(howItEnded() + "\n" + m_session.lastError()));
        QVERIFY2(waitWhileAlive([&] { return treeOf(right("pair")).size() == 2; }, 45000),
                 qPrintable(howItEnded()));
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded(one, 1, &seen); }, 45000),
                 qPrintable(howItEnded() + "\n" + seen));
        const QStringList pair = newJobs(one);
        QCOMPARE(pair.size(), 1);
        // Newest first.
        QCOMPARE(jobsShown(), pair + one);

        // Unfolded one after the other, each once the list shows it folded: a late refresh of
        // the list may fold them again, and then they are unfolded again.
        const auto unfolded = [&](const QList<ShownGroup> &groups) {
            return groups.size() == 2 && groups.at(0).expander == QStringLiteral("-") &&
                   groups.at(0).files.size() == 2 && groups.at(1).expander == QStringLiteral("-") &&
                   groups.at(1).files.size() == 1;
        };
        QList<ShownGroup> groups;
        for (int attempt = 0; attempt < 5 && !unfolded(groups = shownGroups()); ++attempt) {
            for (const QString &job : pair + one) {
                const auto folded = [&] {
                    for (const ShownGroup &group : shownGroups())
                        if (group.job == job)
                            return group.expander == QStringLiteral("+");
                    return false;
                };
                if (!folded())
                    continue;
                QVERIFY2(toggleGroup(job), qPrintable(howItEnded()));
                (void)waitWhileAlive([&] { return !folded(); }, 5000);
            }
            (void)waitWhileAlive([&] { return unfolded(shownGroups()); }, 2000);
        }
        QVERIFY2(alive(), qPrintable(howItEnded()));
        QVERIFY2(unfolded(groups), qPrintable(describe(groups)));
        // Each file under its own job.
        QStringList pairFiles = groups.at(0).files;
        pairFiles.sort();
        QVERIFY2(pairFiles.size() == 2 && pairFiles.at(0).endsWith(QStringLiteral("p1.txt")) &&
                     pairFiles.at(1).endsWith(QStringLiteral("p2.txt")) &&
                     groups.at(1).files.first().endsWith(QStringLiteral("one.txt")),
                 qPrintable(describe(groups)));
        int modelRows = -1;
        shownGroups(&modelRows);
        QCOMPARE(modelRows, 5);
        m_session.screenshot(QStringLiteral("transfer-groups-unfolded"));

        QVERIFY2(m_session.clickNamed(QStringLiteral("filterButton0")), qPrintable(howItEnded()));
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded(pair + one, 0, &seen); }, 20000),
                 qPrintable(howItEnded() + "\n" + seen));
        m_session.screenshot(QStringLiteral("transfer-groups-folded"));
        QVERIFY2(alive(), qPrintable(howItEnded()));
        QCOMPARE(jobsShown(), pair + one);
        QCOMPARE(treeOf(right("pair")), QStringList({"p1.txt", "p2.txt"}));
        m_rightAdded += {"one.txt", "pair/", "pair/p1.txt", "pair/p2.txt"};
    }

    // Folders and files deleted together in both panels, one right after the other, while the
    // transfer list shows a filter chip: every job's group ends with its files listed and is
    // folded with the others in one update.
    void deleteOfFoldersAndFiles_data() {
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("chip");
        QTest::newRow("All") << "a" << 0;
        QTest::newRow("Success") << "s" << 3;
    }

    void deleteOfFoldersAndFiles() {
        QFETCH(QString, set);
        QFETCH(int, chip);
        QVERIFY2(m_session.clickNamed(QStringLiteral("filterButton%1").arg(chip)),
                 qPrintable(howItEnded()));
        const QStringList leftFolders = {set + "d1", set + "d2"};
        const QStringList leftNames =
            leftFolders + QStringList{set + "x1.txt", set + "x2.txt", set + "x3.txt"};
        const QStringList rightFolders = {set + "d3"};
        const QStringList rightNames = rightFolders + QStringList{set + "y1.txt", set + "y2.txt"};
        QString seen;
        // Whatever ran before has ended and is folded.
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded(jobsShown(), 0, &seen); }, 20000),
                 qPrintable(howItEnded() + "\n" + seen));
        const QStringList earlier = jobsShown();
        const QStringList leftAfter = without(treeOf(left()), leftNames);
        const QStringList rightAfter = without(treeOf(right()), rightNames);

        // The right panel's entries are chosen first, so both deletes start close together.
        QVERIFY2(m_session.selectIn(1, rightNames),
                 qPrintable(howItEnded() + "\n" + m_session.lastError()));
        QVERIFY2(m_session.deleteByMenu(0, leftNames, leftFolders),
                 qPrintable(howItEnded() + "\n" + m_session.lastError()));
        QVERIFY2(m_session.deleteByMenu(1, rightNames, rightFolders),
                 qPrintable(howItEnded() + "\n" + m_session.lastError()));

        // One job per folder and one for the files of each folder.
        const int jobs = int(leftFolders.size() + rightFolders.size()) + 2;
        QVERIFY2(treesBecome(leftAfter, rightAfter,
                             QStringLiteral("transfer-groups-not-deleted-") + set, &seen),
                 qPrintable(seen));
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded(earlier, jobs, &seen); }, 45000),
                 qPrintable(howItEnded() + "\n" + seen));
        // The panels show what is left, after the list was folded on their reload.
        QVERIFY2(waitWhileAlive(
                     [&] {
                         const std::optional<ProbeWidget> l = m_session.panelList(0);
                         const std::optional<ProbeWidget> r = m_session.panelList(1);
                         return l && r && m_session.row(*l, QStringLiteral("keep.txt")) &&
                                !m_session.row(*l, leftNames.last()) &&
                                !m_session.row(*l, leftFolders.first()) &&
                                m_session.row(*r, QStringLiteral("stay.txt")) &&
                                !m_session.row(*r, rightFolders.first());
                     },
                     45000),
                 qPrintable(howItEnded()));
        m_session.screenshot(QStringLiteral("transfer-groups-deleted-") + set);
        QVERIFY2(alive(), qPrintable(howItEnded()));
        QVERIFY2(listHoldsFolded(earlier, jobs, &seen), qPrintable(seen));
        QCOMPARE(treeOf(left()), leftAfter);
        QCOMPARE(treeOf(right()), rightAfter);
        m_leftGone += leftNames;
        m_rightGone += rightNames;
    }

    // A folder and files moved to the other panel's remote in one paste: three jobs that end
    // together; the entries arrive whole and are gone from the source, nothing else moves.
    void moveOfAFolderAndFiles() {
        QVERIFY2(m_session.clickNamed(QStringLiteral("filterButton0")), qPrintable(howItEnded()));
        QString seen;
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded(jobsShown(), 0, &seen); }, 20000),
                 qPrintable(howItEnded() + "\n" + seen));
        const QStringList earlier = jobsShown();
        const QStringList moved = {QStringLiteral("mv"), QStringLiteral("mx1.txt"),
                                   QStringLiteral("mx2.txt")};
        const QStringList leftAfter = without(treeOf(left()), moved);
        QStringList rightAfter =
            treeOf(right()) + QStringList{"mv/", "mv/m1.txt", "mv/m2.txt", "mx1.txt", "mx2.txt"};
        rightAfter.sort();
        QVERIFY2(m_session.pasteAcross(0, moved, true),
                 qPrintable(howItEnded() + "\n" + m_session.lastError()));
        QVERIFY2(
            treesBecome(leftAfter, rightAfter, QStringLiteral("transfer-groups-not-moved"), &seen),
            qPrintable(seen));
        // rclone moves a folder within one disk by renaming it and counts nothing: it was
        // moved all the same.
        QVERIFY2(waitWhileAlive([&] { return listHoldsFolded(earlier, 3, &seen); }, 45000),
                 qPrintable(howItEnded() + "\n" + seen));
        QVERIFY2(m_session.shownRowIn(1, QStringLiteral("mx2.txt")), qPrintable(howItEnded()));
        m_session.screenshot(QStringLiteral("transfer-groups-moved"));
        QVERIFY2(alive(), qPrintable(howItEnded()));
        QVERIFY2(listHoldsFolded(earlier, 3, &seen), qPrintable(seen));
        QFile arrived(right("mv/m2.txt"));
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(arrived.readAll(), QByteArray("m2"));
        // Only what the cases named has changed on either side.
        m_leftGone += moved;
        m_rightAdded += {"mv/", "mv/m1.txt", "mv/m2.txt", "mx1.txt", "mx2.txt"};
        QCOMPARE(treeOf(left()), without(m_leftBefore, m_leftGone));
        QStringList rightExpected = without(m_rightBefore + m_rightAdded, m_rightGone);
        rightExpected.sort();
        QCOMPARE(treeOf(right()), rightExpected);
    }
};

NIMBARA_TEST_MAIN(TestTransferListGroups)
#include "test_transfer_list_groups.moc"
