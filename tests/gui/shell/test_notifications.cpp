/*
 * Checks how Notifications shows a sync-completed message and reports a click on it, over three
 * routes: an in-memory service, a tray fallback and a real D-Bus round trip. For the D-Bus route,
 * a dbus-daemon is started once on a private address, and a fake server object records each Notify
 * call and emits the signals a desktop would send. Server and client live in one thread but on
 * separate connections, so their messages really cross the bus. Without dbus-daemon the address
 * stays empty and the two bus tests skip, while the others still run.
 */
#include "core/platform/notification_service_fake.h"
#include "gui/platform/notification_service_linux.h"
#include "gui/shell/notifications.h"
#include "gui/shell/tray_controller.h"
#include "support/isolated_environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

namespace {

// The desktop's notification server, as far as we use it, on a private bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call. Notify fills it by position, so the fields must stay in
    // the order of that method's parameters.
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    // Without "body-markup" the client must send plain text; the markup row of the D-Bus test
    // appends it.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    QList<Call> calls;
    // Holds the id the next Notify will return. After one call that returned 41 it is 42, so the
    // tests reach the latest notification as nextId - 1.
    uint nextId = 41;

public Q_SLOTS:
    // QtDBus builds the D-Bus signature from these parameter types, so changing one, for example
    // uint to int, would stop the slot from matching a standard Notify call.
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout) {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return nextId++;
    }
    QStringList GetCapabilities() { return capabilities; }
    // Reason 3 is the specification's code for a notification closed through this very call.
    void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
    // Makes each connection name unique (c1, c2 and so on). QtDBus hands back the existing
    // connection when a name is reused, which would put server and client on the same one.
    int m_connections = 0;

    // A connection of its own to the private bus.
    QDBusConnection connectToPrivateBus() {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("c%1").arg(++m_connections));
    }

