#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// One desktop notification with a single action button. The payload comes back with every
// activation, of the notification itself or of its button.
struct DesktopNotification {
    int id = 0;
    QString title;
    QString body;
    // Shown below the body, one per line, as plain text.
    QStringList lines;
    QString payload;
    QString actionId;
    QString actionLabel;
    // A local image file; empty for none.
    QString iconPath;
};

struct NotificationActivation {
    int id = 0;
    // The button's action id, or kDefaultAction for a click on the notification itself.
    QString actionId;
    QString payload;

    static constexpr const char *kDefaultAction = "default";
    bool operator==(const NotificationActivation &other) const = default;
};

// The desktop's notification service. Linux: org.freedesktop.Notifications over D-Bus; tests use
// FakeNotificationService.
class NotificationService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Completes with true once the service has accepted the notification.
    virtual QCoro::Task<bool> show(DesktopNotification notification) = 0;

Q_SIGNALS:
    void activated(const NotificationActivation &activation);
};

Q_DECLARE_METATYPE(NotificationActivation)
