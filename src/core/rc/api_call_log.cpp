/*
 * Keeps the call log as one list, replaced whole on every change and then announced through
 * stateChanged, so watchers read a finished state. The free functions build entries and put them
 * into the shared holder, doing nothing without a context. A started job is logged as running
 * under its id and server; endJob later finds it by that pair and moves its outcome to the front.
 */
#include "core/rc/api_call_log.h"

#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"

APICallLogNotifier::APICallLogNotifier(QObject *parent)
    : QObject(parent) {
    qRegisterMetaType<APICallLog>("APICallLog");
}

void APICallLogNotifier::addLog(const APICallLog &entry) {
    // Each entry copies the whole list, so the cost of adding grows with the log's length.
    QList<APICallLog> next;
    next.reserve(m_state.size() + 1);
    next.append(entry);
    next.append(m_state);
    m_state = std::move(next);
    Q_EMIT stateChanged(m_state);
}

void APICallLogNotifier::clear() {
    m_state = QList<APICallLog>();
    // Emitted even when the list was already empty.
    Q_EMIT stateChanged(m_state);
}

bool APICallLogNotifier::endJob(const QString &server, qint64 jobId, OperationStatus status,
                                const QString &message) {
    // Newest first: a job id the server handed out again after a restart finds the later job.
    for (qsizetype i = 0; i < m_state.size(); ++i) {
        const APICallLog &entry = m_state.at(i);
        // An entry without a job id never matches, since an empty optional equals no number.
        if (!entry.running || entry.jobId != jobId || entry.server != server)
            continue;
        APICallLog ended = entry;
        ended.time = QDateTime::currentDateTime();
        ended.level =
            status == OperationStatus::success ? QStringLiteral("INFO") : QStringLiteral("ERROR");
        ended.status = status;
        if (!message.isEmpty())
            ended.message = message;
        // A second report of the same end no longer matches this entry.
        ended.running = false;
        QList<APICallLog> next;
        next.reserve(m_state.size());
        // With [A, B, C, D] and i = 2 this gives [C, A, B, D]; for the last entry sliced() gets
        // the list's size and yields nothing.
        next.append(ended);
        next.append(m_state.first(i));
        next.append(m_state.sliced(i + 1));
        m_state = std::move(next);
        Q_EMIT stateChanged(m_state);
        return true;
    }
    return false;
}

APICallLogNotifier *apiCallLogProvider() {
    // Has no parent and is never deleted, so the pointer stays valid until the process ends.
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

void addAPICallLogJobStarted(AppContext *context, const QString &operation, qint64 jobId,
                             const QString &server, const QString &message) {
    if (context == nullptr)
        return;
    APICallLog entry{QDateTime::currentDateTime(), QStringLiteral("INFO"), operation,
                     OperationStatus::success, message};
    // For 0 or -1 the id stays unset, so endJob cannot touch the entry.
    if (jobId >= 1) {
        entry.jobId = jobId;
        entry.server = server;
        entry.running = true;
    }
    apiCallLogProvider()->addLog(entry);
}
