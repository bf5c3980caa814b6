#pragma once

#include "core/model/operation_status.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class AppContext;

// The call log. In memory only, newest first, no size limit; cleared by the user.

// One entry, immutable by convention (a value type).
struct APICallLog {
    QDateTime time;    // local date and time of the entry
    QString level;     // "INFO" for a success, "ERROR" otherwise (as the caller passes it)
    QString operation; // "Delete", "Mount", "Unmount", "getVersion", "File List", "Copy", ...
    OperationStatus status = OperationStatus::success;
    QString message; // answer JSON, "Status Code: <n>", the error text, or empty
    // A request that started a server job: the job's id and the address of the server it runs
    // on. While `running`, the entry says the job started; once the job has ended it says how.
    std::optional<qint64> jobId;
    QString server;
    bool running = false;

    bool operator==(const APICallLog &other) const = default;
};

// The observable holder of the call log; state() is the list, newest first.
class APICallLogNotifier : public QObject {
    Q_OBJECT
public:
    explicit APICallLogNotifier(QObject *parent = nullptr);

    const QList<APICallLog> &state() const { return m_state; }

    // Publishes a new list: the entry followed by all entries of the current list.
    void addLog(const APICallLog &entry);
    // Replaces the state by an empty list (the call-log tab's Clear).
    void clear();
    // The job has ended: the newest running entry of that job on that server is replaced by its
    // outcome, with the time of the end, at the front (the list is ordered by outcome). An empty
    // message keeps the start's answer. False when no such entry is listed (its start was not
    // logged, or the log was cleared since).
    bool endJob(const QString &server, qint64 jobId, OperationStatus status,
                const QString &message);

Q_SIGNALS:
    // The whole list was replaced; watchers rebuild from state().
    void stateChanged(const QList<APICallLog> &state);

private:
    QList<APICallLog> m_state;
};

// The single process-wide holder, created on first use with an empty list.
APICallLogNotifier *apiCallLogProvider();

// The one entry point of all remote-control operations.
// 1. context == nullptr: nothing happens (no entry, no dialog).
// 2. An APICallLog with the current local time is added to apiCallLogProvider().
// 3. When showErrorDialog and status is failed or exception, the context's
//    networkErrorDialogRequested is emitted with apiCallErrorText(message, operation, status);
//    the GUI decides (setting zeltra.showNetworkErrorDialog, one dialog at a time) if it opens.
void addAPICallLog(AppContext *context, const QString &level, const QString &operation,
                   OperationStatus status, const QString &message, bool showErrorDialog = false);

// A request that started the server job `jobId` on `server`: logged as running until the job
// monitor reports its end (APICallLogNotifier::endJob). A job id below 1 (the command finished
// at once) is logged as a plain success.
void addAPICallLogJobStarted(AppContext *context, const QString &operation, qint64 jobId,
                             const QString &server, const QString &message);

// The network-error text (message key apiCallError) in the current interface language; English:
// "API Call: ERROR for <operation> with status OperationStatus.<x>.\n\nDetails: <message>".
QString apiCallErrorText(const QString &message, const QString &operation, OperationStatus status);

Q_DECLARE_METATYPE(APICallLog)
