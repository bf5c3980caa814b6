#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace nimbara::test;

namespace {

// The rclone processes this test started, directly or through the program.
QList<qint64> ownRclones() {
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "rclone" &&
            startedByThisTest(pid))
            found.append(pid);
    }
    return found;
}

} // namespace

// Folder compare in the built program on a fresh HOME under Xvfb, as a new user would use it:
// both panels open a remote, Compare opens the window, five left-only files are copied right, a
// copy onto a folder of the same name fails with its row marked, one of three equal files is
// deleted on the right, and the exclusion rules are edited; light and dark.
class TestFolderCompare : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    // A WebDAV server that takes every request and never answers: a compare side that is read
    // for as long as the test wants.
    FakeHttpServer m_silent;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    // The compare list's rows as "left|verdict|right".
    QStringList compareRows() {
        QStringList texts;
        if (const std::optional<ProbeWidget> list = m_session.named(QStringLiteral("compareList")))
            for (const ProbeRow &row : m_session.rows(*list))
                texts.append(row.texts.value(0));
        return texts;
    }

    std::optional<ProbeRow> compareRow(const QString &text) {
        const std::optional<ProbeWidget> list = m_session.named(QStringLiteral("compareList"));
        if (!list)
            return std::nullopt;
        return m_session.row(*list, text);
    }

    // Opens the compare window from the ribbon and waits for the finished comparison of that
    // many rows (any number when negative).
    bool openCompareAndWait(int rows) {
        // Compare sits in the ribbon's Home menu, which is pinned open unless the user closed it.
        if (!m_session.named(QStringLiteral("ribbonCompare")) &&
            !(m_session.clickNamed(QStringLiteral("menuTabHome")) && QTest::qWaitFor([&] {
                  return m_session.named(QStringLiteral("ribbonCompare")).has_value();
              })))
            return false;
        if (!m_session.clickNamed(QStringLiteral("ribbonCompare")))
            return false;
        return QTest::qWaitFor(
            [&] {
                return (rows < 0 || compareRows().size() == rows) &&
                       m_session.textOf(QStringLiteral("compareProgress"))
                           .startsWith("All data retrieved");
            },
            30000);
    }

    // Closes the summary that follows each comparison.
    bool closeSummary() {
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.named(QStringLiteral("compareSummaryText")).has_value() &&
                           (ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK"));
                },
                10000))
            return false;
        return m_session.click(ok->center()) && QTest::qWaitFor([&] {
                   return !m_session.named(QStringLiteral("compareSummaryText"));
               });
    }

    // The explorer list of a panel, panels from left to right.
    std::optional<ProbeWidget> panelList(int panel) {
        QList<ProbeWidget> lists = m_session.widgets(QStringLiteral("FileListTable"));
        std::sort(lists.begin(), lists.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return panel < lists.size() ? std::optional<ProbeWidget>(lists.at(panel)) : std::nullopt;
    }

    // "right" open in the right panel and "left" in the left one, as the first comparison has
    // them; a panel already showing its remote is left as it is.
    bool remotesOpen() {
        if (!panelList(1) &&
            !QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            return false;
        if (!QTest::qWaitFor([&] { return panelList(1).has_value(); }, 30000))
            return false;
        const std::optional<ProbeWidget> leftList = panelList(0);
        if (leftList && m_session.row(*leftList, QStringLiteral("x.dat")))
            return true;
        return m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("x.dat"));
    }

    // The compare window showing a finished comparison of "left" and "right", as the cases
    // before leave it; alone, the user opens both remotes and compares them.
    bool compared() {
        if (m_session.named(QStringLiteral("compareList")))
            return true;
        return remotesOpen() && openCompareAndWait(-1) && closeSummary();
    }

    bool closeCompare() {
        if (!m_session.named(QStringLiteral("compareList")))
            return true;
        return m_session.clickNamed(QStringLiteral("compareClose")) &&
               QTest::qWaitFor([&] { return !m_session.named(QStringLiteral("compareList")); });
    }

    bool datFilesExcluded() {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        return settings.value(QStringLiteral("excludedFilters"))
            .toStringList()
            .contains(QStringLiteral(
                R"({"type":"existRule","rule":"*.dat","isChecked":false,"size":0})"));
    }

    // In the open filter dialog: "*.dat" typed over the pattern and added, which applies it
    // at once (it lands ticked under "Others"), then OK, which stores it.
    void excludeDatFiles(const QString &shot) {
        QVERIFY(m_session.click(m_session.named(QStringLiteral("compareFilterPattern"))->center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+a")));
        QVERIFY(m_session.type(QStringLiteral("*.dat")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareFilterAdd")));
        const std::optional<ProbeWidget> tree =
            m_session.named(QStringLiteral("compareFilterTree"));
        QVERIFY(tree);
        std::optional<ProbeRow> others;
        E2E_TRY_VERIFY((others = m_session.row(*tree, QStringLiteral("Others"))) &&
                           !others->rect.isEmpty(),
                       5000);
        if (!shot.isEmpty())
            m_session.screenshot(shot);
        QVERIFY(m_session.clickNamed(QStringLiteral("compareFilterOk")));
        QTRY_VERIFY(!m_session.named(QStringLiteral("compareFilterTree")));
        QTRY_VERIFY(datFilesExcluded());
    }

    // Quits, lets `whileStopped` change what the next start finds, and starts again with the
    // remote "silent" (a WebDAV server that never answers) configured: "right" comes back in
    // the right panel, "left" is opened anew in the left one.
    bool restartWithSilentRemote(const std::function<void()> &whileStopped = {}) {
        if (!m_session.terminate())
            return false;
        if (whileStopped)
            whileStopped();
        QFile config(DesktopSession::rcloneConfigPath());
        if (!config.open(QIODevice::ReadOnly))
            return false;
        const bool configured = config.readAll().contains("[silent]");
        config.close();
        if (!configured && config.open(QIODevice::Append))
            config.write(QStringLiteral("\n[silent]\ntype = webdav\nurl = http://127.0.0.1:%1/dav\n"
                                        "vendor = other\n\n")
                             .arg(m_silent.port())
                             .toUtf8());
        config.close();
        if (!m_session.launch())
            return false;
        if (!QTest::qWaitFor(
                [&] { return m_session.widgets(QStringLiteral("FileListTable")).size() == 2; },
                30000))
            return false;
        // The first panel starts on its local-disk tab again.
        return m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("x.dat"));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        for (const char *name : {"eq1.txt", "eq2.txt", "eq3.txt"}) {
            RcloneServer::writeFile(left(QString::fromLatin1(name)), name);
            RcloneServer::writeFile(right(QString::fromLatin1(name)), name);
        }
        for (int i = 1; i <= 5; ++i)
            RcloneServer::writeFile(left(QStringLiteral("f%1.txt").arg(i)),
                                    QByteArray(1000 * i, 'x'));
        // A file on the left, a folder of the same name on the right: its copy must fail.
        RcloneServer::writeFile(left(QStringLiteral("x.dat")), "blocked");
        RcloneServer::writeFile(right(QStringLiteral("x.dat/inside.txt")), "inside");
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QVERIFY(m_silent.listen());
        FakeHttpServer::Response silent;
        silent.mode = FakeHttpServer::Mode::Hang;
        m_silent.setResponse(QStringLiteral("*"), silent);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // Fresh start: the right panel shows the remote cards. Compare opens with that side empty and
    // compares nothing against it (never the whole local disk), so nothing can be deleted there.
    void unopenedSideStaysEmpty() {
        // The left panel has opened its local-disk tab.
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.widgets(QStringLiteral("FileListTable")).isEmpty(),
                                 30000);
        if (!m_session.named(QStringLiteral("ribbonCompare")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonCompare")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareRightPath")), 10000);
        QCOMPARE(m_session.textOf(QStringLiteral("compareRightPath")),
                 QStringLiteral("Select Remote & Folder"));
        // Opening asks nothing of the user: no notice until they ask for a comparison.
        QVERIFY(!m_session.widget(QStringLiteral("QAbstractButton"), "OK"));
        QVERIFY(compareRows().isEmpty());
        m_session.screenshot(QStringLiteral("compare-unopened-side"));
        // Reload says what is missing and still compares nothing.
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT((ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK")),
                                 10000);
        m_session.screenshot(QStringLiteral("compare-unopened-side-reload"));
        QVERIFY(compareRows().isEmpty());
        QCOMPARE(m_session.textOf(QStringLiteral("compareProgress")),
                 QStringLiteral("All data retrieved (0 / 0 compared)"));
        QVERIFY(m_session.click(ok->center()));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareClose")));
        QTRY_VERIFY(!m_session.named(QStringLiteral("compareList")));
    }

    void compareTwoFolders() {
        QVERIFY(QTest::qWaitFor(
            [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000));
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("x.dat")),
                 qPrintable(m_session.lastError()));
        // eq1-3, f1-5, x.dat against the right's folder x.dat, and that folder's own file.
        QVERIFY(openCompareAndWait(11));
        m_session.screenshot(QStringLiteral("compare-summary"));
        QVERIFY(closeSummary());
        const QStringList rows = compareRows();
        QCOMPARE(rows.mid(0, 3), (QStringList{"eq1.txt|equal|eq1.txt", "eq2.txt|equal|eq2.txt",
                                              "eq3.txt|equal|eq3.txt"}));
        QCOMPARE(rows.at(3), QStringLiteral("f1.txt|copyToRight|"));
        QCOMPARE(rows.at(8), QStringLiteral("x.dat|copyToRight|"));
        QCOMPARE(rows.at(9), QStringLiteral("|none|x.dat"));
        QCOMPARE(rows.at(10), QStringLiteral("|copyToLeft|inside.txt"));
        QCOMPARE(m_session.textOf(QStringLiteral("compareLeftPath")), QStringLiteral("left:"));
        QCOMPARE(m_session.textOf(QStringLiteral("compareRightPath")), QStringLiteral("right:"));
        m_session.screenshot(QStringLiteral("compare-window-light"));
    }

    void copyFiveFilesRight() {
        QVERIFY(compared());
        QVERIFY(m_session.click(compareRow("f1.txt|copyToRight|")->pointAt()));
        QVERIFY(m_session.click(compareRow("f5.txt|copyToRight|")->pointAt(), {"shift"}));
        QTRY_COMPARE(m_session.textOf(QStringLiteral("compareStatus")),
                     QStringLiteral("5 item(s) selected."));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareCopyStatusText")), 10000);
        m_session.screenshot(QStringLiteral("compare-copy-progress-light"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("5/5 copied."), 30000);
        for (int i = 1; i <= 5; ++i) {
            QFile copied(right(QStringLiteral("f%1.txt").arg(i)));
            QVERIFY(copied.open(QIODevice::ReadOnly));
            QCOMPARE(copied.size(), qint64(1000 * i));
        }
        QTRY_COMPARE(
            compareRows().mid(3, 5),
            (QStringList{"f1.txt|equal|f1.txt", "f2.txt|equal|f2.txt", "f3.txt|equal|f3.txt",
                         "f4.txt|equal|f4.txt", "f5.txt|equal|f5.txt"}));
        m_session.screenshot(QStringLiteral("compare-copied-light"));
        // The five copies refreshed the right panel: each shows there. Each copy's end reloads
        // the list, which is empty while it reloads: seen once is enough (QTRY would read the
        // list a second time and could meet a later reload).
        QVERIFY(QTest::qWaitFor(
            [&] {
                const std::optional<ProbeWidget> list = panelList(1);
                for (int i = 1; i <= 5; ++i)
                    if (!list || !m_session.row(*list, QStringLiteral("f%1.txt").arg(i)))
                        return false;
                return true;
            },
            20000));
    }

    // The file operations' own failure dialog, which must leave the compare window's jobs alone.
    bool sharedFailureReportShown() {
        return m_session.named(QStringLiteral("operationFailureDialog")).has_value() ||
               m_session.named(QStringLiteral("operationFailureText")).has_value();
    }

    void copyOntoAFolderFails() {
        // The five files copied right, as the case before leaves them; alone, another program
        // puts them there before the user compares.
        for (int i = 1; i <= 5; ++i)
            if (!QFile::exists(right(QStringLiteral("f%1.txt").arg(i))))
                RcloneServer::writeFile(right(QStringLiteral("f%1.txt").arg(i)),
                                        QByteArray(1000 * i, 'x'));
        QVERIFY(compared());
        // Shown in the right panel only when a job's end refreshes it: after the failed copy's end
        // was handled, and with it any report of it.
        const QString marker = right(QStringLiteral("zz-marker.txt"));
        RcloneServer::writeFile(marker, "marker");
        // The first click after the copies clears their status line and picks the row.
        QVERIFY(m_session.click(compareRow("x.dat|copyToRight|")->pointAt()));
        QTRY_COMPARE(m_session.textOf(QStringLiteral("compareStatus")),
                     QStringLiteral("1 item(s) selected."));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("0/1, 1 errors."), 30000);
        QTRY_VERIFY(compareRows().contains(QStringLiteral("x.dat|copyToRight!|")));
        QVERIFY(QFileInfo(right(QStringLiteral("x.dat"))).isDir());
        E2E_TRY_VERIFY(panelList(1) && m_session.row(*panelList(1), "zz-marker.txt"), 30000);
        QVERIFY(QFile::remove(marker));
        m_session.screenshot(QStringLiteral("compare-copy-failed-light"));
        // The compare window reports it on its row; no second report of the same failure.
        QVERIFY(!sharedFailureReportShown());
        QVERIFY(!m_session.widget(QStringLiteral("QAbstractButton"), "OK"));
    }

    void deleteOneEqualFileOnTheRight() {
        QVERIFY(compared());
        QVERIFY(m_session.click(compareRow("eq2.txt|equal|eq2.txt")->pointAt()));
        QTRY_COMPARE(m_session.textOf(QStringLiteral("compareStatus")),
                     QStringLiteral("1 item(s) selected."));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareDeleteRight")));
        std::optional<ProbeWidget> proceed;
        QTRY_VERIFY_WITH_TIMEOUT(
            (proceed = m_session.widget(QStringLiteral("QAbstractButton"), "Continue")), 10000);
        QCOMPARE(m_session.textOf(QStringLiteral("compareDeletedNames")),
                 QStringLiteral("\u2022 right:eq2.txt"));
        m_session.screenshot(QStringLiteral("compare-delete-confirm-light"));
        QVERIFY(m_session.click(proceed->center()));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(right(QStringLiteral("eq2.txt"))), 20000);
        QVERIFY(QFile::exists(right(QStringLiteral("eq1.txt"))));
        QVERIFY(QFile::exists(right(QStringLiteral("eq3.txt"))));
        QVERIFY(QFile::exists(left(QStringLiteral("eq2.txt"))));
        QTRY_VERIFY_WITH_TIMEOUT(compareRows().contains(QStringLiteral("eq2.txt|copyToRight|")),
                                 10000);
        QVERIFY(compareRows().contains(QStringLiteral("eq1.txt|equal|eq1.txt")));
        QVERIFY(compareRows().contains(QStringLiteral("eq3.txt|equal|eq3.txt")));
        QVERIFY(!sharedFailureReportShown());
    }

    void exclusionRuleLeavesFilesOut() {
        QVERIFY(compared());
        QVERIFY(m_session.clickNamed(QStringLiteral("compareFilter")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareFilterPattern")), 10000);
        QVERIFY(m_session.click(m_session.named(QStringLiteral("compareFilterPattern"))->center()));
        // A pattern rclone cannot read is refused at Add, with rclone's reason, and stays to be
        // mended.
        QVERIFY(m_session.type(QStringLiteral("[abc")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareFilterAdd")));
        std::optional<ProbeWidget> refusal;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
                    if (label.text.contains(QStringLiteral("mismatched '[' and ']'")))
                        return true;
                return false;
            }(),
            10000);
        m_session.screenshot(QStringLiteral("compare-filter-pattern-refused"));
        // The message's own OK, not the filter dialog's.
        QTRY_VERIFY([&] {
            for (const ProbeWidget &button : m_session.widgets(QStringLiteral("QAbstractButton")))
                if (button.visible && button.text == QStringLiteral("OK") &&
                    button.name != QStringLiteral("compareFilterOk"))
                    refusal = button;
            return refusal.has_value();
        }());
        QVERIFY(m_session.click(refusal->center()));
        QTRY_VERIFY(!m_session.widget(QStringLiteral("QLabel"),
                                      QStringLiteral("This pattern cannot be used: mismatched "
                                                     "'[' and ']' in glob \"[abc\"")));
        QCOMPARE(m_session.textOf(QStringLiteral("compareFilterPattern")), QStringLiteral("[abc"));
        excludeDatFiles(QStringLiteral("compare-filter-dialog-light"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        // x.dat on the left is left out; the folder row and its file stay.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareProgress"))
                                     .endsWith(QStringLiteral("1 filtered out")),
                                 30000);
        QVERIFY(closeSummary());
        QVERIFY(!compareRows().contains(QStringLiteral("x.dat|copyToRight|")));
        QVERIFY(compareRows().contains(QStringLiteral("|none|x.dat")));
    }

    // Files of equal size and time with other content, and a name the right holds in another
    // Unicode form: compared with hashes both are "different", Copy → transfers them onto the
    // right's own names, and the next Reload shows them equal. After the left folder button picks
    // "photos", an old row still copies to where it was found.
    void copiesWhatTheRowsShow() {
        const QDateTime sameTime(QDate(2024, 1, 1), QTime(10, 0));
        const auto write = [&](const QString &path, const QByteArray &contents) {
            RcloneServer::writeFile(path, contents);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(sameTime, QFileDevice::FileModificationTime));
        };
        const QString nfc = QString::fromUtf8("caf\u00e9.txt");
        const QString nfd = QString::fromUtf8("cafe\u0301.txt");
        write(left(QStringLiteral("content.txt")), "aaaa");
        write(right(QStringLiteral("content.txt")), "bbbb");
        write(left(nfc), "left version");
        write(right(nfd), "right");
        write(left(QStringLiteral("photos/deep/d.txt")), "deep");

        QVERIFY(compared());
        QVERIFY(m_session.clickNamed(QStringLiteral("compareUseHashes")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        const QString content = QStringLiteral("content.txt|notEqual|content.txt");
        const QString cafe = nfc + QStringLiteral("|notEqual|") + nfd;
        const QString deep = QStringLiteral("d.txt|copyToRight|");
        QTRY_VERIFY_WITH_TIMEOUT(compareRows().contains(content) && compareRows().contains(cafe) &&
                                     compareRows().contains(deep) &&
                                     m_session.textOf(QStringLiteral("compareProgress"))
                                         .startsWith("All data retrieved"),
                                 30000);
        QVERIFY(closeSummary());
        m_session.screenshot(QStringLiteral("compare-hashes-differ-light"));

        QVERIFY(m_session.click(compareRow(content)->pointAt()));
        QVERIFY(m_session.click(compareRow(cafe)->pointAt(), {"ctrl"}));
        QTRY_COMPARE(m_session.textOf(QStringLiteral("compareStatus")),
                     QStringLiteral("2 item(s) selected."));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("2/2 copied."), 30000);
        const auto contents = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        };
        QCOMPARE(contents(right(QStringLiteral("content.txt"))), QByteArray("aaaa"));
        QCOMPARE(QDir(right()).entryList({QStringLiteral("caf*")}, QDir::Files),
                 QStringList({nfd}));
        QCOMPARE(contents(right(nfd)), QByteArray("left version"));
        QTRY_VERIFY(compareRows().contains(QStringLiteral("content.txt|equal|content.txt")));
        QVERIFY(compareRows().contains(nfc + QStringLiteral("|equal|") + nfd));

        // The next comparison finds them equal too.
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareSummaryText")), 30000);
        QVERIFY(closeSummary());
        QVERIFY(compareRows().contains(QStringLiteral("content.txt|equal|content.txt")));
        QVERIFY(compareRows().contains(nfc + QStringLiteral("|equal|") + nfd));

        // The left folder button picks "photos"; the rows stay those of the run.
        QVERIFY(m_session.clickNamed(QStringLiteral("compareLeftFolder")));
        std::optional<ProbeWidget> tree;
        QTRY_VERIFY_WITH_TIMEOUT((tree = m_session.named(QStringLiteral("folderTree"))) &&
                                     m_session.row(*tree, QStringLiteral("photos")),
                                 15000);
        m_session.screenshot(QStringLiteral("compare-folder-picker-light"));
        QVERIFY(m_session.click(m_session.row(*tree, QStringLiteral("photos"))->pointAt()));
        QVERIFY(m_session.clickNamed(QStringLiteral("okButton")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.textOf(QStringLiteral("compareLeftPath")).contains(QStringLiteral("photos")),
            10000);
        QVERIFY(m_session.click(compareRow(deep)->pointAt()));
        QTRY_COMPARE(m_session.textOf(QStringLiteral("compareStatus")),
                     QStringLiteral("1 item(s) selected."));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("1/1 copied."), 30000);
        QCOMPARE(contents(right(QStringLiteral("photos/deep/d.txt"))), QByteArray("deep"));
        QVERIFY(!QFileInfo::exists(right(QStringLiteral("deep"))));
        QTRY_VERIFY(compareRows().contains(QStringLiteral("d.txt|equal|d.txt")));
        m_session.screenshot(QStringLiteral("compare-copied-after-folder-change-light"));

        // Leave the trees as the next steps expect them.
        for (const QString &path : {left(QStringLiteral("content.txt")),
                                    right(QStringLiteral("content.txt")), left(nfc), right(nfd)})
            QVERIFY(QFile::remove(path));
        QVERIFY(QDir(left(QStringLiteral("photos"))).removeRecursively());
        QVERIFY(QDir(right(QStringLiteral("photos"))).removeRecursively());
    }

    void darkTheme() {
        // The trees and the rule as the cases before leave them; alone, the five files are put
        // on the right and eq2.txt deleted there as another program would, and the user leaves
        // *.dat out in the filter dialog.
        for (int i = 1; i <= 5; ++i)
            if (!QFile::exists(right(QStringLiteral("f%1.txt").arg(i))))
                RcloneServer::writeFile(right(QStringLiteral("f%1.txt").arg(i)),
                                        QByteArray(1000 * i, 'x'));
        QVERIFY(!QFile::exists(right(QStringLiteral("eq2.txt"))) ||
                QFile::remove(right(QStringLiteral("eq2.txt"))));
        if (!datFilesExcluded()) {
            QVERIFY(compared());
            QVERIFY(m_session.clickNamed(QStringLiteral("compareFilter")));
            QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareFilterPattern")),
                                     10000);
            excludeDatFiles({});
            if (QTest::currentTestFailed())
                return;
        }
        // Both remotes open, so that the next start shows "right" again.
        QVERIFY(closeCompare());
        QVERIFY(remotesOpen());
        QVERIFY2(restartWithSilentRemote([&] {
                     {
                         QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
                         settings.setValue(QStringLiteral("zeltra.themeMode"),
                                           QStringLiteral("dark"));
                         // rclone then treats the local folders as a remote that ignores case.
                         settings.setValue(QStringLiteral("zeltra.rcloneGlobalFlags"),
                                           QStringLiteral("--local-case-insensitive"));
                     }
                     QFile::remove(right(QStringLiteral("f3.txt")));
                     RcloneServer::writeFile(left(QStringLiteral("Case.TXT")), "c");
                     RcloneServer::writeFile(right(QStringLiteral("case.txt")), "c");
                     RcloneServer::writeFile(left(QStringLiteral("Other.txt")), "left");
                     RcloneServer::writeFile(right(QStringLiteral("OTHER.txt")), "right!");
                 }),
                 qPrintable(m_session.lastError()));
        if (!openCompareAndWait(12)) {
            m_session.screenshot(QStringLiteral("compare-dark-not-compared"));
            QFAIL(qPrintable(compareRows().join(QLatin1Char(' ')) + QLatin1Char(' ') +
                             m_session.textOf(QStringLiteral("compareProgress"))));
        }
        QVERIFY(closeSummary());
        m_session.screenshot(QStringLiteral("compare-window-dark"));
        QVERIFY(m_session.click(compareRow("f3.txt|copyToRight|")->pointAt()));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("1/1 copied."), 30000);
        m_session.screenshot(QStringLiteral("compare-copied-dark"));
        // Names differing only in case are one file there: one row each, and the copy replaces
        // the right's file under its own name.
        QVERIFY(compareRows().contains(QStringLiteral("Case.TXT|equal|case.txt")));
        const QString other = QStringLiteral("Other.txt|notEqual|OTHER.txt");
        QVERIFY(compareRows().contains(other));
        QVERIFY(m_session.click(compareRow(other)->pointAt()));
        QTRY_COMPARE(m_session.textOf(QStringLiteral("compareStatus")),
                     QStringLiteral("1 item(s) selected."));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));
        QTRY_VERIFY_WITH_TIMEOUT(
            compareRows().contains(QStringLiteral("Other.txt|equal|OTHER.txt")), 30000);
        // Name filters ignore case: no second file "Other.txt" beside it.
        QCOMPARE(QDir(right()).entryList({QStringLiteral("OTHER*")}, QDir::Files),
                 QStringList({QStringLiteral("OTHER.txt")}));
        QFile copied(right(QStringLiteral("OTHER.txt")));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("left"));
        m_session.screenshot(QStringLiteral("compare-case-insensitive-dark"));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareFilter")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareFilterTree")), 10000);
        m_session.screenshot(QStringLiteral("compare-filter-dialog-dark"));
    }

    // Quit while a compare still reads a side that never answers: the program ends promptly
    // and leaves no rclone of its own running.
    void quitWhileComparing() {
        // The remote "silent" is configured by the case before; alone, the user quits with both
        // remotes open, and it is there at the next start.
        QFile config(DesktopSession::rcloneConfigPath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        if (!config.readAll().contains("[silent]")) {
            QVERIFY(closeCompare());
            QVERIFY(remotesOpen());
            QVERIFY2(restartWithSilentRemote(), qPrintable(m_session.lastError()));
        }
        // The filter dialog and the compare window the case before leaves open are closed.
        if (m_session.named(QStringLiteral("compareFilterTree"))) {
            QVERIFY(m_session.escapeDialog());
            QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("compareFilterTree")), 10000);
        }
        QVERIFY(closeCompare());
        QVERIFY2(m_session.openTabFromPlus(1, QStringLiteral("silent"), 60000),
                 qPrintable(m_session.lastError()));
        if (!m_session.named(QStringLiteral("ribbonCompare")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonCompare")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareRightPath")),
                                  QStringLiteral("silent:"), 20000);
        // The right side is still being asked for: the compare runs.
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.textOf(QStringLiteral("compareProgress")).isEmpty(),
                                 20000);
        QVERIFY(!m_silent.requests().isEmpty());
        QVERIFY2(!m_session.textOf(QStringLiteral("compareProgress"))
                      .startsWith(QStringLiteral("All data retrieved")),
                 qPrintable(m_session.textOf(QStringLiteral("compareProgress"))));
        m_session.screenshot(QStringLiteral("compare-quit-while-reading"));
        const QList<qint64> rclones = ownRclones();
        QVERIFY(!rclones.isEmpty());

        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(::kill(pid_t(m_session.pid()), SIGTERM) == 0);
        QVERIFY(m_session.process().waitForFinished(60000));
        qInfo("quit while comparing took %lld ms", quitting.elapsed());
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        // Promptly: the compare's reading is dropped, not waited for (rclone would wait for the
        // silent server for minutes).
        QVERIFY2(quitting.elapsed() < 30000, qPrintable(QString::number(quitting.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(ownRclones().isEmpty(), 15000);
        QVERIFY(programProcesses().isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestFolderCompare)
#include "test_folder_compare.moc"
