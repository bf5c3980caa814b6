/*
 * Records notifications in memory and replays a user's click: activate() looks up what show()
 * stored and emits its payload. Refused notifications are not recorded, so they cannot be
 * activated.
 */
#include "core/platform/notification_service_fake.h"

QCoro::Task<bool> FakeNotificationService::show(DesktopNotification notification) {
    if (!m_available)
        co_return false;
    m_shown.append(std::move(notification));
    co_return true;
}

bool FakeNotificationService::activate(int id, const QString &actionId) {
    // With duplicate ids the one shown first answers.
    for (const DesktopNotification &notification : m_shown) {
        if (notification.id != id)
            continue;
        Q_EMIT activated({id,
                          actionId.isEmpty()
                              ? QString::fromLatin1(NotificationActivation::kDefaultAction)
                              : actionId,
                          notification.payload});
        return true;
    }
    return false;
}
