/*
 * Creates, edits and deletes remotes on the selected server and brings the shared list up to date
 * afterwards. Commands go through send, which turns an API reply into a result; sendAndReload adds
 * the steps after a success: clear rclone's cache of opened remotes, reload the list, emit
 * remotesChanged. Creation has two more layers: createRemote lets one creation per name run at a
 * time, and guardedCreate checks the name and clears up after a failure. m_creating maps the names
 * being created to run numbers, which endBrowserLogins uses to know what it waits for.
 */
#include "core/remotes/remote_controller.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/base/next_signal.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/providers.h"
#include "core/remotes/remote_name.h"
#include "core/telemetry/usage_data_collector.h"

#include <QDeadlineTimer>
#include <QStringList>

using namespace jsonfields;

namespace {

// The option names of a parameters object, for log lines that must not carry values.
QString parameterNames(const Json &parameters) {
    QStringList names;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        names.append(toQString(it.key()));
    return names.join(QStringLiteral(", "));
}

// The server's "error" text of a failed answer; empty when the body holds none.
QString serverErrorText(const QByteArray &body) {
    try {
        const Json answer = Json::parse(body.toStdString());
        // A body that is not JSON, is no object or has no "error" gives the empty text. An "error"
        // that is not a string comes back as its JSON text, so {"error": 5} gives "5".
        if (answer.is_object()) {
            const auto it = answer.find("error");
            if (it != answer.end())
                return it->is_string() ? toQString(it->get<std::string>()) : toQString(it->dump());
        }
    } catch (const std::exception &) {
    }
    return {};
}

// A load that started before the change may not see it: it is waited for, then a new one runs.
QCoro::Task<bool> reloadRemoteList() {
    FetchRemoteList *list = FetchRemoteList::instance();
    if (list->state() == RemoteListState::loading) {
        auto running = list->fetchAllRemoteDetails();
        co_await std::move(running);
    }
    // Only the outcome of this second load is returned; that of the load waited for above is
    // dropped.
    auto reload = list->fetchAllRemoteDetails();
    const bool loaded = co_await std::move(reload);
    co_return loaded;
}

// The names in a config/listremotes answer; nullopt when it cannot be read as one.
std::optional<QStringList> remoteNamesOf(const QByteArray &body) {
    try {
        const Json answer = Json::parse(body.toStdString());
        QStringList names;
        const auto remotes = answer.find("remotes");
        // rclone leaves the key out, or sends null, when it holds no remote.
        if (remotes == answer.end() || remotes->is_null())
            return names;
        if (!remotes->is_array())
            return std::nullopt;
        // One entry that is not a string rejects the whole answer, since a shortened list could
        // make a taken name look free.
        for (const Json &name : *remotes) {
            if (!name.is_string())
                return std::nullopt;
            names.append(toQString(name.get<std::string>()));
        }
        return names;
    } catch (const std::exception &) {
        appLogDebug(QStringLiteral("The server's list of remotes could not be read"));
    }
    return std::nullopt;
}

} // namespace

RemoteController::RemoteController(QObject *parent)
    : QObject(parent) {}

RemoteController *RemoteController::instance() {
    static RemoteController *controller = new RemoteController();
    return controller;
}

// Answers from the list in memory without asking the server, which is why guardedCreate also
// fetches the server's own names.
bool RemoteController::remoteNameExists(const QString &name) const {
    QStringList names;
    for (const RemoteItem &item : FetchRemoteList::instance()->remoteItemList())
        names.append(item.remoteName);
    return RemoteName::isTaken(name, names);
}

QString RemoteController::selectedProviderType(const ProviderItem &item) {
    for (const Option &option : item.options)
        if (option.name == QLatin1String("provider"))
            return option.value;
    return {};
}

// Takes only the options that were modified and that apply to the chosen provider type, so an edit
// sends nothing about the others. A modified option that was emptied is still sent, as an empty
// string. The value " eu " goes out as "eu", but a password keeps its blanks.
Json RemoteController::buildParameters(const ProviderItem &item) {
    const QString providerType = selectedProviderType(item);
    Json parameters = Json::object();
    for (const Option &option : item.options) {
        if (!option.modified || !option.appliesTo(providerType))
            continue;
        // A password is what the user typed, blanks included.
        const QString value = option.isPassword ? option.value : option.value.trimmed();
        parameters[toStd(option.name)] = toStd(value);
    }
    return parameters;
}

