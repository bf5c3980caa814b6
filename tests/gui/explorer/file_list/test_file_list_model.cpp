/*
 * Tests a file list model, its sorter, the helpers that cut names and give tooltips, and the drop
 * check, using entries built in memory. Where a slot has a twin ending in _data, Qt Test runs the
 * twin first and then the slot once per table row; QFETCH finds columns by name, so names and
 * types must agree in both. Model tests load entries with setRows, act through taps or check-box
 * toggles, then read back the selection or cell data. Sorter tests compare results with
 * written-out lists or with another sort of the same entries. Each slot builds its own entries, so
 * no state passes between tests.
 */
#include "core/files/drop_acceptance.h"
#include "gui/explorer/file_list/file_list_delegate.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/file_list/file_list_sorter.h"

#include "gui/widgets/elided_text.h"
#include "support/isolated_environment.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

// The list's rows, selection rules and orders, and the drop rule, without a server.
class TestFileListModel : public QObject {
    Q_OBJECT

    static FileItemPtr entry(const QString &path, bool isDir, qint64 size = 1,
                             const QString &remote = QStringLiteral("src"),
                             const QString &mime = QString(), const QString &modTime = QString()) {
        // The name is the last path segment, so "docs/a.txt" is named "a.txt" and an empty path
        // gives an empty name. A folder gets size -1 whatever size the caller passes, which is why
        // folders sort below even an empty file.
        FileItemPtr item =
            FileItem::make(isDir, mime, modTime, path.section('/', -1), path, isDir ? -1 : size);
        item->ID = path;
        item->Remote = remote;
        return item;
    }

    // Row 0 is the "." row, then files f1..f8.
    static QList<FileItemPtr> rows() {
        // The first entry is a folder with an empty path, so its name has to be set by hand
        // afterwards. Since it takes row 0, the file named fN sits at row N, and the expected row
        // numbers in the tests rely on that.
        QList<FileItemPtr> list{entry(QString(), true)};
        list.first()->Name = QStringLiteral(".");
        for (int i = 1; i <= 8; ++i)
            list.append(entry(QStringLiteral("f%1").arg(i), false));
        return list;
    }

