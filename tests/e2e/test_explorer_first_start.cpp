#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

// The built program on a fresh HOME with no remote at all, under an Xvfb without a tray: what a
// new user meets first, up to closing the window.
class TestExplorerFirstStart : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QList<ProbeWidget> plusButtons() {
        QList<ProbeWidget> buttons;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == "newTabButton")
                buttons.append(w);
        std::sort(buttons.begin(), buttons.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return buttons;
    }

    bool running() { return m_session.process().state() == QProcess::Running; }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        DesktopSession::writeRcloneConfig({});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        if (!QTest::qWaitFor(
                [&] { return m_session.named("addYourStorage").has_value() || !running(); },
                30000)) {
            m_session.screenshot("explorer-first-start-no-tile");
            QFAIL("the add-your-storage tile was not shown");
        }
        QVERIFY2(running(), "the program ended");
        m_session.screenshot("explorer-first-start");
    }

    void cleanupTestCase() { m_session.terminate(); }

    // The tile and the "+" next to it, in turn and repeatedly: the remote list reloads on
    // the way to "+" while the tile is under the pointer.
    void tileThenPlusKeepsRunning() {
        for (int round = 0; round < 5; ++round) {
            std::optional<ProbeWidget> tile;
            QTRY_VERIFY_WITH_TIMEOUT((tile = m_session.named("addYourStorage")), 20000);
            QVERIFY(m_session.moveTo(tile->center()));
            const QList<ProbeWidget> plus = plusButtons();
            QCOMPARE(plus.size(), 2);
            QVERIFY(m_session.click(plus.last().center()));
            QTRY_VERIFY_WITH_TIMEOUT(!m_session.menuActions().isEmpty() || !running(), 10000);
            QVERIFY(running());
            QVERIFY(m_session.key("Escape"));
            QTRY_VERIFY(m_session.menuActions().isEmpty());
        }
        QVERIFY(running());
    }

    // The tile opens the choice of a new remote's storage.
    void tileOpensTheNewRemoteDialog() {
        QVERIFY(m_session.clickNamed("addYourStorage"));
        std::optional<ProbeWidget> dialog;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = m_session.named("newRemoteDialog")), 10000);
        m_session.screenshot("explorer-first-start-new-remote");
        std::optional<ProbeWidget> close;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == "closeButton" && dialog->rect.contains(w.rect))
                close = w;
        QVERIFY(close);
        QVERIFY(m_session.click(close->center()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named("newRemoteDialog"), 10000);
    }

    // A remote written to the configuration while the program runs shows after a reload.
    void remoteAddedElsewhereShowsAfterReload() {
        const QString folder = m_trees.filePath("photos");
        RcloneServer::writeFile(folder + "/p.jpg", "jpeg");
        DesktopSession::writeRcloneConfig({{"photos", folder}});
        QVERIFY(m_session.clickNamed("reloadRemotesButton"));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.widget("QLabel", "photos"), 20000);
        QVERIFY(!m_session.named("addYourStorage"));
        m_session.screenshot("explorer-first-start-reloaded");
    }

    // The local-disk tab lists the home folder and leads up from it.
    void localTabLeadsUp() {
        QList<ProbeWidget> lists = m_session.widgets("FileListTable");
        QCOMPARE(lists.size(), 1);
        E2E_TRY_VERIFY(m_session.row(lists.first(), ".."), 20000);
        const ProbeRow up = *m_session.row(lists.first(), "..");
        // One click on ".." goes up.
        QVERIFY(m_session.click(up.pointAt("..")));
        // The home folder's parent lists the home folder itself.
        const QString home = QDir::home().dirName();
        if (!QTest::qWaitFor([&] { return m_session.row(lists.first(), home).has_value(); },
                             20000)) {
            m_session.screenshot("explorer-first-start-local-up-failed");
            QFAIL(qPrintable("no row " + home));
        }
        // Every visible row shows its name, size and date in full (the first window is usable
        // without resizing).
        const QList<ProbeRow> rows = m_session.rows(lists.first());
        QVERIFY(rows.size() > 1);
        const ProbeRow row = rows.at(1);
        const QRect view = lists.first().rect;
        QVERIFY(row.cells.size() >= 4);
        QVERIFY(view.contains(row.cells.at(0).center()));
        for (int column : {1, 3})
            QVERIFY2(view.contains(row.cells.at(column)),
                     qPrintable(QStringLiteral("column %1").arg(column)));
        m_session.screenshot("explorer-first-start-local-up");
    }

    // Without a tray, closing the window is the quit (no transfer runs, so nothing is asked).
    void closingQuitsWithoutTray() {
        QVERIFY(m_session.clickNamed("closeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 20000);
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
    }
};

NIMBARA_TEST_MAIN(TestExplorerFirstStart)
#include "test_explorer_first_start.moc"
