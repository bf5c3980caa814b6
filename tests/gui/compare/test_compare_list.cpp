/*
 * Runs one comparison of two small folder trees through a real rclone server, then checks the list
 * model, the selection, the folder jumps and the texts shown with them. initTestCase builds the
 * trees, fills the shared session and attaches a model tester before the run starts. The selection
 * and navigation tests then work on that one session by fixed positions. Qt Test runs the slots in
 * the order they are declared, and selectionKeepsItsRowsWhenRowsLeave takes rows out of the shared
 * session for good, so tests that count on the full 13 rows must stand before it.
 */
#include "core/compare/compare_session.h"
#include "core/compare/compare_texts.h"
#include "core/compare/folder_navigation.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "gui/compare/compare_dialogs.h"
#include "gui/compare/compare_list_model.h"
#include "gui/compare/compare_row_delegate.h"
#include "gui/compare/compare_selection.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace nimbara::test;

namespace {

// Gives QCoro::waitFor a plain Task<> to block on. The coroutine holds just the pointer, so the
// session must outlive the run.
QCoro::Task<> compareOnceForList(CompareSession *session) {
    auto run = session->startComparison();
    co_await std::move(run);
}

// The rows' left names, "/" for a folder row.
QStringList namesOf(const CompareSession &session, const QList<int> &positions) {
    QStringList names;
    for (int position : positions) {
        // Reads the left item, so a position must belong to a row with a left side. The -1 that
        // navigation gives when it finds no folder is no valid position here.
        const CompareItemPtr &row = session.visibleItems().at(position);
        names.append(row->isDir ? QStringLiteral("/") + row->leftItem->Name : row->leftItem->Name);
    }
    return names;
}

} // namespace

// The compare list over a real comparison: the model as views see it while rows arrive, the
// selection by click, Ctrl, Shift and drag box, its hold on rows (not places), and the folder
// jumps.
class TestCompareList : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    // Null until initTestCase, then owned by this object and shared by the tests below.
    CompareSession *m_session = nullptr;

    QString src(const QString &path) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path) const { return m_server.dstDir() + "/" + path; }

