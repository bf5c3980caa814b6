#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace nimbara::test;

namespace {

constexpr int kStatusColumn = 4;
constexpr int kSourceColumn = 2;

const QString kLookAlike = QStringLiteral("bad\uFFFDname.txt");

} // namespace

// The built program on a fresh HOME under Xvfb at 1024 x 768, driven with the real pointer and
// keyboard: an operation reaches exactly the entries the user chose (a name rclone lists like
// another, the view under the keys after a dialog), a copied empty folder is there afterwards,
// a refusal says all of what was and was not done, the "." row copies its folder, and a drag
// over the narrow tree shows its whole hint.
class TestExplorerChosenEntries : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }
    QByteArray notUtf8Path() const { return QFile::encodeName(left()) + "bad\xffname.txt"; }
    QByteArray validPath() const { return QFile::encodeName(left()) + "bad\xef\xbf\xbdname.txt"; }

    static bool writeRaw(const QByteArray &path, const QByteArray &content) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const bool written =
            ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
        ::close(fd);
        return written;
    }

    static QByteArray readRaw(const QByteArray &path) {
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            return {};
        char buffer[64] = {};
        const ssize_t read = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return QByteArray(buffer, int(std::max<ssize_t>(read, 0)));
    }

    static bool exists(const QByteArray &path) { return ::access(path.constData(), F_OK) == 0; }

    QList<ProbeWidget> sortedByX(QList<ProbeWidget> widgets) {
        std::sort(widgets.begin(), widgets.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return widgets;
    }

    ProbeWidget listOf(int panel) {
        const QList<ProbeWidget> lists = sortedByX(m_session.widgets("FileListTable"));
        return lists.size() == 2 ? lists.at(panel) : ProbeWidget();
    }

    ProbeWidget treeOf(int panel) {
        QList<ProbeWidget> trees;
        for (const ProbeWidget &tree : m_session.widgets("ExplorerTreeView"))
            if (tree.visible)
                trees.append(tree);
        trees = sortedByX(trees);
        return trees.size() == 2 ? trees.at(panel) : ProbeWidget();
    }

    // The row of the left list that reads `name` and, when given, whose cells hold `cell` too
    // (two look-alike names differ only in their size).
    std::optional<ProbeRow> leftRow(const QString &name, const QString &cell = {}) {
        std::optional<ProbeRow> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const ProbeRow &row : m_session.rows(listOf(0)))
                    if (row.texts.value(0) == name && (cell.isEmpty() || row.texts.contains(cell)))
                        return (found = row).has_value();
                return false;
            },
            45000);
        if (!found)
            m_session.screenshot("explorer-chosen-no-row");
        return found;
    }

    QStringList selectedNames(const ProbeWidget &list) {
        QStringList names;
        for (const ProbeRow &row : m_session.rows(list))
            if (row.selected)
                names.append(row.texts.join(QLatin1Char('|')));
        return names;
    }

    // Whether the left list's chosen rows are exactly these (name and a cell that tells it
    // apart; an empty cell matches any).
    bool chosenAre(const QList<QPair<QString, QString>> &rows) {
        QList<ProbeRow> selected;
        for (const ProbeRow &row : m_session.rows(listOf(0)))
            if (row.selected)
                selected.append(row);
        if (selected.size() != rows.size())
            return false;
        return std::all_of(rows.cbegin(), rows.cend(), [&](const QPair<QString, QString> &want) {
            return isChosen(selected, want);
        });
    }

    static bool isChosen(const QList<ProbeRow> &selected, const QPair<QString, QString> &want) {
        return std::any_of(selected.cbegin(), selected.cend(), [&](const ProbeRow &row) {
            return row.texts.value(0) == want.first &&
                   (want.second.isEmpty() || row.texts.contains(want.second));
        });
    }

    // Chooses the rows in the left list with the pointer, Ctrl held after the first, as a user
    // would. A list reloading after an earlier job empties its choice and may take a click on
    // no row: each try looks the rows up again and clicks only what is not chosen yet (a Ctrl
    // click on a chosen row would unchoose it).
    bool choose(const QList<QPair<QString, QString>> &rows) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            for (int i = 0; i < rows.size(); ++i) {
                QList<ProbeRow> selected;
                for (const ProbeRow &row : m_session.rows(listOf(0)))
                    if (row.selected)
                        selected.append(row);
                if (i == 0 ? selected.size() == 1 && isChosen(selected, rows.first())
                           : isChosen(selected, rows.at(i)))
                    continue;
                const std::optional<ProbeRow> row = leftRow(rows.at(i).first, rows.at(i).second);
                if (!row || !m_session.click(row->pointAt(rows.at(i).first),
                                             i == 0 ? QStringList() : QStringList{"ctrl"}))
                    return false;
            }
            if (QTest::qWaitFor([&] { return chosenAre(rows); }, 5000))
                return true;
            qInfo() << "chosen" << selectedNames(listOf(0)) << ": chosen again";
        }
        return false;
    }

    // Opens the context menu on the left row and picks the entry.
    bool menuOnLeftRow(const QString &name, const QString &cell, const QString &action) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<ProbeRow> row = leftRow(name, cell);
            if (!row || !m_session.click(row->pointAt(name), {}, 3))
                return false;
            if (QTest::qWaitFor([&] { return !m_session.menuActions().isEmpty(); }, 5000))
                return m_session.chooseMenuAction(action);
            m_session.closeMenus();
        }
        return false;
    }

    QStringList menuNames() {
        QStringList names;
        for (const ProbeAction &action : m_session.menuActions())
            names.append(action.name);
        return names;
    }

    // Deletes what is chosen through the menu of the row, confirming the named deletion.
    bool deleteThrough(const QString &name, const QString &cell) {
        if (!menuOnLeftRow(name, cell, "delete"))
            return false;
        if (!QTest::qWaitFor([&] { return m_session.named("deletedNames").has_value(); }, 10000))
            return false;
        return m_session.clickNamed("deleteButton");
    }

    // The status of the transfer row whose source reads `source`; empty while there is none.
    QString transferStatus(const QString &source) {
        const std::optional<ProbeWidget> table = m_session.named("transfersTable");
        if (!table)
            return {};
        for (const ProbeRow &row : m_session.rows(*table))
            if (row.texts.value(kSourceColumn).contains(source))
                return row.texts.value(kStatusColumn);
        return {};
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        QDir().mkpath(left());
        QDir().mkpath(right());
        // Two names rclone lists alike: bytes that are not UTF-8, and a real U+FFFD. Their sizes
        // tell them apart on the screen.
        QVERIFY(writeRaw(notUtf8Path(), "not utf-8"));
        QVERIFY(writeRaw(validPath(), "valid"));
        RcloneServer::writeFile(left("#hash.txt"), "hash");
        RcloneServer::writeFile(left("other.txt"), "other");
        RcloneServer::writeFile(left("second.txt"), "second");
        RcloneServer::writeFile(left("full/f.txt"), "f");
        QVERIFY(QDir().mkpath(left("empty")));
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        // At 1024 x 768 the information panel leaves the lists a few rows: pulled down, as a
        // user would, so that every entry of the folder is in view.
        std::optional<ProbeWidget> handle;
        E2E_TRY_VERIFY((handle = m_session.widget("InfoPanelResizeHandle")), 30000);
        const QPoint from = handle->rect.center();
        QVERIFY(m_session.xdotool(
            {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
             "mousemove", QString::number(from.x()), QString::number(from.y() + 80), "mousemove",
             QString::number(from.x()), QString::number(from.y() + 160), "mouseup", "1"}));
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard("right"); }, 30000)) {
            m_session.screenshot("explorer-chosen-no-cards");
            QFAIL("the remote cards were not shown");
        }
        QVERIFY2(m_session.openRemoteFromPlus(0, "left", "other.txt", 120000),
                 qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() {
        QVERIFY(m_session.terminate());
        // Names QDir cannot name are removed by their bytes.
        ::unlink(notUtf8Path().constData());
        ::unlink((QFile::encodeName(right("left/")) + "bad\xffname.txt").constData());
        ::unlink((QFile::encodeName(m_trees.filePath("downloads/left/")) + "bad\xffname.txt")
                     .constData());
    }

    // A refusal names its reason in full and what else was kept; nothing is deleted. In English
    // and in German with the dark theme after a live switch.
    void aRefusedDeleteSaysWhatItKept_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("kept");
        QTest::newRow("english") << 0 << false << "kept too";
        QTest::newRow("german, dark") << 3 << true << "erhalten";
    }

    void aRefusedDeleteSaysWhatItKept() {
        QFETCH(int, language);
        QFETCH(bool, dark);
        QFETCH(QString, kept);
        if (language != 0)
            QVERIFY(m_session.switchLook(language, dark));
        const auto back = qScopeGuard([&] {
            if (language != 0)
                m_session.switchLook(0, false);
        });
        QVERIFY(choose({{kLookAlike, "9 B"}, {"#hash.txt", {}}}));
        QVERIFY(deleteThrough("#hash.txt", {}));
        std::optional<ProbeWidget> toast;
        E2E_TRY_VERIFY((toast = m_session.named("nimbaraToast")), 20000);
        QVERIFY2(toast->text.contains("UTF-8") && toast->text.contains("#hash.txt") &&
                     toast->text.contains(kept),
                 qPrintable(toast->text));
        // Wrapped over lines within the window, not cut to one line.
        QVERIFY2(toast->rect.height() > 40, qPrintable(QString::number(toast->rect.height())));
        const std::optional<ProbeWidget> root = m_session.widget("RootScreen");
        QVERIFY(root && root->rect.contains(toast->rect));
        m_session.screenshot(QStringLiteral("explorer-chosen-refusal-%1").arg(language));
        // Still up for its reading time; shot once more after its fade-in, which a loaded
        // machine draws slowly.
        const std::optional<ProbeWidget> held = m_session.named("nimbaraToast");
        QVERIFY(held && held->text == toast->text);
        m_session.screenshot(QStringLiteral("explorer-chosen-refusal-%1-shown").arg(language));
        // Read, it is clicked away.
        QVERIFY(m_session.click(toast->rect.center()));
        E2E_TRY_VERIFY(!m_session.named("nimbaraToast"), 10000);
        QVERIFY(exists(notUtf8Path()));
        QVERIFY(QFile::exists(left("#hash.txt")));
        QCOMPARE(readRaw(notUtf8Path()), QByteArray("not utf-8"));
    }

    // Deleting the entry whose name really holds U+FFFD leaves its look-alike whose name is not
    // UTF-8: exactly the chosen entry is gone from the disk.
    void deleteOfALookAlikeTakesOnlyIt() {
        QVERIFY(deleteThrough(kLookAlike, "5 B"));
        QTRY_VERIFY_WITH_TIMEOUT(!exists(validPath()), 45000);
        QVERIFY(exists(notUtf8Path()));
        QCOMPARE(readRaw(notUtf8Path()), QByteArray("not utf-8"));
        for (const char *name : {"#hash.txt", "other.txt", "second.txt", "full/f.txt"})
            QVERIFY2(QFile::exists(left(name)), name);
        const auto lookAlikesShown = [&] {
            int shown = 0;
            for (const ProbeRow &row : m_session.rows(listOf(0)))
                shown += row.texts.value(0) == kLookAlike ? 1 : 0;
            return shown;
        };
        E2E_TRY_VERIFY(lookAlikesShown() == 1, 45000);
        m_session.screenshot("explorer-chosen-look-alike-deleted");
    }

    // A folder dialog cancelled over the tree leaves the keys with the list under the pointer:
    // Ctrl+C there and Ctrl+V over the other panel's list paste what was chosen.
    void keysActWhereThePointerIsAfterADialog() {
        const ProbeWidget tree = treeOf(0);
        QVERIFY(tree.rect.isValid());
        std::optional<ProbeRow> node;
        E2E_TRY_VERIFY((node = m_session.row(treeOf(0), "full")), 45000);
        QVERIFY(m_session.click(node->pointAt("full"), {}, 3));
        E2E_TRY_VERIFY(!m_session.menuActions().isEmpty(), 10000);
        QVERIFY(m_session.chooseMenuAction("download"));
        E2E_TRY_VERIFY(m_session.widget("QFileDialog"), 20000);
        m_session.screenshot("explorer-chosen-download-dialog");
        QVERIFY(m_session.key("Escape"));
        E2E_TRY_VERIFY(!m_session.widget("QFileDialog"), 20000);

        QVERIFY2(m_session.offerPaste(0, {"other.txt", "second.txt"}),
                 qPrintable(m_session.lastError()));
        m_session.screenshot("explorer-chosen-paste-after-dialog");
        QVERIFY(m_session.clickNamed("okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("other.txt")), 45000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("second.txt")), 45000);
        QVERIFY(!QFileInfo::exists(right("full")));
    }

    // A copied folder that holds nothing is on the destination afterwards, and its transfer
    // row says it was done.
    void copiedEmptyFolderIsMade() {
        // Shown in German with the dark theme after a live switch.
        QVERIFY(m_session.switchLook(3, true));
        const auto back = qScopeGuard([&] { m_session.switchLook(0, false); });
        QVERIFY2(m_session.pasteAcross(0, {"empty"}), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(right("empty")).isDir(), 45000);
        QVERIFY(QDir(right("empty")).isEmpty());
        QString status;
        E2E_TRY_VERIFY(!(status = transferStatus("empty")).isEmpty() && status != "Running" &&
                           status != "Queued",
                       45000);
        QCOMPARE(status, QStringLiteral("Success"));
        E2E_TRY_VERIFY(m_session.row(listOf(1), "empty"), 45000);
        m_session.screenshot("explorer-chosen-empty-folder-copied-de-dark");
    }

    // The "." row offers Copy and Download; its Copy pasted into the other panel brings the shown
    // folder's content there, in a folder named after its remote.
    void dotRowCopiesItsFolder() {
        QVERIFY(m_session.switchLook(3, true));
        const auto back = qScopeGuard([&] { m_session.switchLook(0, false); });
        std::optional<ProbeRow> dot;
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY((dot = leftRow(".")));
            QVERIFY(m_session.click(dot->pointAt("."), {}, 3));
            if (QTest::qWaitFor([&] { return !m_session.menuActions().isEmpty(); }, 5000))
                break;
        }
        const QStringList offered = menuNames();
        QVERIFY2(offered.contains("copy") && offered.contains("download") &&
                     !offered.contains("cut") && !offered.contains("delete") &&
                     !offered.contains("rename"),
                 qPrintable(offered.join(", ")));
        m_session.screenshot("explorer-chosen-dot-row-menu-de-dark");
        QVERIFY(m_session.chooseMenuAction("copy"));
        QVERIFY(m_session.moveTo(listOf(1).rect.center()));
        QVERIFY(m_session.focusProgramWindowAt(listOf(1).rect.center()));
        QVERIFY(m_session.key("ctrl+v"));
        std::optional<ProbeWidget> table;
        E2E_TRY_VERIFY((table = m_session.named("dropEntryTable")), 20000);
        QStringList listed;
        for (const ProbeRow &row : m_session.rows(*table))
            listed.append(row.texts.value(1));
        QCOMPARE(listed, QStringList{"left"});
        QVERIFY(m_session.clickNamed("okButton"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("left/other.txt")), 45000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("left/full/f.txt")), 45000);
        QVERIFY(QFile::exists(left("other.txt")));

        // Its Download brings the same into the folder picked, in a folder of the remote's name.
        const QString downloads = m_trees.filePath("downloads");
        QVERIFY(QDir().mkpath(downloads));
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY((dot = leftRow(".")));
            QVERIFY(m_session.click(dot->pointAt("."), {}, 3));
            if (QTest::qWaitFor([&] { return !m_session.menuActions().isEmpty(); }, 5000))
                break;
        }
        QVERIFY(m_session.chooseMenuAction("download"));
        E2E_TRY_VERIFY(m_session.widget("QFileDialog"), 20000);
        QVERIFY(m_session.type(downloads));
        // The folder field completes as it is typed into: a Return its completion list takes
        // fills the field and leaves the dialog open, and is given again, as a user would.
        bool closed = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            QVERIFY(m_session.key("Return"));
            closed = QTest::qWaitFor([&] { return !m_session.widget("QFileDialog"); }, 10000);
        }
        QVERIFY2(closed, "the folder dialog stayed open after Return");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(downloads + "/left/other.txt"), 45000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(downloads + "/left/full/f.txt"), 45000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(downloads + "/left/empty").isDir(), 45000);
    }

    // Dragged over a folder of the narrow tree, the hint reads whole beside it (in German, dark,
    // after a live switch); the drop's confirmation shows its box's "&" as written, and Cancel
    // moves nothing.
    void dragHintOverTheTreeReadsWhole() {
        QVERIFY(m_session.switchLook(3, true));
        const auto back = qScopeGuard([&] { m_session.switchLook(0, false); });
        std::optional<ProbeWidget> hint;
        ProbeWidget tree;
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            tree = treeOf(0);
            std::optional<ProbeRow> into;
            E2E_TRY_VERIFY((into = m_session.row(treeOf(0), "full")), 45000);
            const std::optional<ProbeRow> grabbed = leftRow("#hash.txt");
            QVERIFY(grabbed);
            const QPoint from = grabbed->pointAt("#hash.txt");
            const QPoint to = into->pointAt("full");
            QVERIFY(m_session.xdotool({"mousemove", QString::number(from.x()),
                                       QString::number(from.y()), "mousedown", "1"}));
            for (int step = 1; step <= 8; ++step)
                QVERIFY(m_session.moveTo(from + (to - from) * step / 8));
            shown = QTest::qWaitFor(
                [&] {
                    hint.reset();
                    if (!m_session.moveTo(to))
                        return false;
                    for (const ProbeWidget &w : m_session.widgets())
                        if (w.name == "dragFeedback" && w.visible && w.text.contains("full"))
                            hint = w;
                    return hint.has_value();
                },
                10000);
            if (!shown) {
                m_session.xdotool({"key", "Escape", "mouseup", "1"});
                (void)QTest::qWaitFor([&] { return !m_session.named("dragFeedback"); }, 10000);
            }
        }
        QVERIFY2(shown, "no drag hint over the tree");
        m_session.screenshot("explorer-chosen-drag-over-tree-de-dark");
        // Wider than the tree leaves room for: it lies in the window, not cut at the tree.
        QVERIFY2(hint->text.startsWith("Verschieben"), qPrintable(hint->text));
        const std::optional<ProbeWidget> root = m_session.widget("RootScreen");
        QVERIFY(root && root->rect.contains(hint->rect));
        QVERIFY2(!tree.rect.contains(hint->rect) || hint->rect.width() < tree.rect.width() - 20,
                 qPrintable(QStringLiteral("hint %1,%2 %3x%4 tree %5,%6 %7x%8")
                                .arg(hint->rect.x())
                                .arg(hint->rect.y())
                                .arg(hint->rect.width())
                                .arg(hint->rect.height())
                                .arg(tree.rect.x())
                                .arg(tree.rect.y())
                                .arg(tree.rect.width())
                                .arg(tree.rect.height())));
        QVERIFY(m_session.xdotool({"mouseup", "1"}));
        std::optional<ProbeWidget> box;
        E2E_TRY_VERIFY((box = m_session.named("confirmDragAndDropBox")), 20000);
        QCOMPARE(box->text, QStringLiteral("Drag && Drop bestätigen"));
        m_session.screenshot("explorer-chosen-drop-confirmation-de-dark");
        QVERIFY(m_session.clickNamed("cancelButton"));
        E2E_TRY_VERIFY(!m_session.named("confirmDragAndDropBox"), 20000);
        QVERIFY(QFile::exists(left("#hash.txt")));
        QVERIFY(!QFile::exists(left("full/#hash.txt")));
    }
};

NIMBARA_TEST_MAIN(TestExplorerChosenEntries)
#include "test_explorer_chosen_entries.moc"
