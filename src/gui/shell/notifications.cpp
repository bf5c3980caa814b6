/*
 * Raises the notification of a finished synchronisation through the first channel that takes it:
 * the notification service, then a tray message, then a toast over the main page. Whichever one
 * shows it, a click comes back through activated() with the id and payload it was raised with, so
 * listeners need not know the channel. The service is set up by initialize(), or on the first
 * notification if that was not called. Both fallbacks are replaceable functions, set to their
 * defaults in the constructor.
 */
#include "gui/shell/notifications.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/platform/notification_service_linux.h"
#include "gui/shell/tray_controller.h"
#include "gui/widgets/toast.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPixmap>

NotificationInitSettings initSettingsLinux() {
    return NotificationInitSettings();
}

Notifications *Notifications::instance() {
    static Notifications *notifications = new Notifications();
    return notifications;
}

Notifications *selectNotificationStream() {
    return Notifications::instance();
}

Notifications::Notifications(QObject *parent)
    : QObject(parent) {
    qRegisterMetaType<NotificationActivation>();
    m_fallback = [](const QString &title, const QString &text) {
        return TrayController::instance()->showMessage(title, text);
    };
    connect(TrayController::instance(), &TrayController::messageClicked, this,
            &Notifications::onFallbackClicked);
    m_windowFallback = [](const QString &title, const QString &text) -> Toast * {
        QWidget *host = DialogHost::mainPage();
        if (!host)
            return nullptr;
        // The toast takes a single text, so title and text are joined: "Done" and "3 files" give
        // "Done: 3 files".
        return Toast::show(host, title + QStringLiteral(": ") + text, kWindowMessageMs);
    };
}

Notifications::~Notifications() = default;

// May run again. The old service is disconnected first, so its activations are no longer
// forwarded, and only then may replacing m_ownService destroy it. A service passed in stays the
// caller's: m_service is a QPointer and turns null if that service is destroyed.
void Notifications::initialize(const NotificationInitSettings &settings,
                               NotificationService *service) {
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
    if (!service) {
        m_ownService = std::make_unique<NotificationServiceLinux>(settings.appName);
        service = m_ownService.get();
    }
    m_service = service;
    connect(service, &NotificationService::activated, this, &Notifications::activated);
}

void Notifications::setFallback(std::function<bool(const QString &, const QString &)> fallback) {
    m_fallback = std::move(fallback);
}

void Notifications::setWindowFallback(WindowFallback fallback) {
    m_windowFallback = std::move(fallback);
}

QString Notifications::iconPath() {
    if (m_iconPath.isEmpty()) {
        // The service wants a file; ours is drawn from the program's own icon once per run.
        const QString folder = Global::tempFolder();
        if (!folder.isEmpty()) {
            const QString path = QDir(folder).filePath(QStringLiteral("app_icon.png"));
            // A file left from earlier is reused without drawing. If saving fails, m_iconPath
            // stays empty, the notification goes out without an icon path and the next call tries
            // again.
            if (QFile::exists(path) ||
                QIcon(QString::fromLatin1(TrayController::kIcon)).pixmap(256, 256).save(path))
                m_iconPath = path;
        }
    }
    return m_iconPath;
}

QCoro::Task<int> Notifications::showNotificationSyncCompleted(QString title, QString body,
                                                              QStringList lines, QString payload) {
    if (!m_service)
        initialize();
    DesktopNotification notification;
    // The id is used up even when nothing can show the notification, so ids are not repeated
    // within a run.
    notification.id = m_nextId++;
    notification.title = title;
    notification.body = body;
    notification.lines = lines;
    notification.payload = payload;
    notification.actionId = QString::fromLatin1(kSeeDetailsAction);
    notification.actionLabel = AppLocalizations::of().seeDetails();
    notification.iconPath = iconPath();
    const int id = notification.id;

    // This object may be destroyed while the coroutine waits for the service, so no member may be
    // touched after co_await until self is checked. The parameters are taken by value to outlive
    // the caller's.
    QPointer<Notifications> self(this);
    auto task = m_service->show(notification);
    const bool shown = co_await std::move(task);
    if (!self)
        co_return 0;
    if (shown)
        co_return id;

    QStringList text;
    if (!body.isEmpty())
        text.append(body);
    text.append(lines);
    if (m_fallback && m_fallback(title, text.join(QLatin1Char('\n')))) {
        m_fallbackId = id;
        m_fallbackPayload = payload;
        co_return id;
    }
    // In the window: the status and file lines only, on one line.
    if (Toast *message =
            m_windowFallback
                ? m_windowFallback(title, lines.mid(0, 2).join(QStringLiteral(" \u00b7 ")))
                : nullptr) {
        // Each toast keeps its own id and payload, unlike the tray, where one remembered pair
        // serves the latest message.
        connect(message, &Toast::clicked, this, [this, id, payload] {
            Q_EMIT activated(
                {id, QString::fromLatin1(NotificationActivation::kDefaultAction), payload});
        });
        co_return id;
    }
    appLogDebug(QStringLiteral("showNotificationSyncCompleted - no notification service"));
    co_return 0;
}

void Notifications::onFallbackClicked() {
    // Ids start at 1, so 0 means that no tray message has been raised yet.
    if (m_fallbackId == 0)
        return;
    Q_EMIT activated({m_fallbackId, QString::fromLatin1(NotificationActivation::kDefaultAction),
                      m_fallbackPayload});
}
