#include "core/db/job.h"

#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <qcoro/qcorotask.h>

using namespace nimbara::test;

namespace {

qint64 saveJob(const QString &title, const QString &connection) {
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("src");
    job.srcPath = QString();
    job.dstRemote = QStringLiteral("dst");
    job.dstPath = QString();
    job.configJson = QStringLiteral("{}");
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.parentId = QString();
    job.connectionName = connection;
    return awaitTask(Job::insert(job));
}

// The program under test is built as this test is, with or without AddressSanitizer.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A line of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"), -1 when unknown.
qint64 memoryOf(qint64 pid, const QByteArray &field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

QStringList jobsOf(const QString &connection) {
    QStringList titles;
    for (const Job &job : awaitTask(Job::getAll()))
        if (job.connectionName.valueOr(QString()) == connection)
            titles.append(job.title.valueOr(QString()));
    titles.sort();
    return titles;
}

// Passes the program's connections through to a real server until one asks for a given command:
// from that request on, every request is held unanswered, as a server that fell silent there.
// The test then knows the program is waiting for it, and nothing the program asks afterwards
// (its own test of the connection) is answered before the test ends the server.
// close() drops every connection and stops listening, as a server that went away.
class HoldingProxy : public QObject {
public:
    bool listen(quint16 port, quint16 target, const QByteArray &heldCommand) {
        m_target = target;
        m_held = "POST /" + heldCommand + " ";
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                pass(client);
        });
        return m_server.listen(QHostAddress::LocalHost, port);
    }

    int heldCount() const { return m_heldCount; }

    void close() {
        m_server.close();
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
            if (socket)
                socket->abort();
        m_sockets.clear();
    }

private:
    void pass(QTcpSocket *client) {
        auto *upstream = new QTcpSocket(client);
        m_sockets.append(client);
        m_sockets.append(upstream);
        auto holding = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, holding] {
            const QByteArray data = client->readAll();
            if (!*holding && (m_heldCount > 0 || data.contains(m_held))) {
                *holding = true;
                ++m_heldCount;
            }
            if (!*holding)
                upstream->write(data);
        });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::abort);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Bytes written before the upstream connection is up are sent once it is.
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }

    QTcpServer m_server;
    quint16 m_target = 0;
    QByteArray m_held;
    int m_heldCount = 0;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace

