#include "core/model/connection_info.h"
#include "core/platform/process_control.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace nimbara::test;

// The built program on a desktop without a tray, where closing the main window quits: the close
// key (Ctrl+W), easily pressed by mistake, asks first also when nothing runs, and the answer does
// what its button says.
class TestCloseKey : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    static int recordedPort() {
        SettingsStore store(DesktopSession::settingsPath());
        const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(
            store.getString(QString::fromLatin1(PreferenceKeys::internalConnection), QString()));
        return info ? ConnectionController::portOf(info->remoteAddress) : 0;
    }

    bool labelShown(const QString &part) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible && w.text.contains(part))
                return true;
        return false;
    }

    std::optional<ProbeWidget> button(const QString &text) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QAbstractButton")))
            if (w.visible && w.enabled && w.text == text && w.rect.width() > 0)
                return w;
        return std::nullopt;
    }

    // Ctrl+W to the main window, as a user presses it there.
    bool pressCloseKey() {
        const std::optional<ProbeWidget> root = m_session.widget(QStringLiteral("RootScreen"));
        return root && m_session.focusProgramWindowAt(root->center()) &&
               m_session.key(QStringLiteral("ctrl+w"));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        QDir().mkpath(m_trees.filePath(QStringLiteral("a")));
        DesktopSession::writeRcloneConfig({{QStringLiteral("key-a"), m_trees.filePath("a")}});
    }

    void cleanupTestCase() { m_session.terminate(); }

    void closeKeyAsksBeforeQuitting() {
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        int port = 0;
        E2E_TRY_VERIFY((port = recordedPort()) > 0 && rcloneOnPort(port).size() == 1, 60000);
        const qint64 rclone = rcloneOnPort(port).first();

        // Nothing runs, and still the key asks: Cancel keeps the program as it was.
        QVERIFY(pressCloseKey());
        E2E_TRY_VERIFY(labelShown(QStringLiteral("Quit Nimbara?")), 15000);
        QVERIFY(labelShown(QStringLiteral("closing the window quits Nimbara")));
        m_session.screenshot(QStringLiteral("close-key-question"));
        std::optional<ProbeWidget> cancel = button(QStringLiteral("Cancel"));
        QVERIFY(cancel);
        QVERIFY(m_session.click(cancel->center()));
        E2E_TRY_VERIFY(!labelShown(QStringLiteral("Quit Nimbara?")), 15000);
        QVERIFY(m_session.widget(QStringLiteral("RootScreen"))->visible);
        QCOMPARE(m_session.process().state(), QProcess::Running);

        // In German and dark after a live switch; its Exit button quits, rclone with it.
        QVERIFY(m_session.switchLook(3, true));
        QVERIFY(pressCloseKey());
        E2E_TRY_VERIFY(labelShown(QStringLiteral("Nimbara beenden?")), 15000);
        m_session.screenshot(QStringLiteral("close-key-question-de-dark"));
        std::optional<ProbeWidget> exit;
        E2E_TRY_VERIFY((exit = button(QStringLiteral("Beenden"))), 10000);
        QVERIFY(m_session.click(exit->center()));
        QVERIFY(m_session.process().waitForFinished(30000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        E2E_TRY_VERIFY(!ProcessControl::isAlive(rclone), 15000);
    }
};

NIMBARA_TEST_MAIN(TestCloseKey)
#include "test_close_key.moc"
