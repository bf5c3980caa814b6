/*
 * Drives three table models the way a view would, reading header and cell roles, and compares the
 * answers with literal expectations. Small builders make call log entries, transferred items and
 * running jobs with fixed values; two of them hand out filled models, which the data-driven tests
 * carry as shared pointers to the common base class. The transfer model has two tests of its own:
 * one fits the files line to a pixel width, the other counts dataChanged signals over a fixed
 * series of updates, where each step builds on the rows left by the step before.
 */
#include "gui/shell/info_panel/call_log_table_model.h"
#include "gui/shell/info_panel/transfer_table_model.h"
#include "gui/shell/info_panel/transferred_items_table_model.h"
#include "gui/widgets/theme.h"

#include "support/isolated_environment.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Lets the test tables carry models as a column type, because addColumn and QFETCH look types up
// in Qt's metatype system. The macro specialises a Qt template, so it has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(std::shared_ptr<QAbstractItemModel>)

namespace {

// Success gives the level INFO and every other status ERROR, so level and status never contradict
// each other in a test row.
APICallLog callLogEntry(OperationStatus status) {
    APICallLog entry;
    entry.time = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    entry.level =
        status == OperationStatus::success ? QStringLiteral("INFO") : QStringLiteral("ERROR");
    entry.operation = QStringLiteral("Copy");
    entry.status = status;
    entry.message = QStringLiteral("details");
    return entry;
}

// An empty error leaves the item's error field as it was constructed, so a file that went well
// differs from one whose error was set.
DbTransferredItem transferredItem(const QString &name, const QString &error) {
    DbTransferredItem item;
    item.name = name;
    item.size = qint64(512);
    if (!error.isEmpty())
        item.error = error;
    return item;
}

// A running copy of its own group, `bytes` of 1,000 moved.
TransferJob runningCopy(qint64 jobId, qint64 bytes) {
    TransferJob row;
    row.jobId = jobId;
    row.jobType = QStringLiteral("Copy");
    row.srcRemotePath = QStringLiteral("left:big.bin");
    row.dstRemotePath = QStringLiteral("right:");
    row.totalBytes = 1000;
    row.bytes = bytes;
    row.speed = 100;
    row.totalFiles = 1;
    row.startTime = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    // Each call makes a group object of its own, named after the job (id 7 gives job/7). Copies of
    // the row share it through the pointer, so a change made to the group is seen by every copy.
    row.group = std::make_shared<JobGroupInfo>(
        QStringLiteral("job/%1").arg(jobId), QStringLiteral("left:big.bin"), QString(),
        QStringLiteral("right:"), QString(), JobGroupType::copy, row.startTime, true, 1000);
    return row;
}

// The order matters: success is row 0, failed row 1 and exception row 2, and errorColour_data()
// names cells by these numbers.
std::shared_ptr<QAbstractItemModel> callLogModel() {
    auto model = std::make_shared<CallLogTableModel>();
    model->setEntries({callLogEntry(OperationStatus::success),
                       callLogEntry(OperationStatus::failed),
                       callLogEntry(OperationStatus::exception)});
    return model;
}

// The file with an error is row 1, which errorColour_data() relies on.
std::shared_ptr<QAbstractItemModel> transferredModel() {
    return std::make_shared<TransferredItemsTableModel>(QList<DbTransferredItem>{
        transferredItem(QStringLiteral("fine.txt"), QString()),
        transferredItem(QStringLiteral("bad.txt"), QStringLiteral("permission denied"))});
}

// No role is passed, so headerData() answers for the display role. A section without text gives an
// empty string and still counts, as the first and last columns of the transfer table do.
QStringList headerTexts(const QAbstractItemModel &model) {
    QStringList texts;
    for (int section = 0; section < model.columnCount(); ++section)
        texts.append(model.headerData(section, Qt::Horizontal).toString());
    return texts;
}

// Each cell's foreground as "row,column" for the cells that have one.
QStringList colouredCells(const QAbstractItemModel &model) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column) {
            const QVariant colour = model.index(row, column).data(Qt::ForegroundRole);
            // An invalid value means the model leaves the colour to the view, so the cell is not
            // listed.
            if (colour.isValid()) {
                // One cell in any other colour replaces the whole result with a text that matches
                // no expected list, so the comparison fails and says why.
                if (colour.value<QColor>() != Theme::instance()->colors().error)
                    return {QStringLiteral("not the error colour")};
                cells.append(QStringLiteral("%1,%2").arg(row).arg(column));
            }
        }
    return cells;
}

} // namespace