    // Keeps the order in which the model holds its selection instead of sorting the rows, so a
    // test can tell 5, 2, 7 from 2, 5, 7.
    static QList<int> selectedRows(const FileListModel &model) {
        QList<int> result;
        for (const FileItemPtr &item : model.selection())
            result.append(model.rowOf(item));
        return result;
    }

private Q_SLOTS:
    // Each step: row, then "c" for Ctrl, "s" for Shift, "b" for the check box.
    void selectionRules_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("plain click") << QStringList{"3"} << QList<int>{3};
        QTest::newRow("plain click on the only selected row empties")
            << QStringList{"3", "3"} << QList<int>{};
        // The last plain tap on row 3 finds rows 3 and 5 selected, so it narrows the selection to
        // row 3. The same tap with row 3 alone selected would clear it, as in the case above.
        QTest::newRow("plain click with two selected keeps just it")
            << QStringList{"3", "5c", "3"} << QList<int>{3};
        QTest::newRow("shift before any plain click does nothing")
            << QStringList{"5s"} << QList<int>{};
        QTest::newRow("shift range") << QStringList{"3", "7s"} << QList<int>{3, 4, 5, 6, 7};
        // Both ranges start from row 3. Had the first shift tap moved the anchor to row 7, the
        // second would give 5, 6, 7 instead of 3, 4, 5.
        QTest::newRow("shift range keeps its anchor")
            << QStringList{"3", "7s", "5s"} << QList<int>{3, 4, 5};
        // The range comes out in row order from 2 to 6, although the anchor is the lower end, row
        // 6.
        QTest::newRow("shift range upwards") << QStringList{"6", "2s"} << QList<int>{2, 3, 4, 5, 6};
        QTest::newRow("ctrl appends in order")
            << QStringList{"5", "2c", "7c"} << QList<int>{5, 2, 7};
        QTest::newRow("ctrl removes") << QStringList{"5", "2c", "5c"} << QList<int>{2};
        // Ctrl wins over Shift: row 4 is added on its own and row 3, which a range would have
        // taken in, stays out.
        QTest::newRow("ctrl with shift toggles") << QStringList{"2", "4cs"} << QList<int>{2, 4};
        QTest::newRow("dot row never selected") << QStringList{"0", "0c"} << QList<int>{};
        // A shift tap on row 0 leaves the selection as it was, so row 1 is not picked up either.
        QTest::newRow("range from the first row skips it")
            << QStringList{"2", "0s"} << QList<int>{2};
        // The box adds row 6 while the anchor stays at row 2. The shift tap then replaces the
        // selection with rows 2 to 4, so row 6 drops out; an anchor moved to 6 would have given 4,
        // 5, 6.
        QTest::newRow("check box appends without moving the anchor")
            << QStringList{"2", "6b", "4s"} << QList<int>{2, 3, 4};
        // The box on row 0 stands for the whole list: it selects rows 1 to 8 and leaves its own
        // row out.
        QTest::newRow("select-all box") << QStringList{"0b"} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("select-all box again empties") << QStringList{"0b", "0b"} << QList<int>{};
        // Any existing selection makes the row 0 box clear rather than complete it, so going from
        // a partial selection to a full one takes two toggles.
        QTest::newRow("select-all box on a partial selection empties")
            << QStringList{"3", "0b"} << QList<int>{};
    }

    void selectionRules() {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, expected);
        FileListModel model;
        // The tester listens to the model's signals and checks its consistency as rows are set and
        // taps change it, so it must be attached before setRows.
        QAbstractItemModelTester tester(&model);
        model.setRows(rows());
        for (const QString &step : steps) {
            // Works on a copy, since remove() edits the string in place and the letters are still
            // needed below. The step "4cs" gives row 4 here, then Ctrl and Shift from the
            // contains() calls.
            const int row = QString(step).remove(QRegularExpression("[a-z]")).toInt();
            if (step.contains('b'))
                model.toggleCheckBox(row);
            else
                model.singleTap(row, step.contains('c'), step.contains('s'));
        }
        QCOMPARE(selectedRows(model), expected);
        // Repeats the row 0 rule on the items themselves, so it holds for every case in the table
        // and not just those that tap row 0.
        for (const FileItemPtr &item : model.selection())
            QVERIFY(!FileListModel::isFirstRow(*item));
    }

    void selectAllBoxState() {
        FileListModel model;
        model.setRows(rows());
        // This plain index may be kept across the steps below because they change only the
        // selection; a new setRows call would require fetching it again.
        const QModelIndex box = model.index(0, FileListModel::name);
        QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        model.singleTap(2, false, false);
        QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        // One row is selected at this point, so the first toggle empties the selection and the
        // second selects everything. A single toggle would leave the box unchecked.
        model.toggleCheckBox(0);
        model.toggleCheckBox(0);
        QCOMPARE(box.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // The state of the row 0 box and the boxes of the files must agree: after select-all, row
        // 3 shows as checked too.
        QCOMPARE(model.index(3, FileListModel::name).data(Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
    }

    void dotDotRowTapEntersParent() {
        FileListModel model;
        QList<FileItemPtr> list = rows();
        // The rename is what turns row 0 into the parent row, and it comes before setRows so that
        // the model never sees the old name.
        list.first()->Name = QStringLiteral("..");
        model.setRows(list);
        // A true result from singleTap is the signal to enter the folder. The tap must not select
        // the row as well.
        QVERIFY(model.singleTap(0, false, false));
        QVERIFY(model.selection().isEmpty());
    }

    // A large listing arrives in chunks; every row ends up in the model, in order, and the
    // model stays consistent for the views throughout.
    void fillsInChunks() {
        FileListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // With the leading row and 50000 files the list holds 50001 entries, so the last file is
        // at row 50000. File numbers are padded to six digits, from file000000 to file049999.
        QList<FileItemPtr> list{entry(QString(), true)};
        for (int i = 0; i < 50000; ++i)
            list.append(entry(QStringLiteral("file%1").arg(i, 6, 10, QChar('0')), false));
        // The spy has to exist before setRows starts the fill, so that no signal can be missed.
        QSignalSpy filled(&model, &FileListModel::filled);
        model.setRows(list);
        // The first chunk is in the model as soon as setRows returns; the rest arrives while
        // filled.wait runs the event loop. This check needs kFirstChunk to stay below 50001.
        QCOMPARE(model.rowCount(), FileListModel::kFirstChunk);
        QVERIFY(model.isFilling());
        QVERIFY(filled.wait(5000));
        QCOMPARE(model.rowCount(), 50001);
        QCOMPARE(model.item(50000), list.last());
        // A new listing replaces a half-filled one at once.
        model.setRows(list);
        // This second call comes before the event loop has run again, so the fill of the large
        // list is still pending when the small one replaces it.
        model.setRows(rows());
        // Lets the event loop run, giving a leftover chunk of the large list the chance to show
        // up. The count must stay at 9, the first row plus eight files.
        QTest::qWait(20);
        QCOMPARE(model.rowCount(), 9);
    }

    void cellTexts() {
        FileListModel model;
        QList<FileItemPtr> list = rows();
        list.first()->Name = QStringLiteral("..");
        list.append(entry("docs", true));
        list.append(entry("empty-date.txt", false, 2048, "src", "text/plain"));
        model.setRows(list);
        // rows() fills rows 0 to 8, so the two entries appended here land at 9 and 10. Adding a
        // file to rows() would shift both numbers.
        const int folder = 9;
        const int file = 10;
        // The ".." entry is a folder as well, yet its type cell stays empty, unlike that of an
        // ordinary folder.
        QCOMPARE(model.index(0, FileListModel::type).data().toString(), QString());
        QCOMPARE(model.index(folder, FileListModel::type).data().toString(), QString("Folder"));
        // A folder's stored size of -1 must not reach the cell as a number.
        QCOMPARE(model.index(folder, FileListModel::size).data().toString(), QString());
        QCOMPARE(model.index(file, FileListModel::size).data().toString(), QString("2 KB"));
        QCOMPARE(model.index(file, FileListModel::dateModified).data().toString(), QString());
        // The input is UTC and the text shows local time, so the expected value is converted in
        // the same way. A fixed string would pass in one time zone only.
        QCOMPARE(FileListModel::dateText("2024-05-01T13:45:10Z"),
                 QDateTime(QDate(2024, 5, 1), QTime(13, 45, 10), Qt::UTC)
                     .toLocalTime()
                     .toString("MM/dd/yyyy HH:mm"));
    }

    void orders_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        // Column -1 means no column chosen. Names compare by character code, so capitals come
        // before small letters: "B" before "a" among the folders, "Z.txt" before "b.pdf" among the
        // files.
        QTest::newRow("default: folders first, names by code")
            << -1 << false << QStringList{"B", "a", "Z.txt", "b.pdf", "c.bin"};
        QTest::newRow("name ascending mixes folders")
            << 0 << false << QStringList{"B", "Z.txt", "a", "b.pdf", "c.bin"};
        QTest::newRow("name descending")
            << 0 << true << QStringList{"c.bin", "b.pdf", "a", "Z.txt", "B"};
        // Both folders have size -1 and tie. They keep their input order, "a" before "B", in this
        // direction and in the ascending one below.
        QTest::newRow("size descending puts folders last")
            << 3 << true << QStringList{"c.bin", "b.pdf", "Z.txt", "a", "B"};
        QTest::newRow("size ascending puts folders first")
            << 3 << false << QStringList{"a", "B", "Z.txt", "b.pdf", "c.bin"};
        // Files follow their MIME type as text: application/octet-stream, application/pdf,
        // text/plain. Descending reverses the files only and leaves the folders in front.
        QTest::newRow("type keeps folders first ascending")
            << 2 << false << QStringList{"a", "B", "c.bin", "b.pdf", "Z.txt"};
        QTest::newRow("type keeps folders first descending")
            << 2 << true << QStringList{"a", "B", "Z.txt", "b.pdf", "c.bin"};
        // The stamps share one ISO layout, so comparing them as text gives the order in time.
        // Folders get no special place here: "a" from 2023 falls between two files.
        QTest::newRow("date as text")
            << 1 << false << QStringList{"b.pdf", "a", "c.bin", "Z.txt", "B"};
    }

    void orders() {
        QFETCH(int, column);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        // The input order matters for the size cases, where ties are expected to stay as listed.
        // The 0 given for the two folders is replaced by -1 in entry().
        QList<FileItemPtr> list{
            entry("a", true, 0, "src", "inode/directory", "2023-01-01T00:00:00Z"),
            entry("Z.txt", false, 10, "src", "text/plain", "2024-01-01T00:00:00Z"),
            entry("b.pdf", false, 20, "src", "application/pdf", "2022-01-01T00:00:00Z"),
            entry("B", true, 0, "src", "inode/directory", "2025-01-01T00:00:00Z"),
            entry("c.bin", false, 30, "src", "application/octet-stream", "2023-06-01T00:00:00Z"),
        };
        const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
        QList<FileItemPtr> sorted = list;
        FileListSorter::sort(sorted, column, order);
        QStringList names;
        for (const FileItemPtr &item : sorted)
            names.append(item->Name);
        // The two folders fill the first two places in the type cases, so those are compared as a
        // set and the files after them exactly.
        if (column == 2) // folders compare their MIME type only: either order among them
            QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2), QSet<QString>({"a", "B"}));
        else
            QCOMPARE(names.mid(0, 2), expected.mid(0, 2));
        QCOMPARE(names.mid(2), expected.mid(2));

        // The list's own first row goes before every order.
        const FileItemPtr up = entry("..", true);
        // The extra entry is not part of the input; sort() puts it in front, so the result is one
        // longer than the list and the rest must equal the sort without it.
        QList<FileItemPtr> led = list;
        FileListSorter::sort(led, column, order, up);
        QCOMPARE(led.first(), up);
        QCOMPARE(led.mid(1), sorted);
    }

    void backgroundSortMatches() {
        QList<FileItemPtr> list;
        // 7919 shares no factor with 20000, so the names run through n0 to n19999 once each, in
        // scattered order and without ties. Every tenth entry is a folder, which makes 2000
        // folders and 18000 files.
        for (int i = 0; i < 20000; ++i)
            list.append(entry(QStringLiteral("n%1").arg((i * 7919) % 20000), i % 10 == 0));
        QList<FileItemPtr> expected = list;
        FileListSorter::sort(expected, -1, Qt::AscendingOrder);
        // waitFor keeps the event loop running until the task is done, so the test can compare the
        // background result with the direct sort like an ordinary value.
        const QList<FileItemPtr> sorted =
            QCoro::waitFor(FileListSorter::sortInBackground(list, -1, Qt::AscendingOrder));
        QCOMPARE(sorted, expected);
        QVERIFY(sorted.first()->IsDir);

        // Prepared with the list's first row: that row leads and is not counted.
        const FileItemPtr up = entry("..", true);
        const PreparedListing prepared =
            QCoro::waitFor(FileListSorter::prepareInBackground(list, -1, Qt::AscendingOrder, up));
        QCOMPARE(prepared.entries.first(), up);
        QCOMPARE(prepared.entries.mid(1), expected);
        // The extra row is a folder too; counting it would give 2001.
        QCOMPARE(prepared.folders, 2000);
        QCOMPARE(prepared.files, 18000);
    }

    // A listing in rclone's name order is taken without a sort, and must come out exactly as a
    // sort of the same entries shuffled: ties (equal names, sizes, types) in their listed order,
    // and each repeated name reported once, at its first entry.
    void listedOrderMatchesASort_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        // Five columns in two directions make ten cases. For column -1 the direction changes
        // nothing, so both of its cases expect the same order.
        for (int column : {-1, 0, 1, 2, 3})
            for (bool descending : {false, true})
                QTest::newRow(
                    qPrintable(QStringLiteral("column %1%2")
                                   .arg(column)
                                   .arg(descending ? QStringLiteral(" descending") : QString())))
                    << column << descending;
    }

    void listedOrderMatchesASort() {
        QFETCH(int, column);
        QFETCH(bool, descending);
        const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
        // In name order, folders among the files, two names twice and one three times.
        QList<FileItemPtr> listed;
        // The names are already in character-code order. Positions 1, 4, 7 and 10 become folders,
        // so one "B" and one "c" are folders while their namesakes are files. Sizes, types and
        // dates take few values, to produce ties in every column.
        const QStringList names{"A", "B", "B", "a", "b", "c", "c", "c", "d", "e", "f"};
        for (int i = 0; i < names.size(); ++i)
            listed.append(entry(names[i], i % 3 == 1, (i * 5) % 4, "src",
                                i % 3 == 1 ? "inode/directory" : (i % 2 ? "text/plain" : "a/b"),
                                QStringLiteral("2024-01-0%1").arg(1 + i % 2)));
        // The same entries in another order, sorted the plain way: a stable sort of the keys.
        QList<FileItemPtr> shuffled;
        // Stepping by 7 through 11 entries visits each once, as 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4.
        // This list serves the duplicate check at the end; the expected sort order is built from
        // the listed one.
        for (int i = 0; i < listed.size(); ++i)
            shuffled.append(listed[(i * 7) % listed.size()]);
        // Returns a reference to the entry's own field, so the string views made in the comparison
        // point at text that outlives it.
        const auto text = [&](const FileItemPtr &e) -> const QString & {
            return column == 1 ? e->ModTime : column == 2 ? e->MimeType : e->Name;
        };
        const auto less = [&](const FileItemPtr &a, const FileItemPtr &b) {
            // Folders lead for the default and type orders before the direction is looked at, so
            // descending does not move them to the end.
            if ((column == -1 || column == 2) && a->IsDir != b->IsDir)
                return a->IsDir;
            // Descending swaps the operands instead of reversing the result. Equal sizes then
            // compare as false both ways, and the stable sort leaves them in listed order.
            if (column == 3)
                return descending ? b->Size < a->Size : a->Size < b->Size;
            return descending && column != -1 ? QStringView(text(b)) < QStringView(text(a))
                                              : QStringView(text(a)) < QStringView(text(b));
        };
        QList<FileItemPtr> expected = listed;
        // Stability is what defines the expected result for ties; with std::sort, entries with
        // equal keys could come out in any order and the comparison would mean nothing.
        std::stable_sort(expected.begin(), expected.end(), less);
        const FileItemPtr up = entry("..", true);
        QList<FileItemPtr> sorted = listed;
        FileListSorter::sort(sorted, column, order, up);
        QCOMPARE(sorted.first(), up);
        QCOMPARE(sorted.mid(1), expected);

        // Already in the order asked for, the entries stay as they are.
        QList<FileItemPtr> again = expected;
        // Matters most for descending orders with ties: a sorter that simply reversed its input
        // would swap equal entries on this second pass.
        FileListSorter::sort(again, column, order);
        QCOMPARE(again, expected);

        // Positions 1 and 5 hold the first "B" and the first "c". The third "c" must not add
        // another entry to the report.
        const QList<FileItemPtr> repeated{listed[1], listed[5]};
        QCOMPARE(FileListSorter::findDuplicateNames(listed), repeated);
        QList<FileItemPtr> firstSeen;
        QSet<QString> counted;
        // Collects the first entry of each repeated name in the order met. In the shuffled list
        // that is the "c" from position 7, then the "B" from position 2, so the report follows the
        // list and not the alphabet.
        for (const FileItemPtr &e : shuffled)
            if (names.count(e->Name) > 1 && !counted.contains(e->Name)) {
                counted.insert(e->Name);
                firstSeen.append(e);
            }
        QCOMPARE(FileListSorter::findDuplicateNames(shuffled), firstSeen);
    }

    // A name cut in a narrow list keeps its distinguishing end, and the cell's tooltip gives the
    // whole name only where the cell cuts it.
    void cutNamesKeepTheirEndAndShowWholeInTheTooltip_data() {
        QTest::addColumn<int>("cellWidth");
        QTest::newRow("1024 px, two panels") << 220;
        QTest::newRow("narrow") << 160;
    }

    void cutNamesKeepTheirEndAndShowWholeInTheTooltip() {
        QFETCH(int, cellWidth);
        QStandardItemModel model;
        QStringList names;
        // The twelve long names differ only in the two digits before ".dat", so cutting off the
        // end would make them all look alike.
        for (int i = 0; i < 12; ++i)
            names.append(QStringLiteral("file_0000000000000000000000000000000000_%1.dat")
                             .arg(i, 2, 10, QLatin1Char('0')));
        names.append(QStringLiteral("a.txt"));
        for (const QString &name : names)
            model.appendRow(new QStandardItem(name));
        // Only the rectangle is set; the font stays the option's default. The same option goes to
        // toolTipFor, so the delegate and this test start from the same cell.
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, cellWidth, FileListDelegate::kRowHeight);
        // The width has to be measured with the delegate's own name font and text rectangle, or
        // the test and the tooltip could disagree on whether a name is cut.
        const QFontMetrics metrics(FileListDelegate::nameFont(option.font));
        const int room = FileListDelegate::nameTextRect(option.rect).width();
        QSet<QString> shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString name = names.at(row);
            const QString text = elideKeepingEnd(metrics, name, room);
            QVERIFY2(metrics.horizontalAdvance(text) <= room, qPrintable(text));
            shown.insert(text);
            const QString tip = FileListDelegate::toolTipFor(option, model.index(row, 0));
            // The tooltip must agree with the cut: an uncut name gets an empty one, a cut name its
            // full text. The last six characters, such as "07.dat", hold the number and must
            // survive.
            if (text == name) {
                QCOMPARE(tip, QString());
            } else {
                QVERIFY2(text.endsWith(name.right(6)), qPrintable(text));
                QCOMPARE(tip, name);
            }
        }
        // Every numbered name reads differently.
        QCOMPARE(shown.size(), names.size());
    }

    // Folders as files: the name cell holds the whole name for a tooltip, the other cells none.
    void nameCellsHoldTheWholeName() {
        FileListModel model;
        QList<FileItemPtr> list = rows();
        list.append(entry(QStringLiteral("Holiday pictures 2023 and the long trip home"), true));
        model.setRows(list);
        // This short list must be complete right after setRows, since the loop below runs up to
        // rowCount() and would otherwise skip the long folder name in the last row.
        QCOMPARE(model.rowCount(), int(list.size()));
        for (int row = 1; row < model.rowCount(); ++row) {
            QCOMPARE(model.index(row, FileListModel::name).data(Qt::ToolTipRole).toString(),
                     model.index(row, FileListModel::name).data().toString());
            // An invalid QVariant, not an empty string, is how a model says that a cell has no
            // tooltip.
            QCOMPARE(model.index(row, FileListModel::size).data(Qt::ToolTipRole), QVariant());
        }
    }

    void dropRule_data() {
        QTest::addColumn<QStringList>("dragged"); // "path" or "path/" for a folder
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("targetRemote");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("into its own folder") << QStringList{"docs/a.txt"} << "docs"
                                             << "src" << false;
        QTest::newRow("into a folder beside it") << QStringList{"docs/a.txt"} << "docs/old"
                                                 << "src" << true;
        // With the case above, this marks the depth limit: from "docs" the direct subfolder
        // "docs/old" is accepted, one level further is refused.
        QTest::newRow("two levels below its folder") << QStringList{"docs/a.txt"} << "docs/old/2020"
                                                     << "src" << false;
        QTest::newRow("elsewhere") << QStringList{"docs/a.txt"} << "photos"
                                   << "src" << true;
        QTest::newRow("elsewhere deeper") << QStringList{"docs/a.txt"} << "photos/2020"
                                          << "src" << true;
        QTest::newRow("text prefix") << QStringList{"docs/a.txt"} << "docsx/y"
                                     << "src" << false;
        QTest::newRow("folder into its own subfolder")
            << QStringList{"docs/old/"} << "docs/old/2020"
            << "src" << false;
        QTest::newRow("folder into a cousin") << QStringList{"docs/old/"} << "docs/new/2021"
                                              << "src" << false;
        QTest::newRow("folder onto itself") << QStringList{"docs/old/"} << "docs/old"
                                            << "src" << false;
        QTest::newRow("top level into top level") << QStringList{"a.txt"} << "music"
                                                  << "src" << true;
        // An entry at the top level follows the same depth limit: "music" is accepted,
        // "music/rock" is not.
        QTest::newRow("top level deeper") << QStringList{"a.txt"} << "music/rock"
                                          << "src" << false;
        QTest::newRow("top-level folder into itself") << QStringList{"music/"} << "music/rock"
                                                      << "src" << false;
        // The path equals the entry's own folder, which is refused on the same remote, so the
        // different remote alone makes this acceptable.
        QTest::newRow("other remote, any path") << QStringList{"docs/a.txt"} << "docs"
                                                << "dst" << true;
        QTest::newRow("dot row") << QStringList{"docs/a.txt"} << "."
                                 << "src" << false;
        QTest::newRow("dot-dot row") << QStringList{"docs/a.txt"} << ".."
                                     << "src" << false;
        QTest::newRow("a file") << QStringList{"docs/a.txt"} << "photos/x.jpg"
                                << "src" << false;
        // The first entry alone could go to "docs", but the second already lies there. One refused
        // entry refuses the whole drop.
        QTest::newRow("second entry decides") << QStringList{"x/a.txt", "docs/b.txt"} << "docs"
                                              << "src" << false;
    }

    void dropRule() {
        QFETCH(QStringList, dragged);
        QFETCH(QString, target);
        QFETCH(QString, targetRemote);
        QFETCH(bool, accepted);
        QList<FileItemPtr> items;
        // The closing slash only marks a folder and is cut off before entry() sees it; left on,
        // "docs/old/" would end in an empty segment and the folder would have no name.
        for (const QString &path : dragged)
            items.append(entry(path.endsWith('/') ? path.chopped(1) : path, path.endsWith('/')));
        // Dragged entries keep the default remote "src", so only the target's remote varies. A
        // target ending in ".jpg" is built as a file to cover the case of dropping onto one.
        FileItemPtr folder = entry(target, !target.endsWith(".jpg"), 0, targetRemote);
        if (target == "." || target == "..")
            folder->Name = target;
        QCOMPARE(checkDropAcceptance(items, folder), accepted);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included here, after
// the class it refers to.
NIMBARA_TEST_GUI_MAIN(TestFileListModel)
#include "test_file_list_model.moc"
