/*
 * Holds the server connections a user can choose from, tracks which one is selected and mirrors
 * both to the settings store. init() supplies the stores and must run first, because the write
 * methods skip their work while there is no store. Selection changes go through
 * setSelectedConnection, which drops the old connected flags, starts a version test and starts the
 * reloads. The test's answer comes back through applyTest, which copies it into the records equal
 * to the tested one. Several methods are coroutines that resume after other code has run, so they
 * hold a QPointer to the controller and look records up again after waiting.
 */
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/rc/api.h"
#include "core/rc/rc_server_gate.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_store.h"

#include <QPointer>
#include <QUrl>

namespace {

const QString kConnectionsKey = QString::fromLatin1(PreferenceKeys::connections);
const QString kInternalConnectionKey = QString::fromLatin1(PreferenceKeys::internalConnection);

} // namespace

// Created on the first call and never deleted, so the pointer stays valid until the process ends,
// even while other static objects are being destroyed.
ConnectionController *ConnectionController::instance() {
    static ConnectionController *controller = new ConnectionController();
    return controller;
}

ConnectionController::ConnectionController(QObject *parent)
    : QObject(parent) {}

// The source reads the selection at each call, so a later change of selection needs no new
// installation. The QPointer makes it answer nullopt once this controller is destroyed, where a
// captured `this` would dangle.
void ConnectionController::installAsConnectionSource() {
    QPointer<ConnectionController> self(this);
    API::setConnectionSource([self]() -> std::optional<ConnectionInfo> {
        return self ? self->selectedConnection() : std::nullopt;
    });
}

ConnectionInfo ConnectionController::makeInternalConnection(int port, const QString &user,
                                                            const QString &password) {
    ConnectionInfo info(true, false, ConnectionInfo::kInternalDisplayName,
                        QStringLiteral("http://127.0.0.1:%1").arg(port), user, password, true,
                        QStringLiteral("linux"));
    return info;
}

int ConnectionController::portOf(const QString &remoteAddress) {
    return QUrl(remoteAddress).port(-1);
}

ConnectionInfo ConnectionController::currentConnection() const {
    return m_selected.value_or(ConnectionInfo());
}

// Reverses storeText: the record comes from the JSON text and the password from the secure store,
// under a key the parsed record itself supplies. A password found in the text takes precedence,
// and one found in neither place is left empty. Text that does not parse gives nullopt, so callers
// can skip that entry and go on.
std::optional<ConnectionInfo> ConnectionController::readStored(const QString &text) const {
    std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(text);
    if (!info) {
        appLogWarning(QStringLiteral("Ignoring a stored connection that does not read"));
        return std::nullopt;
    }
    if (!ConnectionInfo::jsonTextHasPassword(text) && m_secure)
        info->password = m_secure->getString(info->passwordStorageKey()).value_or(QString());
    return info;
}

// Not a pure conversion: it also writes the password to the secure store. An empty password
// removes the entry, since otherwise readStored would bring the earlier password back at the next
// load.
QString ConnectionController::storeText(const ConnectionInfo &connection) {
    if (m_secure) {
        if (connection.password.isEmpty())
            m_secure->remove(connection.passwordStorageKey());
        else
            m_secure->setString(connection.passwordStorageKey(), connection.password);
    }
    return connection.toJsonText();
}

// There is no co_await in here, so loading is complete when the call returns. Only the version
// test and reloads started by setSelectedConnection may still be running.
QCoro::Task<void> ConnectionController::init(SettingsStore *store,
                                             SecureSharedPreferences *secure) {
    // Both stores are set before anything is read, because readStored needs m_secure to fill in
    // the passwords.
    m_store = store ? store : SettingsStore::instance();
    m_secure = secure ? secure : SecureSharedPreferences::getInstance();
    m_store->sync();

    if (m_store->contains(kConnectionsKey)) {
        const QStringList texts = m_store->getStringList(kConnectionsKey).value_or(QStringList());
        // The texts carry no passwords, so they may be logged.
        appLogDebug(QStringLiteral("connectionsStrList = [") + texts.join(QStringLiteral(", ")) +
                    QLatin1Char(']'));
        QList<ConnectionInfo> list;
        for (const QString &text : texts) {
            if (auto info = readStored(text))
                list.append(*info);
        }
        m_connections = list;
    }

    // The saved internal connection is not asked anything here: its port may by now belong to
    // another program, and only the embedded server's start can tell whether it is still ours.
    // It is tested when the start sets it again.
    m_internal.reset();
    if (m_store->contains(kInternalConnectionKey)) {
        const QString text = m_store->getString(kInternalConnectionKey, QString());
        appLogDebug(QStringLiteral("internalConnectionStr = ") + text);
        if (auto info = readStored(text))
            m_internal = info;
        // Its credentials are ours: they go nowhere before a server of ours proves to hold them.
        if (m_internal && m_internal->useAccount)
            RcServerGate::remember(
                RcServerGate::authorization(m_internal->userName, m_internal->password));
    }

    // The selection comes last: setSelectedConnection and the test it starts go through
    // m_connections and m_internal, which must be loaded by then.
    const QString selectionKey = PreferenceKeys::selectedConnectionKey();
    if (m_store->contains(selectionKey)) {
        if (auto info = readStored(m_store->getString(selectionKey, QString()))) {
            // A selection of the embedded server waits for this run's server, which selects
            // itself when it runs.
            if (info->isInternal)
                appLogDebug(QStringLiteral("The selection waits for the embedded server"));
            else
                setSelectedConnection(*info);
        }
    }
    Q_EMIT changed();
    co_return;
}

