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

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard: what
// a delete, a copy onto existing names, a failed operation, a folder move and a reload of another
// folder do to the disk and what the user is told.
class TestExplorerSafety : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    static int fileCount(const QString &folder) {
        return int(QDir(folder).entryList(QDir::Files).size());
    }

    QList<ProbeWidget> sortedByX(QList<ProbeWidget> widgets) {
        std::sort(widgets.begin(), widgets.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return widgets;
    }

    bool bothLists(ProbeWidget &source, ProbeWidget &target) {
        const QList<ProbeWidget> lists = sortedByX(m_session.widgets("FileListTable"));
        if (lists.size() != 2)
            return false;
        source = lists.at(0);
        target = lists.at(1);
        return true;
    }

    ProbeWidget sourceList() {
        ProbeWidget source, target;
        bothLists(source, target);
        return source;
    }

    ProbeWidget targetList() {
        ProbeWidget source, target;
        bothLists(source, target);
        return target;
    }

    // The row as soon as the list shows it, from one look per try: a list reloading after a job
    // is empty for a moment, so the second look a QTRY takes after its condition held may find
    // nothing.
    template <typename List>
    std::optional<ProbeRow> shownRow(List list, const QString &name, int timeoutMs = 45000) {
        std::optional<ProbeRow> row;
        if (!QTest::qWaitFor([&] { return (row = m_session.row(list(), name)).has_value(); },
                             timeoutMs))
            m_session.screenshot("explorer-safety-no-row-" + name);
        return row;
    }

    // Any text on screen that speaks of a failure.
    QStringList failureTexts() {
        QStringList texts;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.text.contains("Error", Qt::CaseInsensitive) || w.text.contains("Status Code") ||
                w.name == "operationFailureDialog")
                texts.append(w.name + ": " + w.text);
        return texts;
    }

    // Opens the context menu of the row `name` of the list `view()` gives: a list reloading
    // after an earlier job may take the right click on no row, so it is looked up and clicked
    // again until a menu opens.
    template <typename View> bool openMenuOn(View view, const QString &name) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<ProbeRow> row = shownRow(view, name);
            if (!row || !m_session.click(row->pointAt(name), {}, 3))
                return false;
            if (QTest::qWaitFor([&] { return !m_session.menuActions().isEmpty(); }, 5000))
                return true;
            qInfo().noquote() << "No menu opened on" << name << ": clicked again";
            m_session.closeMenus();
        }
        return false;
    }

    // The folder `name` in the target, listed there: the move case brings it; alone, another
    // program makes it and the user reloads the target panel.
    bool haveTargetFolder(const QString &name) {
        if (!QFileInfo(right(name)).isDir()) {
            for (int i = 0; i < 3; ++i)
                RcloneServer::writeFile(right(name + QStringLiteral("/m%1.txt").arg(i)), "moved");
            const std::optional<ProbeWidget> reload = inTargetPanel("reloadButton");
            if (!reload || !m_session.click(reload->center()))
                return false;
        }
        return shownRow([&] { return targetList(); }, name).has_value();
    }

    // The shown widget of that object name in the target (right) panel.
    std::optional<ProbeWidget> inTargetPanel(const QString &objectName) {
        const std::optional<ProbeWidget> root = m_session.widget("RootScreen");
        if (!root)
            return std::nullopt;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == objectName && w.visible && w.rect.center().x() > root->rect.center().x())
                return w;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        for (int i = 0; i < 6; ++i)
            RcloneServer::writeFile(left(QStringLiteral("keep/k%1.txt").arg(i)), "kept");
        for (int i = 0; i < 3; ++i)
            RcloneServer::writeFile(left(QStringLiteral("movedir/m%1.txt").arg(i)), "moved");
        RcloneServer::writeFile(left("victim.txt"), "victim");
        RcloneServer::writeFile(left("a.txt"), "new a");
        RcloneServer::writeFile(left("b.txt"), "new b");
        RcloneServer::writeFile(left("c.txt"), "new c");
        RcloneServer::writeFile(left("e.txt"), "new e");
        RcloneServer::writeFile(left("gone.txt"), "gone");
        RcloneServer::writeFile(left("vanished.txt"), "vanished");
        RcloneServer::writeFile(right("a.txt"), "old a");
        RcloneServer::writeFile(right("c.txt"), "old c");
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        // The information panel below takes the lists' room: pulled down to its least height, as
        // a user would, so every entry of the source folder is in view.
        std::optional<ProbeWidget> handle;
        E2E_TRY_VERIFY((handle = m_session.widget("InfoPanelResizeHandle")), 30000);
        const QPoint from = handle->rect.center();
        QVERIFY(m_session.xdotool(
            {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
             "mousemove", QString::number(from.x()), QString::number(from.y() + 100), "mousemove",
             QString::number(from.x()), QString::number(from.y() + 300), "mouseup", "1"}));
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard("right"); }, 30000)) {
            m_session.screenshot("explorer-safety-no-cards");
            QFAIL("the remote cards were not shown");
        }
        QVERIFY2(m_session.openRemoteFromPlus(0, "left", "victim.txt", 120000),
                 qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.row(sourceList(), "victim.txt"), 45000);
        E2E_TRY_VERIFY(m_session.row(targetList(), "a.txt"), 45000);
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // A ticked folder stays; the entry the menu was opened on is the one named and deleted.
    void deleteActsOnTheEntryUnderTheMenu() {
        // The lists may still be reloading after the start: the box is ticked again when a
        // reload left it unticked.
        bool ticked = false;
        for (int attempt = 0; attempt < 3 && !ticked; ++attempt) {
            std::optional<ProbeRow> keep;
            QVERIFY((keep = shownRow([&] { return sourceList(); }, "keep")));
            const QRect name = keep->cells.value(0);
            if (!m_session.selectedNamesIn(0).contains("keep"))
                QVERIFY(m_session.click(QPoint(name.left() + 14, name.center().y())));
            ticked = QTest::qWaitFor(
                [&] { return m_session.selectedNamesIn(0) == QStringList{"keep"}; }, 5000);
        }
        QVERIFY2(ticked, qPrintable(m_session.selectedNamesIn(0).join(", ")));

        QVERIFY(openMenuOn([&] { return sourceList(); }, "victim.txt"));
        QVERIFY(m_session.chooseMenuAction("delete"));
        std::optional<ProbeWidget> names;
        E2E_TRY_VERIFY((names = m_session.named("deletedNames")), 10000);
        QVERIFY2(names->text.contains("victim.txt"), qPrintable(names->text));
        QVERIFY2(!names->text.contains("keep"), qPrintable(names->text));
        m_session.screenshot("explorer-safety-delete-confirmation");
        QVERIFY(m_session.clickNamed("deleteButton"));

        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(left("victim.txt")), 45000);
        // One look at the list per try (see shownRow).
        QVERIFY(QTest::qWaitFor(
            [&] {
                const ProbeWidget list = sourceList();
                return m_session.row(list, "a.txt") && !m_session.row(list, "victim.txt");
            },
            45000));
        QCOMPARE(fileCount(left("keep")), 6);
    }

    // Names the target already holds are asked about: Cancel transfers nothing, Skip keeps the
    // old file and copies the rest, Replace with "apply to all" replaces every clash.
    void copyOntoExistingNamesAsks() {
        QVERIFY2(m_session.pasteAcross(0, {"a.txt", "e.txt"}), qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.named("overwriteQuestion"), 45000);
        QVERIFY(m_session.named("overwriteMessage")->text.contains("a.txt"));
        m_session.screenshot("explorer-safety-overwrite-question");
        QVERIFY(m_session.clickNamed("cancelButton"));
        E2E_TRY_VERIFY(!m_session.named("overwriteQuestion"), 10000);

        QVERIFY2(m_session.pasteAcross(0, {"a.txt", "b.txt"}), qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.named("overwriteQuestion"), 45000);
        QVERIFY(m_session.clickNamed("skipButton"));
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(right("b.txt")), QByteArray("new b"), 45000);
        QCOMPARE(fileContents(right("a.txt")), QByteArray("old a"));
        QVERIFY(!QFile::exists(right("e.txt")));

        QVERIFY2(m_session.pasteAcross(0, {"a.txt", "c.txt"}), qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.named("applyToAllBox"), 45000);
        QVERIFY(m_session.clickNamed("applyToAllBox"));
        m_session.screenshot("explorer-safety-overwrite-all");
        QVERIFY(m_session.clickNamed("replaceButton"));
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(right("a.txt")), QByteArray("new a"), 45000);
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(right("c.txt")), QByteArray("new c"), 45000);
        QVERIFY(!m_session.named("overwriteQuestion"));
    }

    // A copy and a move whose source went away meanwhile fail; the user reads why.
    void failedOperationsShowTheirReason() {
        // Gone after the paste was asked for and before it was confirmed: a reload of the list
        // after that would no longer show it.
        QVERIFY2(m_session.offerPaste(0, {"gone.txt"}), qPrintable(m_session.lastError()));
        QVERIFY(QFile::remove(left("gone.txt")));
        QVERIFY(m_session.clickNamed("okButton"));
        std::optional<ProbeWidget> text;
        E2E_TRY_VERIFY((text = m_session.named("operationFailureText")), 30000);
        QVERIFY2(text->text.contains("gone.txt"), qPrintable(text->text));
        QVERIFY2(text->text.contains("\n"), qPrintable(text->text));
        m_session.screenshot("explorer-safety-copy-failed");
        QVERIFY(m_session.clickNamed("okButton"));
        E2E_TRY_VERIFY(!m_session.named("operationFailureDialog"), 10000);

        QVERIFY(openMenuOn([&] { return sourceList(); }, "vanished.txt"));
        QVERIFY(m_session.chooseMenuAction("rename"));
        E2E_TRY_VERIFY(m_session.widget("QAbstractButton", "Rename"), 10000);
        // Gone once the rename is asked for, as if another program had taken it.
        QVERIFY(QFile::remove(left("vanished.txt")));
        QVERIFY(m_session.type("renamed.txt"));
        QVERIFY(m_session.key("Return"));
        E2E_TRY_VERIFY((text = m_session.named("operationFailureText")), 30000);
        QVERIFY2(text->text.contains("vanished.txt"), qPrintable(text->text));
        m_session.screenshot("explorer-safety-rename-failed");
        QVERIFY(m_session.clickNamed("okButton"));
        E2E_TRY_VERIFY(!m_session.named("operationFailureDialog"), 10000);
        QVERIFY(!QFile::exists(left("renamed.txt")));
    }

    // A folder moved to another remote arrives whole, its source is gone, and no error follows.
    void folderMoveReportsNoError() {
        // The target holds b.txt, so the copy after the move asks about it (the copy case puts
        // it there; alone, another program does).
        if (!QFile::exists(right("b.txt")))
            RcloneServer::writeFile(right("b.txt"), "old b");
        QVERIFY2(m_session.pasteAcross(0, {"movedir"}, true), qPrintable(m_session.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(fileCount(right("movedir")), 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(left("movedir")), 30000);
        E2E_TRY_VERIFY(!m_session.row(sourceList(), "movedir"), 45000);
        // A later copy that arrives and is listed outlasts the move's own end.
        QVERIFY2(m_session.pasteAcross(0, {"b.txt"}), qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.named("overwriteQuestion"), 45000);
        QVERIFY(m_session.clickNamed("replaceButton"));
        QVERIFY(shownRow([&] { return targetList(); }, "movedir"));
        E2E_TRY_VERIFY(!m_session.named("overwriteQuestion"), 45000);
        m_session.screenshot("explorer-safety-folder-moved");
        QVERIFY2(failureTexts().isEmpty(), qPrintable(failureTexts().join("; ")));
    }

    // While entries are dragged, the hint beside the pointer names the folder under it and
    // that row is outlined; Escape ends the drag with nothing moved.
    void dragNamesTheFolderUnderThePointer() {
        ProbeWidget target;
        std::optional<ProbeWidget> hint;
        const auto shownHint = [&] {
            for (const ProbeWidget &w : m_session.widgets())
                if (w.name == "dragFeedback" && target.rect.contains(w.rect.topLeft()))
                    hint = w;
            return hint.has_value();
        };
        const auto endDrag = [&] {
            m_session.xdotool({"key", "Escape", "mouseup", "1"});
            return QTest::qWaitFor([&] { return !m_session.named("dragFeedback"); }, 10000);
        };
        QVERIFY(haveTargetFolder("movedir"));
        // Both rows are looked up again for each try: a list reloading after the last case's
        // jobs hides its rows for a moment, and a press there starts no drag.
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            std::optional<ProbeRow> into;
            QVERIFY((into = shownRow([&] { return target = targetList(); }, "movedir")));
            std::optional<ProbeRow> grabbed;
            QVERIFY((grabbed = shownRow([&] { return sourceList(); }, "e.txt")));
            const QPoint from = grabbed->pointAt("e.txt");
            const QPoint to = into->pointAt("movedir");
            QVERIFY(m_session.xdotool({"mousemove", QString::number(from.x()),
                                       QString::number(from.y()), "mousedown", "1"}));
            for (int step = 1; step <= 8; ++step) {
                const QPoint at = from + (to - from) * step / 8;
                QVERIFY(m_session.moveTo(at));
            }
            shown = QTest::qWaitFor([&] { return m_session.moveTo(to) && shownHint(); }, 10000);
            if (!shown) {
                m_session.screenshot("explorer-safety-drag-no-hint");
                for (const ProbeWidget &w : m_session.widgets())
                    if (w.name == "dragFeedback" || w.name == "noDropHint")
                        qWarning()
                            << "hint" << w.name << w.rect << w.text << "target" << target.rect;
                QVERIFY(endDrag());
            }
        }
        QVERIFY2(shown, "no drag hint over the target list");
        m_session.screenshot("explorer-safety-drag");
        // Over the list's header the list still answers, for the folder it shows; the panel's
        // "Cannot drop here" behind it stays hidden.
        const QPoint header(target.rect.left() + 40, target.rect.top() + 14);
        const auto listAnswers = [&] {
            hint.reset();
            return m_session.moveTo(header) && shownHint() && hint->text.startsWith("Copy to") &&
                   !m_session.named("noDropHint");
        };
        if (!QTest::qWaitFor(listAnswers, 10000)) {
            m_session.screenshot("explorer-safety-drag-header-no-hint");
            for (const ProbeWidget &w : m_session.widgets())
                if (w.name == "dragFeedback" || w.name == "noDropHint")
                    qWarning() << "hint" << w.name << w.rect << w.text << "target" << target.rect;
            endDrag();
            QFAIL("the list gave no verdict over its header");
        }
        m_session.screenshot("explorer-safety-drag-header");
        QVERIFY(endDrag());
        QVERIFY(QFile::exists(left("e.txt")));
        QVERIFY(!QFile::exists(right("movedir/e.txt")));
    }

    // Reloading another folder from the tree leaves the shown folder where it is: a new folder
    // made afterwards lands in the shown one.
    void treeReloadKeepsTheShownFolder() {
        const auto tree = [&] {
            const QList<ProbeWidget> trees = sortedByX(m_session.widgets("ExplorerTreeView"));
            return trees.isEmpty() ? ProbeWidget() : trees.first();
        };
        QVERIFY(openMenuOn(tree, "keep"));
        QVERIFY(m_session.chooseMenuAction("reload"));
        E2E_TRY_VERIFY(m_session.menuActions().isEmpty(), 10000);

        QVERIFY(openMenuOn([&] { return sourceList(); }, "a.txt"));
        QVERIFY(m_session.chooseMenuAction("newFolder"));
        E2E_TRY_VERIFY(m_session.named("createButton"), 10000);
        QVERIFY(m_session.type("fresh"));
        QVERIFY(m_session.key("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(left("fresh")).isDir(), 45000);
        QVERIFY(!QFileInfo::exists(left("keep/fresh")));
        QVERIFY(shownRow([&] { return sourceList(); }, "fresh"));
        m_session.screenshot("explorer-safety-tree-reload");
    }
};

NIMBARA_TEST_MAIN(TestExplorerSafety)
#include "test_explorer_safety.moc"
