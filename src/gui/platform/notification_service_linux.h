/*
 * Declares the D-Bus notification service, whose calls are coroutines and whose answers from the
 * user arrive later through two private slots.
 */
#pragma once

#include "core/platform/notification_service.h"

#include <QDBusConnection>
#include <QHash>

#include <optional>

// org.freedesktop.Notifications on the session bus. The server's ids are its own; activations are
// mapped back to ours.
class NotificationServiceLinux : public NotificationService {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";

    explicit NotificationServiceLinux(const QString &appName,
                                      QDBusConnection bus = QDBusConnection::sessionBus(),
                                      QObject *parent = nullptr);

    QCoro::Task<bool> show(DesktopNotification notification) override;

private Q_SLOTS:
    // Connected by name through SLOT(), so renaming it or changing its parameters breaks the
    // connection only at run time.
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    QCoro::Task<bool> supportsBodyMarkup();

    QString m_appName;
    QDBusConnection m_bus;
    // Accepted notifications that have not been closed, keyed by the server's id.
    QHash<uint, DesktopNotification> m_live;
    // Empty until the server has answered once.
    std::optional<bool> m_bodyMarkup;
};
