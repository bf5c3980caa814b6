#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard: a
// remote's root copied from the folder tree, by its menu and by Ctrl+C and Ctrl+V, lands in the
// other panel's folder as a folder named after the remote, a file of the same name there is left
// alone, and a folder of the remote's name there is replaced only when the user says so. The
// local disk's root is never copied, and the user reads why.
class TestExplorerRootCopy : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString source(const QString &name = {}) const { return m_trees.filePath("source/" + name); }
    QString target(const QString &name = {}) const { return m_trees.filePath("target/" + name); }

    static QByteArray contents(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void sortByX(QList<ProbeWidget> &widgets) {
        std::sort(widgets.begin(), widgets.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
    }

    ProbeWidget leftTree() {
        QList<ProbeWidget> trees;
        for (const ProbeWidget &tree : m_session.widgets("ExplorerTreeView"))
            if (tree.visible)
                trees.append(tree);
        sortByX(trees);
        return trees.value(0);
    }

    ProbeWidget targetList() {
        QList<ProbeWidget> lists = m_session.widgets("FileListTable");
        sortByX(lists);
        return lists.value(1);
    }

    // The left tree's top row reading `label` (or containing it, for the disk's "(/)").
    std::optional<ProbeRow> rootRow(const QString &label) {
        const ProbeWidget tree = leftTree();
        if (tree.id.isEmpty())
            return std::nullopt;
        for (const ProbeRow &row : m_session.rows(tree))
            if (row.depth == 0 && row.texts.value(0).contains(label))
                return row;
        return std::nullopt;
    }

    std::optional<ProbeRow> shownRootRow(const QString &label) {
        std::optional<ProbeRow> row;
        // The local tab opens at the home folder, its root above the tree's view: the wheel
        // brings it into view, as a user would.
        const auto inView = [&] {
            const ProbeWidget tree = leftTree();
            row = rootRow(label);
            if (row && !tree.rect.contains(row->rect.center()))
                m_session.xdotool({"mousemove", QString::number(tree.rect.center().x()),
                                   QString::number(tree.rect.center().y()), "click", "--repeat",
                                   "10", "4"});
            return row && tree.rect.contains(row->rect.center());
        };
        if (!QTest::qWaitFor(inView, 30000)) {
            QStringList seen;
            for (const ProbeRow &shown : m_session.rows(leftTree()))
                seen.append(QString::number(shown.depth) + ":" + shown.texts.value(0));
            qWarning().noquote() << "tree rows:" << seen.join(", ");
            m_session.screenshot("explorer-root-copy-no-root-" + label);
        }
        return row;
    }

    // Shows the left panel's tab reading `label`.
    bool showLeftTab(const QString &label) {
        const QList<ProbeWidget> lists = [&] {
            QList<ProbeWidget> found = m_session.widgets("FileListTable");
            sortByX(found);
            return found;
        }();
        if (lists.size() != 2)
            return false;
        static const QRegularExpression tabName(QStringLiteral("^tab\\d+$"));
        for (const ProbeWidget &tab : m_session.widgets())
            if (tab.visible && tabName.match(tab.name).hasMatch() &&
                tab.rect.right() < lists.at(1).rect.left() && tab.text.contains(label))
                return m_session.click(tab.center());
        return false;
    }

    QStringList menuNames() {
        QStringList names;
        for (const ProbeAction &action : m_session.menuActions())
            names.append(action.name);
        return names;
    }

    // The right click on the left tree's root reading `label`, until its menu opens.
    bool openRootMenu(const QString &label) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<ProbeRow> row = shownRootRow(label);
            if (!row || !m_session.click(row->pointAt(), {}, 3))
                return false;
            if (QTest::qWaitFor([&] { return !m_session.menuActions().isEmpty(); }, 5000))
                return true;
            m_session.closeMenus();
        }
        return false;
    }

    bool confirmationLists(const QStringList &names) {
        QStringList listed;
        const bool shown = QTest::qWaitFor(
            [&] {
                listed = m_session.offeredNames();
                return !listed.isEmpty() && m_session.named("okButton");
            },
            20000);
        if (!shown || listed != names)
            qWarning().noquote() << "the confirmation listed" << listed;
        return shown && listed == names;
    }

    // Ctrl+C on the left tree's root reading `label` (a click chooses it first).
    bool copyRootByKeys(const QString &label) {
        const std::optional<ProbeRow> row = shownRootRow(label);
        return row && m_session.click(row->pointAt()) && m_session.key("ctrl+c");
    }

    QString toastText() {
        const std::optional<ProbeWidget> toast = m_session.widget("Toast");
        return toast && toast->visible ? toast->text : QString();
    }

    // Asked about the folder named after the remote: Cancel leaves it, then Replace replaces it.
    void overwriteAskedThenReplaced(const QString &shot) {
        E2E_TRY_VERIFY(m_session.named("overwriteQuestion"), 45000);
        QVERIFY2(m_session.named("overwriteMessage")->text.contains("work"),
                 qPrintable(m_session.named("overwriteMessage")->text));
        m_session.screenshot(shot);
        QVERIFY(m_session.clickNamed("cancelButton"));
        E2E_TRY_VERIFY(!m_session.named("overwriteQuestion"), 10000);
        QCOMPARE(contents(target("work/s1")), QByteArray("EDITED"));
        QCOMPARE(contents(target("s1")), QByteArray("PRECIOUS"));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(source("s1"), "from the remote");
        RcloneServer::writeFile(source("sub/s2"), "deep");
        RcloneServer::writeFile(target("s1"), "PRECIOUS");
        DesktopSession::writeRcloneConfig({{"work", source()}, {"backup", target()}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard("backup"); }, 30000)) {
            m_session.screenshot("explorer-root-copy-no-cards");
            QFAIL("the remote cards were not shown");
        }
        QVERIFY2(m_session.openRemoteFromPlus(0, "work", "s1"), qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.row(targetList(), "s1"), 45000);
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // By the tree's menu: the confirmation names the remote, the remote arrives as a folder of
    // its name, and the target's own "s1" keeps its content.
    void rootCopiedByMenuLandsAsAFolder() {
        QVERIFY(QDir(target("work")).removeRecursively());
        QVERIFY(showLeftTab("work"));
        QVERIFY(openRootMenu("work"));
        QVERIFY(m_session.chooseMenuAction("copy"));
        const ProbeWidget list = targetList();
        QVERIFY(m_session.click(QPoint(list.rect.center().x(), list.rect.bottom() - 20), {}, 3));
        QVERIFY(m_session.chooseMenuAction("paste"));
        QVERIFY(confirmationLists({"work"}));
        m_session.screenshot("explorer-root-copy-confirmation");
        QVERIFY(m_session.clickNamed("okButton"));
        QTRY_COMPARE_WITH_TIMEOUT(contents(target("work/s1")), QByteArray("from the remote"),
                                  45000);
        QTRY_COMPARE_WITH_TIMEOUT(contents(target("work/sub/s2")), QByteArray("deep"), 45000);
        QCOMPARE(contents(target("s1")), QByteArray("PRECIOUS"));
        QVERIFY(!QFileInfo::exists(target("sub")));
        E2E_TRY_VERIFY(m_session.row(targetList(), "work"), 45000);
        m_session.screenshot("explorer-root-copy-landed");
    }

    // By Ctrl+C and Ctrl+V: a folder of the remote's name already there is asked about; Cancel
    // keeps it as it is, Replace replaces it; the target's own "s1" is never touched.
    void rootCopiedByKeysAsksBeforeReplacing() {
        RcloneServer::writeFile(target("work/s1"), "EDITED");
        QVERIFY(showLeftTab("work"));
        QVERIFY(copyRootByKeys("work"));
        QVERIFY(m_session.moveTo(targetList().rect.center()));
        QVERIFY(m_session.key("ctrl+v"));
        QVERIFY(confirmationLists({"work"}));
        QVERIFY(m_session.clickNamed("okButton"));
        overwriteAskedThenReplaced("explorer-root-copy-overwrite-question");
        if (QTest::currentTestFailed())
            return;

        // The copy stays on the clipboard: pasted again, and this time replaced.
        QVERIFY(m_session.moveTo(targetList().rect.center()));
        QVERIFY(m_session.key("ctrl+v"));
        QVERIFY(confirmationLists({"work"}));
        QVERIFY(m_session.clickNamed("okButton"));
        E2E_TRY_VERIFY(m_session.named("overwriteQuestion"), 45000);
        QVERIFY(m_session.clickNamed("replaceButton"));
        QTRY_COMPARE_WITH_TIMEOUT(contents(target("work/s1")), QByteArray("from the remote"),
                                  45000);
        QCOMPARE(contents(target("s1")), QByteArray("PRECIOUS"));
    }

    // The local disk's root offers no Copy in its menu (as the list's "." row of "/" does not),
    // and Ctrl+C on it says why nothing was copied.
    void localDiskRootIsRefused() {
        QVERIFY(showLeftTab("Local"));
        QVERIFY(openRootMenu("(/)"));
        const QStringList offered = menuNames();
        QVERIFY2(!offered.contains("copy"), qPrintable(offered.join(",")));
        QVERIFY2(offered.contains("newFolder"), qPrintable(offered.join(",")));
        m_session.screenshot("explorer-root-copy-local-menu");
        QVERIFY(m_session.closeMenus());
        QVERIFY(copyRootByKeys("(/)"));
        E2E_TRY_COMPARE(toastText(),
                        QStringLiteral("The whole local disk cannot be copied or downloaded. "
                                       "Choose a folder on it."),
                        10000);
        m_session.screenshot("explorer-root-copy-local-refused");
    }

    // The same in German and dark after a live switch.
    void germanAndDark() {
        QVERIFY(m_session.switchLook(3, true));
        RcloneServer::writeFile(target("work/s1"), "EDITED");
        QVERIFY(showLeftTab("work"));
        QVERIFY(openRootMenu("work"));
        m_session.screenshot("explorer-root-copy-menu-de-dark");
        QVERIFY(m_session.chooseMenuAction("copy"));
        const ProbeWidget list = targetList();
        QVERIFY(m_session.click(QPoint(list.rect.center().x(), list.rect.bottom() - 20), {}, 3));
        QVERIFY(m_session.chooseMenuAction("paste"));
        QVERIFY(confirmationLists({"work"}));
        m_session.screenshot("explorer-root-copy-confirmation-de-dark");
        QVERIFY(m_session.clickNamed("okButton"));
        overwriteAskedThenReplaced("explorer-root-copy-overwrite-de-dark");
        if (QTest::currentTestFailed())
            return;

        QVERIFY(showLeftTab("Lokal"));
        QVERIFY(copyRootByKeys("(/)"));
        E2E_TRY_COMPARE(toastText(),
                        QStringLiteral("Die gesamte lokale Festplatte kann nicht kopiert oder "
                                       "heruntergeladen werden. Wählen Sie einen Ordner darauf."),
                        10000);
        m_session.screenshot("explorer-root-copy-local-refused-de-dark");
        QVERIFY(m_session.switchLook(0, false));
    }
};

NIMBARA_TEST_MAIN(TestExplorerRootCopy)
#include "test_explorer_root_copy.moc"
