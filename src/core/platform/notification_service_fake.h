#pragma once

#include "core/platform/notification_service.h"

#include <QList>

// Keeps what it is asked to show; a test activates notifications by hand.
class FakeNotificationService : public NotificationService {
    Q_OBJECT
public:
    using NotificationService::NotificationService;

    QCoro::Task<bool> show(DesktopNotification notification) override;

    // Refuses every notification (a desktop without a notification service).
    void setAvailable(bool available) { m_available = available; }
    const QList<DesktopNotification> &shown() const { return m_shown; }
    // As if the user clicked the notification (no action id) or its button.
    bool activate(int id, const QString &actionId = QString());

private:
    bool m_available = true;
    QList<DesktopNotification> m_shown;
};
