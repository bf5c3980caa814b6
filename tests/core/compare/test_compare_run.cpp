/*
 * Runs whole comparisons against live servers and checks the rows, counters, signals and requests
 * that result. Most tests write files into a source and a target tree, give CompareSession its two
 * sides, wait for one run and compare the rows as text; a few drive CompareWalk directly against a
 * server that floods its answers. Requests go to the server that last called useForRequests(), and
 * the remote details, the exclusion rules and the server's file count are held in shared objects.
 * A test that switches servers or stores rules therefore depends on init() and cleanup() to
 * restore that state for the next one.
 */
#include "core/compare/compare_retrieving_notifier.h"
#include "core/compare/compare_session.h"
#include "core/compare/compare_walk.h"
#include "core/compare/filter_settings_notifier.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace nimbara::test;

namespace {

// A row as "type left|right", the side names as the row shows them (empty when absent).
QString rowText(const CompareItemPtr &row) {
    QString type = fileComparisonTypeText(row->type).section('.', 1);
    return QStringLiteral("%1 %2|%3")
        .arg(type, row->leftItem ? row->leftItem->Name : QString(),
             row->rightItem ? row->rightItem->Name : QString());
}

QStringList rowTexts(const QList<CompareItemPtr> &rows) {
    QStringList texts;
    for (const CompareItemPtr &row : rows)
        texts.append(rowText(row));
    return texts;
}

// Takes the list by value, so the caller's list keeps its order. It serves checks where only the
// set of rows matters.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// Every batch of a walk to its end; the number of rows.
QCoro::Task<int> walkToTheEnd(CompareWalk *walk) {
    int rows = 0;
    for (;;) {
        auto task = walk->next();
        // A nullopt marks the end of the walk. An empty batch would not stop the loop, since the
        // test below looks at the optional and not at the size.
        const std::optional<QList<CompareItemPtr>> batch = co_await std::move(task);
        if (!batch)
            break;
        rows += int(batch->size());
    }
    co_return rows;
}

// The task keeps only a pointer, so the session must outlive it; the callers make sure of that by
// blocking in QCoro::waitFor().
QCoro::Task<> runOnce(CompareSession *session) {
    auto run = session->startComparison();
    co_await std::move(run);
}

// The file rows of a run in `rclone check --combined` form: "= path", "* path", "+ path" (left
// only), "- path" (right only); a pair by its left path, as rclone names it by its source.
QStringList checkMarks(const QList<CompareItemPtr> &rows) {
    QStringList marks;
    for (const CompareItemPtr &row : rows) {
        // rclone check reports files alone, so folder rows have no line to be compared with.
        if (row->isDir)
            continue;
        QString mark;
        switch (row->type) {
        case FileComparisonType::equal:
            mark = "=";
            break;
        case FileComparisonType::notEqual:
            mark = "*";
            break;
        case FileComparisonType::copyToRight:
            mark = "+";
            break;
        case FileComparisonType::copyToLeft:
            mark = "-";
            break;
        default:
            // No mark of rclone's is a question mark, so an unexpected verdict on a file makes the
            // comparison of the two lists fail.
            mark = "?";
        }
        // A pair takes the left path even when the right one is spelled differently; the right
        // path is used only for a right-only row.
        marks.append(mark + " " + (row->leftItem ? row->leftItem->Path : row->rightItem->Path));
    }
    // Sorted because the walk's order and rclone's output order need not agree; the expected lines
    // are sorted in the same way.
    marks.sort();
    return marks;
}

} // namespace