// An internal selection is kept and only marked as not connected. Its isInternal flag is what lets
// the next setInternalConnection see that the selection should follow the new server.
void ConnectionController::forgetInternalConnection() {
    if (!m_internal)
        return;
    m_internal.reset();
    if (m_selected && m_selected->isInternal)
        m_selected->isConnected = false;
    Q_EMIT changed();
}

void ConnectionController::noteServerLost(int port, const QString &reason) {
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port);
    if (m_internal && m_internal->remoteAddress == address)
        m_internal->isConnected = false;
    if (!m_selected || m_selected->remoteAddress != address || !m_selected->isInternal)
        return;
    m_selected->isConnected = false;
    // The last known os and version are passed along, and applyTest is bypassed, so that losing
    // the server does not turn them into "N/A" in the selected record.
    GetVersionResult lost;
    lost.message = reason;
    lost.os = m_selected->os();
    lost.rcloneVersion = m_selected->rcloneVersion;
    Q_EMIT connectionTested(*m_selected, lost);
    Q_EMIT changed();
}

// An empty field replaces the earlier value with "N/A" instead of keeping it. After an answer
// without an os, isLinux() and its siblings therefore return false for that connection.
void ConnectionController::applyVersion(ConnectionInfo &connection,
                                        const GetVersionResult &result) const {
    connection.setOs(result.os.isEmpty() ? QStringLiteral("N/A") : result.os);
    connection.rcloneVersion =
        result.rcloneVersion.isEmpty() ? QStringLiteral("N/A") : result.rcloneVersion;
}

// The connection is taken by value because the caller's object may be gone when the coroutine
// resumes. Nothing here touches the controller after the wait, so checking that it still exists is
// left to the callers.
QCoro::Task<GetVersionResult> ConnectionController::testVersion(ConnectionInfo connection) {
    if (m_hooks.testVersion) {
        // named tasks: GCC 12 destroys temporaries in a co_await expression twice
        auto task = m_hooks.testVersion(connection);
        GetVersionResult result = co_await std::move(task);
        co_return result;
    }
    auto task = API::getVersion(connection);
    GetVersionResult result = co_await std::move(task);
    co_return result;
}

// Without a selection this writes nothing and leaves the stored one in place. Whoever clears the
// selection for good has to remove the key as well, as removeConnection does.
void ConnectionController::writeSelection() {
    if (!m_store || !m_selected)
        return;
    m_store->setString(PreferenceKeys::selectedConnectionKey(), storeText(*m_selected));
}

// Every newly selected record starts as not connected, and only applyTest can set the flag.
// Clearing the selection ends after selectedConnectionChanged: there is no test, no reload and no
// change to the store.
void ConnectionController::setSelectedConnection(const std::optional<ConnectionInfo> &connection,
                                                 const std::optional<GetVersionResult> &tested) {
    m_selected = connection;
    if (m_selected)
        m_selected->isConnected = false;
    for (ConnectionInfo &saved : m_connections) {
        if (!m_selected || saved != *m_selected)
            saved.isConnected = false;
    }
    if (m_internal)
        m_internal->isConnected = false;
    Q_EMIT selectedConnectionChanged();
    if (!m_selected)
        return;

    if (m_hooks.logUsageEvent)
        m_hooks.logUsageEvent(QStringLiteral("connection_selected"),
                              {{QStringLiteral("is_internal"), m_selected->isInternal}});
    // testSelected is not awaited. The selection is written below with the os and version it has
    // by then, and applyTest writes it again when the answer arrives. A ready answer in `tested`
    // is applied at once, without a second request.
    if (tested)
        applyTest(*m_selected, *tested);
    else
        testSelected(*m_selected);
    writeSelection();
    // The reloads start without waiting for the version test, so they run for a server that turns
    // out not to answer too.
    reloadAfterSelection();
    if (m_hooks.reloadProviders)
        m_hooks.reloadProviders();
    if (m_hooks.reloadMountDefaults)
        m_hooks.reloadMountDefaults();
}

