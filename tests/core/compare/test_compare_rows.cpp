/*
 * Tests how comparison rows are built, paired, shown and changed, and how listing bytes become
 * entries, all without sending a request. Small helpers make entries out of paths and turn a row
 * into one line of text, so that expectations can be written as strings. Listings go through
 * CompareWalk::compareLevel() or the side reader, and hand-made rows go to the display toggles,
 * the session and the actions. Rows are shared pointers that these calls change in place, so
 * within a test each step sees what the earlier steps left in them.
 */
#include "core/compare/compare_actions.h"
#include "core/compare/compare_display_toggles.h"
#include "core/compare/compare_listing_answer.h"
#include "core/compare/compare_session.h"
#include "core/compare/compare_walk.h"
#include "core/files/listing_reader.h"

#include "support/isolated_environment.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Derives every text field from the path: "r/b" gives the name "b" and the parent "r", while "a"
// has an empty parent. The path doubles as the ID, so two calls with one path make entries with
// the same ID. An empty hash leaves the Hash field untouched.
CompactFileItem file(const QString &path, qint64 size, const QString &hash = {}) {
    CompactFileItem entry;
    entry.Path = path;
    entry.ID = path;
    entry.Name = path.section('/', -1);
    entry.Size = size;
    entry.ParentPath = path.contains('/') ? path.section('/', 0, -2) : QString();
    if (!hash.isEmpty())
        entry.Hash = hash;
    return entry;
}

// Folders carry the size -1, as rclone's listings give for directories.
CompactFileItem folder(const QString &path) {
    CompactFileItem entry = file(path, -1);
    entry.IsDir = true;
    return entry;
}

QList<CompactFileItem> listing(std::initializer_list<CompactFileItem> entries) {
    return QList<CompactFileItem>(entries);
}

// The type's text is cut after its first dot, and an absent side leaves its name empty, so a
// left-only row for "a" reads "copyToRight a|".
QString describe(const CompareItemPtr &row) {
    return QStringLiteral("%1 %2|%3")
        .arg(fileComparisonTypeText(row->type).section('.', 1),
             row->leftItem ? row->leftItem->Name : QString(),
             row->rightItem ? row->rightItem->Name : QString());
}

} // namespace