// Joins a remote and a path: "" and "/home/me" give "/home/me", "/mnt/" and "docs" give
// "/mnt/docs", "drive" and "docs" give "drive:docs", and a Dropbox business remote "box" gives
// "box:/docs".
QString RemoteController::aliasTarget(const QString &remote, const QString &path,
                                      bool dropboxBusiness) {
    if (remote.isEmpty() || remote.endsWith(QLatin1Char('/')))
        return remote + path;
    if (dropboxBusiness)
        return remote + QStringLiteral(":/") + path;
    return remote + QLatin1Char(':') + path;
}

// The parameters are values, not references, because the coroutine suspends and a caller's
// temporaries could be gone when it resumes.
QCoro::Task<RemoteCommandResult> RemoteController::send(QString command, Json body,
                                                        QString action) {
    API::RequestOptions options;
    // The answer to config/create may come only after the user has finished a browser login, which
    // takes no fixed time.
    options.headTimeLimit = false;
    RemoteCommandResult result;
    if (!API::selectedConnection()) {
        result.errorText = QStringLiteral("No connection selected");
        appLogDebug(QStringLiteral("Error during remote %1: %2").arg(action, result.errorText));
        co_return result;
    }
    auto request = API::post(command, body, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.answered()) {
        result.errorText = reply.error;
        appLogDebug(QStringLiteral("Error during remote %1: %2").arg(action, reply.error));
        co_return result;
    }
    // Set only once the server has answered. sendAndReload and guardedCreate read a status other
    // than 0 as "the server answered".
    result.status = reply.status;
    if (reply.status != 200) {
        result.errorText = serverErrorText(reply.body);
        co_return result;
    }
    result.success = true;
    co_return result;
}

QCoro::Task<RemoteCommandResult> RemoteController::sendAndReload(QString command, Json body,
                                                                 QString action, QString failureLog,
                                                                 QString successLog) {
    auto request = send(command, body, action);
    const RemoteCommandResult result = co_await std::move(request);
    if (!result.success) {
        // A failure without an answer was already logged in send; only one with a status is logged
        // here.
        if (result.status != 0)
            appLogDebug(QStringLiteral("%1. Status Code: %2").arg(failureLog).arg(result.status));
        co_return result;
    }
    appLogDebug(successLog);
    // Runs before the reload and before remotesChanged, so the clearing has been attempted by the
    // time listeners react to the change.
    auto forget = forgetOpenedRemotes();
    co_await std::move(forget);
    // Callers read the shared list as soon as this returns: it must already hold the change.
    auto reload = reloadRemoteList();
    // The outcome of the reload is ignored: the command itself succeeded, and `result` reports
    // that even if the list could not be refreshed.
    co_await std::move(reload);
    Q_EMIT remotesChanged();
    co_return result;
}

QCoro::Task<void> RemoteController::forgetOpenedRemotes() {
    // rclone keeps every remote it has opened, under its name, with the target it had then.
    auto request = API::post(QStringLiteral("fscache/clear"), Json::object());
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk())
        appLogError(QStringLiteral("rclone may still reach a changed remote as it was: clearing "
                                   "its cache of opened remotes failed: ") +
                    API::failureText(reply));
    // Emitted even when the clearing failed, because the configuration has changed in either case.
    Q_EMIT configurationChanged();
}

QCoro::Task<std::optional<QStringList>> RemoteController::serverRemoteNames() {
    auto request = API::post(QStringLiteral("config/listremotes"), Json::object());
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk()) {
        appLogDebug(QStringLiteral("Listing the server's remotes failed: ") +
                    API::failureText(reply));
        // nullopt means that the names are unknown, whereas an empty list means that the server
        // holds none; callers must keep the two apart.
        co_return std::nullopt;
    }
    co_return remoteNamesOf(reply.body);
}

// Call this only for a name that was free before the failed creation, since it deletes whatever
// the server now holds under that name.
QCoro::Task<void> RemoteController::removeHalfMade(QString name) {
    auto listing = serverRemoteNames();
    const std::optional<QStringList> names = co_await std::move(listing);
    // When the names cannot be listed, nothing is deleted; when the name is absent, the failed
    // creation left nothing to remove.
    if (!names || !names->contains(name))
        co_return;
    Json body = Json::object();
    body["name"] = toStd(name);
    // Uses send rather than sendAndReload, so the list is reloaded only if it already shows the
    // name, and remotesChanged is not emitted here.
    auto removal = send(QStringLiteral("config/delete"), body, QStringLiteral("cleanup"));
    const RemoteCommandResult removed = co_await std::move(removal);
    if (!removed.success) {
        appLogError(QStringLiteral("A failed creation left the remote %1 behind; removing it "
                                   "failed (status %2)")
                        .arg(name)
                        .arg(removed.status));
        co_return;
    }
    appLogInfo(QStringLiteral("Removed the remote %1 that a failed creation had begun").arg(name));
    auto forget = forgetOpenedRemotes();
    co_await std::move(forget);
    // A reload in the meantime may have shown it.
    if (remoteNameExists(name)) {
        auto reload = reloadRemoteList();
        co_await std::move(reload);
    }
}

