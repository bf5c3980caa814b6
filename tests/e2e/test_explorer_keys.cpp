#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb, driven with the real pointer and keyboard:
// selection with Ctrl and Shift, the clipboard keys between two panels, and Escape.
class TestExplorerKeys : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    // The file lists of the two panels, left to right.
    QList<ProbeWidget> fileLists() {
        QList<ProbeWidget> lists = m_session.widgets(QStringLiteral("FileListTable"));
        std::sort(lists.begin(), lists.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return lists;
    }

    // Both file lists once they are shown.
    bool bothLists(ProbeWidget &source, ProbeWidget &target) {
        const QList<ProbeWidget> lists = fileLists();
        if (lists.size() != 2)
            return false;
        source = lists.at(0);
        target = lists.at(1);
        return true;
    }

    QStringList selectedNames(const ProbeWidget &list) {
        QStringList names;
        for (const ProbeRow &row : m_session.rows(list))
            if (row.selected)
                names.append(row.texts.value(0));
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            RcloneServer::writeFile(left(QString::fromLatin1(name)), name);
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
        QTRY_VERIFY_WITH_TIMEOUT(m_session.row(source, QStringLiteral("d.txt")), 20000);
        m_session.screenshot(QStringLiteral("explorer-keys-opened"));
    }

    void ctrlAndShiftClickSelect() {
        ProbeWidget list, other;
        QVERIFY(bothLists(list, other));
        QVERIFY(m_session.click(m_session.row(list, "a.txt")->pointAt("a.txt")));
        QTRY_COMPARE(selectedNames(list), QStringList{"a.txt"});
        QVERIFY(m_session.click(m_session.row(list, "c.txt")->pointAt("c.txt"), {"ctrl"}));
        QTRY_COMPARE(selectedNames(list), (QStringList{"a.txt", "c.txt"}));
        QVERIFY(m_session.click(m_session.row(list, "b.txt")->pointAt("b.txt")));
        QVERIFY(m_session.click(m_session.row(list, "d.txt")->pointAt("d.txt"), {"shift"}));
        QTRY_COMPARE(selectedNames(list), (QStringList{"b.txt", "c.txt", "d.txt"}));
        m_session.screenshot(QStringLiteral("explorer-keys-selected"));
    }

    void copyAndPasteBetweenPanels() {
        ProbeWidget source, target;
        QVERIFY(bothLists(source, target));
        QVERIFY(m_session.click(m_session.row(source, "a.txt")->pointAt("a.txt")));
        QTRY_COMPARE(selectedNames(source), QStringList{"a.txt"});
        QVERIFY(m_session.key(QStringLiteral("ctrl+c")));
        QVERIFY(m_session.moveTo(target.rect.center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+v")));
        // A new profile confirms drops and pastes with the list of what is copied.
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT((ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK")),
                                 10000);
        m_session.screenshot(QStringLiteral("explorer-keys-confirm"));
        QVERIFY(m_session.click(ok->center()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(right("a.txt")), 20000);
        QFile copied(right("a.txt"));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("a.txt"));
        QVERIFY(QFile::exists(left("a.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.row(target, "a.txt"), 20000);
    }

    void escapeEmptiesTheClipboard() {
        ProbeWidget source, target;
        QVERIFY(bothLists(source, target));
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
};

NIMBARA_TEST_MAIN(TestExplorerKeys)
#include "test_explorer_keys.moc"