// A comparison run against a real rclone with two local trees: every verdict and counter, the
// folder order, hashes, exclusion rules, a rejected rule, a stop, and the file counts.
class TestCompareRun : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    // Started for the rows that need a remote that ignores case; the other tests use m_server.
    RcloneServer m_insensitive;
    // True while requests go to m_insensitive; cleanup() reads it to know whether there is
    // anything to switch back.
    bool m_switched = false;

    QString src(const QString &path) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path) const { return m_server.dstDir() + "/" + path; }

    // Empties the two trees of m_server and creates them again, since the remotes need existing
    // directories. The trees of m_insensitive are not touched.
    void clearTrees() {
        for (const QString &dir : {m_server.srcDir(), m_server.dstDir()}) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
        }
    }

    // Replaces the whole stored list. A run started afterwards applies these rules; init() removes
    // them before the next test.
    static void storeRules(const QList<ExcludeRule> &rules) {
        QStringList texts;
        for (const ExcludeRule &rule : rules)
            texts.append(rule.toJsonText());
        SettingsStore::instance()->setStringList(PreferenceKeys::excludedFilters, texts);
    }

    // The tree of most verdicts: equal, changed size, same size with other content, one-sided,
    // names differing in case, a file against a folder, and nested folders.
    void writeMixedTrees() {
        clearTrees();
        RcloneServer::writeFile(src("same.txt"), "hello");
        RcloneServer::writeFile(dst("same.txt"), "hello");
        RcloneServer::writeFile(src("size.txt"), "abc");
        RcloneServer::writeFile(dst("size.txt"), "abcd");
        RcloneServer::writeFile(src("content.txt"), "aaaa");
        RcloneServer::writeFile(dst("content.txt"), "bbbb");
        RcloneServer::writeFile(src("leftonly.txt"), "L");
        RcloneServer::writeFile(dst("rightonly.txt"), "R");
        RcloneServer::writeFile(src("Case.txt"), "c");
        RcloneServer::writeFile(dst("case.txt"), "c");
        // "thing" is a file on the left and a folder on the right. The two never pair: the run
        // shows a left-only file and a right-only folder with its content.
        RcloneServer::writeFile(src("thing"), "file");
        RcloneServer::writeFile(dst("thing/z.txt"), "z");
        RcloneServer::writeFile(src("sub/inner.txt"), "in");
        RcloneServer::writeFile(dst("sub/inner.txt"), "in");
        RcloneServer::writeFile(src("sub/deeper/x.txt"), "x");
        RcloneServer::writeFile(dst("rightdir/y.txt"), "yy");
        // Modification times are shown, never compared.
        QFile same(dst("same.txt"));
        // Moves the right copy three days back, so same.txt could not stay equal if times took
        // part in the verdict.
        QVERIFY(same.open(QIODevice::ReadWrite));
        QVERIFY(same.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                 QFileDevice::FileModificationTime));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        // Must come before the remote details are fetched, because the fetch is itself a request
        // and has to reach this server.
        m_server.useForRequests();
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
    }

    // Rules stored by one test would otherwise filter the files of the next, as the settings store
    // is shared by all of them.
    void init() { SettingsStore::instance()->remove(PreferenceKeys::excludedFilters); }

    // Qt Test calls this after every test function and data row, failed ones included, so the
    // switch is undone even when a check ended the test early. The remote details are fetched
    // again because those in memory came from the server that was just stopped.
    void cleanup() {
        if (!m_switched)
            return;
        m_switched = false;
        m_insensitive.stop();
        m_server.useForRequests();
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
    }

    void verdictsAndCounters_data() {
        QTest::addColumn<bool>("useHashes");
        QTest::newRow("sizes only") << false;
        QTest::newRow("with hashes") << true;
    }

    // Both sides answered by a hostile server with a declared 500 MB body that stops being a
    // listing at once: each side's request ends as soon as its reader fails, instead of reading
    // the whole body first, and every folder it then tries alone does the same; the walk ends
    // with the sides' failures named.
    void unreadableSidesEndTheirRequests() {
        // The letter x right after the opening bracket cannot start a JSON value, so the reader
        // can fail on the very first bytes of the 500 MB.
        FloodingHttpServer hostile(FloodingHttpServer::Body::Declared, "{\"list\":[", "x",
                                   qint64(500) << 20);
        QVERIFY(hostile.listen());
        const ConnectionInfo connection(false, false, QStringLiteral("hostile"), hostile.url(), {},
                                        {}, false);
        // The connection is handed to the walk itself, so the server used for other requests stays
        // the same and cleanup() has nothing to undo.
        CompareWalk walk({QStringLiteral("a:"), QStringLiteral("b:"), QString(), QString()},
                         QString(), QString(), std::nullopt, CompareWalk::kDefaultListingsAhead,
                         connection, nullptr);
        QCoro::waitFor(walkToTheEnd(&walk));
        // Closing a connection is noticed by the server some time after the walk has ended, so
        // this waits for it.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        qInfo("%d requests, %lld MB sent", hostile.connectionsAccepted(),
              hostile.bytesSent() >> 20);
        // Each request: what the socket buffers on both ends and Qt's read buffer take.
        QVERIFY2(hostile.bytesSent() < hostile.connectionsAccepted() * (qint64(16) << 20),
                 qPrintable(QString::number(hostile.bytesSent())));
        // One failure for each side's root, although each side was asked more than once.
        QCOMPARE(walk.failedListings().size(), 2);
        for (const CompareWalk::FailedListing &failed : walk.failedListings())
            QVERIFY2(failed.error.contains(QStringLiteral("not valid JSON")),
                     qPrintable(failed.error));
    }

    void verdictsAndCounters() {
        QFETCH(bool, useHashes);
        writeMixedTrees();
        CompareSession session;
        // The left remote is given with its colon and the right one without; both forms name a
        // remote.
        session.setLeft("src:", "");
        session.setRight("dst", "");
        session.setUseHashes(useHashes);
        QSignalSpy completed(&session, &CompareSession::comparisonCompleted);
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(completed.size(), 1);
        QVERIFY(!session.isComparing());

        // Both versions are four bytes long, so sizes alone call them equal and only the hashes
        // reveal the difference.
        const QString content =
            useHashes ? "notEqual content.txt|content.txt" : "equal content.txt|content.txt";
        QCOMPARE(
            sorted(rowTexts(session.compareItems())),
            sorted({"equal same.txt|same.txt", "notEqual size.txt|size.txt", content,
                    "copyToRight leftonly.txt|", "copyToRight Case.txt|", "copyToRight thing|",
                    "copyToLeft |rightonly.txt", "copyToLeft |case.txt", "none sub|sub",
                    "equal inner.txt|inner.txt", "none sub/deeper|", "copyToRight x.txt|",
                    "none |thing", "copyToLeft |z.txt", "none |rightdir", "copyToLeft |y.txt"}));

        // Depth first: each folder row is followed by its own subtree.
        const QStringList order = rowTexts(session.compareItems());
        // Each indexOf() finds its text, since the full set was compared above; a missing row
        // would give -1 and make these sums meaningless.
        QCOMPARE(order.indexOf("none sub|sub") + 1, order.indexOf("equal inner.txt|inner.txt"));
        QCOMPARE(order.indexOf("none sub/deeper|") + 1, order.indexOf("copyToRight x.txt|"));
        QCOMPARE(order.indexOf("none |thing") + 1, order.indexOf("copyToLeft |z.txt"));
        QCOMPARE(order.indexOf("none |rightdir") + 1, order.indexOf("copyToLeft |y.txt"));
        // Within one level the files come before the subfolders, so the last root file still
        // precedes the first folder.
        QVERIFY(order.indexOf("copyToLeft |case.txt") < order.indexOf("none sub|sub"));

        const CompareCounters &c = session.counters();
        // Left folders are sub and sub/deeper; right ones are thing, sub and rightdir. The left
        // sizes are 5+3+4+1+1+4+2+1 = 21, the right ones 5+4+4+1+1+1+2+2 = 20.
        QCOMPARE(c.leftFolderCount, 2);
        QCOMPARE(c.rightFolderCount, 3);
        QCOMPARE(c.leftFileCount, 8);
        QCOMPARE(c.leftTotalSize, 21);
        QCOMPARE(c.rightFileCount, 8);
        QCOMPARE(c.rightTotalSize, 20);
        QCOMPARE(c.excludedCount, 0);

        const CompareSummary summary = session.summary();
        // Left only are leftonly.txt, Case.txt, thing and x.txt; right only are rightonly.txt,
        // case.txt, z.txt and y.txt. content.txt moves from identical to different once hashes are
        // compared, which shifts both of the following counts by one.
        QCOMPARE(summary.leftOnly, 4);
        QCOMPARE(summary.rightOnly, 4);
        QCOMPARE(summary.different, useHashes ? 2 : 1);
        QCOMPARE(summary.identical, useHashes ? 2 : 3);
        QVERIFY(summary.failedListings.isEmpty());

        // Changed files directly in a folder, ascending; root files belong to no folder.
        QStringList counts;
        // The folder sub is missing from the result because the only file directly in it is equal;
        // x.txt counts for sub/deeper alone and is not added to its parent.
        for (const FolderChange &change : session.sortedFolderCounts())
            counts.append(QStringLiteral("%1=%2").arg(rowText(change.folder)).arg(change.value));
        QCOMPARE(counts, QStringList({"none sub/deeper|=1", "none |rightdir=1", "none |thing=1"}));
        QStringList sizes;
        // Here the value is the bytes of the changed files, so rightdir moves to the end with the
        // two bytes of y.txt.
        for (const FolderChange &change : session.sortedFolderSizes())
            sizes.append(QStringLiteral("%1=%2").arg(rowText(change.folder)).arg(change.value));
        QCOMPARE(sizes, QStringList({"none sub/deeper|=1", "none |thing=1", "none |rightdir=2"}));

        // Seven of the eight left files end in .txt, from the root and the subfolders alike;
        // "thing" has no dot and goes under its own label.
        QCOMPARE(session.leftExtensionStats().value("txt"), 7);
        QCOMPARE(session.leftExtensionStats().value("(no ext)"), 1);
        // Both roots hold 8 files; the counts arrive beside the walk.
        QTRY_COMPARE(CompareRetrievingNotifier::instance()->value(), 16);
    }

    // Names that differ only in their Unicode form are one file, and so are names that differ
    // only in case on a remote that says it ignores case; files of equal size and time with other
    // content differ when hashes are compared. The run agrees with `rclone check` path by path,
    // whichever way the trees are listed.
    void agreesWithRcloneCheck_data() {
        QTest::addColumn<bool>("useHashes");
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<int>("mode");
        // The mode travels as an int through the data table and is cast back where the session is
        // set up.
        const int recursive = int(CompareWalk::ListingMode::recursive);
        const int folders = int(CompareWalk::ListingMode::folderByFolder);
        QTest::newRow("sizes, in one go") << false << false << recursive;
        QTest::newRow("sizes, folder by folder") << false << false << folders;
        QTest::newRow("hashes, in one go") << true << false << recursive;
        QTest::newRow("hashes, folder by folder") << true << false << folders;
        QTest::newRow("case-insensitive, sizes") << false << true << recursive;
        QTest::newRow("case-insensitive, hashes, folder by folder") << true << true << folders;
    }

    void agreesWithRcloneCheck() {
        QFETCH(bool, useHashes);
        QFETCH(bool, caseInsensitive);
        QFETCH(int, mode);
        RcloneServer *server = &m_server;
        if (caseInsensitive) {
            QVERIFY(m_insensitive.start({"--local-case-insensitive"}));
            m_insensitive.useForRequests();
            // Set before the fetch is checked: if that check fails, the test returns at once and
            // cleanup() must still switch back.
            m_switched = true;
            QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
            server = &m_insensitive;
        } else {
            clearTrees();
        }
        // Gives all files one modification time, so only names, sizes and contents can tell them
        // apart.
        const auto write = [&](bool left, const QString &path, const QByteArray &contents) {
            const QString file = (left ? server->srcDir() : server->dstDir()) + "/" + path;
            RcloneServer::writeFile(file, contents);
            QFile touched(file);
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime(QDate(2024, 1, 1), QTime(10, 0)),
                                        QFileDevice::FileModificationTime));
        };
        // The same visible name in two forms: one code point for é here, and the letter e followed
        // by the combining accent U+0301 below. As strings they are unequal, so they pair only if
        // the comparison normalizes them.
        const QString nfc = QString::fromUtf8("caf\u00e9.txt");
        const QString nfd = QString::fromUtf8("cafe\u0301.txt");
        write(true, "same.txt", "hello");
        write(false, "same.txt", "hello");
        write(true, "content.txt", "aaaa");
        write(false, "content.txt", "bbbb");
        write(true, nfc, "x");
        write(false, nfd, "x");
        // The folder's name differs in form on the two sides, so the pairing has to work for
        // folders as well before a.txt can be found equal inside.
        write(true, QString::fromUtf8("r\u00e9sum\u00e9/a.txt"), "1");
        write(false, QString::fromUtf8("re\u0301sume\u0301/a.txt"), "1");
        // Has no partner on the left, so its line must show the decomposed name exactly as the
        // right side lists it.
        write(false, QString::fromUtf8("nai\u0308ve.txt"), "only right");
        write(true, "Case.TXT", "c");
        write(false, "case.txt", "c");
        // Two bytes against one. With case ignored this is a single differing pair, "*
        // sub/ab.txt"; otherwise it is a left-only and a right-only file.
        write(true, "sub/ab.txt", "22");
        write(false, "sub/AB.txt", "2");
        write(true, "Dir/x.txt", "x");
        write(false, "dir/x.txt", "x");
        write(false, "only.txt", "r");

        QProcess check;
        // "--combined -" sends the marks to standard output. The configuration is the server's
        // own, so src: and dst: mean the same directories to both.
        QStringList arguments{"check", "--combined", "-", "--config", server->configPath(),
                              "src:",  "dst:"};
        if (!useHashes)
            arguments.append("--size-only");
        if (caseInsensitive)
            arguments.append("--local-case-insensitive");
        check.start("rclone", arguments);
        // rclone check ends with an error code when it finds differences, and only.txt alone
        // ensures one, so the test asks only that the process finishes.
        QVERIFY(check.waitForFinished(60000));
        QStringList expected =
            QString::fromUtf8(check.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        expected.sort();

        CompareSession session;
        session.comparator().setListingMode(CompareWalk::ListingMode(mode));
        session.setLeft("src", "");
        session.setRight("dst", "");
        session.setUseHashes(useHashes);
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(checkMarks(session.compareItems()), expected);
        // The pairs rclone makes are made here too (a guard against both seeing nothing).
        QVERIFY(expected.contains(QStringLiteral("= ") + nfc));
        // The line carries the left spelling, and it exists only if Case.TXT and case.txt were
        // treated as one file.
        QCOMPARE(expected.contains(QStringLiteral("= Case.TXT")), caseInsensitive);
        QCOMPARE(expected.contains(QStringLiteral("* content.txt")), useHashes);
    }

    // The footer counts what is on each side after copies and deletions, as a new run would; the
    // server's count of the roots, taken for the run, moves with them, so a finished run still
    // reads as all compared after a delete.
    void countersFollowCopiesAndDeletions() {
        clearTrees();
        RcloneServer::writeFile(src("a.txt"), "aaa");
        RcloneServer::writeFile(src("b.txt"), "bb");
        RcloneServer::writeFile(dst("b.txt"), "b");
        CompareSession session;
        session.setLeft("src", "");
        session.setRight("dst", "");
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(session.counters().rightFileCount, 1);
        QCOMPARE(session.counters().rightTotalSize, 1);
        // The server's count belongs to the finished run: 2 files on the left and 1 on the right.
        // It arrives on its own, so it is waited for, and it does not change when rows do.
        const auto serverCount = [] { return CompareRetrievingNotifier::instance()->value(); };
        QTRY_COMPARE(serverCount(), 3);
        QCOMPARE(session.foundFiles(), 3);
        QCOMPARE(session.changeSinceRun(), 0);
        // Treats each left file as copied to the right. Afterwards the right side has two files of
        // 3 + 2 = 5 bytes, and the total found rises from 3 to 4, which changeSinceRun() makes up
        // for against the server's 3.
        for (const CompareItemPtr &row : session.compareItems())
            session.applyCopied(row, true, *row->leftItem);
        QCOMPARE(session.counters().rightFileCount, 2);
        QCOMPARE(session.counters().rightTotalSize, 5);
        QCOMPARE(session.foundFiles(), 4);
        QCOMPARE(serverCount() + session.changeSinceRun(), 4);
        const CompareItemPtr first = session.compareItems().first();
        // Takes the copy of a.txt off the right side only; the left count stays at 2.
        session.applyDeleted(first, false);
        QCOMPARE(session.counters().rightFileCount, 1);
        QCOMPARE(session.counters().leftFileCount, 2);
        session.applyDeleted(session.compareItems().last(), true);
        // One file is left on each side. The server's count is still 3, so the change since the
        // run is now -1.
        QCOMPARE(session.foundFiles(), 2);
        QCOMPARE(serverCount() + session.changeSinceRun(), 2);

        CompareSession fresh;
        fresh.setLeft("src", "");
        fresh.setRight("dst", "");
        // The first session's right side has come down to b.txt with two bytes. Writing that
        // content gives the disk the same right side, so a fresh run must count what the updated
        // counters already say.
        RcloneServer::writeFile(dst("b.txt"), "bb");
        QCoro::waitFor(runOnce(&fresh));
        QCOMPARE(fresh.counters().rightFileCount, 1);
        QCOMPARE(fresh.counters().rightTotalSize, 2);
        QCOMPARE(session.counters().rightTotalSize, fresh.counters().rightTotalSize);
    }

    // The flags tell a local side from a remote one. An empty list on a local side does not rule
    // hashes out, and the other side's list decides; on a remote the same empty list means there
    // is no common type.
    void hashTypes_data() {
        QTest::addColumn<bool>("leftLocal");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("rightLocal");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two local folders")
            << true << QStringList() << true << QStringList() << "crc32";
        QTest::newRow("local and md5, sha1")
            << true << QStringList() << false << QStringList{"md5", "sha1"} << "md5";
        // crc32 wins although the remote names md5 first, so with a local side the order of the
        // list is not what decides.
        QTest::newRow("local and crc32 later")
            << true << QStringList() << false << QStringList{"md5", "crc32"} << "crc32";
        QTest::newRow("remote and local")
            << false << QStringList{"sha1"} << true << QStringList() << "sha1";
        // Both types are shared and the left side lists sha1 first, yet md5 is chosen.
        QTest::newRow("remotes both md5")
            << false << QStringList{"sha1", "md5"} << false << QStringList{"md5", "sha1"} << "md5";
        QTest::newRow("remotes share only sha256")
            << false << QStringList{"sha1", "sha256"} << false << QStringList{"sha256", "md5"}
            << "sha256";
        QTest::newRow("remotes share nothing")
            << false << QStringList{"sha1"} << false << QStringList{"md5"} << QString();
        QTest::newRow("a remote without hashes")
            << false << QStringList() << false << QStringList{"md5"} << QString();
    }

    void hashTypes() {
        QFETCH(bool, leftLocal);
        QFETCH(QStringList, left);
        QFETCH(bool, rightLocal);
        QFETCH(QStringList, right);
        QFETCH(QString, expected);
        const std::optional<QString> chosen =
            CompareSession::chooseHashType(leftLocal, left, rightLocal, right);
        // The table writes "no common type" as an empty string, so a nullopt is turned into one
        // for the comparison.
        QCOMPARE(chosen.value_or(QString()), expected);
    }

    void localDiskSideResolvesToALocalRemote() {
        // The explorer's local tab names the disk "/" and paths below it.
        const std::optional<RemoteItem> disk = CompareSession::resolveSide("/");
        QVERIFY(disk);
        QVERIFY(disk->isLocal);
        // A path on the disk is joined without a colon, while a named remote needs one between its
        // name and the path.
        QCOMPARE(CompareSession::sizeFsOf("/", "tmp/a"), QStringLiteral("/tmp/a"));
        QCOMPARE(CompareSession::sizeFsOf("src", "a"), QStringLiteral("src:a"));

        writeMixedTrees();
        CompareSession session;
        // The side is already called "/", so the leading slash of the absolute directory is
        // dropped and the rest is the path below it.
        session.setLeft("/", m_server.srcDir().mid(1));
        session.setRight("dst", "");
        session.setUseHashes(true);
        QCoro::waitFor(runOnce(&session));
        // The same numbers as the run over src: with hashes: same.txt and inner.txt are identical,
        // size.txt and content.txt differ.
        QCOMPARE(session.summary().identical, 2);
        QCOMPARE(session.summary().different, 2);
        QTRY_COMPARE(CompareRetrievingNotifier::instance()->value(), 16);
    }

    // The roots lie at different depths and one is written with slashes at both ends, yet the
    // folders pair by what follows the root. The root folders get no row of their own, and docs2,
    // which merely begins with the same letters, stays out.
    void foldersAreNamedBelowTheirRoots() {
        clearTrees();
        RcloneServer::writeFile(src("docs/a/b/f.txt"), "1");
        RcloneServer::writeFile(dst("backup/docs/a/b/f.txt"), "1");
        RcloneServer::writeFile(src("docs2/other.txt"), "1");
        CompareSession session;
        session.setLeft("src", "docs");
        session.setRight("dst", "/backup/docs/");
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(rowTexts(session.compareItems()),
                 QStringList({"none a|a", "none a/b|a/b", "equal f.txt|f.txt"}));
    }

    // "a/" on "src" and "/a" on "src:" are one folder written in two ways, so the run asks for
    // other input and ends without rows.
    void sameFolderAsksForInput() {
        CompareSession session;
        session.setLeft("src", "a/");
        session.setRight("src:", "/a");
        QSignalSpy input(&session, &CompareSession::inputRequired);
        // Commands of earlier tests are counted too, so only the difference over this run means
        // anything.
        const int before = m_server.calledCommands().size();
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(input.size(), 1);
        QVERIFY(!session.isComparing());
        QVERIFY(session.compareItems().isEmpty());
        // No listing and no size request.
        QCOMPARE(m_server.calledCommands().size(), before);
    }

    void exclusionRulesAndSizeLimit() {
        clearTrees();
        RcloneServer::writeFile(src("keep.txt"), "1");
        RcloneServer::writeFile(src("drop.iso"), "1");
        RcloneServer::writeFile(dst("drop.iso"), "22");
        RcloneServer::writeFile(dst("sub/x.iso"), "1");
        RcloneServer::writeFile(src("mine.tmp"), "1");
        RcloneServer::writeFile(src("unticked.bak"), "1");
        // The limit of 10 stands for 10 * 1024 * 1024 = 10485760 bytes. One file has exactly that
        // size and stays, the other is a byte larger and is excluded. resize() sets the length
        // without any content being written.
        for (const auto &[name, size] :
             {std::pair{"limit.bin", 10485760LL}, std::pair{"over.bin", 10485761LL}}) {
            QFile big(src(QString::fromLatin1(name)));
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(size));
        }
        // For a custom rule the flag decides whether it applies, so the *.bak file stays. The
        // *.iso rule of the other type excludes its files although its flag is false.
        storeRules({{ExcludeRuleType::customRule, "*.tmp", true, 0},
                    {ExcludeRuleType::customRule, "*.bak", false, 0},
                    {ExcludeRuleType::existRule, "*.iso", false, 0},
                    {ExcludeRuleType::maxSize, "maxSize", true, 10}});
        CompareSession session;
        session.setLeft("src", "");
        session.setRight("dst", "");
        QCoro::waitFor(runOnce(&session));
        // drop.iso is a pair (2), sub/x.iso, mine.tmp and over.bin one each.
        QCOMPARE(session.counters().excludedCount, 5);
        // The folder sub keeps its row even though its only file was excluded.
        QCOMPARE(sorted(rowTexts(session.compareItems())),
                 sorted({"copyToRight keep.txt|", "copyToRight unticked.bak|",
                         "copyToRight limit.bin|", "none |sub"}));
    }

    // A limit of 0 means no limit; taken literally, it would exclude the one-byte file.
    void zeroSizeLimitLeavesEverything() {
        clearTrees();
        RcloneServer::writeFile(src("a.txt"), "1");
        storeRules({{ExcludeRuleType::maxSize, "maxSize", true, 0}});
        CompareSession session;
        session.setLeft("src", "");
        session.setRight("dst", "");
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(session.counters().excludedCount, 0);
        QCOMPARE(session.compareItems().size(), 1);
    }

    // The bad pattern is reported with its message before anything is listed. The run then ends
    // without comparisonCompleted, so a listener has to treat ruleRejected as an end as well.
    void rejectedRuleEndsTheRun() {
        clearTrees();
        RcloneServer::writeFile(src("a.txt"), "1");
        storeRules({{ExcludeRuleType::customRule, "a***", true, 0}});
        CompareSession session;
        session.setLeft("src", "");
        session.setRight("dst", "");
        QSignalSpy rejected(&session, &CompareSession::ruleRejected);
        QSignalSpy completed(&session, &CompareSession::comparisonCompleted);
        const int listings = int(m_server.calledCommands().count("operations/list"));
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(rejected.first().first().toString(),
                 QStringLiteral("Too many stars in glob: a***"));
        QVERIFY(!session.isComparing());
        QCOMPARE(completed.size(), 0);
        QCOMPARE(int(m_server.calledCommands().count("operations/list")), listings);
    }

    // Listings run ahead of the walk, yet the rows come in the same order as one by one.
    void listingAheadKeepsTheOrder() {
        clearTrees();
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 3; ++j) {
                RcloneServer::writeFile(src(QStringLiteral("d%1/e%2/f.txt").arg(i).arg(j)), "1");
                // True for 9 of the 18 folders, so some of them exist on both sides and others
                // only on the left.
                if ((i + j) % 2)
                    RcloneServer::writeFile(dst(QStringLiteral("d%1/e%2/g.txt").arg(i).arg(j)),
                                            "2");
            }
        QStringList orders[2];
        int index = 0;
        // One listing at a time serves as the reference order; with eight, the answers may arrive
        // in another order than the rows must have.
        for (int ahead : {1, 8}) {
            CompareSession session;
            session.comparator().setListingsAhead(ahead);
            session.setLeft("src", "");
            session.setRight("dst", "");
            QCoro::waitFor(runOnce(&session));
            orders[index++] = rowTexts(session.compareItems());
        }
        QCOMPARE(orders[1], orders[0]);
        // 6 folders d, 18 folders e, 18 files f.txt and 9 files g.txt make 51 rows. Without this
        // check two equally incomplete runs would pass.
        QCOMPARE(orders[0].size(), 6 + 18 + 18 + 9);
    }

    // A stopped run ends with what it found, and its walk sends no further listings.
    void stopEndsTheWalk() {
        clearTrees();
        for (int i = 0; i < 150; ++i)
            RcloneServer::writeFile(src(QStringLiteral("d%1/f.txt").arg(i, 3, 10, QChar('0'))),
                                    "1");
        CompareSession session;
        session.setLeft("src", "");
        session.setRight("dst", "");
        QSignalSpy completed(&session, &CompareSession::comparisonCompleted);
        int sentAtStop = -1;
        // Stops from inside the session's own signal, while the walk is under way, and notes how
        // many listings had been started by then.
        connect(&session, &CompareSession::countersChanged, &session, [&] {
            if (session.isComparing() && session.counters().leftFolderCount >= 10) {
                session.stopComparison();
                sentAtStop = session.listingsStarted();
            }
        });
        const auto listCalls = [this] {
            return int(m_server.calledCommands().count("operations/list"));
        };
        // Counts replies in the server's log apart from calls, so a request that arrived but is
        // still being worked on can be told from an answered one.
        const auto listReplies = [this] {
            return int(m_server.logText().count(QStringLiteral("\"operations/list\": reply")));
        };
        const int callsBefore = listCalls();
        const int repliesBefore = listReplies();
        QCoro::waitFor(runOnce(&session));
        // A stopped run still completes, exactly once, and both the session and the summary say
        // that it was stopped.
        QCOMPARE(completed.size(), 1);
        QVERIFY(session.isStopped());
        QVERIFY(completed.first().first().value<CompareSummary>().stopped);
        const qint64 found = session.counters().leftFolderCount;
        QVERIFY(found >= 10 && found < 150);
        // The right tree is empty, so every row is a left folder or a left file; the counters must
        // not include anything that was found but not shown.
        QCOMPARE(session.compareItems().size(),
                 session.counters().leftFolderCount + session.counters().leftFileCount);
        // Nothing was started after the stop; what ran ahead is bounded.
        const int sent = session.listingsStarted();
        QCOMPARE(sent, sentAtStop);
        // With 10 folders found, the bound is 12 plus kDefaultListingsAhead, far from the 150
        // folders in the tree.
        QVERIFY2(sent <= found + 1 + CompareWalk::kDefaultListingsAhead + 1,
                 qPrintable(QString::number(sent)));
        // Requests sent before the stop may reach the server after it (each has a connection of
        // its own): each arrives and is answered, and no other follows.
        QTRY_COMPARE_WITH_TIMEOUT(listCalls() - callsBefore, sent, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(listReplies() - repliesBefore, sent, 20000);
        int status = 0;
        // This request acts as a marker: once it is the last command in the server's log, the
        // listing count is read again, and a late listing that arrived before it would raise that
        // count.
        m_server.call("core/version", {}, &status);
        QCOMPARE(status, 200);
        QTRY_VERIFY(m_server.calledCommands().constLast() == QStringLiteral("core/version"));
        QCoreApplication::processEvents();
        QCOMPARE(listCalls() - callsBefore, sent);
    }

    // A side's answer that cannot be read ends its request at once, with its connection,
    // instead of being read on to the listing's bound (a gigabyte), or for ever when it drips.
    void unreadableSideAnswerEndsItsRequest_data() {
        QTest::addColumn<int>("body");
        QTest::newRow("endless") << int(FloodingHttpServer::Body::Endless);
        QTest::newRow("drip") << int(FloodingHttpServer::Body::Drip);
    }
    void unreadableSideAnswerEndsItsRequest() {
        QFETCH(int, body);
        // The body never ends by itself, so only the reader's failure on the first x, or the
        // cancelling below, can end a request.
        FloodingHttpServer hostile(FloodingHttpServer::Body(body), "{\"list\":[",
                                   QByteArray(16 << 10, 'x'));
        QVERIFY(hostile.listen());
        const ConnectionInfo connection(false, false, QStringLiteral("hostile"), hostile.url(), {},
                                        {}, false);
        CompareWalk walk({QStringLiteral("left"), QStringLiteral("right"), QString(), QString()},
                         QString(), std::nullopt, std::nullopt, 1, connection, nullptr);
        // The walk begins running with this call, and the task is kept so that it can be waited
        // for after the cancel. In between, the event loop of qWaitFor() drives it.
        auto run = walkToTheEnd(&walk);
        // The side read in one go failed; its root then had one listing of its own.
        QVERIFY(QTest::qWaitFor([&] { return walk.listingsStarted() >= 2; }, 60000));
        // Cancelled before it is waited for, since the end of the walk must not depend on a server
        // that goes on sending.
        walk.cancel();
        QCoro::waitFor(std::move(run));
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        // The limit of 64 MB covers all requests of the walk together.
        QVERIFY2(hostile.bytesSent() < (64 << 20),
                 qPrintable(QString::number(hostile.bytesSent())));
    }

    void unreadableFolderIsReported() {
        clearTrees();
        RcloneServer::writeFile(src("ok/a.txt"), "1");
        CompareSession session;
        session.setLeft("src", "");
        // A root that does not exist cannot be listed: it is reported, not shown as empty.
        session.setRight("dst", "missing/folder");
        // A failed listing does not keep the run from completing; the failure travels inside the
        // summary that the signal carries. Only the right root is named, because the left tree was
        // read normally.
        QSignalSpy completed(&session, &CompareSession::comparisonCompleted);
        QCoro::waitFor(runOnce(&session));
        QCOMPARE(completed.size(), 1);
        const CompareSummary summary = completed.first().first().value<CompareSummary>();
        QCOMPARE(summary.failedListings.size(), 1);
        QCOMPARE(summary.failedListings.first().path, QStringLiteral("missing/folder"));
    }
};

NIMBARA_TEST_MAIN(TestCompareRun)
#include "test_compare_run.moc"