// `tested` is a copy of the record as it was when the test began. applyTest compares against it,
// so an answer that arrives after the user has selected something else does not mark the new
// selection as connected.
QCoro::Task<void> ConnectionController::testSelected(ConnectionInfo tested) {
    QPointer<ConnectionController> self(this);
    const GetVersionResult result = co_await testVersion(tested);
    if (!self)
        co_return;
    applyTest(tested, result);
}

// `tested` may refer to m_selected itself, as when setSelectedConnection passes it. Equality takes
// in os and version, so m_selected has to be updated last: changing it earlier would change
// `tested` too, and the saved and internal records would no longer match.
void ConnectionController::applyTest(const ConnectionInfo &tested, const GetVersionResult &result) {
    // The answer belongs to the record that was tested: a selection made meanwhile keeps its own
    // state until its own test answers.
    ConnectionInfo updated = tested;
    applyVersion(updated, result);
    for (ConnectionInfo &saved : m_connections) {
        if (saved == tested) {
            saved.setOs(updated.os());
            saved.rcloneVersion = updated.rcloneVersion;
        }
    }
    if (m_internal && *m_internal == tested) {
        m_internal->setOs(updated.os());
        m_internal->rcloneVersion = updated.rcloneVersion;
    }
    // Only the selection is written to the store here. The new os and version in the saved list
    // reach the store with the next saveConnections().
    if (m_selected && *m_selected == tested) {
        m_selected->setOs(updated.os());
        m_selected->rcloneVersion = updated.rcloneVersion;
        m_selected->isConnected = result.isWorking();
        writeSelection();
    }
    Q_EMIT connectionTested(tested, result);
    Q_EMIT changed();
}

// With a reload hook set, the tasks are rescheduled and changed() is emitted only once the remote
// list has loaded. After a failed load this method emits nothing.
QCoro::Task<void> ConnectionController::reloadAfterSelection() {
    if (!m_hooks.reloadRemoteList) {
        Q_EMIT changed();
        co_return;
    }
    QPointer<ConnectionController> self(this);
    const bool ok = co_await m_hooks.reloadRemoteList();
    if (!self || !ok)
        co_return;
    if (m_hooks.rescheduleTasks)
        m_hooks.rescheduleTasks();
    Q_EMIT changed();
}

QString ConnectionController::selectedConnectionInfo() const {
    if (!m_selected)
        return QStringLiteral("N/A");
    return m_selected->remoteAddress + QStringLiteral("_(") + m_selected->os() + QLatin1Char(')');
}

// This and the four checks below are also false when nothing is selected or the os is still
// unknown. A false answer therefore does not mean that the server runs another system.
bool ConnectionController::isWindows() const {
    return m_selected && m_selected->os() == QLatin1String("windows");
}
bool ConnectionController::isLinux() const {
    return m_selected && m_selected->os() == QLatin1String("linux");
}
bool ConnectionController::isMacOS() const {
    return m_selected && m_selected->os() == QLatin1String("macos");
}
bool ConnectionController::isIOS() const {
    return m_selected && m_selected->os() == QLatin1String("ios");
}
bool ConnectionController::isAndroid() const {
    return m_selected && m_selected->os() == QLatin1String("android");
}
bool ConnectionController::isInternalSelected() const {
    return m_selected && m_selected->isInternal;
}