// The rows themselves, without a server: verdicts, one level's pairing, the display switches,
// what finished copies and deletions do to rows, and what the actions take.
class TestCompareRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The left size is fixed at 1 in verdicts(), so only the right size varies here. Without
    // hashes on both sides the size decides; once a side has a hash the two must match, and a hash
    // on one side alone counts as a difference even at equal sizes.
    void verdicts_data() {
        QTest::addColumn<bool>("hasLeft");
        QTest::addColumn<bool>("hasRight");
        QTest::addColumn<qint64>("rightSize");
        QTest::addColumn<QString>("leftHash");
        QTest::addColumn<QString>("rightHash");
        QTest::addColumn<int>("type");
        // The right size of this row is never used, because verdicts() builds no right entry when
        // hasRight is false.
        QTest::newRow("left only") << true << false << 1LL << ""
                                   << "" << int(FileComparisonType::copyToRight);
        QTest::newRow("right only") << false << true << 1LL << ""
                                    << "" << int(FileComparisonType::copyToLeft);
        QTest::newRow("equal without hashes") << true << true << 1LL << ""
                                              << "" << int(FileComparisonType::equal);
        QTest::newRow("other size") << true << true << 2LL << ""
                                    << "" << int(FileComparisonType::notEqual);
        QTest::newRow("equal hashes") << true << true << 1LL << "h"
                                      << "h" << int(FileComparisonType::equal);
        QTest::newRow("other hash") << true << true << 1LL << "h"
                                    << "g" << int(FileComparisonType::notEqual);
        QTest::newRow("one hash missing") << true << true << 1LL << "h"
                                          << "" << int(FileComparisonType::notEqual);
    }

    void verdicts() {
        QFETCH(bool, hasLeft);
        QFETCH(bool, hasRight);
        QFETCH(qint64, rightSize);
        QFETCH(QString, leftHash);
        QFETCH(QString, rightHash);
        QFETCH(int, type);
        // An absent side is a nullopt, not an empty entry; that is how CompareItem can tell a
        // one-sided row from a pair.
        const std::optional<CompactFileItem> left =
            hasLeft ? std::optional(file("a", 1, leftHash)) : std::nullopt;
        const std::optional<CompactFileItem> right =
            hasRight ? std::optional(file("a", rightSize, rightHash)) : std::nullopt;
        QCOMPARE(int(CompareItem(left, right).type), type);
        // The third argument marks a folder row. The entries are the same files as above, so the
        // flag alone is what turns the verdict into none.
        QCOMPARE(CompareItem(left, right, true).type, FileComparisonType::none);
    }

    void levelPairing() {
        QList<CompareWalk::LevelFolder> folders;
        // A repeated ID replaces the earlier entry in its place; two right namesakes give the
        // left file a row against each size; a file and a folder of one name stay apart.
        const QList<CompareItemPtr> rows = CompareWalk::compareLevel(
            listing(
                {file("r/a", 1), file("r/b", 5), folder("r/d"), file("r/x", 1), file("r/a", 2)}),
            listing({file("r/b", 5), file("r/b2", 1), folder("r/x"), folder("r/d")}), "r", "r",
            folders);
        QStringList texts;
        for (const CompareItemPtr &row : rows)
            texts.append(describe(row));
        // Rows that have a left file come first, in the left listing's order, and what is left
        // over on the right follows, which is why b2 is last. The single row for "a" shows that
        // the repeated ID did not produce a second one.
        QCOMPARE(texts,
                 QStringList({"copyToRight a|", "equal b|b", "copyToRight x|", "copyToLeft |b2"}));
        // Folders are returned through the last argument instead of as rows. The pair d|d comes
        // first, then the right-only x, which did not pair with the left file of that name.
        QCOMPARE(folders.size(), 2);
        QCOMPARE(folders.at(0).left->Name, QStringLiteral("d"));
        QCOMPARE(folders.at(0).right->Name, QStringLiteral("d"));
        QVERIFY(!folders.at(1).left);
        QCOMPARE(folders.at(1).right->Name, QStringLiteral("x"));

        // Same path and name but another ID, so this entry stands beside the first one instead of
        // replacing it.
        CompactFileItem other = file("r/b", 9);
        other.ID = "r/b-second";
        folders.clear();
        const QList<CompareItemPtr> twice = CompareWalk::compareLevel(
            listing({file("r/b", 5)}), listing({file("r/b", 5), other}), "r", "r", folders);
        // One left file of size 5 meets the sizes 5 and 9, which makes two rows; the differing one
        // is placed before the equal one.
        QCOMPARE(twice.size(), 2);
        QCOMPARE(twice.at(0)->type, FileComparisonType::notEqual);
        QCOMPARE(twice.at(1)->type, FileComparisonType::equal);
    }

    // A side's recursive listing read while its bytes arrive, cut anywhere (inside a name, an
    // escape or a number), gives the tree the whole answer gives: entries under their folders,
    // each folder in listing order, the last "list" counting.
    void sideTreeReadInPieces_data() {
        QTest::addColumn<int>("pieceSize");
        // The body is shorter than 4096 bytes, so the largest size delivers it in a single piece.
        for (int size : {1, 3, 7, 4096})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    void sideTreeReadInPieces() {
        QFETCH(int, pieceSize);
        const QByteArray body = R"({"list":[{"Path":"r/gone","Name":"gone","Size":1,"IsDir":false}],
            "list":[
            {"Path":"r/z.txt","Name":"z.txt","Size":12345,"ModTime":"2024-01-02T03:04:05Z","IsDir":false},
            {"Path":"r/d","Name":"d","Size":-1,"IsDir":true},
            {"Path":"r/a.txt","Name":"a.txt","Size":7,"IsDir":false,"Extra":{"k":[1,2]}},
            {"Path":"r/d/caf\u00e9","Name":"caf\u00e9","Size":0,"IsDir":false},
            {"Path":"r/d/b","Name":"b","Size":2,"IsDir":false}]})";
        const CompareSideTree whole = CompareSideTree::fromEntries(parseCompareListing(body), "r");
        ListingStream stream;
        for (qsizetype at = 0; at < body.size(); at += pieceSize)
            stream.append(body.mid(at, pieceSize));
        // The reader runs on this same thread only after every piece was appended, so the end of
        // the answer must be marked first; nobody could mark it while the reader waits.
        stream.finish();
        const CompareSideTree streamed = readCompareSide(stream, "r");
        // Files z.txt, a.txt, café and b make 4, and the folder r/d makes the fifth entry. r/gone
        // belongs to the first "list" and is not counted.
        QCOMPARE(streamed.fileCount(), 4);
        QCOMPARE(streamed.entryCount(), 5);
        const QList<CompactFileItem> root = streamed.folder("r");
        QCOMPARE(root, whole.folder("r"));
        QCOMPARE(streamed.folder("r/d"), whole.folder("r/d"));
        QStringList names;
        for (const CompactFileItem &entry : root)
            names.append(entry.Name);
        // The answer lists z.txt, d, a.txt; folder() hands them out ordered by name, files and
        // folders mixed.
        QCOMPARE(names, QStringList({"a.txt", "d", "z.txt"}));
        QCOMPARE(root.at(2).Size, 12345);
        QCOMPARE(root.at(2).ParentPath, QStringLiteral("r"));
        // Index 1, because "b" sorts before it. The expected text spells é as its two UTF-8 bytes,
        // so the decoded escape is checked against an independent form.
        QCOMPARE(streamed.folder("r/d").at(1).Name, QString::fromUtf8("caf\xc3\xa9"));
        QCOMPARE(streamed.folder("r/d").at(1).ParentPath, QStringLiteral("r/d"));
    }

    // Entries' paths are decoded into blocks they share: across many blocks, with a path too
    // long for a block and names that are not the path's tail, every entry keeps its own texts,
    // each ends in a NUL for utf16(), and changing one leaves the others as they were.
    void manyPathsShareBlocks() {
        QByteArray body = "{\"list\":[";
        QStringList paths;
        for (int i = 0; i < 5000; ++i) {
            // The number of trailing x characters runs from 0 to 96, which varies the path
            // lengths: for i = 100 the path is "d2/café-100xxx".
            QString path = QStringLiteral("d%1/caf\u00e9-%2%3")
                               .arg(i % 7)
                               .arg(i)
                               .arg(QString(i % 97, QLatin1Char('x')));
            // One path of 5005 characters in the middle, so ordinary paths are decoded both before
            // and after it.
            if (i == 2500)
                path = QStringLiteral("long/") + QString(5000, QLatin1Char('y'));
            paths.append(path);
            if (i > 0)
                body += ',';
            // Entry 10 gets a name that does not occur at the end of its path, so it cannot be
            // taken as a part of the path's text.
            const QString name = i == 10 ? QStringLiteral("other") : path.section('/', -1);
            body += QStringLiteral(R"({"Path":"%1","Name":"%2","Size":%3,"IsDir":false})")
                        .arg(path, name)
                        .arg(i)
                        .toUtf8();
        }
        body += "]}";
        QList<CompactFileItem> entries = parseCompareListing(body);
        QCOMPARE(entries.size(), paths.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const CompactFileItem &entry = entries.at(i);
            QCOMPARE(entry.Path, paths.at(i));
            QCOMPARE(entry.ID, paths.at(i));
            QCOMPARE(entry.Name, i == 10 ? QStringLiteral("other") : paths.at(i).section('/', -1));
            QCOMPARE(entry.Size, i);
            QCOMPARE(entry.Path.utf16()[entry.Path.size()], u'\0');
        }
        // Path 1 is "d1/café-1x" and becomes "Z1/café-1x-changed". Both an append and a write to a
        // single character are tried, since either would show in the neighbours or in the entry's
        // own Name if the text were changed where it is shared.
        entries[1].Path.append(QStringLiteral("-changed"));
        entries[1].Path[0] = QLatin1Char('Z');
        QCOMPARE(entries.at(0).Path, paths.at(0));
        QCOMPARE(entries.at(2).Path, paths.at(2));
        QCOMPARE(entries.at(1).Name, paths.at(1).section('/', -1));
    }

    // A reader whose answer will not come (the walk was stopped) ends instead of waiting.
    void abandonedSideEndsItsReader() {
        ListingStream stream;
        // The text stops after a comma inside the list, with one complete entry already delivered.
        // The reader must throw ListingAbandoned and not return a tree with that one entry.
        stream.append(QByteArray(R"({"list":[{"Path":"a","Name":"a","Size":1,"IsDir":false},)"));
        stream.abandon();
        QVERIFY_THROWS_EXCEPTION(ListingAbandoned, readCompareSide(stream, ""));
    }

    void namesBelowRoots_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("name");
        QTest::newRow("below") << "docs/a/b"
                               << "docs"
                               << "a/b";
        // Slashes around the root and at the front of the path do not take part in the match.
        QTest::newRow("leading slash") << "/backup/docs/a"
                                       << "backup/docs/"
                                       << "a";
        QTest::newRow("remote root") << "a/b"
                                     << ""
                                     << "a/b";
        // "docs" is a prefix of "docs2/a" as text, but no slash follows it, so the path is not
        // below the root and comes back whole.
        QTest::newRow("not at a boundary") << "docs2/a"
                                           << "docs"
                                           << "docs2/a";
    }

    void namesBelowRoots() {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(QString, name);
        QCOMPARE(CompareWalk::nameBelowRoot(path, root), name);
    }

    void toggles() {
        // root: a.txt (left only), dir1 holds e.txt (equal), dir1/dir2 holds n.txt (not equal).
        const auto left = CompareItem::make(file("a.txt", 1), std::nullopt);
        const auto dir1 = CompareItem::make(folder("dir1"), folder("dir1"), true);
        const auto equal = CompareItem::make(file("dir1/e.txt", 1), file("dir1/e.txt", 1));
        const auto dir2 = CompareItem::make(folder("dir1/dir2"), std::nullopt, true);
        const auto notEqual =
            CompareItem::make(file("dir1/dir2/n.txt", 1), file("dir1/dir2/n.txt", 2));
        const QList<CompareItemPtr> rows{left, dir1, equal, dir2, notEqual};
        // Reads isVisible at the moment of the call, so each use reports the result of the latest
        // apply().
        const auto visible = [&rows] {
            QStringList shown;
            for (const CompareItemPtr &row : rows)
                if (row->isVisible)
                    shown.append(describe(row));
            return shown;
        };

        // With no switch on, nothing is filtered: all five rows show, the folders included.
        CompareDisplayToggles none;
        none.apply(rows);
        QCOMPARE(visible().size(), 5);

        // dir2 stays because it directly holds n.txt, which differs.
        CompareDisplayToggles onlyNotEqual;
        onlyNotEqual.isShowNotEqual = true;
        onlyNotEqual.apply(rows);
        // dir1 holds only a folder with differences: hidden.
        QCOMPARE(visible(), QStringList({"none dir2|", "notEqual n.txt|n.txt"}));

        // New rows of a run: by verdict only; folder rows stay.
        CompareDisplayToggles onlyEqual;
        onlyEqual.isShowEqual = true;
        // Undoes the hiding done by the previous apply(), so the steps below start from visible
        // rows.
        for (const CompareItemPtr &row : rows)
            row->isVisible = true;
        QVERIFY(!onlyEqual.showsNewRow(*left));
        // The folder passes although only equal rows are wanted: in a run its contents come after
        // its own row.
        QVERIFY(onlyEqual.showsNewRow(*dir2));
        QVERIFY(onlyEqual.showsNewRow(*equal));

        // The error switch shows rows whose copy failed.
        CompareDisplayToggles errors;
        errors.isShowError = true;
        // The row's verdict is still copyToRight; the error flag alone brings it into view.
        left->hasError = true;
        errors.apply(rows);
        QCOMPARE(visible(), QStringList({"copyToRight a.txt|"}));
    }

    // Two switches are on and the others keep their defaults, so the comparison also fails if
    // loading turns on one that was off.
    void togglesAreStored() {
        CompareDisplayToggles toggles;
        toggles.isShowEqual = true;
        toggles.isShowDelete = true;
        toggles.save();
        QCOMPARE(CompareDisplayToggles::load(), toggles);
    }

    // The flag names the side that lost its file, true for the left. The row is then judged by
    // what remains: an equal pair without its left file becomes copyToLeft. Folder rows keep both
    // sides and the verdict none.
    void deletionsRewriteRows() {
        CompareSession session;
        const auto equal = CompareItem::make(file("e.txt", 1), file("e.txt", 1));
        session.applyDeleted(equal, true);
        QCOMPARE(describe(equal), QStringLiteral("copyToLeft |e.txt"));
        const auto different = CompareItem::make(file("d.txt", 1), file("d.txt", 2));
        session.applyDeleted(different, false);
        QCOMPARE(describe(different), QStringLiteral("copyToRight d.txt|"));
        const auto dir = CompareItem::make(folder("x"), folder("x"), true);
        session.applyDeleted(dir, true);
        QCOMPARE(describe(dir), QStringLiteral("none x|x"));
        // A one-sided row whose file is deleted leaves nothing.
        const auto one = CompareItem::make(std::nullopt, file("r.txt", 1));
        // The flag names the left side, which this row does not have, so its text stays the same.
        session.applyDeleted(one, true);
        QCOMPARE(describe(one), QStringLiteral("copyToLeft |r.txt"));
    }

    void copiesMakeRowsEqual() {
        CompareSession session;
        const auto row = CompareItem::make(file("a/x.txt", 3), std::nullopt);
        row->hasError = true;
        QSignalSpy changed(&session, &CompareSession::rowsChanged);
        // Left root "a" and right root "b/c": a/x.txt is x.txt below its root, so it goes straight
        // into b/c.
        const auto item =
            CompareActions::transferItemFor(row, true, {"src", "a", "dst", "b/c"}).value();
        QCOMPARE(item->item.destinationFolder()->Path, QStringLiteral("b/c"));
        const CompactFileItem written = CompareActions::writtenEntry(*item);
        QCOMPARE(written.Path, QStringLiteral("b/c/x.txt"));
        // Applied twice on purpose: the second call leaves the row equal, and each call emits
        // rowsChanged, hence the two signals below. The right entry takes its size of 3 from the
        // source, and the earlier error is cleared.
        session.applyCopied(row, true, written);
        session.applyCopied(row, true, written);
        QCOMPARE(row->type, FileComparisonType::equal);
        QVERIFY(!row->hasError);
        QCOMPARE(row->rightItem->Size, 3);
        QCOMPARE(changed.size(), 2);
    }

    // The part of the path between the source root and the file name is appended to the target
    // root: docs/a/x.txt below docs leaves "a", which gives backup/docs/a.
    void destinationFolders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("folder");
        QTest::newRow("into a deeper root") << "docs/a/x.txt"
                                            << "docs"
                                            << "backup/docs"
                                            << "backup/docs/a";
        QTest::newRow("from the remote root") << "a/x.txt"
                                              << ""
                                              << "b"
                                              << "b/a";
        QTest::newRow("to the remote root") << "docs/x.txt"
                                            << "docs"
                                            << ""
                                            << "";
        // Only the last part of the path is the file. Removing "logs" by name instead of by
        // position would also hit the folder.
        QTest::newRow("a file named like its folder") << "logs/logs"
                                                      << "logs"
                                                      << "old/logs"
                                                      << "old/logs";
        QTest::newRow("an absolute root keeps its slash") << "in/a.txt"
                                                          << "in"
                                                          << "/data/"
                                                          << "/data";
        // The trailing slash is dropped from "/data/", but here the slash is the whole root and
        // has to stay.
        QTest::newRow("the filesystem root") << "in/a.txt"
                                             << "in"
                                             << "/"
                                             << "/";
    }

    void destinationFolders() {
        QFETCH(QString, path);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, folder);
        QCOMPARE(CompareActions::destinationFolderPath(path, from, to), folder);
    }

    // The flag gives the source side for a transfer and the side to delete from for a deletion. A
    // transfer needs a file on the source side and a verdict other than equal; a deletion needs
    // only a file on that side. Folder rows yield nothing for either.
    void actionsTakeTheirRows() {
        const CompareSides sides{"src", "", "dst", ""};
        const auto equal = CompareItem::make(file("e", 1), file("e", 1));
        const auto left = CompareItem::make(file("l", 1), std::nullopt);
        const auto right = CompareItem::make(std::nullopt, file("r", 1));
        const auto different = CompareItem::make(file("d", 1), file("d", 2));
        const auto dir = CompareItem::make(folder("f"), folder("f"), true);
        QVERIFY(!CompareActions::transferItemFor(equal, true, sides));
        QVERIFY(!CompareActions::transferItemFor(right, true, sides));
        QVERIFY(!CompareActions::transferItemFor(dir, true, sides));
        QVERIFY(CompareActions::transferItemFor(left, true, sides));
        QVERIFY(CompareActions::transferItemFor(different, false, sides));
        QVERIFY(CompareActions::deletedFileFor(*equal, true, sides));
        QVERIFY(!CompareActions::deletedFileFor(*right, true, sides));
        QVERIFY(!CompareActions::deletedFileFor(*dir, false, sides));
        // Size 2 and the remote dst show that the right entry was taken, since the left one has
        // size 1.
        const FileItemPtr deleted = CompareActions::deletedFileFor(*different, false, sides);
        QCOMPARE(deleted->Remote.value(), QStringLiteral("dst"));
        QCOMPARE(deleted->Size, 2);
        QVERIFY(deleted->parent);
    }
};

NIMBARA_TEST_MAIN(TestCompareRows)
#include "test_compare_rows.moc"