// The information panel's tables: their headers (texts, alignment, nothing vertical) and which
// cells take the error colour.
class TestInfoTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void headers_data() {
        QTest::addColumn<std::shared_ptr<QAbstractItemModel>>("model");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QVariant>("alignment");
        // The model has no rows, yet all ten headers are expected. The pointer is converted to the
        // base type by hand because the row's stream operator takes its type from the value, and
        // that has to be the type the column was declared with.
        QTest::newRow("transfers")
            << std::shared_ptr<QAbstractItemModel>(std::make_shared<TransferTableModel>())
            << QStringList{"",         "Job",        "Source",    "Destination", "Status",
                           "Progress", "Percentage", "Time left", "Speed",       ""}
            << QVariant(int(Qt::AlignCenter));
        QTest::newRow("call log") << callLogModel()
                                  << QStringList{"Time", "Event Type", "Job Type", "Message",
                                                 "Details"}
                                  << QVariant(int(Qt::AlignCenter));
        // The empty QVariant says that this model must give no alignment at all, unlike the two
        // above.
        QTest::newRow("files of a group")
            << transferredModel() << QStringList{"Name", "Size", "Started at", "Completed at"}
            << QVariant();
    }

    void headers() {
        QFETCH(std::shared_ptr<QAbstractItemModel>, model);
        QFETCH(QStringList, texts);
        QFETCH(QVariant, alignment);
        // Comparing whole lists also fixes the number and order of the columns, so the loop below
        // runs over exactly the expected sections.
        QCOMPARE(headerTexts(*model), texts);
        for (int section = 0; section < model->columnCount(); ++section) {
            QCOMPARE(model->headerData(section, Qt::Horizontal, Qt::TextAlignmentRole), alignment);
            QVERIFY(!model->headerData(section, Qt::Vertical).isValid());
            QVERIFY(!model->headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
        }
    }

    // The files line of the Progress column in a column too narrow for it: the count stays,
    // shortened last, and the cell's tooltip holds both lines whole.
    void filesLineFitsItsColumn_data() {
        // The room is given as a text whose drawn width becomes the column width, since a number
        // of pixels would fit one font only.
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("shown");
        QTest::newRow("room for the line") << "Files ~121/121"
                                           << "Files ~121/121";
        QTest::newRow("room for the count") << "~121/121"
                                            << "~121/121";
    }

    void filesLineFitsItsColumn() {
        QFETCH(QString, room);
        QFETCH(QString, shown);
        TransferJob row = runningCopy(7, 500);
        row.receivedFiles = 121;
        row.totalFiles = 121;
        const QFontMetrics metrics(QApplication::font());
        const int width = metrics.horizontalAdvance(room);
        QCOMPARE(TransferTableModel::fittedFilesLine(row, metrics, width), shown);
        // Narrower than the count: elided, never wider than the column.
        const QString elided = TransferTableModel::fittedFilesLine(row, metrics, width / 3);
        // A third of the room is too little for the count in both rows: roughly a third of 14
        // characters or of 8, where the count alone has 8.
        QVERIFY(metrics.horizontalAdvance(elided) <= width / 3);

        TransferTableModel model;
        model.setRows({row});
        const QModelIndex cell = model.index(0, TransferTableModel::ProgressColumn);
        // Neither role is told a column width, so both return the whole text; the shortening
        // happens only in fittedFilesLine().
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), cell.data(Qt::DisplayRole).toString());
        QVERIFY(cell.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("Files ~121/121")));
    }

    // Cells are written as row,column from zero: 1,1 and 2,1 are the Event Type of the failed call
    // and of the exception, 1,0 is the Name of bad.txt. Row 0 went well in both models and must
    // not appear.
    void errorColour_data() {
        QTest::addColumn<std::shared_ptr<QAbstractItemModel>>("model");
        QTest::addColumn<QStringList>("cells");
        // The level of a failed or broken call; the name of a file that failed.
        QTest::newRow("call log") << callLogModel() << QStringList{"1,1", "2,1"};
        QTest::newRow("files of a group") << transferredModel() << QStringList{"1,0"};
    }

    void errorColour() {
        QFETCH(std::shared_ptr<QAbstractItemModel>, model);
        QFETCH(QStringList, cells);
        QCOMPARE(colouredCells(*model), cells);
    }

    // Statistics that came again unchanged repaint nothing; a copy that moved on repaints its
    // own row's changed cells only; a status that changed in the group itself (the row's fields
    // the same) is repainted too.
    void onlyChangedCellsAreAnnounced() {
        TransferTableModel model;
        // Two jobs in two groups, so that an update of the second must name row 1 and leave row 0
        // alone.
        QList<TransferJob> rows{runningCopy(1, 100), runningCopy(2, 100)};
        model.setRows(rows);
        // Created after setRows(), so signals sent while the rows were taken in are not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Writes a signal that stays within one row as row:first-last, for example 1:0-9 for the
        // whole of row 1 with its ten columns.
        const auto announced = [&changed](int at) {
            const auto from = changed.at(at).at(0).value<QModelIndex>();
            const auto to = changed.at(at).at(1).value<QModelIndex>();
            return from.row() == to.row() ? QStringLiteral("%1:%2-%3")
                                                .arg(from.row())
                                                .arg(from.column())
                                                .arg(to.column())
                                          : QStringLiteral("rows %1-%2").arg(from.row(), to.row());
        };
        // Not yet announced since the rows came: whole.
        QVERIFY(model.updateGroup(rows[1].group, {rows[1]}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(announced(0), QStringLiteral("1:0-%1").arg(TransferTableModel::ColumnCount - 1));
        // The same row again still returns true, so only the signal count tells whether something
        // was announced.
        QVERIFY(model.updateGroup(rows[1].group, {rows[1]}));
        QCOMPARE(changed.count(), 1);

        // From 100 to 600 of 1,000 bytes at an unchanged speed: progress, percentage and time left
        // follow the bytes, while the Speed column lies just outside the expected range.
        rows[1].bytes = 600;
        QVERIFY(model.updateGroup(rows[1].group, {rows[1]}));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(announced(1), QStringLiteral("1:%1-%2")
                                   .arg(TransferTableModel::ProgressColumn)
                                   .arg(TransferTableModel::TimeLeftColumn));
        // The list here is the test's own copy, so this shows that the model has stored the new
        // row and not only announced it.
        QCOMPARE(model.rowAt(1).bytes, 600);

        rows[1].isFinish = true;
        rows[1].bytes = 1000;
        QVERIFY(model.updateGroup(rows[1].group, {rows[1]}));
        QCOMPARE(model.rowAt(1).getStatusInfo().status, TransferJobStatus::successOperated);
        // Counted afresh, because this test does not fix how many signals the finished job itself
        // causes.
        const qsizetype before = changed.count();
        // The model's copy of the row points to this same group, so the old row and the new one
        // already read the same error count. Comparing the two would find nothing; the change
        // shows only against what was announced before.
        rows[1].group->errors = 1;
        QVERIFY(model.updateGroup(rows[1].group, {rows[1]}));
        QCOMPARE(changed.count(), before + 1);
        // The range only has to cover the status column; neighbouring cells may be repainted with
        // it.
        QVERIFY(changed.last().at(0).value<QModelIndex>().column() <=
                TransferTableModel::StatusColumn);
        QVERIFY(changed.last().at(1).value<QModelIndex>().column() >=
                TransferTableModel::StatusColumn);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file; without it the meta-object, through which QTest finds the slots, would not be built.
NIMBARA_TEST_GUI_MAIN(TestInfoTables)
#include "test_info_tables.moc"
