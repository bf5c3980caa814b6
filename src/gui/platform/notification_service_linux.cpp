/*
 * Sends desktop notifications over D-Bus without blocking the event loop and turns the server's
 * signals back into activations. show() first learns whether the server reads markup in the body,
 * then sends Notify and files the notification in m_live under the id the server returned.
 * onActionInvoked() looks that id up to emit our own id and payload, and onNotificationClosed()
 * drops the entry. Both coroutines can outlive the service, so after each wait they check a
 * QPointer before touching members.
 */
#include "gui/platform/notification_service_linux.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <memory>

namespace {

// Bus and message are taken by value so that they live in the coroutine's frame across the wait.
// Failures come back as an error message rather than an exception, so callers must check the
// reply's type.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message));
    // Waits only if the reply is still outstanding. The watcher stays owned by this frame until
    // its reply has been read.
    if (!watcher->isFinished()) {
        auto finished = nextSignal(watcher.get(), &QDBusPendingCallWatcher::finished);
        co_await std::move(finished);
    }
    co_return watcher->reply();
}

QDBusMessage method(const char *name) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(NotificationServiceLinux::kService),
                                          QString::fromLatin1(NotificationServiceLinux::kPath),
                                          QString::fromLatin1(NotificationServiceLinux::kInterface),
                                          QString::fromLatin1(name));
}

} // namespace

NotificationServiceLinux::NotificationServiceLinux(const QString &appName, QDBusConnection bus,
                                                   QObject *parent)
    : NotificationService(parent)
    , m_appName(appName)
    , m_bus(std::move(bus)) {
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    // String-based connection: the slot's parameter types have to match the signal's D-Bus
    // signature, an unsigned id and a string here, two unsigned numbers for the one below.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

// The answer is remembered only after a valid reply, so a failed query counts as no markup for
// this one call.
QCoro::Task<bool> NotificationServiceLinux::supportsBodyMarkup() {
    if (!m_bodyMarkup) {
        QPointer<NotificationServiceLinux> self(this);
        auto call = callAsync(m_bus, method("GetCapabilities"));
        const QDBusMessage reply = co_await std::move(call);
        if (!self)
            co_return false;
        // Asked again next time: the server may just not be up yet.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return false;
        m_bodyMarkup =
            reply.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
    }
    co_return *m_bodyMarkup;
}

// Returns true only once the server has accepted the notification. It gives false without a bus
// connection, on an error reply, or when the service is destroyed during a wait.
QCoro::Task<bool> NotificationServiceLinux::show(DesktopNotification notification) {
    if (!m_bus.isConnected())
        co_return false;
    QPointer<NotificationServiceLinux> self(this);
    auto capabilities = supportsBodyMarkup();
    const bool markup = co_await std::move(capabilities);
    if (!self)
        co_return false;

    // An empty body adds no line, so the text never opens with a blank one because of it: body
    // "Done" with lines "a" and "b" becomes three lines, an empty body with the same lines two.
    QStringList bodyLines;
    if (!notification.body.isEmpty())
        bodyLines.append(notification.body);
    bodyLines.append(notification.lines);
    QString body = bodyLines.join(QLatin1Char('\n'));
    // Our texts are plain; a server that reads markup must not see tags in a file name.
    if (markup)
        body = body.toHtmlEscaped();

    // A flat list of key and label pairs. The default action comes first; an action id adds a
    // second pair with the same label, so the list has two or four entries.
    QStringList actions = {QString::fromLatin1(NotificationActivation::kDefaultAction),
                           notification.actionLabel};
    if (!notification.actionId.isEmpty())
        actions << notification.actionId << notification.actionLabel;
    QVariantMap hints;
    if (!notification.iconPath.isEmpty())
        hints.insert(QStringLiteral("image-path"), notification.iconPath);
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));

    QDBusMessage message = method("Notify");
    // Order and types follow the Notify signature, hence the explicit uint and int. The 0 asks for
    // a new notification instead of replacing one, and -1 leaves the display time to the server.
    message << m_appName << uint(0) << notification.iconPath << notification.title << body
            << actions << hints << int(-1);
    auto call = callAsync(m_bus, message);
    const QDBusMessage reply = co_await std::move(call);
    if (!self)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        appLogDebug(QStringLiteral("Desktop notification - Error: ") + reply.errorMessage());
        co_return false;
    }
    const uint serverId = reply.arguments().first().toUInt();
    // Moved only now, after the last use of its fields; the stored copy supplies the id and
    // payload when an action is invoked.
    m_live.insert(serverId, std::move(notification));
    co_return true;
}

void NotificationServiceLinux::onActionInvoked(uint serverId, const QString &actionKey) {
    const auto it = m_live.constFind(serverId);
    // Other programs' notifications come through the same signal.
    if (it == m_live.constEnd())
        return;
    Q_EMIT activated({it->id, actionKey, it->payload});
}

// Ids of other programs' notifications arrive here too; removing an unknown key does nothing.
void NotificationServiceLinux::onNotificationClosed(uint serverId, uint) {
    m_live.remove(serverId);
}