// Checks the name in three steps, from the cheapest to the dearest: the naming rules, the list in
// memory, the server's own list. config/create is sent only after all three pass. Call it through
// createRemote, which keeps two creations of the same name apart.
QCoro::Task<RemoteCommandResult> RemoteController::guardedCreate(QString name, ProviderItem item) {
    RemoteCommandResult result;
    const AppLocalizations texts = AppLocalizations::of();
    // rclone would store the name and read it back as another: refused whoever asks.
    const RemoteName::Problem problem = RemoteName::problemOf(name);
    if (problem != RemoteName::Problem::none) {
        result.errorText = RemoteName::reason(problem);
        appLogDebug(QStringLiteral("Create remote refused: the name breaks a naming rule"));
        co_return result;
    }
    if (remoteNameExists(name)) {
        result.errorText = texts.createAsAliasFailedAlreadyExists();
        appLogDebug(QStringLiteral("Create remote refused: the name is taken"));
        co_return result;
    }
    // The shared list may be older than the server's configuration (a console or another
    // program may have added a remote since); only the server can say the name is free.
    auto listing = serverRemoteNames();
    const std::optional<QStringList> existing = co_await std::move(listing);
    // An unknown list refuses the creation. The cleanup at the end relies on the name having been
    // free; without that knowledge it could delete a remote that existed before.
    if (!existing) {
        result.errorText = texts.remoteNameCheckFailed();
        co_return result;
    }
    if (RemoteName::isTaken(name, *existing)) {
        result.errorText = texts.createAsAliasFailedAlreadyExists();
        appLogDebug(QStringLiteral("Create remote refused: the server holds the name"));
        // The list the screens show missed it: show it, so the refusal makes sense.
        auto reload = reloadRemoteList();
        co_await std::move(reload);
        co_return result;
    }
    Json body = Json::object();
    body["name"] = toStd(name);
    body["type"] = toStd(item.name);
    body["parameters"] = buildParameters(item);
    // Tells rclone that the passwords arrive as plain text and must be obscured before they are
    // stored.
    body["opt"] = Json{{"obscure", true}};
    appLogDebug(QStringLiteral("createRemote: type = %1, options = [%2]")
                    .arg(item.name, parameterNames(body["parameters"])));
    auto change = sendAndReload(QStringLiteral("config/create"), body, QStringLiteral("creation"),
                                QStringLiteral("Failed to create new remote"),
                                QStringLiteral("Remote created successfully"));
    result = co_await std::move(change);
    // rclone's raw words here name neither the cause the user can act on nor the outcome.
    if (!result.success && result.errorText.contains(QLatin1String("auth webserver")) &&
        result.errorText.contains(QLatin1String("address already in use")))
        result.errorText = texts.browserLoginPortInUse();
    // rclone stores a remote before its browser login; a login cancelled or refused leaves it
    // half-made, and its name would refuse the next try. The name was free when we began.
    if (!result.success && result.status != 0) {
        // Skipped when no answer came (status 0), as the outcome on the server is then unknown.
        // The cleanup does not alter `result`, so the caller still sees why the creation failed.
        auto cleanup = removeHalfMade(name);
        co_await std::move(cleanup);
    }
    co_return result;
}

QCoro::Task<RemoteCommandResult> RemoteController::createRemote(QString name, ProviderItem item) {
    // A second try while the first still waits for its answer would find the first one's
    // half-made remote; it goes once the first has ended (and cleaned up after itself).
    while (m_creating.contains(name)) {
        // The signal also fires for other names, and another waiter may take this name first, so
        // the loop tests again after each wake-up.
        auto ended = nextSignal(this, &RemoteController::creationEnded);
        co_await std::move(ended);
    }
    // Nothing suspends between the test and this insert, so two waiters cannot both pass. The
    // number tells runs of one name apart: a first try may be run 1 and its retry run 2.
    m_creating.insert(name, ++m_lastCreation);
    auto create = guardedCreate(name, std::move(item));
    const RemoteCommandResult result = co_await std::move(create);
    // Removed before the signal goes out, because those it wakes look into m_creating; finding the
    // name still there, they could go back to waiting for a signal that has already passed.
    m_creating.remove(name);
    Q_EMIT creationEnded(name);
    co_return result;
}

