#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace nimbara::test;

namespace {

constexpr int kJobColumn = 1;
constexpr int kStatusColumn = 4;

// The first column of a query on the program's database, read beside the program; empty when
// the file or the query fails.
QStringList storedColumn(const QString &sql) {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                             .filePath(QStringLiteral("nimbara.db"));
    if (!QFile::exists(path))
        return {};
    QStringList values;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2eReader"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql))
                while (query.next())
                    values.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2eReader"));
    return values;
}

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

// Folder compare in the built program at 1024×768 on a fresh HOME, with a left side that
// ignores case (a local remote told so) and a right side that does not: rows pair names as
// written, a copy right writes what `rclone copy` that way writes, a copy left that would land on
// another spelling is refused; a name that is not UTF-8 and its valid look-alike stay two rows
// that cannot be deleted from here; the top bar after a delete, a failed copy's line and a
// cancelled copy in the transfers list tell what happened; in German and dark after a live switch.
class TestCompareNames : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    const QString m_lookAlike = QString::fromUtf8("a\uFFFD.txt");
    // The failed copy onto the folder x.dat was made in this run.
    bool m_failedCopyMade = false;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }
    QByteArray notUtf8Path() const { return QFile::encodeName(left("sub")) + "/a\xff.txt"; }

    QList<ProbeRow> compareRowList() {
        if (const std::optional<ProbeWidget> list = m_session.named(QStringLiteral("compareList")))
            return m_session.rows(*list);
        return {};
    }

    // The compare list's rows as "left|verdict|right".
    QStringList compareRows() {
        QStringList texts;
        for (const ProbeRow &row : compareRowList())
            texts.append(row.texts.value(0));
        return texts;
    }

    std::optional<ProbeRow> compareRow(const QString &text) {
        for (const ProbeRow &row : compareRowList())
            if (row.texts.value(0) == text)
                return row;
        return std::nullopt;
    }

    // Opens the compare window from the ribbon and waits for the finished comparison, whose
    // summary it closes.
    bool openCompareAndWait(int rows, const QString &doneText) {
        if (!m_session.named(QStringLiteral("ribbonCompare")) &&
            !(m_session.clickNamed(QStringLiteral("menuTabHome")) && QTest::qWaitFor([&] {
                  return m_session.named(QStringLiteral("ribbonCompare")).has_value();
              })))
            return false;
        if (!m_session.clickNamed(QStringLiteral("ribbonCompare")))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    return compareRows().size() == rows &&
                           m_session.textOf(QStringLiteral("compareProgress")).startsWith(doneText);
                },
                60000))
            return false;
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.named(QStringLiteral("compareSummaryText")).has_value() &&
                           (ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK"));
                },
                20000))
            return false;
        return m_session.click(ok->center()) && QTest::qWaitFor([&] {
                   return !m_session.named(QStringLiteral("compareSummaryText"));
               });
    }

    // Picks the rows (a click, then ctrl-clicks) and waits until the window counts them.
    bool select(const QList<ProbeRow> &rows,
                const QString &counted = QStringLiteral("%1 item(s) selected.")) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!m_session.click(rows.at(i).pointAt(),
                                 i == 0 ? QStringList() : QStringList{QStringLiteral("ctrl")}))
                return false;
        return QTest::qWaitFor(
            [&] {
                return m_session.textOf(QStringLiteral("compareStatus")) ==
                       counted.arg(rows.size());
            },
            10000);
    }

    // Rests the pointer on a row until its tooltip shows, for a screenshot of it.
    bool hoverForTip(const ProbeRow &row) {
        return m_session.moveTo(row.pointAt() + QPoint(1, 0)) && m_session.moveTo(row.pointAt()) &&
               QTest::qWaitFor([&] {
                   const std::optional<ProbeWidget> tip =
                       m_session.widget(QStringLiteral("QTipLabel"));
                   // The row's tooltip holds its names, then why it is refused: the reason shows.
                   return tip && tip->visible &&
                          tip->text.contains(row.toolTip.section(QLatin1Char('\n'), -1));
               });
    }

    bool selectRow(const QString &text) {
        const std::optional<ProbeRow> row = compareRow(text);
        return row && select({*row});
    }

    // The two numbers of the top bar after a run: "All data retrieved (n / n compared)".
    std::pair<int, int> comparedCounts() {
        static const QRegularExpression counts(QStringLiteral("\\((\\d+) / (\\d+)"));
        const QRegularExpressionMatch match =
            counts.match(m_session.textOf(QStringLiteral("compareProgress")));
        return match.hasMatch()
                   ? std::pair<int, int>(match.captured(1).toInt(), match.captured(2).toInt())
                   : std::pair<int, int>(-1, -1);
    }

    // Copies the file x.dat right, onto the folder of that name there: the copy fails on the
    // server and its line says so beside its count.
    void copyOntoAFolderFails() {
        QVERIFY(compareRow(QStringLiteral("x.dat|copyToRight|")));
        QVERIFY(selectRow(QStringLiteral("x.dat|copyToRight|")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("0/1, 1 errors."), 60000);
        const QString progress = m_session.textOf(QStringLiteral("compareCopyProgressText"));
        QVERIFY2(progress.startsWith(QStringLiteral("0%")) && !progress.contains("Completed"),
                 qPrintable(progress));
        QVERIFY(QFileInfo(right("x.dat")).isDir());
        m_failedCopyMade = true;
    }

    // The compare window closed, as the cancel case leaves it; alone, the start's comparison is
    // still open.
    bool compareClosed() {
        if (!m_session.named(QStringLiteral("compareList")))
            return true;
        return m_session.clickNamed(QStringLiteral("compareClose")) &&
               QTest::qWaitFor([&] { return !m_session.named(QStringLiteral("compareList")); });
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(left("Docs_6_0/page_5.txt"), "left");
        RcloneServer::writeFile(right("docs_6_0/page_5.txt"), "right!");
        RcloneServer::writeFile(left("sub/" + m_lookAlike), "good!");
        const int fd = ::open(notUtf8Path().constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bad", 3), 3);
        ::close(fd);
        for (const QString &name : {QStringLiteral("eq.txt"), QStringLiteral("gone.txt")}) {
            RcloneServer::writeFile(left(name), name.toUtf8());
            RcloneServer::writeFile(right(name), name.toUtf8());
        }
        // A file on the left, a folder of the same name on the right: its copy fails.
        RcloneServer::writeFile(left("x.dat"), "blocked");
        RcloneServer::writeFile(right("x.dat/inside.txt"), "inside");
        // At the bandwidth below a copy of it runs for minutes: still running when cancelled.
        RcloneServer::writeFile(left("big.bin"), QByteArray(32 * 1024 * 1024, 'x'));
        // "left" is a local folder that rclone is told ignores case; "right" is plain.
        DesktopSession::writeRcloneConfig({{"left", "nocase:" + left()}, {"right", right()}});
        QFile config(DesktopSession::rcloneConfigPath());
        QVERIFY(config.open(QIODevice::Append));
        config.write("\n[nocase]\ntype = local\ncase_insensitive = true\n\n");
        config.close();
        qputenv("RCLONE_BWLIMIT", "256k");
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000));
        QVERIFY2(
            m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("Docs_6_0")),
            qPrintable(m_session.lastError()));
        // Files: eq, gone (pairs), x.dat, big.bin, page_5.txt and the two look-alikes on the
        // left; page_5.txt and inside.txt on the right. Folders: Docs_6_0, sub, docs_6_0, x.dat.
        QVERIFY2(openCompareAndWait(13, QStringLiteral("All data retrieved")),
                 qPrintable(compareRows().join(QStringLiteral(", ")) + QStringLiteral(" / ") +
                            m_session.textOf(QStringLiteral("compareProgress"))));
        QCOMPARE(comparedCounts(), std::make_pair(11, 11));
        m_session.screenshot(QStringLiteral("compare-names-window"));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // The left ignores case, the right does not: rclone copying right keeps the names apart, so
    // the rows do. Copy → writes the left's spelling beside the right's file; Copy ← of the
    // right's file would land on the left's other spelling, a file the row does not pair it with:
    // refused, with that file named.
    void copiesFollowTheDestinationsCaseRule() {
        const QStringList rows = compareRows();
        QVERIFY(rows.contains(QStringLiteral("page_5.txt|copyToRight|")));
        QVERIFY(rows.contains(QStringLiteral("|copyToLeft|page_5.txt")));
        QVERIFY(!rows.contains(QStringLiteral("page_5.txt|notEqual|page_5.txt")));

        QVERIFY(compareRow(QStringLiteral("page_5.txt|copyToRight|")));
        QVERIFY(selectRow(QStringLiteral("page_5.txt|copyToRight|")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("1/1 copied."), 60000);
        QCOMPARE(contentsOf(right("Docs_6_0/page_5.txt")), QByteArray("left"));
        QCOMPARE(contentsOf(right("docs_6_0/page_5.txt")), QByteArray("right!"));

        QVERIFY(compareRow(QStringLiteral("|copyToLeft|page_5.txt")));
        QVERIFY(selectRow(QStringLiteral("|copyToLeft|page_5.txt")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyLeft")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("0/1, 1 errors."), 60000);
        std::optional<ProbeRow> refused;
        QTRY_VERIFY_WITH_TIMEOUT((refused = compareRow(QStringLiteral("|copyToLeft!|page_5.txt"))),
                                 10000);
        QCOMPARE(refused->toolTip.section(QLatin1Char('\n'), -1),
                 QStringLiteral("Docs_6_0/page_5.txt is already there under "
                                "another spelling: the copy would replace it."));
        QCOMPARE(contentsOf(left("Docs_6_0/page_5.txt")), QByteArray("left"));
        QVERIFY(!QFileInfo::exists(left("docs_6_0")));
        // A copy that failed reads as such beside its count, not as completed.
        QVERIFY2(!m_session.textOf(QStringLiteral("compareCopyProgressText")).contains("Completed"),
                 qPrintable(m_session.textOf(QStringLiteral("compareCopyProgressText"))));
        QVERIFY(hoverForTip(*refused));
        m_session.screenshot(QStringLiteral("compare-names-case-refused"));
    }

    // rclone lists "a\xff.txt" and the valid "a\uFFFD.txt" under one name: two rows, and Delete
    // removes neither (rclone would remove both by that name), each row saying why.
    void lookAlikeNamesAreRefused() {
        QList<ProbeRow> twins;
        for (const ProbeRow &row : compareRowList())
            if (row.texts.value(0) == m_lookAlike + QStringLiteral("|copyToRight|"))
                twins.append(row);
        QCOMPARE(twins.size(), 2);
        QVERIFY(select(twins));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareDeleteLeft")));
        std::optional<ProbeWidget> proceed;
        QTRY_VERIFY_WITH_TIMEOUT(
            (proceed = m_session.widget(QStringLiteral("QAbstractButton"), "Continue")), 10000);
        // Only the one the delete itself refuses is asked about; the other was refused already.
        QCOMPARE(m_session.textOf(QStringLiteral("compareDeletedNames")),
                 QStringLiteral("\u2022 left:sub/") + m_lookAlike);
        QVERIFY(m_session.click(proceed->center()));
        QStringList tips;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                tips.clear();
                for (const ProbeRow &row : compareRowList())
                    if (row.texts.value(0) == m_lookAlike + QStringLiteral("|copyToRight!|"))
                        tips.append(row.toolTip.section(QLatin1Char('\n'), -1));
                return tips.size() == 2;
            }(),
            30000);
        tips.sort();
        QCOMPARE(tips,
                 (QStringList{QStringLiteral("\"%1\" cannot be changed from here: its name on disk "
                                             "is not valid UTF-8, and rclone can only pass on "
                                             "names that are.")
                                  .arg(m_lookAlike),
                              QStringLiteral("\"%1\" cannot be deleted from here: rclone lists a "
                                             "file whose name is not valid UTF-8 under the same "
                                             "name and would delete both.")
                                  .arg(m_lookAlike)}));
        QVERIFY(QFile::exists(QFile::decodeName(notUtf8Path())));
        QCOMPARE(contentsOf(left("sub/" + m_lookAlike)), QByteArray("good!"));
        for (const ProbeRow &row : compareRowList())
            if (row.texts.value(0) == m_lookAlike + QStringLiteral("|copyToRight!|") &&
                row.toolTip.contains(QStringLiteral("delete both"))) {
                QVERIFY(hoverForTip(row));
                break;
            }
        m_session.screenshot(QStringLiteral("compare-names-look-alikes-refused"));
    }

    // After a delete the top bar still reads as a finished comparison; a copy that failed on
    // the server says so beside its count.
    void stateIsToldTruly() {
        // The left's page copied right, as the first case leaves it; alone, the user copies it.
        if (!QFile::exists(right("Docs_6_0/page_5.txt"))) {
            QVERIFY(selectRow(QStringLiteral("page_5.txt|copyToRight|")));
            QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
            QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                      QStringLiteral("1/1 copied."), 60000);
        }
        QVERIFY(compareRow(QStringLiteral("gone.txt|equal|gone.txt")));
        QVERIFY(selectRow(QStringLiteral("gone.txt|equal|gone.txt")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareDeleteRight")));
        std::optional<ProbeWidget> proceed;
        QTRY_VERIFY_WITH_TIMEOUT(
            (proceed = m_session.widget(QStringLiteral("QAbstractButton"), "Continue")), 10000);
        QVERIFY(m_session.click(proceed->center()));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(right("gone.txt")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(compareRows().contains(QStringLiteral("gone.txt|copyToRight|")),
                                 20000);
        // The explorer's right panel, under the window, follows the delete (by the clock: each
        // look reads the program's widgets).
        E2E_TRY_VERIFY(
            [&] {
                QList<ProbeWidget> lists = m_session.widgets(QStringLiteral("FileListTable"));
                std::sort(lists.begin(), lists.end(),
                          [](const ProbeWidget &a, const ProbeWidget &b) {
                              return a.rect.x() < b.rect.x();
                          });
                return lists.size() == 2 && m_session.row(lists.at(1), "eq.txt") &&
                       !m_session.row(lists.at(1), "gone.txt");
            }(),
            30000);
        // 11 found, one copied right, one deleted there.
        QVERIFY2(m_session.textOf(QStringLiteral("compareProgress"))
                     .startsWith(QStringLiteral("All data retrieved")),
                 qPrintable(m_session.textOf(QStringLiteral("compareProgress"))));
        QCOMPARE(comparedCounts(), std::make_pair(11, 11));

        copyOntoAFolderFails();
        if (QTest::currentTestFailed())
            return;
        m_session.screenshot(QStringLiteral("compare-names-copy-failed"));
    }

    // Cancel in the compare window is the user's stop: the transfers list shows it as it shows a
    // stop made there, and the database holds it as stopped.
    void cancelledCopyIsAStop() {
        // The transfers list holds a failed copy beside the stop, as the case before leaves it;
        // alone, the user makes one first.
        if (!m_failedCopyMade) {
            copyOntoAFolderFails();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(compareRow(QStringLiteral("big.bin|copyToRight|")));
        QVERIFY(selectRow(QStringLiteral("big.bin|copyToRight|")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        // Running on the server: bytes are arriving.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(right("big.bin")).size() > 0, 60000);
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCancelCopies")));
        std::optional<ProbeWidget> stop;
        QTRY_VERIFY_WITH_TIMEOUT(
            (stop = m_session.widget(QStringLiteral("QAbstractButton"), "Stop the job")), 10000);
        QVERIFY(m_session.click(stop->center()));
        const bool told = QTest::qWaitFor(
            [&] {
                return m_session.textOf(QStringLiteral("compareCopyStatusText")) ==
                       QStringLiteral("0/1, 1 stopped.");
            },
            30000);
        m_session.screenshot(QStringLiteral("compare-names-copy-cancelled"));
        QVERIFY2(told, qPrintable(m_session.textOf(QStringLiteral("compareCopyStatusText"))));
        QTRY_VERIFY_WITH_TIMEOUT(
            storedColumn(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo WHERE isCancelJob = 1"))
                    .value(0) == QStringLiteral("1"),
            60000);
        QVERIFY(m_session.clickNamed(QStringLiteral("compareClose")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("compareList")), 10000);
        std::optional<ProbeWidget> table;
        QTRY_VERIFY_WITH_TIMEOUT((table = m_session.named(QStringLiteral("transfersTable"))),
                                 20000);
        // Read as a stop from the transfers list reads, never as a failure: the one failure is
        // the copy onto the folder x.dat. The stop is stored before the list shows it: the list
        // is waited for until it holds both rows.
        QStringList statuses;
        const auto asStoppedNow = [&] {
            statuses.clear();
            for (const ProbeRow &row : m_session.rows(*table))
                if (!row.texts.value(kJobColumn).isEmpty())
                    statuses.append(row.texts.value(kStatusColumn));
            return statuses.count(QStringLiteral("Stopped")) == 1 &&
                   statuses.count(QStringLiteral("Failed")) == 1 &&
                   !statuses.contains(QStringLiteral("Running")) &&
                   !statuses.contains(QStringLiteral("Queued"));
        };
        const bool asStopped = QTest::qWaitFor(asStoppedNow, 30000);
        // Every row's texts and the stored groups, whole: a failure's message is cut short.
        const auto shown = [&] {
            QStringList lines;
            for (const ProbeRow &row : m_session.rows(*table))
                lines.append(row.texts.join(QLatin1Char('|')));
            lines.append(storedColumn(QStringLiteral(
                                          "SELECT srcPath || ' ' || dstRemote || ' cancel=' || "
                                          "isCancelJob || ' errors=' || errors FROM JobGroupInfo"))
                             .join(QLatin1Char('\n')));
            return lines.join(QLatin1Char('\n'));
        };
        if (!asStopped)
            fprintf(stderr, "%s\n%s\n", qPrintable(shown()),
                    qPrintable(m_session.programLog(QStringLiteral("ob"))));
        QVERIFY2(asStopped, qPrintable(statuses.join(QLatin1Char(','))));
        m_session.screenshot(QStringLiteral("compare-names-transfers-canceled"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(right("big.bin")), 20000);
    }

    // In German and dark after a live switch: the refused rows say why, and a refused copy's
    // line reads as failed.
    void germanAndDark() {
        // The trees as the cases before leave them, written as another program would when this
        // case runs alone: the left's page copied right, gone.txt deleted there.
        if (!QFile::exists(right("Docs_6_0/page_5.txt")))
            RcloneServer::writeFile(right("Docs_6_0/page_5.txt"), "left");
        QVERIFY(!QFile::exists(right("gone.txt")) || QFile::remove(right("gone.txt")));
        QVERIFY(compareClosed());
        QVERIFY(m_session.switchLook(3, true));
        // Each run finds what is there now: Docs_6_0 is on both sides, gone.txt on the left only.
        QVERIFY(openCompareAndWait(13, QStringLiteral("Alle Daten")));
        m_session.screenshot(QStringLiteral("compare-names-window-de-dark"));
        const QString german = QStringLiteral("%1 Elemente ausgewählt.");
        const std::optional<ProbeRow> toCopy = compareRow(QStringLiteral("|copyToLeft|page_5.txt"));
        QVERIFY(toCopy);
        QVERIFY(select({*toCopy}, german));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyLeft")));
        std::optional<ProbeRow> refused;
        QTRY_VERIFY_WITH_TIMEOUT((refused = compareRow(QStringLiteral("|copyToLeft!|page_5.txt"))),
                                 60000);
        QVERIFY2(refused->toolTip.contains(QStringLiteral("Docs_6_0/page_5.txt")),
                 qPrintable(refused->toolTip));
        QVERIFY(hoverForTip(*refused));
        m_session.screenshot(QStringLiteral("compare-names-case-refused-de-dark"));
        QList<ProbeRow> twins;
        for (const ProbeRow &row : compareRowList())
            if (row.texts.value(0) == m_lookAlike + QStringLiteral("|copyToRight|"))
                twins.append(row);
        QCOMPARE(twins.size(), 2);
        QVERIFY(select(twins, german));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareDeleteLeft")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareDeletedNames")), 10000);
        m_session.screenshot(QStringLiteral("compare-names-delete-confirm-de-dark"));
        std::optional<ProbeWidget> proceed;
        QTRY_VERIFY_WITH_TIMEOUT(
            (proceed = m_session.widget(QStringLiteral("QAbstractButton"), "Weiter")), 10000);
        QVERIFY(m_session.click(proceed->center()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                int marked = 0;
                for (const ProbeRow &row : compareRowList())
                    if (row.texts.value(0) == m_lookAlike + QStringLiteral("|copyToRight!|"))
                        ++marked;
                return marked == 2;
            }(),
            30000);
        for (const ProbeRow &row : compareRowList())
            if (row.texts.value(0) == m_lookAlike + QStringLiteral("|copyToRight!|") &&
                row.toolTip.contains(QStringLiteral("beide"))) {
                QVERIFY(hoverForTip(row));
                break;
            }
        m_session.screenshot(QStringLiteral("compare-names-look-alike-refused-de-dark"));
        QVERIFY(QFile::exists(QFile::decodeName(notUtf8Path())));
        QCOMPARE(contentsOf(left("sub/" + m_lookAlike)), QByteArray("good!"));
        QCOMPARE(contentsOf(left("Docs_6_0/page_5.txt")), QByteArray("left"));
    }
};

NIMBARA_TEST_MAIN(TestCompareNames)
#include "test_compare_names.moc"
