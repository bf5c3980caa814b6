#include "core/rc/api_call_log.h"

#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"

APICallLogNotifier::APICallLogNotifier(QObject *parent)
    : QObject(parent) {
    qRegisterMetaType<APICallLog>("APICallLog");
}

void APICallLogNotifier::addLog(const APICallLog &entry) {
    QList<APICallLog> next;
    next.reserve(m_state.size() + 1);
    next.append(entry);
    next.append(m_state);
    m_state = std::move(next);
    Q_EMIT stateChanged(m_state);
}

void APICallLogNotifier::clear() {
    m_state = QList<APICallLog>();
    Q_EMIT stateChanged(m_state);
}

APICallLogNotifier *apiCallLogProvider() {
    static APICallLogNotifier *holder = new APICallLogNotifier();
    return holder;
}

QString apiCallErrorText(const QString &message, const QString &operation, OperationStatus status) {
    // Every language shows the fixed word "ERROR" in the level's place.
    return AppLocalizations::of().apiCallError(message, QStringLiteral("ERROR"), operation, status);
}

void addAPICallLog(AppContext *context, const QString &level, const QString &operation,
                   OperationStatus status, const QString &message, bool showErrorDialog) {
    if (context == nullptr) {
        return;
    }
    apiCallLogProvider()->addLog(
        APICallLog{QDateTime::currentDateTime(), level, operation, status, message});
    if (showErrorDialog &&
        (status == OperationStatus::failed || status == OperationStatus::exception)) {
        Q_EMIT context->networkErrorDialogRequested(apiCallErrorText(message, operation, status));
    }
}
