#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb: a remote edited while its tab is open. rclone
// keeps the remotes it has opened, and the explorer its listings for a moment: after the edit,
// the tab lists and acts on the new target only.
class TestEditedRemote : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString tree(const QString &name) const { return m_trees.filePath(name); }

    // `rclone config dump` of the program's configuration file.
    static QJsonObject configDump() {
        QProcess rclone;
        rclone.start(QStringLiteral("rclone"),
                     {QStringLiteral("config"), QStringLiteral("dump"), QStringLiteral("--config"),
                      DesktopSession::rcloneConfigPath()});
        if (!rclone.waitForFinished(20000))
            return {};
        return QJsonDocument::fromJson(rclone.readAllStandardOutput()).object();
    }

    std::optional<ProbeWidget> leftList() {
        QList<ProbeWidget> lists = m_session.widgets("FileListTable");
        std::sort(lists.begin(), lists.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        if (lists.isEmpty())
            return std::nullopt;
        return lists.first();
    }

    bool listed(const QString &name) {
        const std::optional<ProbeWidget> list = leftList();
        return list && m_session.row(*list, name).has_value();
    }

    bool fill(const QString &fieldName, const QString &text) {
        if (!m_session.clickNamed(fieldName, 20000))
            return false;
        if (!m_session.key(QStringLiteral("ctrl+a")) || !m_session.key(QStringLiteral("BackSpace")))
            return false;
        if (!text.isEmpty() && !m_session.type(text))
            return false;
        return QTest::qWaitFor([&] {
            const std::optional<ProbeWidget> field = m_session.named(fieldName);
            return field && field->text == text;
        });
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(tree("first/old-target.txt"), "old");
        RcloneServer::writeFile(tree("second/new-target.txt"), "new");
        DesktopSession::writeRcloneConfig({{"pics", tree("first")}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY2(m_session.openRemoteFromPlus(0, "pics", "old-target.txt"),
                 qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { m_session.terminate(); }

    // The pencil of the tab's path bar › another `remote` › Save: rclone's configuration holds
    // it, the tab lists the new target, and a folder made in the tab lands there on disk.
    void editedAliasListsAndActsOnItsNewTarget() {
        QVERIFY(m_session.clickNamed("editRemoteButton", 20000));
        E2E_TRY_VERIFY(m_session.named("remoteAddDialog"), 20000);
        E2E_TRY_VERIFY(m_session.textOf("optionField_remote") == tree("first"), 20000);
        QVERIFY(fill("optionField_remote", tree("second")));
        QVERIFY(m_session.clickNamed("saveRemoteButton", 20000));
        E2E_TRY_VERIFY(!m_session.named("remoteAddDialog"), 30000);
        QCOMPARE(configDump().value("pics").toObject().value("remote").toString(), tree("second"));

        // The editor's close reloads the tab: the new target, nothing of the old one.
        E2E_TRY_VERIFY(listed("new-target.txt"), 30000);
        QVERIFY(!listed("old-target.txt"));
        m_session.screenshot("edited-remote-new-target");

        // What the tab does reaches the new target too.
        const std::optional<ProbeWidget> list = leftList();
        QVERIFY(list);
        const std::optional<ProbeRow> entry = m_session.row(*list, "new-target.txt");
        QVERIFY(entry);
        QVERIFY(m_session.click(entry->pointAt("new-target.txt"), {}, 3));
        QVERIFY(m_session.chooseMenuAction("newFolder"));
        E2E_TRY_VERIFY(m_session.named("createButton"), 10000);
        QVERIFY(m_session.type("made-after-edit"));
        QVERIFY(m_session.key("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tree("second/made-after-edit")).isDir(), 45000);
        QVERIFY(!QFileInfo::exists(tree("first/made-after-edit")));
        E2E_TRY_VERIFY(listed("made-after-edit"), 30000);

        // The same tab and its editor in German and in dark after a live switch.
        QVERIFY(m_session.switchLook(3, true));
        E2E_TRY_VERIFY(listed("new-target.txt"), 30000);
        m_session.screenshot("edited-remote-new-target-de-dark");
        QVERIFY(m_session.clickNamed("editRemoteButton", 20000));
        E2E_TRY_VERIFY(m_session.textOf("optionField_remote") == tree("second"), 20000);
        m_session.screenshot("edited-remote-editor-de-dark");
        QVERIFY(m_session.clickNamed("cancelButton", 20000));
        E2E_TRY_VERIFY(!m_session.named("remoteAddDialog"), 20000);
        QCOMPARE(configDump().value("pics").toObject().value("remote").toString(), tree("second"));
    }
};

NIMBARA_TEST_MAIN(TestEditedRemote)
#include "test_edited_remote.moc"