private Q_SLOTS:
    // The summary's title keeps one line in a 1024 x 768 window, in every language.
    void summaryTitleKeepsOneLine_data() {
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "de", "es", "fr", "ja", "ko", "zh", "zh_TW"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void summaryTitleKeepsOneLine() {
        QFETCH(QString, language);
        InterfaceLanguage::set(QLocale(language));
        // The language is set for the whole process, and a failing QVERIFY returns early, so a
        // guard puts English back on either way out.
        const auto restore = qScopeGuard([] { InterfaceLanguage::set(QLocale(QLocale::English)); });
        QWidget host;
        host.resize(1024, 768);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        CompareSummary summary;
        summary.different = 3;
        summary.identical = 12;
        CompareDialogs::showComparisonCompleted(&host, summary);
        QLabel *title = nullptr;
        // Each poll searches again, since the dialog's labels may appear after the call returns.
        // The title is found by its text in the current language, and a hidden label with the same
        // text does not count.
        QTRY_VERIFY([&] {
            for (QLabel *label : host.findChildren<QLabel *>())
                if (label->text() == AppLocalizations::of().comparisonCompleted() &&
                    label->isVisible())
                    title = label;
            return title != nullptr;
        }());
        // Delivers the pending layout requests now, so that the height read below is the settled
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Two lines of text need two line spacings. With a spacing of 20 px, a title 39 px high
        // still passes and one of 40 px fails.
        QVERIFY2(
            title->height() < 2 * title->fontMetrics().lineSpacing(),
            qPrintable(
                QStringLiteral("%1 px high, %2 wide").arg(title->height()).arg(title->width())));
    }

    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests();
        // Root: f0..f5 (f0, f1 equal; the rest left only). Folders a (2 changed), b (1 changed),
        // c (nothing changed).
        for (int i = 0; i < 6; ++i)
            RcloneServer::writeFile(src(QStringLiteral("f%1.txt").arg(i)), "x");
        for (int i = 0; i < 2; ++i)
            RcloneServer::writeFile(dst(QStringLiteral("f%1.txt").arg(i)), "x");
        // Nothing is written to a or b on the right, so their files are left only and count as
        // changed. The file in c is the same on both sides, which leaves c without changes.
        RcloneServer::writeFile(src("a/1.txt"), "aaaa");
        RcloneServer::writeFile(src("a/2.txt"), "aaaa");
        RcloneServer::writeFile(src("b/1.txt"), "bb");
        RcloneServer::writeFile(src("c/1.txt"), "c");
        RcloneServer::writeFile(dst("c/1.txt"), "c");

        m_session = new CompareSession(this);
        m_session->setLeft(QStringLiteral("src"), QString());
        m_session->setRight(QStringLiteral("dst"), QString());
        auto *model = new CompareListModel(m_session, this);
        // Checks every insert, reset and removal the model announces while the run goes on.
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     this);
        // Blocks in an event loop until the run ends, so the model and its tester see the rows
        // arrive.
        QCoro::waitFor(compareOnceForList(m_session));
        // The root files take positions 0 to 5, /a is 6, /b is 9 and /c is 11. The tests below use
        // these numbers directly.
        QCOMPARE(model->rowCount(), m_session->visibleItems().size());
        // f0..f5, /a, 1, 2, /b, 1, /c, 1
        QCOMPARE(m_session->visibleItems().size(), 13);
    }

    // The expected lists are in the order of picking, not sorted, so a change of that order fails
    // too.
    void taps_data() {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QList<int>>("selected");
        // A tap is a position, with "c" for Ctrl and "s" for Shift before it.
        QTest::newRow("one") << QStringList{"2"} << QList<int>{2};
        QTest::newRow("again deselects") << QStringList{"2", "2"} << QList<int>{};
        QTest::newRow("ctrl adds") << QStringList{"1", "c4"} << QList<int>{1, 4};
        QTest::newRow("ctrl removes") << QStringList{"1", "c4", "c1"} << QList<int>{4};
        // Shift runs from the anchor to the tapped row: the tap on 7 sets the anchor, so the span
        // comes out as 7 down to 3.
        QTest::newRow("shift upwards") << QStringList{"7", "s3"} << QList<int>{7, 6, 5, 4, 3};
        // Ctrl on 9 makes 9 the new anchor. Shift on 2 then selects 9 down to 2 and drops row 0,
        // which lies outside the span.
        QTest::newRow("shift replaces")
            << QStringList{"0", "c9", "s2"} << QList<int>{9, 8, 7, 6, 5, 4, 3, 2};
        // With Ctrl held, the span 5 to 6 is added to what was there: 0 stays, and 5, already
        // selected, is not listed twice.
        QTest::newRow("ctrl shift keeps") << QStringList{"0", "c5", "cs6"} << QList<int>{0, 5, 6};
        // The second tap on 2 clears the anchor as well, so Shift on 4 selects 4 alone and not 2
        // to 4.
        QTest::newRow("no anchor after deselect") << QStringList{"2", "2", "s4"} << QList<int>{4};
    }

    void taps() {
        QFETCH(QStringList, taps);
        QFETCH(QList<int>, selected);
        CompareSelection selection(*m_session);
        // Taken by copy because the letters are stripped before the number is read: "cs6" gives
        // Ctrl, Shift and position 6.
        for (QString tap : taps) {
            const bool ctrl = tap.contains('c');
            const bool shift = tap.contains('s');
            tap.remove('c').remove('s');
            selection.tap(tap.toInt(), ctrl, shift);
        }
        QCOMPARE(selection.positions(), selected);
    }

    void dragBoxTakesEveryRowItTouches() {
        CompareSelection selection(*m_session);
        // From the middle of row 2 to the middle of row 3, dragged upwards.
        selection.selectSpan(3 * 26 + 13, 2 * 26 + 13, 26);
        QCOMPARE(selection.positions(), (QList<int>{2, 3}));
        // Exactly the top of row 5 touches it.
        selection.selectSpan(4 * 26 + 3, 5 * 26, 26);
        QCOMPARE(selection.positions(), (QList<int>{4, 5}));
    }

    void navigation() {
        const FolderNavigation navigation(*m_session);
        // Without a starting position, going down begins at the first folder and going up at the
        // last.
        QCOMPARE(namesOf(*m_session, {navigation.lowerFolder(std::nullopt)}), QStringList{"/a"});
        QCOMPARE(namesOf(*m_session, {navigation.upperFolder(std::nullopt)}), QStringList{"/c"});
        // 11 is /c itself, the last folder. The search looks strictly past the start, so nothing
        // is left and the answer is -1.
        QCOMPARE(navigation.lowerFolder(11), -1);
        QCOMPARE(namesOf(*m_session, {navigation.upperFolder(9)}), QStringList{"/a"});
        // Folders by changed files, smallest first: b (1), a (2); c changed nothing.
        const QList<FolderChange> &counts = m_session->sortedFolderCounts();
        QCOMPARE(namesOf(*m_session, navigation.visibleEntries(counts)), (QStringList{"/b", "/a"}));
        QCOMPARE(FolderNavigation::smallestPercent(counts), QStringLiteral("50%"));
        // With two entries each has half of the slider: below 0.5 is the first, and 0.5 itself
        // already belongs to the second.
        QCOMPARE(namesOf(*m_session, {navigation.bySlider(counts, 0.49)}), QStringList{"/b"});
        QCOMPARE(namesOf(*m_session, {navigation.bySlider(counts, 0.5)}), QStringList{"/a"});
        std::optional<int> slider;
        const int b = navigation.visibleEntries(counts).first();
        // A step forward from b reaches a and writes a's index among the entries, 1, to the
        // slider. The step back from b finds no earlier entry and gives -1; the slider argument
        // may be left out.
        QCOMPARE(namesOf(*m_session, {navigation.step(counts, b, true, &slider)}),
                 QStringList{"/a"});
        QCOMPARE(slider, std::optional<int>(1));
        QCOMPARE(navigation.step(counts, b, false), -1);
        QCOMPARE(FolderNavigation::smallestPercent({}), QStringLiteral("0%"));
    }

    void selectionKeepsItsRowsWhenRowsLeave() {
        CompareSelection selection(*m_session);
        selection.tap(5, false, false); // f5.txt, left only
        // Fetched before any row leaves, because position 5 means another row afterwards.
        const CompareItemPtr picked = m_session->visibleItems().at(5);
        // Deleting the left side of a left-only row removes the row; rows behind it move up.
        m_session->applyDeleted(m_session->visibleItems().at(3), true);
        QCOMPARE(selection.selectedRows(), QList<CompareItemPtr>{picked});
        // f3 stood in front of f5, so the picked row moved from 5 to 4 and the selection followed
        // it.
        QCOMPARE(selection.positions(), QList<int>{4});
        // Once the picked row itself leaves, nothing remains selected.
        m_session->applyDeleted(picked, true);
        QVERIFY(selection.isEmpty());
    }

    void copyStatusTexts_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        // The units step by 1024: 1023 stays in bytes, 1536 / 1024 is 1.50 kB, and 1572864 / 1024
        // / 1024 is 1.50 MB.
        QTest::newRow("none") << 0.0 << "0.00 B/s";
        QTest::newRow("bytes") << 1023.0 << "1023.00 B/s";
        QTest::newRow("kilobytes") << 1536.0 << "1.50 kB/s";
        QTest::newRow("megabytes") << 1572864.0 << "1.50 MB/s";
    }

    void copyStatusTexts() {
        QFETCH(double, speed);
        QFETCH(QString, text);
        QCOMPARE(CompareTexts::displaySpeed(speed), text);
        // The arguments are total, done and speed: 3725 units at 1 per second are 1 h, 2 min and 5
        // s. More done than the total, as in 20 of 10, gives zero and no negative time.
        QCOMPARE(CompareTexts::remainingTime(3725, 0, 1.0), QStringLiteral("01:02:05"));
        QCOMPARE(CompareTexts::remainingTime(10, 20, 1.0), QStringLiteral("00:00:00"));
        QCOMPARE(CompareTexts::percent(45, 100), QStringLiteral("45%"));
        // A total of zero gives 0%, with no division by it.
        QCOMPARE(CompareTexts::percent(0, 0), QStringLiteral("0%"));
    }

    // A row's parts give their full text on hovering: the name however long, the size in bytes,
    // the date, and a failed row's reason at its icon.
    void tooltipsGiveTheFullText_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("expected");
        const QString name = QString(120, QChar('n')) + ".txt";
        QTest::newRow("left name") << 0 << "name" << name;
        QTest::newRow("right name") << 1 << "name" << QStringLiteral("short.txt");
        // No exact text is expected here: the test checks just the ending of the size text.
        QTest::newRow("left size") << 0 << "size" << QString();
        QTest::newRow("failure") << 0 << "middle" << QStringLiteral("disk full");
    }

    void tooltipsGiveTheFullText() {
        QFETCH(int, side);
        QFETCH(QString, part);
        QFETCH(QString, expected);
        CompactFileItem left;
        left.Name = QString(120, QChar('n')) + ".txt";
        left.Path = left.Name;
        left.Size = 1234567;
        left.ModTime = "2024-01-01T10:00:00Z";
        // The right side keeps the left one's size and date, so the date check at the end can use
        // left.ModTime for either side.
        CompactFileItem right = left;
        right.Name = "short.txt";
        right.Path = right.Name;
        CompareItem row(left, right);
        row.hasError = true;
        row.errorText = "disk full";
        const CompareRowDelegate::Parts parts = CompareRowDelegate::partsOf(QRect(0, 0, 1000, 30));
        // The middle part is shared by both sides, so the side is not used for it.
        const QRect area = part == "name"   ? parts.name[side]
                           : part == "size" ? parts.size[side]
                                            : parts.middle;
        QString text = CompareRowDelegate::fullTextAt(row, parts, area.center());
        // Only the byte count at the end is fixed. It is grouped by the default locale, for
        // example 1,234,567 in English.
        if (part == "size")
            QVERIFY2(text.endsWith(QStringLiteral("(%1 B)").arg(QLocale().toString(1234567))),
                     qPrintable(text));
        else
            QCOMPARE(text, expected);
        QCOMPARE(CompareRowDelegate::fullTextAt(row, parts, parts.date[side].center()),
                 CompareRowDelegate::displayTime(left.ModTime));
    }
};

NIMBARA_TEST_GUI_MAIN(TestCompareList)
#include "test_compare_list.moc"