private Q_SLOTS:
    void initTestCase() {
        // A bus of our own, with no service activation, so no real notification daemon is
        // started and nothing reaches the user's desktop.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Returning here is not a failure: m_address stays empty, and the bus tests read that as
        // the signal to skip.
        if (daemon.isEmpty())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                  "Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                  "busconfig.dtd\">\n<busconfig><type>session</type>"
                                  "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                  "</busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        // Closing flushes the configuration to disk before the daemon reads it.
        file.close();
        // With --nofork the daemon stays the direct child of m_bus, so cleanupTestCase can stop
        // it. The address is printed to descriptor 1, standard output, where it is read below.
        m_bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase() {
        // Also covers the run where no daemon was started. A daemon that ignores the polite
        // request for three seconds is killed.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            if (!m_bus.waitForFinished(3000))
                m_bus.kill();
        }
    }

    void raisesWithPayloadAndNumbersInOrder() {
        FakeNotificationService service;
        Notifications notifications;
        notifications.initialize(initSettingsLinux(), &service);
        QSignalSpy activations(&notifications, &Notifications::activated);

        const int first = QCoro::waitFor(notifications.showNotificationSyncCompleted(
            QStringLiteral("Nightly backup"), QStringLiteral("Sync completed"),
            {QStringLiteral("Status: success"), QStringLiteral("Files: 12"),
             QStringLiteral("Size: 3 MB"), QStringLiteral("Manual run")},
            QStringLiteral("group-17")));
        const int second = QCoro::waitFor(notifications.showNotificationSyncCompleted(
            QStringLiteral("Photos"), QStringLiteral("Sync completed"), {}, QStringLiteral("g2")));
        QCOMPARE(second, first + 1);
        QCOMPARE(service.shown().size(), 2);

        const DesktopNotification &shown = service.shown().first();
        QCOMPARE(shown.id, first);
        QCOMPARE(shown.title, QStringLiteral("Nightly backup"));
        QCOMPARE(shown.body, QStringLiteral("Sync completed"));
        QCOMPARE(shown.lines.size(), 4);
        QCOMPARE(shown.lines.at(3), QStringLiteral("Manual run"));
        QCOMPARE(shown.payload, QStringLiteral("group-17"));
        QCOMPARE(shown.actionLabel, QStringLiteral("See details"));

        // The button and the notification itself both bring the payload back.
        QVERIFY(service.activate(first, shown.actionId));
        // No action id is passed here, which stands for a click on the notification itself; it is
        // expected to arrive as "default".
        QVERIFY(service.activate(second));
        QCOMPARE(activations.size(), 2);
        const auto button = activations.at(0).at(0).value<NotificationActivation>();
        QCOMPARE(button, (NotificationActivation{first, shown.actionId, "group-17"}));
        const auto body = activations.at(1).at(0).value<NotificationActivation>();
        QCOMPARE(body, (NotificationActivation{second, "default", "g2"}));
    }

    void fallsBackToTheTrayMessage() {
        FakeNotificationService service;
        service.setAvailable(false);
        Notifications notifications;
        notifications.initialize(initSettingsLinux(), &service);
        QStringList shown;
        bool trayAvailable = true;
        // The callback's result tells Notifications whether the message was shown. trayAvailable
        // is captured by reference, so changing it later in the test turns the same callback into
        // a failing one.
        notifications.setFallback([&](const QString &title, const QString &text) {
            shown << title << text;
            return trayAvailable;
        });
        QSignalSpy activations(&notifications, &Notifications::activated);

        const int id = QCoro::waitFor(notifications.showNotificationSyncCompleted(
            QStringLiteral("Job"), QStringLiteral("Done"), {"a", "b"}, QStringLiteral("p1")));
        QVERIFY(id > 0);
        // The tray takes only a title and one text, so the detail lines are joined below the body:
        // "Done" with "a" and "b" becomes "Done\na\nb".
        QCOMPARE(shown, (QStringList{"Job", "Done\na\nb"}));
        // The click signal carries no id or payload, so "p1" can only come from what was
        // remembered when the message was shown.
        Q_EMIT TrayController::instance()->messageClicked();
        QCOMPARE(activations.size(), 1);
        QCOMPARE(activations.first().first().value<NotificationActivation>().payload,
                 QStringLiteral("p1"));

        // Neither a service nor a tray: nothing shown, and it says so.
        trayAvailable = false;
        QCOMPARE(
            QCoro::waitFor(notifications.showNotificationSyncCompleted("Job", "Done", {}, "p2")),
            0);
    }

    // Both rows send the same text. Only a server that announces body-markup may receive it
    // escaped, as "<done>" would otherwise be read as a tag there; a plain server would display
    // the entities literally.
    void desktopServiceOverDBus_data() {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("expectedBody");
        QTest::newRow("plain body")
            << false << QStringLiteral("Sync <done> & more\nFiles: a<b>.txt\nSize: 1 MB");
        QTest::newRow("markup body escaped")
            << true
            << QStringLiteral("Sync &lt;done&gt; &amp; more\nFiles: a&lt;b&gt;.txt\nSize: 1 MB");
    }

    void desktopServiceOverDBus() {
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QFETCH(bool, markup);
        QFETCH(QString, expectedBody);

        QDBusConnection serverBus = connectToPrivateBus();
        QVERIFY(serverBus.isConnected());
        FakeNotificationServer server;
        // Set before the service name is registered, so the client sees the full list whenever it
        // asks.
        if (markup)
            server.capabilities << QStringLiteral("body-markup");
        QVERIFY(serverBus.registerObject(
            QString::fromLatin1(NotificationServiceLinux::kPath), &server,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(serverBus.registerService(QString::fromLatin1(NotificationServiceLinux::kService)));

        auto *desktop =
            new NotificationServiceLinux(QStringLiteral("Nimbara"), connectToPrivateBus());
        Notifications notifications;
        notifications.initialize(initSettingsLinux(), desktop);
        QSignalSpy activations(&notifications, &Notifications::activated);

        // waitFor runs an event loop, which lets the server's slots answer in this same thread. A
        // blocking wait would stall, as nothing could run them.
        const int id = QCoro::waitFor(notifications.showNotificationSyncCompleted(
            QStringLiteral("Backup"), QStringLiteral("Sync <done> & more"),
            {QStringLiteral("Files: a<b>.txt"), QStringLiteral("Size: 1 MB")},
            QStringLiteral("group-5")));
        QVERIFY(id > 0);
        QCOMPARE(server.calls.size(), 1);
        const FakeNotificationServer::Call call = server.calls.first();
        QCOMPARE(call.appName, QStringLiteral("Nimbara"));
        QCOMPARE(call.summary, QStringLiteral("Backup"));
        QCOMPARE(call.body, expectedBody);
        // D-Bus actions are a flat list of key and label pairs. "default" is the click on the
        // notification itself and "syncDetails" the button, both labelled "See details".
        QCOMPARE(call.actions,
                 (QStringList{"default", "See details", "syncDetails", "See details"}));
        QCOMPARE(call.replacesId, 0u);

        // Another program's notification: not ours to report.
        Q_EMIT server.ActionInvoked(server.nextId + 100, QStringLiteral("default"));
        // Sent after the foreign signal on the same connection, so it arrives second. Had the
        // foreign one been reported, the first activation would hold "default" and the comparison
        // below would fail.
        Q_EMIT server.ActionInvoked(server.nextId - 1, QStringLiteral("syncDetails"));
        QTRY_COMPARE(activations.size(), 1);
        QCOMPARE(activations.first().first().value<NotificationActivation>(),
                 (NotificationActivation{id, "syncDetails", "group-5"}));

        // Once closed, a stray activation of that id is ignored.
        Q_EMIT server.NotificationClosed(server.nextId - 1, 2);
        QTest::qWait(100);
        Q_EMIT server.ActionInvoked(server.nextId - 1, QStringLiteral("default"));
        // An ignored signal leaves nothing to wait for, so the test allows a fixed time for a
        // wrong activation to turn up.
        QTest::qWait(200);
        QCOMPARE(activations.size(), 1);

        // The named connection stays open after serverBus goes out of scope and would keep owning
        // the service name. The next row could then not register it, and the fallback test would
        // find a server.
        serverBus.unregisterService(QString::fromLatin1(NotificationServiceLinux::kService));
        serverBus.unregisterObject(QString::fromLatin1(NotificationServiceLinux::kPath));
        // initialize() was given a plain pointer, and the test deletes the service itself.
        delete desktop;
    }

    // The bus is reachable but nobody owns the notification name on it, so the failure shows up
    // only when the service is used over D-Bus.
    void busWithoutServiceUsesTheFallback() {
        if (m_address.isEmpty())
            QSKIP("dbus-daemon is not installed");
        auto *desktop =
            new NotificationServiceLinux(QStringLiteral("Nimbara"), connectToPrivateBus());
        Notifications notifications;
        notifications.initialize(initSettingsLinux(), desktop);
        int fallbacks = 0;
        // The count doubles as the result: the first call returns 1, which counts as shown and
        // yields an id above 0.
        notifications.setFallback([&](const QString &, const QString &) { return ++fallbacks; });
        QVERIFY(QCoro::waitFor(notifications.showNotificationSyncCompleted("t", "b", {}, "p")) > 0);
        QCOMPARE(fallbacks, 1);
        delete desktop;
    }
};

NIMBARA_TEST_GUI_MAIN(TestNotifications)
#include "test_notifications.moc"