// Ends the logins of the creations under way for one name, or of all of them when the name is
// empty. Returns true once they have ended, at once if there were none, and false when the limit
// runs out first.
QCoro::Task<bool> RemoteController::endBrowserLogins(QString name,
                                                     std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // A snapshot of run numbers, not names: if run 4 ends and a waiting retry takes the same name
    // as run 5, run 5 is not waited for and its login is not held against this call.
    QSet<quint64> runs;
    for (auto it = m_creating.cbegin(); it != m_creating.cend(); ++it)
        if (name.isEmpty() || it.key() == name)
            runs.insert(it.value());
    const auto running = [this, runs] {
        for (const quint64 run : m_creating)
            if (runs.contains(run))
                return true;
        return false;
    };
    if (running())
        appLogInfo(QStringLiteral("Ending the browser login of a remote creation"));
    while (running()) {
        // Tested once per round, so the call can exceed the limit by the length of one request and
        // one wait.
        if (deadline.hasExpired()) {
            appLogError(QStringLiteral("A remote creation still waits after its browser login "
                                       "was ended"));
            co_return false;
        }
        // Repeated in each round, since a single request may come before rclone listens for the
        // login.
        auto release = API::getRequestOnAuthWebServer();
        co_await std::move(release);
        // The creation may have ended during the request; its signal would then be past, and the
        // wait below could run its full half second for nothing.
        if (!running())
            break;
        // rclone may not listen yet, or may still be removing what it had begun.
        auto ended =
            nextSignal(this, &RemoteController::creationEnded, std::chrono::milliseconds(500));
        co_await std::move(ended);
    }
    co_return true;
}

// Makes no check of the name and does no cleanup: a failed edit leaves the shared list alone and
// returns the status and error text to the caller.
QCoro::Task<RemoteCommandResult> RemoteController::updateRemote(QString name, ProviderItem item) {
    Json body = Json::object();
    body["name"] = toStd(name);
    // Holds just the modified options, so the request does not mention settings the user left
    // untouched.
    body["parameters"] = buildParameters(item);
    body["opt"] = Json{{"obscure", true}};
    appLogDebug(QStringLiteral("updateRemote body = {name, parameters: [%1]}")
                    .arg(parameterNames(body["parameters"])));
    auto change = sendAndReload(QStringLiteral("config/update"), body, QStringLiteral("edit"),
                                QStringLiteral("Failed to edit remote"),
                                QStringLiteral("Remote edited successfully"));
    const RemoteCommandResult result = co_await std::move(change);
    co_return result;
}

QCoro::Task<bool> RemoteController::deleteRemote(QString name) {
    Json body = Json::object();
    body["name"] = toStd(name);
    auto change = sendAndReload(QStringLiteral("config/delete"), body, QStringLiteral("delete"),
                                QStringLiteral("Failed to delete remote"),
                                QStringLiteral("Remote delete successfully"));
    const RemoteCommandResult result = co_await std::move(change);
    // Only success or failure is passed on; the server's error text stays behind in `result`.
    co_return result.success;
}

// Builds an "alias" remote that points at a path of another remote, or at a local path when
// `remote` is empty or ends with "/". Returns false without a reason when the name is taken, the
// backend is not in the catalogue or the creation fails.
QCoro::Task<bool> RemoteController::createAlias(QString aliasName, QString path, QString remote) {
    // Blanks become underscores before the check, so "my docs" is tested and created as "my_docs".
    const QString name = QString(aliasName).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (remoteNameExists(name))
        co_return false;
    std::optional<ProviderItem> alias;
    // Reads the catalogue as it stands and does not load it: while it is empty, no alias can be
    // made.
    for (const ProviderItem &backend : Providers::instance()->providers()) {
        if (backend.name == QLatin1String("alias")) {
            // A copy, because the option is filled in below and the shared catalogue must keep its
            // own values.
            alias = backend.copy();
            break;
        }
    }
    if (!alias) {
        appLogDebug(QStringLiteral("Provider for alias 'alias' not found."));
        co_return false;
    }
    for (Option &option : alias->options) {
        if (option.name != QLatin1String("remote"))
            continue;
        option.value =
            aliasTarget(remote, path, FetchRemoteList::instance()->isDropboxBusiness(remote));
        // Without this mark buildParameters would leave the target out of the request.
        option.modified = true;
        break;
    }
    auto create = createRemote(name, *alias);
    const RemoteCommandResult result = co_await std::move(create);
    if (result.success) {
        // A local path has no entry in the remote list, so the event then records "local" instead
        // of a remote type.
        const std::optional<RemoteItem> source = FetchRemoteList::instance()->getRemoteItem(remote);
        UsageDataCollector::instance()->logEvent(
            QStringLiteral("explorer_view_create_alias"),
            {{QStringLiteral("remote"), source ? source->remoteType : QStringLiteral("local")}});
    }
    co_return result.success;
}
