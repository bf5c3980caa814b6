#include "support/desktop_session.h"
#include "support/file_contents.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard:
// selection with Ctrl and Shift, the clipboard keys and the menus' Paste between two panels,
// Escape, a double-click on "..", and what a drag says over the tab row.
class TestExplorerKeys : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    // Both file lists once they are shown: a loaded program may still be busy with the previous
    // case's reload, and not answer at the first look.
    bool bothLists(ProbeWidget &source, ProbeWidget &target) {
        QList<ProbeWidget> lists;
        if (!QTest::qWaitFor([&] { return (lists = m_session.fileLists()).size() == 2; }, 20000))
            return false;
        source = lists.at(0);
        target = lists.at(1);
        return true;
    }

    // Both remotes open, "left" in the first panel and "right" in the second, as the first case
    // opens them: a case run alone opens them itself.
    bool bothOpen(ProbeWidget &source, ProbeWidget &target) {
        // Opened by the cases before, both lists may be reloading after a move (a list is
        // hidden under its spinner meanwhile); run alone, the remote cards show instead.
        bool cards = false;
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.fileLists().size() == 2 ||
                           (cards = m_session.remoteCardShown(QStringLiteral("right")));
                },
                60000))
            return false;
        if (cards) {
            if (!QTest::qWaitFor(
                    [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000))
                return false;
            if (!m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("d.txt")))
                return false;
        }
        return bothLists(source, target);
    }

    // A point of the list below its last row, where a menu is the folder's own.
    static QPoint belowTheRows(const ProbeWidget &list) {
        return QPoint(list.rect.center().x(), list.rect.bottom() - 20);
    }

    QStringList menuNames() {
        QStringList names;
        for (const ProbeAction &action : m_session.menuActions())
            names.append(action.name);
        return names;
    }

    // The OK of the confirmation a new profile shows for every paste.
    bool confirm() {
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] { return (ok = m_session.widget("QAbstractButton", "OK")).has_value(); },
                10000))
            return false;
        return m_session.click(ok->center());
    }

    QList<ProbeWidget> pathFields() {
        QList<ProbeWidget> fields;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == QLatin1String("pathField"))
                fields.append(w);
        std::sort(fields.begin(), fields.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return fields;
    }

    QString pathField(int panel) { return pathFields().value(panel).text; }

    std::optional<ProbeWidget> leftPathField() {
        const QList<ProbeWidget> fields = pathFields();
        return fields.isEmpty() ? std::nullopt : std::optional<ProbeWidget>(fields.first());
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            RcloneServer::writeFile(left(QString::fromLatin1(name)), name);
        RcloneServer::writeFile(left("sub/deeper/x.txt"), "x");
        QDir().mkpath(right());
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        m_session.screenshot(QStringLiteral("explorer-keys-start"));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void openBothRemotes() {
        // The second panel shows the remote cards; the first one its local-disk tab.
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000)) {
            m_session.screenshot(QStringLiteral("explorer-keys-no-cards"));
            QFAIL("the remote cards were not shown");
        }
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("d.txt")),
                 qPrintable(m_session.lastError()));
        ProbeWidget source, target;
        QVERIFY(bothLists(source, target));
        E2E_TRY_VERIFY(m_session.row(source, QStringLiteral("d.txt")), 20000);
        m_session.screenshot(QStringLiteral("explorer-keys-opened"));
    }

    void ctrlAndShiftClickSelect() {
        ProbeWidget list, other;
        QVERIFY(bothOpen(list, other));
        QVERIFY(m_session.click(m_session.row(list, "a.txt")->pointAt("a.txt")));
        QTRY_COMPARE(m_session.selectedNamesIn(0), QStringList{"a.txt"});
        QVERIFY(m_session.click(m_session.row(list, "c.txt")->pointAt("c.txt"), {"ctrl"}));
        QTRY_COMPARE(m_session.selectedNamesIn(0), (QStringList{"a.txt", "c.txt"}));
        QVERIFY(m_session.click(m_session.row(list, "b.txt")->pointAt("b.txt")));
        QVERIFY(m_session.click(m_session.row(list, "d.txt")->pointAt("d.txt"), {"shift"}));
        QTRY_COMPARE(m_session.selectedNamesIn(0), (QStringList{"b.txt", "c.txt", "d.txt"}));
        m_session.screenshot(QStringLiteral("explorer-keys-selected"));
    }

    void copyAndPasteBetweenPanels() {
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        QVERIFY(m_session.click(m_session.row(source, "a.txt")->pointAt("a.txt")));
        QTRY_COMPARE(m_session.selectedNamesIn(0), QStringList{"a.txt"});
        QVERIFY(m_session.key(QStringLiteral("ctrl+c")));
        QVERIFY(m_session.moveTo(target.rect.center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+v")));
        // A new profile confirms drops and pastes with the list of what is copied.
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT((ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK")),
                                 10000);
        m_session.screenshot(QStringLiteral("explorer-keys-confirm"));
        QVERIFY(m_session.click(ok->center()));
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(right("a.txt")), QByteArray("a.txt"), 20000);
        QVERIFY(QFile::exists(left("a.txt")));
        E2E_TRY_VERIFY(m_session.row(target, "a.txt"), 20000);
    }

    void escapeEmptiesTheClipboard() {
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        QVERIFY(m_session.click(m_session.row(source, "b.txt")->pointAt("b.txt")));
        QVERIFY(m_session.key(QStringLiteral("ctrl+c")));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QVERIFY(m_session.moveTo(target.rect.center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+v")));
        // Nothing arrives: wait until a paste would have long finished, measured by a copy made
        // after it that does arrive.
        QVERIFY(m_session.click(m_session.row(source, "c.txt")->pointAt("c.txt")));
        QVERIFY(m_session.key(QStringLiteral("ctrl+c")));
        QVERIFY(m_session.moveTo(target.rect.center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+v")));
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT((ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK")),
                                 10000);
        QVERIFY(m_session.click(ok->center()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("c.txt")), 20000);
        QVERIFY(!QFile::exists(right("b.txt")));
    }

    // Escape that closes a menu keeps the clipboard; so does Cancel in the confirmation; the copy
    // is pasted afterwards all the same.
    void clipboardOutlivesMenusAndCancel() {
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        QVERIFY(m_session.click(m_session.row(source, "d.txt")->pointAt("d.txt")));
        QTRY_COMPARE(m_session.selectedNamesIn(0), QStringList{"d.txt"});
        QVERIFY(m_session.key("ctrl+c"));
        QVERIFY(m_session.click(belowTheRows(target), {}, 3));
        QTRY_VERIFY(menuNames().contains("paste"));
        QVERIFY(m_session.key("Escape"));
        QTRY_VERIFY(m_session.menuActions().isEmpty());
        QVERIFY(m_session.moveTo(target.rect.center()));
        QVERIFY(m_session.key("ctrl+v"));
        std::optional<ProbeWidget> cancel;
        QTRY_VERIFY_WITH_TIMEOUT((cancel = m_session.named("cancelButton")), 10000);
        m_session.screenshot("explorer-keys-paste-question");
        QVERIFY(m_session.click(cancel->center()));
        QTRY_VERIFY(!m_session.named("cancelButton"));
        QVERIFY(!QFile::exists(right("d.txt")));
        QVERIFY(m_session.moveTo(target.rect.center()));
        QVERIFY(m_session.key("ctrl+v"));
        QVERIFY(confirm());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("d.txt")), 20000);
        QVERIFY(QFile::exists(left("d.txt")));
    }

    // Cut, then the menu's Paste: the confirmation Ctrl+V shows, one move, and no second Paste
    // of what is gone.
    void menuPasteMovesACutOnce() {
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        std::optional<ProbeRow> row;
        E2E_TRY_VERIFY((row = m_session.row(source, "b.txt")), 20000);
        QVERIFY(m_session.click(row->pointAt("b.txt")));
        QTRY_COMPARE(m_session.selectedNamesIn(0), QStringList{"b.txt"});
        QVERIFY(m_session.key("ctrl+x"));
        QVERIFY(m_session.click(belowTheRows(target), {}, 3));
        QVERIFY(m_session.chooseMenuAction("paste"));
        QVERIFY(confirm());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("b.txt")) && !QFile::exists(left("b.txt")),
                                 20000);
        E2E_TRY_VERIFY(m_session.row(target, "b.txt"), 20000);
        QVERIFY(m_session.click(belowTheRows(target), {}, 3));
        QTRY_VERIFY(!m_session.menuActions().isEmpty());
        m_session.screenshot("explorer-keys-cut-spent");
        QVERIFY2(!menuNames().contains("paste"), qPrintable(menuNames().join(", ")));
        QVERIFY(m_session.closeMenus());
    }

    // A double-click on ".." goes up one level; at the top, whose first row is ".", Ctrl+V
    // pastes into the shown folder.
    void doubleClickOnParentGoesUpOneLevel() {
        // b.txt is on the other side, as the move case leaves it (moved on disk when this case
        // runs alone, before the lists are read).
        if (!QFile::exists(right("b.txt")))
            QVERIFY(QFile::rename(left("b.txt"), right("b.txt")));
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        // The previous case's move ends in a reload of both lists once its job is published,
        // which a loaded machine may put under the pair: the pair then lands on the spinner and
        // opens nothing. A pair the program took moves the path field at once (the listing may
        // take longer), so only a pair whose path never moved is clicked again.
        const auto open = [&](const QString &row, const QString &shows) {
            const QString before = pathField(0);
            bool moved = false;
            for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
                std::optional<ProbeRow> found;
                // A pair taken late has moved the path by now: never click into the new folder.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return (moved = pathField(0) != before) ||
                               (found = m_session.row(source, row)).has_value();
                    },
                    20000));
                if (moved)
                    break;
                QVERIFY(m_session.doubleClick(found->pointAt(row)));
                moved = QTest::qWaitFor([&] { return pathField(0) != before; }, 5000);
            }
            QVERIFY2(moved, qPrintable(before));
            // One look that sees the folder is enough: a later reload may blank it again.
            if (!QTest::qWaitFor([&] { return m_session.row(source, shows).has_value(); }, 20000)) {
                m_session.screenshot("explorer-keys-not-opened");
                QFAIL(qPrintable(row + " did not open to show " + shows));
            }
        };
        open("sub", "deeper");
        open("deeper", "x.txt");
        QTRY_VERIFY(pathField(0).endsWith("sub/deeper"));
        open("..", "deeper");
        QTRY_VERIFY2(pathField(0).endsWith("sub"), qPrintable(pathField(0)));
        // Looked for again until shown: a late reload may have blanked the list since.
        E2E_TRY_VERIFY(m_session.row(source, ".."), 20000);
        QVERIFY(!m_session.row(source, "a.txt"));
        m_session.screenshot("explorer-keys-one-level-up");
        open("..", "sub");
        E2E_TRY_VERIFY(m_session.row(source, "."), 5000);
        QVERIFY(!m_session.row(source, "deeper"));

        // b.txt went to the other side; Ctrl+V brings it back into the top folder.
        QVERIFY2(m_session.selectIn(1, {"b.txt"}), qPrintable(m_session.lastError()));
        QVERIFY(m_session.key("ctrl+c"));
        QVERIFY(m_session.moveTo(belowTheRows(source)));
        QVERIFY(m_session.key("ctrl+v"));
        QVERIFY(confirm());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(left("b.txt")), 20000);
    }

    // Entries dragged over the tab row, which takes no drop, say so beside the pointer.
    void dragOverTheTabRowSaysCannotDropHere() {
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        std::optional<ProbeRow> grabbed;
        E2E_TRY_VERIFY((grabbed = m_session.row(source, "c.txt")), 20000);
        const QList<ProbeWidget> bars = m_session.tabBars();
        QCOMPARE(bars.size(), 2);
        const QPoint from = grabbed->pointAt("c.txt");
        const QPoint to(bars.at(1).rect.right() - 60, bars.at(1).rect.center().y());
        QVERIFY(m_session.xdotool(
            {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}));
        for (int step = 1; step <= 8; ++step)
            QVERIFY(m_session.moveTo(from + (to - from) * step / 8));
        std::optional<ProbeWidget> hint;
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.moveTo(to) &&
                           (hint = m_session.named("noDropHint")).has_value();
                },
                10000)) {
            m_session.screenshot("explorer-keys-tab-row-no-hint");
            m_session.xdotool({"key", "Escape", "mouseup", "1"});
            QFAIL("no hint over the tab row");
        }
        m_session.screenshot("explorer-keys-drag-over-tab-row");
        QCOMPARE(hint->text, QString("Cannot drop here"));
        QVERIFY(m_session.xdotool({"key", "Escape", "mouseup", "1"}));
        QTRY_VERIFY(!m_session.named("noDropHint"));
        QVERIFY(!m_session.named("dragFeedback"));
        QVERIFY(QFile::exists(left("c.txt")));
    }

    // A finished transfer into a local folder opens the local tab at that folder on a
    // double-click of its row, never a remote tab named after the path.
    void finishedTransferOpensTheLocalFolder() {
        const QString local = m_trees.filePath("local");
        RcloneServer::writeFile(local + "/here.txt", "here");
        // a.txt on the other side, as the copy case leaves it (written there when this case
        // runs alone, before the lists are read).
        if (!QFile::exists(right("a.txt")))
            RcloneServer::writeFile(right("a.txt"), "a.txt");
        {
            ProbeWidget source, target;
            QVERIFY(bothOpen(source, target));
        }
        // The first tab of the left panel is the local disk's.
        QList<ProbeWidget> firstTabs;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == QLatin1String("tab0"))
                firstTabs.append(w);
        std::sort(
            firstTabs.begin(), firstTabs.end(),
            [](const ProbeWidget &a, const ProbeWidget &b) { return a.rect.x() < b.rect.x(); });
        QVERIFY(!firstTabs.isEmpty());
        QVERIFY(m_session.click(firstTabs.first().rect.center()));
        const auto goTo = [&](const QString &path, const QString &shows) {
            std::optional<ProbeWidget> field;
            QTRY_VERIFY((field = leftPathField()));
            QVERIFY(m_session.click(field->center()));
            QVERIFY(m_session.key("ctrl+a"));
            QVERIFY(m_session.type(path));
            QVERIFY(m_session.key("Return"));
            // One look that sees the folder is enough. A job that ended just before (the copy
            // below) reloads the shown folder when its end is published, whatever folder that
            // is, and the reload blanks the list for a moment; a second look could meet that.
            if (!QTest::qWaitFor(
                    [&] {
                        const QList<ProbeWidget> lists = m_session.fileLists();
                        return lists.size() == 2 && m_session.row(lists.first(), shows);
                    },
                    20000)) {
                m_session.screenshot("explorer-keys-path-not-shown");
                QFAIL(qPrintable(path + " did not show " + shows));
            }
            // The suggestions of what was typed close with Enter and stay closed: one left
            // open ate the next click.
            for (const ProbeWidget &popup : m_session.widgets("PathBarPopup"))
                QVERIFY2(!popup.visible, qPrintable(path));
        };
        goTo(local, "here.txt");
        ProbeWidget source, target;
        QVERIFY(bothOpen(source, target));
        std::optional<ProbeRow> copied;
        E2E_TRY_VERIFY((copied = m_session.row(target, "a.txt")), 20000);
        QVERIFY(m_session.click(copied->pointAt("a.txt")));
        QTRY_COMPARE(m_session.selectedNamesIn(1), QStringList{"a.txt"});
        QVERIFY(m_session.key("ctrl+c"));
        QVERIFY(m_session.moveTo(belowTheRows(source)));
        QVERIFY(m_session.key("ctrl+v"));
        QVERIFY(confirm());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(local + "/a.txt"), 20000);

        // Elsewhere now; the transfer's row leads back.
        goTo(m_trees.path(), "left");
        std::optional<ProbeRow> transfer;
        const auto findTransfer = [&] {
            const std::optional<ProbeWidget> table = m_session.named("transfersTable");
            if (!table)
                return false;
            for (const ProbeRow &row : m_session.rows(*table))
                for (const QString &text : row.texts)
                    if (text.endsWith("/local") || text.endsWith("/local/"))
                        transfer = row;
            return transfer.has_value();
        };
        QTRY_VERIFY_WITH_TIMEOUT(findTransfer(), 20000);
        // The row opens its source in the left panel and its destination in the right one.
        QVERIFY(m_session.doubleClick(transfer->rect.center()));
        const auto shows = [&](int panel, const QString &name) {
            const QList<ProbeWidget> lists = m_session.fileLists();
            return lists.size() == 2 && m_session.row(lists.at(panel), name).has_value();
        };
        if (!QTest::qWaitFor([&] { return shows(1, "here.txt") && shows(1, "a.txt"); }, 20000)) {
            m_session.screenshot("explorer-keys-transfer-no-local");
            QFAIL("the local folder was not opened");
        }
        m_session.screenshot("explorer-keys-transfer-opens-local");
        QTRY_VERIFY_WITH_TIMEOUT(pathField(1).endsWith("local"), 10000);
        // No tab is named after the path.
        const QList<ProbeWidget> all = m_session.widgets();
        for (const ProbeWidget &tab : all) {
            if (!tab.is("CustomTabItem"))
                continue;
            for (const ProbeWidget &label : all)
                if (tab.rect.contains(label.rect) && label.is("QLabel"))
                    QVERIFY2(!label.text.contains("local"), qPrintable(label.text));
        }
    }
};

NIMBARA_TEST_MAIN(TestExplorerKeys)
#include "test_explorer_keys.moc"