// The built program on a fresh HOME under Xvfb with its embedded server and a second rclone
// server that wants an account: the second server is added through the editor (a wrong
// password first), connected to, edited and deleted, the way a new user would.
class TestConnections : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    RcloneServer m_second;
    FakeHttpServer m_hostile;
    QTemporaryDir m_tree;

    bool labelShown(const QString &part) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible && w.text.contains(part))
                return true;
        return false;
    }

    bool overlayWith(const QString &name) {
        const std::optional<ProbeWidget> w = m_session.named(name);
        return w && w->visible;
    }

    // Replaces the text of a field as a user does: click, select all, type.
    bool typeInto(const QString &field, const QString &text) {
        if (!m_session.clickNamed(field))
            return false;
        if (!m_session.key(QStringLiteral("ctrl+a")) || !m_session.key(QStringLiteral("BackSpace")))
            return false;
        return text.isEmpty() || m_session.type(text);
    }

    // The button of this text that belongs to no card (the top message's own button); the
    // cards' buttons are named after their connection.
    std::optional<ProbeWidget> messageButton(const QString &text) {
        for (const ProbeWidget &button : m_session.widgets(QStringLiteral("QAbstractButton")))
            if (button.visible && button.text == text && !button.name.contains(QLatin1Char(':')) &&
                !button.name.startsWith(QLatin1String("embedded")))
                return button;
        return std::nullopt;
    }

    bool pressMessageButton(const QString &text) {
        std::optional<ProbeWidget> button;
        if (!QTest::qWaitFor([&] { return (button = messageButton(text)).has_value(); }, 10000))
            return false;
        return m_session.click(button->center());
    }

    // Closes the message that shows this text with its OK and waits until it is gone, so the
    // next click reaches the dialog below.
    bool dismissMessage(const QString &part) {
        return pressMessageButton(QStringLiteral("OK")) &&
               QTest::qWaitFor([&] { return !labelShown(part); }, 10000);
    }

    // Tests the editor's fields and waits for the answer's message.
    bool testAndExpect(const QString &part) {
        return m_session.clickNamed(QStringLiteral("testConnectionButton")) &&
               QTest::qWaitFor([&] { return labelShown(part); }, 20000);
    }

    bool openManager() {
        if (overlayWith(QStringLiteral("connectionManagerDialog")))
            return true;
        if (!m_session.named(QStringLiteral("ribbonConnections")) &&
            !m_session.clickNamed(QStringLiteral("menuTabSettings")))
            return false;
        return m_session.clickNamed(QStringLiteral("ribbonConnections")) &&
               QTest::qWaitFor(
                   [&] { return overlayWith(QStringLiteral("connectionManagerDialog")); }, 10000);
    }

    QString settingsText() {
        QFile file(DesktopSession::settingsPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A saved connection of that name to the second server, as the cases before leave it;
    // alone, the user adds it in the editor with its account, tested first. The manager stays
    // open.
    void haveConnection(const QString &name) {
        QVERIFY(openManager());
        if (m_session.named(QStringLiteral("connectionCard:") + name))
            return;
        QVERIFY(m_session.clickNamed(QStringLiteral("newConnectionButton")));
        QTRY_VERIFY(m_session.named(QStringLiteral("newConnectionDialog")));
        QVERIFY(typeInto(QStringLiteral("displayNameField"), name));
        QVERIFY(typeInto(QStringLiteral("remoteAddressField"), m_second.url()));
        QVERIFY(typeInto(QStringLiteral("userNameField"), m_second.user()));
        // The password field lies below the fold of the editor's fields: reached with Tab.
        QVERIFY(m_session.key(QStringLiteral("Tab")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.focusWidget() && m_session.focusWidget()->name ==
                                                                QStringLiteral("passwordField"),
                                 10000);
        QVERIFY(m_session.type(m_second.password()));
        if (!testAndExpect(QStringLiteral("Successfully connected to the server"))) {
            m_session.screenshot(QStringLiteral("connections-alone-not-connected"));
            QFAIL("the second server's test did not succeed");
        }
        QVERIFY(dismissMessage(QStringLiteral("Successfully connected to the server")));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("newConnectionDialog")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("connectionCard:") + name), 10000);
    }

    // That saved connection selected, as the cases before leave it; alone, the user adds it
    // and connects to it. The manager stays open.
    void haveSelected(const QString &name) {
        haveConnection(name);
        if (QTest::currentTestFailed())
            return;
        const auto selected = [&] {
            const std::optional<ProbeWidget> label =
                m_session.widget(QStringLiteral("QLabel"), QStringLiteral("Selected: ") + name);
            return label && label->visible;
        };
        if (selected())
            return;
        QVERIFY(m_session.clickNamed(QStringLiteral("connectButton:") + name));
        E2E_TRY_VERIFY(selected(), 60000);
    }

    // The selected server "Lab Two" replaced on its port by the hostile one, as the case that
    // puts it there leaves it.
    void haveHostileInItsPlace() {
        if (m_hostile.port() != 0)
            return;
        haveSelected(QStringLiteral("Lab Two"));
        if (QTest::currentTestFailed())
            return;
        const quint16 port = m_second.port();
        m_second.stop();
        QVERIFY(m_hostile.listen(port));
    }

private Q_SLOTS:
    void initTestCase() {
        // A small laptop's screen: the dialogs must be whole at its size.
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        QVERIFY(m_second.start());
        QDir().mkpath(m_tree.filePath(QStringLiteral("files")));
        DesktopSession::writeRcloneConfig(
            {{"home-files", m_tree.filePath(QStringLiteral("files"))}});
        if (kAddressSanitizer) {
            // The memory bound below is the program's: the freed memory the sanitizer holds back
            // to catch late uses (256 MB by default) is not.
            QStringList options = {QStringLiteral("quarantine_size_mb=16")};
            if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
                options.prepend(qEnvironmentVariable("ASAN_OPTIONS"));
            m_session.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                                     options.join(QLatin1Char(':')));
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void managerOpensFromTheMenu() {
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonSync")), 30000);
        QVERIFY(openManager());
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.named(QStringLiteral("embeddedConnectionCard")).has_value();
                },
                20000)) {
            m_session.screenshot(QStringLiteral("connections-no-embedded-card"));
            QFAIL("the embedded server's card was not shown");
        }
        // A loaded machine may take its time to start the embedded server and answer its test.
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Selected: Embedded Rclone")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.widget(QStringLiteral("QAbstractButton"), QStringLiteral("Connected")),
            60000);
        m_session.screenshot(QStringLiteral("connections-manager-start"));
    }

    // The editor says "required" only under a field the user left empty (or after a save), the
    // rows below stay where they were as those lines come and go, and Cancel leaves without
    // saving anything.
    void editorTellsRequiredOnlyWhenDueAndCancels() {
        QVERIFY(openManager());
        QVERIFY(m_session.clickNamed(QStringLiteral("newConnectionButton")));
        QTRY_VERIFY(m_session.named(QStringLiteral("newConnectionDialog")));
        const QString required = QStringLiteral("This field is required");
        const auto errorOf = [&](const QString &field) {
            return m_session.named(field + QStringLiteral("Error")).value_or(ProbeWidget()).text;
        };
        QTRY_VERIFY(m_session.named(QStringLiteral("displayNameFieldError")).has_value());
        QCOMPARE(errorOf(QStringLiteral("displayNameField")), QString());
        QCOMPARE(errorOf(QStringLiteral("remoteAddressField")), QString());
        m_session.screenshot(QStringLiteral("connections-editor-fresh"));
        const auto rectOf = [&](const QString &name) {
            return m_session.named(name).value_or(ProbeWidget()).rect;
        };
        const QRect address = rectOf(QStringLiteral("remoteAddressField"));
        const QRect accountBox = rectOf(QStringLiteral("useAccountBox"));
        const QRect sslBox = rectOf(QStringLiteral("disableSslBox"));
        QVERIFY(!accountBox.isEmpty());

        // Into the name, then out of it without typing: now it is due.
        QVERIFY(m_session.clickNamed(QStringLiteral("displayNameField")));
        QVERIFY(m_session.clickNamed(QStringLiteral("remoteAddressField")));
        QTRY_COMPARE(errorOf(QStringLiteral("displayNameField")), required);
        QCOMPARE(rectOf(QStringLiteral("remoteAddressField")), address);
        QCOMPARE(rectOf(QStringLiteral("useAccountBox")), accountBox);
        QCOMPARE(rectOf(QStringLiteral("disableSslBox")), sslBox);
        m_session.screenshot(QStringLiteral("connections-editor-required"));
        QVERIFY(typeInto(QStringLiteral("displayNameField"), QStringLiteral("Never Saved")));
        QTRY_COMPARE(errorOf(QStringLiteral("displayNameField")), QString());
        QCOMPARE(rectOf(QStringLiteral("useAccountBox")), accountBox);
        // A plain-http address with an account (the default) brings its warning into the room
        // kept for it: the boxes below stay put.
        QVERIFY(
            typeInto(QStringLiteral("remoteAddressField"), QStringLiteral("http://10.1.2.3:5572")));
        QTRY_VERIFY(
            m_session.named(QStringLiteral("plainHttpWarning")).value_or(ProbeWidget()).visible);
        QCOMPARE(rectOf(QStringLiteral("useAccountBox")), accountBox);
        QCOMPARE(rectOf(QStringLiteral("disableSslBox")), sslBox);
        m_session.screenshot(QStringLiteral("connections-editor-warning"));

        QVERIFY(m_session.clickNamed(QStringLiteral("cancelButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("newConnectionDialog")), 10000);
        QVERIFY(overlayWith(QStringLiteral("connectionManagerDialog")));
        QVERIFY(!m_session.named(QStringLiteral("connectionCard:Never Saved")));
        QVERIFY(!settingsText().contains(QStringLiteral("Never Saved")));
    }

    // The editor in German and in the dark theme, switched live: "required" under the name
    // left empty, the plain-http warning, Cancel.
    void editorInGermanAndDark() {
        if (overlayWith(QStringLiteral("connectionManagerDialog"))) {
            QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
            QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")),
                                     10000);
        }
        QVERIFY(m_session.switchLook(3, true));
        QVERIFY(m_session.clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonConnections")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayWith(QStringLiteral("connectionManagerDialog")), 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("newConnectionButton")));
        QTRY_VERIFY(m_session.named(QStringLiteral("newConnectionDialog")));
        QVERIFY(m_session.clickNamed(QStringLiteral("displayNameField")));
        QVERIFY(
            typeInto(QStringLiteral("remoteAddressField"), QStringLiteral("http://10.1.2.3:5572")));
        QTRY_COMPARE(
            m_session.named(QStringLiteral("displayNameFieldError")).value_or(ProbeWidget()).text,
            QStringLiteral("Dieses Feld ist erforderlich"));
        m_session.screenshot(QStringLiteral("connections-editor-de-dark"));
        QVERIFY(m_session.clickNamed(QStringLiteral("cancelButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("newConnectionDialog")), 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")), 10000);
        QVERIFY(m_session.switchLook(0, false));
    }

    // A wrong password gets the server's 401 and the way back to the password; the right one
    // its version; the embedded server's name is refused.
    void addTheSecondServer() {
        QVERIFY(openManager());
        QVERIFY(m_session.clickNamed(QStringLiteral("newConnectionButton")));
        QTRY_VERIFY(m_session.named(QStringLiteral("newConnectionDialog")));
        // Its buttons whole: inside the dialog, below the fields that scroll.
        const std::optional<ProbeWidget> editor =
            m_session.named(QStringLiteral("newConnectionDialog"));
        const std::optional<ProbeWidget> fields =
            m_session.named(QStringLiteral("connectionEditorScroll"));
        QVERIFY(editor && fields);
        for (const char *name : {"testConnectionButton", "saveButton"}) {
            const std::optional<ProbeWidget> button = m_session.named(QLatin1String(name));
            QVERIFY2(button && editor->rect.contains(button->rect), name);
            QVERIFY2(button->rect.top() >= fields->rect.bottom(), name);
        }
        m_session.screenshot(QStringLiteral("connections-editor-new"));
        QVERIFY(typeInto(QStringLiteral("displayNameField"), QStringLiteral("Lab")));
        QVERIFY(typeInto(QStringLiteral("remoteAddressField"), m_second.url()));
        QVERIFY(typeInto(QStringLiteral("userNameField"), m_second.user()));
        QVERIFY(typeInto(QStringLiteral("passwordField"), QStringLiteral("wrong")));
        m_session.screenshot(QStringLiteral("connections-editor-filled"));

        QVERIFY(testAndExpect(QStringLiteral("status 401")));
        QVERIFY(labelShown(QStringLiteral("Failed to getVersion. Response: ")));
        m_session.screenshot(QStringLiteral("connections-editor-401"));
        QVERIFY(dismissMessage(QStringLiteral("status 401")));
        // The cursor waits in the password field.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.focusWidget() && m_session.focusWidget()->name ==
                                                                QStringLiteral("passwordField"),
                                 10000);
        QVERIFY(m_session.key(QStringLiteral("ctrl+a")));
        QVERIFY(m_session.type(m_second.password()));

        // The embedded server's name: refused at save.
        QVERIFY(typeInto(QStringLiteral("displayNameField"), QStringLiteral("Embedded Rclone")));
        QVERIFY(testAndExpect(QStringLiteral("Successfully connected to the server")));
        QVERIFY(dismissMessage(QStringLiteral("Successfully connected to the server")));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveButton")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("is the name of the embedded server")),
                                 10000);
        m_session.screenshot(QStringLiteral("connections-editor-embedded-name"));
        QVERIFY(dismissMessage(QStringLiteral("is the name of the embedded server")));

        QVERIFY(typeInto(QStringLiteral("displayNameField"), QStringLiteral("Lab")));
        QVERIFY(testAndExpect(QStringLiteral("Successfully connected to the server")));
        m_session.screenshot(QStringLiteral("connections-editor-tested"));
        QVERIFY(dismissMessage(QStringLiteral("Successfully connected to the server")));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("newConnectionDialog")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("connectionCard:Lab")), 10000);
        m_session.screenshot(QStringLiteral("connections-manager-added"));

        const QString stored = settingsText();
        QVERIFY(stored.contains(QStringLiteral("Lab")));
        QVERIFY(!stored.contains(m_second.password()));
        QVERIFY(!stored.contains(QStringLiteral("wrong")));
    }

    // Connect: the selection moves to it and the explorer shows its remotes.
    void connectToIt() {
        haveConnection(QStringLiteral("Lab"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.clickNamed(QStringLiteral("connectButton:Lab")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Selected: Lab")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Rclone Version: v")), 20000);
        m_session.screenshot(QStringLiteral("connections-manager-connected"));
        QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")), 10000);
        // The second server's remotes, which the embedded server does not have.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.widget(QStringLiteral("QLabel"), QStringLiteral("mem")),
                                 30000);
        QVERIFY(!m_session.widget(QStringLiteral("QLabel"), QStringLiteral("home-files")));
        m_session.screenshot(QStringLiteral("connections-explorer-second-server"));
    }

    // Edit: a new name for the selected server; the selection follows it.
    void editIt() {
        haveSelected(QStringLiteral("Lab"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.clickNamed(QStringLiteral("editButton:Lab")));
        QTRY_VERIFY(labelShown(QStringLiteral("Edit Connection")));
        QVERIFY(typeInto(QStringLiteral("displayNameField"), QStringLiteral("Lab Two")));
        QVERIFY(testAndExpect(QStringLiteral("Successfully connected to the server")));
        QVERIFY(dismissMessage(QStringLiteral("Successfully connected to the server")));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveButton")));
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.named(QStringLiteral("connectionCard:Lab Two")).has_value();
                },
                10000)) {
            m_session.screenshot(QStringLiteral("connections-edit-not-saved"));
            QFAIL("the edited connection's card was not shown");
        }
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Selected: Lab Two")), 10000);
        m_session.screenshot(QStringLiteral("connections-manager-edited"));
        QVERIFY(!settingsText().contains(m_second.password()));
    }

    // The text of a connection card's connect button, empty when it is not shown.
    QString connectText(const QString &displayName) {
        const std::optional<ProbeWidget> w =
            m_session.named(QStringLiteral("connectButton:") + displayName);
        return w ? w->text : QString();
    }

    QString statusLine() {
        const std::optional<ProbeWidget> w = m_session.named(QStringLiteral("connectionText"));
        return w ? w->text : QString();
    }

    // A hostile server takes the selected server's port. Its endless answer to the remote list
    // is refused with the reason shown, within a memory bound, and the window stays usable;
    // once it falls silent the status bar says it is not answering, until it answers again.
    void hostileServerOnItsPort() {
        haveSelected(QStringLiteral("Lab Two"));
        if (QTest::currentTestFailed())
            return;
        if (overlayWith(QStringLiteral("connectionManagerDialog"))) {
            QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
            QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")),
                                     10000);
        }
        const quint16 port = m_second.port();
        m_second.stop();
        QVERIFY(m_hostile.listen(port));
        const FakeHttpServer::Response version =
            FakeHttpServer::json(200, "{\"os\":\"linux\",\"version\":\"v1.60.1\"}");
        m_hostile.setResponse(QStringLiteral("*"), version);
        FakeHttpServer::Response endless = FakeHttpServer::json(200, "{\"remotes\":[\"a\",");
        endless.mode = FakeHttpServer::Mode::Stream;
        endless.streamBytes = -1;
        endless.declareLength = false;
        m_hostile.setResponse(QStringLiteral("config/listremotes"), endless);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_session.clickNamed(QStringLiteral("reloadRemotesButton")));
        if (!QTest::qWaitFor(
                [&] {
                    return labelShown(QStringLiteral("The server's answer is larger than 16 MB"));
                },
                60000)) {
            m_session.screenshot(QStringLiteral("connections-hostile-not-refused"));
            QFAIL("the refused remote list was not shown");
        }
        const qint64 refusedAfter = clock.elapsed();
        m_session.screenshot(QStringLiteral("connections-hostile-too-large"));
        const qint64 peak = memoryOf(m_session.pid(), "VmHWM");
        qInfo("endless answer refused after %lld ms, %lld MB read, program peak %lld MB",
              refusedAfter, m_hostile.bytesStreamed() >> 20, peak >> 20);
        // What the program took stays near the 16 MB bound; its peak far below the gigabytes an
        // unbounded read reached.
        QVERIFY2(m_hostile.bytesStreamed() < (64 << 20),
                 qPrintable(QString::number(m_hostile.bytesStreamed())));
        QVERIFY2(peak > 0 && peak < (qint64(600) << 20), qPrintable(QString::number(peak)));
        // The window answers: the connection manager opens and closes.
        QVERIFY(openManager());
        QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")), 10000);

        // Silence: accepted, never answered.
        FakeHttpServer::Response silent;
        silent.mode = FakeHttpServer::Mode::Hang;
        m_hostile.setResponse(QStringLiteral("*"), silent);
        m_hostile.setResponse(QStringLiteral("config/listremotes"), silent);
        QVERIFY(m_session.clickNamed(QStringLiteral("reloadRemotesButton")));
        QTRY_VERIFY_WITH_TIMEOUT(statusLine().startsWith(QStringLiteral("The server is not "
                                                                        "answering")),
                                 90000);
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("The server is not answering")), 30000);
        m_session.screenshot(QStringLiteral("connections-hostile-silent"));

        // It answers again: the mark clears without the user doing anything.
        m_hostile.setResponse(QStringLiteral("*"), version);
        m_hostile.setResponse(QStringLiteral("config/listremotes"),
                              FakeHttpServer::json(200, "{\"remotes\":[]}"));
        QTRY_VERIFY_WITH_TIMEOUT(!statusLine().contains(QStringLiteral("not answering")), 60000);
        m_session.screenshot(QStringLiteral("connections-hostile-answers-again"));
    }

    // A server that answers its version but never its list of remotes: the cards end with the
    // reason instead of spinning for ever, and Reload asks anew; an answer that is no list of
    // remotes is a failure said as such, not an empty server; a catalogue it cannot give is
    // said in the picker, which does not offer the previous server's.
    void remoteListAndCatalogueFaultsAreSaid() {
        haveHostileInItsPlace();
        if (QTest::currentTestFailed())
            return;
        if (overlayWith(QStringLiteral("connectionManagerDialog"))) {
            QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
            QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")),
                                     10000);
        }
        const FakeHttpServer::Response version =
            FakeHttpServer::json(200, "{\"os\":\"linux\",\"version\":\"v1.60.1\"}");
        m_hostile.setResponse(QStringLiteral("*"), version);
        FakeHttpServer::Response silent;
        silent.mode = FakeHttpServer::Mode::Hang;
        m_hostile.setResponse(QStringLiteral("config/listremotes"), silent);
        const int before = m_hostile.requestCount(QStringLiteral("config/listremotes"));
        QVERIFY(m_session.clickNamed(QStringLiteral("reloadRemotesButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_hostile.requestCount(QStringLiteral("config/listremotes")),
                                  before + 1, 20000);
        // A second Reload while the first waits: a new request.
        QVERIFY(m_session.clickNamed(QStringLiteral("reloadRemotesButton")));
        QTRY_COMPARE_WITH_TIMEOUT(m_hostile.requestCount(QStringLiteral("config/listremotes")),
                                  before + 2, 20000);
        // The cards end with the reason while the server still answers other questions.
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Failed to load remote list")), 90000);
        m_session.screenshot(QStringLiteral("connections-remote-list-unanswered"));

        m_hostile.setResponse(QStringLiteral("config/listremotes"),
                              FakeHttpServer::json(200, "{\"remotes\": 5}"));
        QVERIFY(m_session.clickNamed(QStringLiteral("reloadRemotesButton")));
        QTRY_VERIFY_WITH_TIMEOUT(
            labelShown(QStringLiteral("The server's answer holds no list of remotes.")), 30000);
        QVERIFY(!m_session.named(QStringLiteral("addYourStorage")));
        m_session.screenshot(QStringLiteral("connections-remote-list-not-a-list"));

        // Away to the embedded server and back: the catalogue is asked of this one, which
        // refuses it.
        m_hostile.setResponse(QStringLiteral("config/providers"),
                              FakeHttpServer::json(500, "{\"error\":\"no catalogue here\"}"));
        QVERIFY(openManager());
        QVERIFY(m_session.clickNamed(QStringLiteral("embeddedConnectButton")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Selected: Embedded Rclone")), 60000);
        const int asked = m_hostile.requestCount(QStringLiteral("config/providers"));
        QVERIFY(m_session.clickNamed(QStringLiteral("connectButton:Lab Two")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Selected: Lab Two")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(m_hostile.requestCount(QStringLiteral("config/providers")) > asked,
                                 30000);
        QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayWith(QStringLiteral("connectionManagerDialog")), 10000);
        if (!m_session.named(QStringLiteral("ribbonNewRemote")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabRemote")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonNewRemote")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("newRemoteDialog")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            labelShown(QStringLiteral("The server's storage providers could not be loaded")),
            30000);
        QCOMPARE(m_session.widgets(QStringLiteral("ProviderTile")).size(), 0);
        m_session.screenshot(QStringLiteral("connections-catalogue-refused"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("newRemoteDialog")), 10000);

        // Both in German and in the dark theme, switched live.
        QVERIFY(m_session.switchLook(3, true));
        QTRY_VERIFY_WITH_TIMEOUT(
            labelShown(QStringLiteral("Die Antwort des Servers enthält keine Liste von Remotes.")),
            30000);
        m_session.screenshot(QStringLiteral("connections-remote-list-not-a-list-de-dark"));
        QVERIFY(m_session.clickNamed(QStringLiteral("menuTabRemote")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonNewRemote")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("newRemoteDialog")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(
            labelShown(QStringLiteral("Die Speicheranbieter des Servers konnten nicht geladen "
                                      "werden")),
            30000);
        m_session.screenshot(QStringLiteral("connections-catalogue-refused-de-dark"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("newRemoteDialog")), 10000);
        QVERIFY(m_session.switchLook(0, false));
    }

    // The selected server goes away while the start waits for its storage catalogue: the
    // program does not hang there, says the server is not answering, and its window answers.
    void serverGoneDuringTheStart() {
        // The second server, selected as "Lab Two", is the one whose port the cases before
        // gave to the hostile server; alone, the user adds and selects it first.
        if (m_hostile.port() == 0) {
            haveSelected(QStringLiteral("Lab Two"));
            if (QTest::currentTestFailed())
                return;
        }
        const quint16 port = m_second.port();
        QVERIFY(m_session.terminate());
        m_hostile.close();
        // The same server (its account stored in the settings) behind a proxy on its port,
        // which holds the catalogue request.
        m_second.setAccount(m_second.user(), m_second.password());
        QVERIFY(m_second.start());
        HoldingProxy proxy;
        QVERIFY(proxy.listen(port, m_second.port(), "config/providers"));
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(proxy.heldCount() > 0, 60000);
        m_session.screenshot(QStringLiteral("connections-start-waits-for-catalogue"));
        qInfo("served before the kill: %s",
              qPrintable(m_second.calledCommands().join(QLatin1Char(' '))));
        QVERIFY(::kill(pid_t(m_second.pid()), SIGKILL) == 0);
        proxy.close();

        // The start ends with the server named as not answering and the way to the connections.
        QTRY_VERIFY_WITH_TIMEOUT(
            statusLine().startsWith(QStringLiteral("The server is not answering")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("No valid connection is selected or "
                                                           "the connection is not working")),
                                 60000);
        m_session.screenshot(QStringLiteral("connections-start-server-gone"));
        // The window answers: the message leads to the connection manager and its card.
        QVERIFY(pressMessageButton(QStringLiteral("Rclone Connections")));
        QTRY_VERIFY_WITH_TIMEOUT(overlayWith(QStringLiteral("connectionManagerDialog")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("connectionCard:Lab Two")), 10000);
        // Its card says the server is gone: no "Connected" on it.
        QTRY_COMPARE_WITH_TIMEOUT(connectText(QStringLiteral("Lab Two")), QStringLiteral("Connect"),
                                  30000);
        m_session.screenshot(QStringLiteral("connections-start-server-gone-manager"));
        QCOMPARE(m_session.process().state(), QProcess::Running);

        // Back at the same address, the card follows without a click; and when the server is
        // killed while nothing else asks it, the card notices that too.
        QVERIFY(m_second.start());
        HoldingProxy back;
        QVERIFY(back.listen(port, m_second.port(), "nothing/held"));
        QTRY_COMPARE_WITH_TIMEOUT(connectText(QStringLiteral("Lab Two")),
                                  QStringLiteral("Connected"), 60000);
        m_session.screenshot(QStringLiteral("connections-manager-server-back"));
        QVERIFY(::kill(pid_t(m_second.pid()), SIGKILL) == 0);
        back.close();
        QTRY_COMPARE_WITH_TIMEOUT(connectText(QStringLiteral("Lab Two")), QStringLiteral("Connect"),
                                  60000);
        m_session.screenshot(QStringLiteral("connections-manager-server-killed"));
    }

    // Delete: refused while selected; with saved jobs only after a question that counts them,
    // and then exactly its jobs go.
    void deleteIt() {
        haveSelected(QStringLiteral("Lab Two"));
        if (QTest::currentTestFailed())
            return;
        saveJob(QStringLiteral("nightly"), QStringLiteral("Lab Two"));
        saveJob(QStringLiteral("weekly"), QStringLiteral("Lab Two"));
        saveJob(QStringLiteral("at home"), QStringLiteral("Embedded Rclone"));
        QVERIFY(openManager());

        QVERIFY(m_session.clickNamed(QStringLiteral("deleteButton:Lab Two")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Cannot delete selected connection")),
                                 10000);
        QVERIFY(dismissMessage(QStringLiteral("Cannot delete selected connection")));

        QVERIFY(m_session.clickNamed(QStringLiteral("embeddedConnectButton")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Selected: Embedded Rclone")), 60000);
        QVERIFY(m_session.clickNamed(QStringLiteral("deleteButton:Lab Two")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Its saved jobs (2)")), 10000);
        m_session.screenshot(QStringLiteral("connections-delete-question"));
        QVERIFY(pressMessageButton(QStringLiteral("Delete")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("connectionCard:Lab Two")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(jobsOf(QStringLiteral("Lab Two")).isEmpty(), 10000);
        QCOMPARE(jobsOf(QStringLiteral("Embedded Rclone")), QStringList{"at home"});
        m_session.screenshot(QStringLiteral("connections-manager-deleted"));
        QVERIFY(!settingsText().contains(QStringLiteral("Lab Two")));
    }
};

NIMBARA_TEST_MAIN(TestConnections)
#include "test_connections.moc"
