#include "support/desktop_session.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb: an alias made from the path bar, the remote
// card's delete with its alias check, the tree menu's transfers and what a drag shows.
class TestExplorerRemotes : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    // The loopback port of the WebDAV remote, where nothing listens until a test serves it.
    quint16 m_davPort = 0;
    // Since just before the program was started.
    QElapsedTimer m_sinceLaunch;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    static QString config() {
        QFile file(DesktopSession::rcloneConfigPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QList<ProbeWidget> sortedByX(QList<ProbeWidget> widgets) {
        std::sort(widgets.begin(), widgets.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return widgets;
    }

    // The widgets of that object name inside the panel (0 left, 1 right).
    std::optional<ProbeWidget> inPanel(int panel, const QString &objectName) {
        QList<ProbeWidget> found;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == objectName)
                found.append(w);
        found = sortedByX(found);
        // Nothing when the program did not answer.
        const std::optional<ProbeWidget> root = m_session.widget("RootScreen");
        if (found.isEmpty() || !root)
            return std::nullopt;
        const int middle = root->rect.center().x();
        for (const ProbeWidget &w : found)
            if ((panel == 0) == (w.rect.center().x() < middle))
                return w;
        return std::nullopt;
    }

    // The shown widget of that class in the panel (0 left, 1 right): a panel's other tabs keep
    // theirs hidden.
    std::optional<ProbeWidget> shownInPanel(int panel, const QString &className) {
        const std::optional<ProbeWidget> root = m_session.widget("RootScreen");
        if (!root)
            return std::nullopt;
        const int middle = root->rect.center().x();
        for (const ProbeWidget &w : m_session.widgets(className))
            if (w.visible && (panel == 0) == (w.rect.center().x() < middle))
                return w;
        return std::nullopt;
    }

    // The alias "mine" of the left folder, open as a tab of the left panel: the path bar's star
    // makes both; alone, another program makes the alias and the user opens it from the "+"
    // menu once the remote cards were reloaded.
    bool haveAliasTab() {
        if (config().contains("[mine]"))
            return true;
        QProcess rclone;
        rclone.start("rclone",
                     {"config", "create", "mine", "alias", "remote=" + left().chopped(1),
                      "--config", DesktopSession::rcloneConfigPath(), "--non-interactive"});
        if (!rclone.waitForFinished(30000) || rclone.exitCode() != 0)
            return false;
        return m_session.clickNamed("reloadRemotesButton") &&
               QTest::qWaitFor([&] { return m_session.named("remotePanel_mine").has_value(); },
                               20000) &&
               m_session.openRemoteFromPlus(0, "mine", "keep");
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(left("keep/k.txt"), "kept");
        RcloneServer::writeFile(left("a.txt"), "a");
        QDir().mkpath(right());
        // A folder whose name is not UTF-8, made from the raw bytes.
        QVERIFY(::mkdir((QFile::encodeName(left("bad")) + "\xff").constData(), 0700) == 0);
        DesktopSession::writeRcloneConfig(
            {{"left", left()}, {"right", right()}, {"keepalias", "left:keep"}});
        // A WebDAV remote on a loopback port where nothing listens.
        const quint16 closed = freePortRange();
        QVERIFY(closed != 0);
        m_davPort = closed;
        QFile config(DesktopSession::rcloneConfigPath());
        QVERIFY(config.open(QIODevice::Append));
        config.write(QStringLiteral("[dav]\ntype = webdav\nurl = http://127.0.0.1:%1/dav\n"
                                    "vendor = other\n\n")
                         .arg(closed)
                         .toUtf8());
        config.close();
        m_sinceLaunch.start();
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        // Four cards do not fit the panel's height: the "+" menu opens the remote.
        QVERIFY2(m_session.openRemoteFromPlus(1, "left", "keep"),
                 qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.widgets("FileListTable").size() == 2, 20000);
    }

    void cleanupTestCase() { m_session.terminate(); }

    // A remote that does not answer shows the failure with rclone's reason and a Retry, within
    // the listing's own tries, never an empty folder; the tree marks the remote's node. Retry
    // after the server came up lists its files.
    void unreachableRemoteSaysWhy() {
        // What one listing of the dead address costs rclone alone, measured beside the program
        // on the same loaded machine: on a server of its own, the first listing (rclone's own
        // low-level retries) and a second one, which meets the back-off the first left on the
        // remote, as a listing sent after the remote card's usage request would.
        const quint16 rawPort = freePortRange();
        QVERIFY(rawPort != 0);
        const QString ask =
            QStringLiteral("curl -s -o /dev/null -w '%{time_total}\\n' -X POST -H "
                           "'Content-Type: application/json' -d '{\"fs\":\"dav:\",\"remote\":"
                           "\"\"}' http://127.0.0.1:%1/operations/list")
                .arg(rawPort);
        QProcess raw;
        raw.start("bash",
                  // A server left behind by a failed run ends by itself.
                  {"-c", QStringLiteral("timeout 300 rclone rcd --rc-no-auth --rc-addr "
                                        "127.0.0.1:%1 --config '%2' & pid=$!; until curl -s -o "
                                        "/dev/null -X POST http://127.0.0.1:%1/rc/noop; do sleep "
                                        "0.1; done; %3; %3; kill $pid")
                             .arg(rawPort)
                             .arg(DesktopSession::rcloneConfigPath(), ask)});

        QElapsedTimer timer;
        timer.start();
        // The tab lists at once when it opens; the menu's keys may take a while on a loaded
        // machine, and are not the listing's time.
        QVERIFY2(m_session.openTabFromPlus(1, "dav", 60000), qPrintable(m_session.lastError()));
        const qint64 menuMs = timer.restart();
        // The cards asked for the remote's usage after the start: when the tab opened within a
        // minute of the start, that failure (a minute's answer for the remote's listings) was
        // surely still fresh.
        const qint64 sinceLaunchMs = m_sinceLaunch.elapsed();
        std::optional<ProbeWidget> reason;
        if (!QTest::qWaitFor(
                [&] { return (reason = m_session.named("listingFailureReason")).has_value(); },
                180000)) {
            m_session.screenshot("explorer-remotes-unreachable-no-failure");
            QFAIL("no failure shown");
        }
        const qint64 shownMs = timer.elapsed();
        m_session.screenshot("explorer-remotes-unreachable");
        // It may have ended while the failure was awaited.
        QVERIFY(raw.state() == QProcess::NotRunning || raw.waitForFinished(180000));
        const QList<QByteArray> figures = raw.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(figures.size(), 2);
        const qint64 firstRawMs = qint64(figures[0].toDouble() * 1000);
        const qint64 rawMs = qint64(figures[1].toDouble() * 1000);
        qInfo("the failure showed %lld ms after the tab opened (the menu took %lld ms, %lld ms "
              "after the start); rclone alone: the first listing %lld ms, the next %lld ms",
              shownMs, menuMs, sinceLaunchMs, firstRawMs, rawMs);
        if (sinceLaunchMs < 60000) {
            // The card's usage request met the dead address first: the listing takes its failure
            // instead of paying the back-off it left, so the failure shows within one fresh
            // request of rclone alone (twice that when the listing went out while the usage
            // request was still out: the two share rclone's pacer), never after a backed-off
            // one.
            QVERIFY2(shownMs < 2 * firstRawMs + 3000,
                     qPrintable(QStringLiteral("%1 ms, the first listing of rclone alone %2 ms; "
                                               "what the program did with the remote:\n%3")
                                    .arg(shownMs)
                                    .arg(firstRawMs)
                                    .arg(m_session.programLog(QStringLiteral("dav")))));
        } else {
            // A start slower than that may have left the listing to ask for itself: one
            // backed-off request, never two sharing rclone's pacer (nothing else asks for the
            // remote while no card is on the screen).
            QVERIFY2(shownMs < rawMs + firstRawMs + 3000,
                     qPrintable(QStringLiteral("%1 ms, a backed-off listing of rclone alone %2 ms; "
                                               "what the program did with the remote:\n%3")
                                    .arg(shownMs)
                                    .arg(rawMs)
                                    .arg(m_session.programLog(QStringLiteral("dav")))));
        }
        QVERIFY2(reason->text.contains("connection refused"), qPrintable(reason->text));
        QVERIFY(m_session.named("retryListingButton"));
        QVERIFY(m_session.widget("QLabel", "This folder could not be listed"));
        QVERIFY(!m_session.widget("QLabel", "No files, No folders"));

        // The tree's node of the remote says why too, and lists no sub-folders.
        const auto treeRows = [&] {
            const std::optional<ProbeWidget> tree = shownInPanel(1, "ExplorerTreeView");
            return tree ? m_session.rows(*tree) : QList<ProbeRow>();
        };
        QList<ProbeRow> rows;
        E2E_TRY_VERIFY(!(rows = treeRows()).isEmpty() &&
                           rows.first().toolTip.contains("could not be listed"),
                       30000);
        QCOMPARE(rows.first().texts.value(0), QStringLiteral("dav"));
        QVERIFY2(rows.first().toolTip.contains("connection refused"),
                 qPrintable(rows.first().toolTip));
        QCOMPARE(rows.size(), 1);

        // Retry asks again, and says so again.
        QVERIFY(m_session.clickNamed("retryListingButton"));
        E2E_TRY_VERIFY(!m_session.named("listingFailureReason"), 10000);
        timer.restart();
        E2E_TRY_VERIFY(m_session.named("listingFailureReason"), 90000);
        qInfo("a retry failed again after %lld ms", timer.elapsed());

        // The list and the tree's mark say it in German and in dark after a live switch.
        timer.restart();
        QVERIFY(m_session.switchLook(3, true));
        E2E_TRY_VERIFY(m_session.widget("QLabel", "Dieser Ordner konnte nicht aufgelistet werden"),
                       20000);
        E2E_TRY_VERIFY(
            !(rows = treeRows()).isEmpty() && rows.first().toolTip.contains("aufgelistet"), 20000);
        m_session.screenshot("explorer-remotes-unreachable-de-dark");
        QVERIFY(m_session.switchLook(0, false));
        E2E_TRY_VERIFY(m_session.widget("QLabel", "This folder could not be listed"), 20000);
        qInfo("the switches there and back took %lld ms", timer.elapsed());

        // The server comes up (loopback only); Retry lists what it serves: rclone is asked
        // again, whatever a request sent before the server came up says when it ends.
        QTemporaryDir served;
        RcloneServer::writeFile(served.filePath("served.txt"), "from the server");
        QProcess webdav;
        webdav.start("rclone",
                     {"serve", "webdav", served.path(), "--addr",
                      QStringLiteral("127.0.0.1:%1").arg(m_davPort), "--baseurl", "/dav"});
        QVERIFY(webdav.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(QStringLiteral("127.0.0.1"), m_davPort);
                return probe.waitForConnected(500);
            }(),
            30000);
        timer.restart();
        QVERIFY(m_session.clickNamed("retryListingButton"));
        E2E_TRY_VERIFY(
            [&] {
                const std::optional<ProbeWidget> list = shownInPanel(1, "FileListTable");
                return list && m_session.row(*list, "served.txt").has_value();
            }(),
            60000);
        qInfo("the served folder was listed %lld ms after the retry", timer.elapsed());
        QVERIFY(!m_session.named("listingFailureReason"));
        m_session.screenshot("explorer-remotes-unreachable-served");
        webdav.terminate();
        QVERIFY(webdav.waitForFinished(10000));

        // Closed again: the tab before it shows (the cross is painted at the tab's right end).
        std::optional<ProbeWidget> tab;
        E2E_TRY_VERIFY((tab = inPanel(1, "tab1")), 10000);
        QVERIFY(m_session.click(QPoint(tab->rect.right() - 10 - 6, tab->rect.center().y())));
        E2E_TRY_VERIFY(m_session.widgets("FileListTable").size() == 2, 20000);
    }

    // A folder whose name is not UTF-8 says that it cannot be opened and why; there is nothing
    // to retry.
    void folderNamedInvalidUtf8SaysWhy() {
        const ProbeWidget list = sortedByX(m_session.widgets("FileListTable")).last();
        std::optional<ProbeRow> bad;
        E2E_TRY_VERIFY((bad = m_session.row(list, QStringLiteral("bad\uFFFD"))), 20000);
        QVERIFY(m_session.doubleClick(bad->pointAt()));
        std::optional<ProbeWidget> reason;
        E2E_TRY_VERIFY((reason = m_session.named("listingFailureReason")), 10000);
        m_session.screenshot("explorer-remotes-not-utf8");
        QVERIFY2(reason->text.contains("UTF-8"), qPrintable(reason->text));
        QVERIFY(!m_session.named("retryListingButton"));
        // The tree leads back.
        const QList<ProbeWidget> trees = sortedByX(m_session.widgets("ExplorerTreeView"));
        QVERIFY(m_session.click(m_session.rows(trees.last()).first().pointAt()));
        E2E_TRY_VERIFY(m_session.row(sortedByX(m_session.widgets("FileListTable")).last(), "keep"),
                       20000);
    }

    // The star of the path bar makes an alias of the shown folder and opens it as a tab; a
    // name already in use is refused with the reason and the dialog stays.
    void aliasFromThePathBar() {
        std::optional<ProbeWidget> field;
        QTRY_VERIFY((field = inPanel(0, "pathField")));
        QVERIFY(m_session.click(field->center()));
        QVERIFY(m_session.key("ctrl+a"));
        QVERIFY(m_session.type(left()));
        QVERIFY(m_session.key("Return"));
        const QList<ProbeWidget> lists = sortedByX(m_session.widgets("FileListTable"));
        E2E_TRY_VERIFY(m_session.row(lists.first(), "keep"), 20000);
        std::optional<ProbeWidget> star;
        QTRY_VERIFY((star = inPanel(0, "aliasButton")));
        QVERIFY(m_session.click(star->center()));
        std::optional<ProbeWidget> name;
        E2E_TRY_VERIFY((name = m_session.named("aliasNameField")), 10000);
        QCOMPARE(name->text, QStringLiteral("left"));
        QVERIFY(m_session.clickNamed("createAliasButton"));
        E2E_TRY_VERIFY(m_session.widget("QLabel",
                                        "A remote with the same name already exists. Please "
                                        "enter a different remote name."),
                       10000);
        m_session.screenshot("explorer-remotes-alias-name-taken");
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY((ok = m_session.widget("QAbstractButton", "OK")));
        QVERIFY(m_session.click(ok->center()));
        QTRY_VERIFY((name = m_session.named("aliasNameField")));
        QVERIFY(m_session.click(name->center()));
        QVERIFY(m_session.key("ctrl+a"));
        QVERIFY(m_session.type("mine"));
        m_session.screenshot("explorer-remotes-create-alias");
        QVERIFY(m_session.clickNamed("createAliasButton"));
        QTRY_VERIFY_WITH_TIMEOUT(config().contains("[mine]"), 20000);
        QVERIFY(config().contains("remote = " + left().chopped(1)));
        E2E_TRY_VERIFY(!m_session.named("createAliasDialog"), 10000);
        // The new tab shows the alias's root, which is the folder.
        E2E_TRY_VERIFY(m_session.widget("QLabel", "mine"), 20000);
        E2E_TRY_VERIFY(m_session.row(sortedByX(m_session.widgets("FileListTable")).first(), "keep"),
                       20000);
    }

    // The tree's menu offers Download and Upload on a remote tab.
    void treeMenuOffersTransfers() {
        const QList<ProbeWidget> trees = sortedByX(m_session.widgets("ExplorerTreeView"));
        const QList<ProbeRow> rows = m_session.rows(trees.last());
        QVERIFY(!rows.isEmpty());
        QVERIFY(m_session.click(rows.first().pointAt(), {}, 3));
        QTRY_VERIFY(!m_session.menuActions().isEmpty());
        QStringList names;
        for (const ProbeAction &action : m_session.menuActions())
            names.append(action.name);
        m_session.screenshot("explorer-remotes-tree-menu");
        QVERIFY2(names.contains("download") && names.contains("upload"),
                 qPrintable(names.join(", ")));
        // A new folder at the top names the remote it goes into.
        QVERIFY(m_session.chooseMenuAction("newFolder"));
        E2E_TRY_VERIFY(m_session.named("createButton"), 10000);
        m_session.screenshot("explorer-remotes-create-at-top");
        QVERIFY(m_session.widget("QLabel", "Create directory under left"));
        QVERIFY(m_session.clickNamed("cancelButton"));
        QTRY_VERIFY(!m_session.named("createButton"));

        // Sync opens the job editor for a one-time run from the folder right-clicked.
        std::optional<ProbeRow> keep;
        E2E_TRY_VERIFY((keep = m_session.row(trees.last(), "keep")), 20000);
        QVERIFY(m_session.click(keep->pointAt("keep"), {}, 3));
        QVERIFY(m_session.chooseMenuAction("sync"));
        E2E_TRY_VERIFY(m_session.named("jobEditorDialog"), 10000);
        m_session.screenshot("explorer-remotes-sync-editor");
        QList<ProbeWidget> places;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == "jobRemoteText")
                places.append(w);
        std::sort(places.begin(), places.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.y() < b.rect.y();
        });
        QVERIFY(!places.isEmpty());
        QVERIFY2(places.first().text.contains("left") && places.first().text.contains("keep"),
                 qPrintable(places.first().text));
        QVERIFY(m_session.clickNamed("jobEditorClose"));
        E2E_TRY_VERIFY(!m_session.named("jobEditorDialog"), 10000);
    }

    // A remote that an alias points at is not deleted; the alias itself is, after the question,
    // and its tab closes.
    void cardDeleteChecksAliasesAndAsks() {
        // The right panel shows the cards again once its tabs are closed (the cross is painted
        // at the tab's right end).
        while (const std::optional<ProbeWidget> tab = inPanel(1, "tab0")) {
            const QPoint cross(tab->rect.right() - 10 - 6, tab->rect.center().y());
            const int before = int(m_session.widgets("CustomTabItem").size());
            QVERIFY(m_session.click(cross));
            QTRY_COMPARE(int(m_session.widgets("CustomTabItem").size()), before - 1);
        }
        QVERIFY2(haveAliasTab(), qPrintable(m_session.lastError()));
        std::optional<ProbeWidget> card;
        E2E_TRY_VERIFY((card = m_session.named("remotePanel_left")), 20000);
        QVERIFY(m_session.click(card->center(), {}, 3));
        QVERIFY(m_session.chooseMenuAction("delete"));
        E2E_TRY_VERIFY(m_session.widget("QLabel", "Warning"), 10000);
        m_session.screenshot("explorer-remotes-alias-warning");
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY((ok = m_session.widget("QAbstractButton", "OK")));
        QVERIFY(m_session.click(ok->center()));
        QVERIFY(config().contains("[left]"));

        E2E_TRY_VERIFY((card = m_session.named("remotePanel_mine")), 20000);
        // The cards scroll in a short panel: this one, on the second row, shows its head while
        // its middle is below the panel's edge. A right click on what is shown opens its menu.
        m_session.screenshot("explorer-remotes-scrolled-card");
        QVERIFY(m_session.click(card->rect.topLeft() + QPoint(card->rect.width() / 2, 24), {}, 3));
        QVERIFY(m_session.chooseMenuAction("delete"));
        std::optional<ProbeWidget> message;
        E2E_TRY_VERIFY((message = m_session.named("deleteRemoteMessage")), 10000);
        QVERIFY(message->text.contains("mine"));
        m_session.screenshot("explorer-remotes-delete-question");
        QVERIFY(m_session.clickNamed("confirmDeleteRemoteButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!config().contains("[mine]"), 20000);
        E2E_TRY_VERIFY(!m_session.named("remotePanel_mine"), 20000);
        // Its tab in the other panel is closed; the remote it pointed at and the files stay.
        E2E_TRY_VERIFY(!m_session.widget("QLabel", "mine"), 20000);
        QVERIFY(config().contains("[left]"));
        QVERIFY(QFile::exists(left("keep/k.txt")));
    }
};

NIMBARA_TEST_MAIN(TestExplorerRemotes)
#include "test_explorer_remotes.moc"
