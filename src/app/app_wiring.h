#pragma once

#include "core/db/db_job_group_info.h"
#include "core/db/db_transferred_item.h"
#include "core/platform/notification_service.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The program's one composition root: installs every area's hooks and connects the areas that
// were built apart (start-up, main page, explorer, window and tray glue, connections, remote list,
// job monitor, usage events and the database). main() calls it before runApplication().
void installAppWiring();

// Creates the long-lived services in their order and installs the application-wide handlers;
// start-up runs it once the application object exists.
void startServices();

// The main window's quit: pending usage events first, then (when asked for) the running-transfers
// question (with `askWhenIdle`, a plain quit question when nothing runs), "terminate" to the
// secondary windows and the end through the one exit function.
// Gives false when the user cancelled and true when an error stopped it; in both cases the
// program keeps running. A quit already under way makes a second one return false at once,
// unless the second does not ask (a termination signal) while the first waits for the answer:
// then the program ends. Once confirmed, the window goes at once, the transfers are stopped and
// recorded as stopped (unless the server is kept), and then the server.
QCoro::Task<bool> processMainAppQuit(bool askAboutRunningJobs, bool askWhenIdle = false);
// Whether the program has begun to end (after any question was answered): work that would
// begin now, such as a start's automatic mount, is left.
bool programQuitting();

// This window's own transfers, then each authenticated secondary window in turn; a window that
// does not answer in time counts as idle (logged).
QCoro::Task<bool> anyWindowRunsJobs();

// What a click on a tray menu item does.
void onTrayMenuItemClick(const QString &key);

// Opens the details of the transfer group a sync notification names.
QCoro::Task<void> handleNotificationActivation(NotificationActivation activation);

// Where the details of a stored transfer group are shown. Until the details dialog exists the
// main window is brought up and the lookup is logged.
using JobGroupDetailsOpener =
    std::function<void(QWidget *context, std::optional<DbJobGroupInfo> group,
                       std::optional<QList<DbTransferredItem>> items)>;
void setJobGroupDetailsOpener(JobGroupDetailsOpener opener);
