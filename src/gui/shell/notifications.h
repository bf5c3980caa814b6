#pragma once

#include "core/platform/notification_service.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// How the program names itself to the desktop's notification service.
struct NotificationInitSettings {
    QString appName = QStringLiteral("Nimbara");
    QString appId = QStringLiteral("Com.Orvatek.Nimbara");
};

NotificationInitSettings initSettingsLinux();

// The program's desktop notifications: raised through the desktop's notification service, or as
// a tray message where the desktop has none. Every activation, of a notification or of its
// button, comes back through activated() with the notification's payload.
class Toast;

class Notifications : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstNotificationId = 1;
    static constexpr const char *kSeeDetailsAction = "syncDetails";

    static Notifications *instance();
    explicit Notifications(QObject *parent = nullptr);
    ~Notifications() override;

    // Every window, once (the main page at its start). A null service is the desktop's own.
    void initialize(const NotificationInitSettings &settings = initSettingsLinux(),
                    NotificationService *service = nullptr);
    bool isInitialized() const { return !m_service.isNull(); }

    // The fallback when the service refuses: shows title and text, true when shown. By default
    // the tray's message.
    void setFallback(std::function<bool(const QString &title, const QString &text)> fallback);
    // The last resort where neither shows it: a message in the window, which a click activates
    // like the notification itself. By default a toast over the main page; it gives the shown
    // message (null when there is no window).
    using WindowFallback = std::function<Toast *(const QString &title, const QString &text)>;
    void setWindowFallback(WindowFallback fallback);
    static constexpr int kWindowMessageMs = 8000;

    // Raises the notification of a finished synchronisation with a "See details" button; the
    // payload comes back with its activations (of the button, or of the notification itself).
    // Completes once it is shown, with its id (0 when nothing could show it).
    QCoro::Task<int> showNotificationSyncCompleted(QString title, QString body, QStringList lines,
                                                   QString payload);

    int lastNotificationId() const { return m_nextId - 1; }

Q_SIGNALS:
    void activated(const NotificationActivation &activation);

private:
    QString iconPath();
    void onFallbackClicked();

    QPointer<NotificationService> m_service;
    std::unique_ptr<NotificationService> m_ownService;
    std::function<bool(const QString &, const QString &)> m_fallback;
    WindowFallback m_windowFallback;
    int m_nextId = kFirstNotificationId;
    // The tray shows one message at a time: a click belongs to the latest.
    int m_fallbackId = 0;
    QString m_fallbackPayload;
    QString m_iconPath;
};

// The stream of activations the main page listens to.
Notifications *selectNotificationStream();