// The record is appended and saved before it may be selected, so that the version test finds it in
// m_connections. It is selected automatically only when there is no selection yet.
QCoro::Task<bool> ConnectionController::addConnection(ConnectionInfo connection) {
    if (isReservedName(connection.displayName)) {
        appLogWarning(QStringLiteral("A connection may not be named \"%1\"")
                          .arg(ConnectionInfo::kInternalDisplayName));
        co_return false;
    }
    connection.isInternal = false;
    m_connections.append(connection);
    saveConnections();
    if (!m_selected)
        setSelectedConnection(connection);
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<bool> ConnectionController::editConnection(ConnectionInfo oldConnection,
                                                       ConnectionInfo newConnection) {
    if (isReservedName(newConnection.displayName)) {
        appLogWarning(QStringLiteral("A connection may not be named \"%1\"")
                          .arg(ConnectionInfo::kInternalDisplayName));
        co_return false;
    }
    newConnection.isInternal = false;
    // A version test may have refreshed the saved record's os and version since the editor
    // copied it: the record is found by its name, which is unique among the saved ones.
    const auto indexOfOld = [this, &oldConnection]() -> qsizetype {
        const qsizetype equal = m_connections.indexOf(oldConnection);
        if (equal >= 0)
            return equal;
        for (qsizetype i = 0; i < m_connections.size(); ++i)
            if (m_connections[i].displayName == oldConnection.displayName)
                return i;
        return -1;
    };
    // Checked before the hook runs, so that no jobs are renamed for a connection that is no longer
    // saved.
    if (indexOfOld() < 0)
        co_return false;
    QPointer<ConnectionController> self(this);
    if (m_hooks.renameJobsConnection) {
        auto rename =
            m_hooks.renameJobsConnection(oldConnection.displayName, newConnection.displayName);
        co_await std::move(rename);
    }
    if (!self)
        co_return false;
    // The index may have moved while the jobs were renamed.
    const qsizetype at = indexOfOld();
    if (at < 0)
        co_return false;
    m_connections[at] = newConnection;
    // Only a rename leaves a password behind under the old key. With the name unchanged, storeText
    // overwrites or removes the entry during saveConnections().
    if (m_secure && oldConnection.displayName != newConnection.displayName)
        m_secure->remove(oldConnection.passwordStorageKey());
    saveConnections();
    // Selecting the edited record again replaces the old copy in m_selected and tests the new
    // address and credentials.
    if (m_selected && m_selected->displayName == oldConnection.displayName)
        setSelectedConnection(newConnection);
    Q_EMIT changed();
    co_return true;
}

// The record leaves the list before the wait, so a save or a redraw in the meantime no longer
// includes it. A connection that is not in the list does not stop the method: its jobs and its
// password are still removed.
QCoro::Task<void> ConnectionController::removeConnection(ConnectionInfo connection) {
    qsizetype index = m_connections.indexOf(connection);
    for (qsizetype i = 0; index < 0 && i < m_connections.size(); ++i)
        if (m_connections[i].displayName == connection.displayName)
            index = i;
    if (index >= 0)
        m_connections.removeAt(index);
    QPointer<ConnectionController> self(this);
    if (m_hooks.deleteJobsOfConnection) {
        auto removal = m_hooks.deleteJobsOfConnection(connection.displayName);
        co_await std::move(removal);
    }
    if (!self)
        co_return;
    // saveConnections() touches only the passwords of records still in the list, so the removed
    // one's has to be deleted here.
    if (m_secure)
        m_secure->remove(connection.passwordStorageKey());
    saveConnections();
    if (m_selected && m_selected->displayName == connection.displayName) {
        // Clearing the selection leaves the stored text alone. Without the removal that follows,
        // the next init() would select the deleted connection again.
        setSelectedConnection(std::nullopt);
        if (m_store)
            m_store->remove(PreferenceKeys::selectedConnectionKey());
    }
    Q_EMIT changed();
}

// Rewrites the whole list and, through storeText, every saved connection's password entry. The
// stored order is the order of m_connections.
void ConnectionController::saveConnections() {
    if (!m_store)
        return;
    QStringList texts;
    for (const ConnectionInfo &connection : std::as_const(m_connections))
        texts.append(storeText(connection));
    appLogDebug(QStringLiteral("saveConnections : connectionsStrList = [") +
                texts.join(QStringLiteral(", ")) + QLatin1Char(']'));
    m_store->setStringList(kConnectionsKey, texts);
}

QCoro::Task<void>
ConnectionController::setInternalConnection(ConnectionInfo connection,
                                            std::optional<GetVersionResult> tested) {
    connection.isInternal = true;
    // Applied before the record is stored, because when the selection does not follow, no other
    // step here would put the os and version into it.
    if (tested)
        applyVersion(connection, *tested);
    m_internal = connection;
    if (m_store)
        m_store->setString(kInternalConnectionKey, storeText(connection));
    // The selection moves to the embedded server if there is none, if it has no name, or if it was
    // already internal, for example on the server's previous port. A selected external connection
    // stays.
    const bool follow = !m_selected || m_selected->displayName.isEmpty() || m_selected->isInternal;
    if (follow)
        setSelectedConnection(connection, tested);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> ConnectionController::updateInternalConnectionInfo() {
    if (!m_internal)
        co_return;
    ConnectionInfo copy = ConnectionInfo::copy(*m_internal);
    // Decided before the wait and before m_internal is replaced. A new version, say after an
    // update of rclone, makes m_internal differ from m_selected, and the comparison would then
    // fail for a selection that should follow.
    const bool wasSelected = m_selected && *m_selected == *m_internal;
    QPointer<ConnectionController> self(this);
    const GetVersionResult result = co_await testVersion(copy);
    if (!self)
        co_return;
    applyVersion(copy, result);
    m_internal = copy;
    if (m_store)
        m_store->setString(kInternalConnectionKey, storeText(copy));
    // This runs a second version test, since no result is passed on; that test is the one that
    // sets the connected flag.
    if (wasSelected)
        setSelectedConnection(copy);
    Q_EMIT changed();
}

void ConnectionController::reloadSavedConnections() {
    if (!m_store)
        return;
    m_store->sync();
    // A store without the key leaves the list in memory as it is instead of emptying it.
    if (!m_store->contains(kConnectionsKey))
        return;
    const QStringList texts = m_store->getStringList(kConnectionsKey).value_or(QStringList());
    QList<ConnectionInfo> list;
    for (const QString &text : texts) {
        std::optional<ConnectionInfo> info = readStored(text);
        if (!info)
            continue;
        // The connected flag belongs to this run, so it is carried over from the equal record in
        // memory.
        for (const ConnectionInfo &known : std::as_const(m_connections))
            if (known == *info)
                info->isConnected = known.isConnected;
        list.append(*info);
    }
    // An unchanged list ends here, so repeated calls do not make the screens rebuild.
    if (list == m_connections)
        return;
    m_connections = list;
    Q_EMIT changed();
}

QCoro::Task<int> ConnectionController::jobCountOf(QString displayName) {
    if (!m_hooks.countJobsOfConnection)
        co_return 0;
    auto task = m_hooks.countJobsOfConnection(displayName);
    const int count = co_await std::move(task);
    co_return count;
}

// Saved records are matched by name, not by equality as in applyTest, so a record whose os or
// version has changed since is still found. The selection and the connected flags are not touched,
// and connectionTested is not emitted. The internal record is matched by address and updated in
// memory only.
void ConnectionController::recordVersion(const ConnectionInfo &tested,
                                         const GetVersionResult &result) {
    ConnectionInfo updated = tested;
    applyVersion(updated, result);
    bool savedChanged = false;
    for (ConnectionInfo &saved : m_connections) {
        if (saved.displayName != tested.displayName)
            continue;
        saved.setOs(updated.os());
        saved.rcloneVersion = updated.rcloneVersion;
        savedChanged = true;
    }
    if (savedChanged)
        saveConnections();
    if (tested.isInternal && m_internal && m_internal->remoteAddress == tested.remoteAddress) {
        m_internal->setOs(updated.os());
        m_internal->rcloneVersion = updated.rcloneVersion;
    }
    Q_EMIT changed();
}

std::optional<ConnectionInfo>
ConnectionController::savedConnection(const QString &displayName) const {
    for (const ConnectionInfo &saved : m_connections)
        if (saved.displayName == displayName)
            return saved;
    return std::nullopt;
}

QCoro::Task<bool> ConnectionController::checkRemoteList(ConnectionInfo connection) {
    API::RequestOptions options;
    // Sends the request to the given connection instead of the selected one, so a server can be
    // checked before it is selected.
    options.connection = connection;
    auto task = API::post(QStringLiteral("config/listremotes"), API::Json::object(), options);
    const API::Reply reply = co_await std::move(task);
    if (!reply.isOk()) {
        appLogError(QStringLiteral("Failed to read the remote list of %1. Status Code: %2")
                        .arg(connection.displayName)
                        .arg(reply.status));
        co_return false;
    }
    // With exceptions turned off, a malformed body gives a discarded value, for which is_object()
    // is false. A body of {"remotes":[]} passes, so a server without remotes counts as readable,
    // while a bare [] does not.
    const auto json = nlohmann::json::parse(reply.body.toStdString(), nullptr, false);
    co_return json.is_object();
}

// Only blanks at the ends are ignored. A name that differs by blanks inside it is not reserved.
bool ConnectionController::isReservedName(const QString &displayName) {
    return displayName.trimmed().compare(ConnectionInfo::kInternalDisplayName,
                                         Qt::CaseInsensitive) == 0;
}
