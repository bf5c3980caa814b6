#include "core/server/embedded_rclone_manager.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/platform/local_port.h"
#include "core/platform/process_start.h"
#include "core/platform/process_watcher.h"
#include "core/rc/api.h"
#include "core/rc/rc_server_gate.h"
#include "core/server/connection_controller.h"
#include "core/server/global_flags.h"
#include "core/server/rclone_flag_support.h"
#include "core/server/rclone_private_files.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <utility>

namespace {

QCoro::Task<void> managerSleep(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

bool holdsMoreThanBlanks(const QString &text) {
    return !text.trimmed().isEmpty();
}

// The first line rclone wrote to standard error, for the log ("Error: unknown flag: ...").
QString firstErrorLine(const QString &path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.read(4096).split('\n');
    for (const QByteArray &line : lines) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// How a process of ours ended, in words for the log and the user.
QString exitDescription(const QProcess &process) {
    if (process.exitStatus() == QProcess::CrashExit) {
        // QProcess reports no signal number; a crash exit is a signal.
        return QStringLiteral("it was ended by a signal");
    }
    return QStringLiteral("it exited with code %1").arg(process.exitCode());
}

// Waits until nothing listens on 127.0.0.1:port any more, at most `timeout`.
QCoro::Task<bool> waitForPortRelease(quint16 port, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!LocalPort::isFree(port)) {
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    co_return true;
}

// This run of the program, as the owner written into the server record.
ProcessIdentity selfIdentity() {
    static const ProcessIdentity self =
        ProcessControl::identityOf(QCoreApplication::applicationPid()).value_or(ProcessIdentity{});
    return self;
}

// Words as the log shows them, each in quotes: an empty word or one with blanks stays visible.
QString quotedWords(const QStringList &words) {
    QStringList quoted;
    for (const QString &word : words)
        quoted.append(QLatin1Char('"') + word + QLatin1Char('"'));
    return quoted.join(QStringLiteral(", "));
}

} // namespace

RcloneSettings loadRcloneSettings(const SettingsStore &store) {
    RcloneSettings settings;
    settings.logEnabled = store.getBool(QString::fromLatin1(SettingsKeys::rcloneLogEnabled), false);
    if (settings.logEnabled) {
        QString folder = store.getString(QString::fromLatin1(SettingsKeys::rcloneLogFolder), {});
        if (folder.isEmpty())
            folder = SettingsState::defaultRcloneLogFolder();
        const QString fileName = store.getString(
            QString::fromLatin1(SettingsKeys::rcloneLogFileName), QStringLiteral("rclone.log"));
        settings.logFilePath = QDir(folder).filePath(fileName);
        if (store.contains(QString::fromLatin1(SettingsKeys::rcloneLogLevel)))
            settings.logLevel =
                rcloneLogLevelWord(readStoredSetting<&SettingsState::rcloneLogLevel>(store));
    }
    settings.globalFlags = store.getString(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                                           EmbeddedRcloneManager::kDirectoryMarkersFlag);
    settings.configPath =
        store.getString(QString::fromLatin1(SettingsKeys::localRcloneConfigLocation), {});
    settings.rclonePath =
        store.getString(QString::fromLatin1(SettingsKeys::localRcloneLocation), {});
    return settings;
}

EmbeddedRcloneManager *EmbeddedRcloneManager::instance() {
    static EmbeddedRcloneManager *manager = new EmbeddedRcloneManager();
    return manager;
}

EmbeddedRcloneManager::EmbeddedRcloneManager(QObject *parent)
    : QObject(parent) {}

EmbeddedRcloneManager::~EmbeddedRcloneManager() {
    // A manager going away (tests) takes no server down with it unless it never came up.
    abandonUnfinishedStart();
    if (m_process) {
        m_process->disconnect(this);
        // QProcess would kill the child in its destructor; a server we run outlives us.
        m_process->setParent(nullptr);
    }
}

void EmbeddedRcloneManager::setCredentials(const QString &user, const QString &password) {
    m_user = user;
    m_password = password;
}

QString EmbeddedRcloneManager::rcUser() const {
    if (m_user)
        return *m_user;
    return m_serverUser ? *m_serverUser : SecureSharedPreferences::getInstance()->rcUser();
}

QString EmbeddedRcloneManager::rcPassword() const {
    if (m_password)
        return *m_password;
    return m_serverPassword ? *m_serverPassword
                            : SecureSharedPreferences::getInstance()->rcPassword();
}

void EmbeddedRcloneManager::renewCredentials() {
    // Credentials a test fixed stay as they are.
    if (!m_password) {
        if (const auto fresh = SecureSharedPreferences::getInstance()->renewRcCredentials()) {
            m_serverUser = fresh->first;
            m_serverPassword = fresh->second;
        } else {
            appLogWarning(QStringLiteral("No random bytes for new remote-control credentials; "
                                         "the earlier ones are used"));
        }
    }
    RcServerGate::remember(RcServerGate::authorization(rcUser(), rcPassword()));
}

void EmbeddedRcloneManager::openGate() {
    m_gateAddress = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
    m_gateAuthorization = RcServerGate::authorization(rcUser(), rcPassword());
    RcServerGate::open(m_gateAddress, m_gateAuthorization);
}

SettingsStore *EmbeddedRcloneManager::store() const {
    return m_store ? m_store : SettingsStore::instance();
}

bool EmbeddedRcloneManager::ownsChildProcess() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString EmbeddedRcloneManager::message(const QString &key, const QStringList &args,
                                       const QString &english) const {
    if (m_messages) {
        const QString text = m_messages(key, args);
        if (!text.isEmpty())
            return text;
    }
    return english;
}

QString EmbeddedRcloneManager::notExecutableMessage(const QString &executable) const {
    return message(QStringLiteral("rcloneNotExecutable"), {executable},
                   QStringLiteral("%1 cannot be run: it is not an executable program.\n\n"
                                  "Install rclone, or set “Local Rclone location” in "
                                  "Settings › Embedded Rclone.")
                       .arg(executable));
}

QString EmbeddedRcloneManager::configFileInUse() const {
    if (holdsMoreThanBlanks(m_configPath))
        return m_configPath;
    const QString fromEnvironment = qEnvironmentVariable("RCLONE_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("rclone/rclone.conf"));
}

QString EmbeddedRcloneManager::endNotice(const RcloneEndReason &why, bool restarting) const {
    switch (why.kind) {
    case RcloneEndReason::Kind::configPassword: {
        const QString path = configFileInUse();
        return message(QStringLiteral("rcloneConfigNeedsPassword"), {path, why.text},
                       QStringLiteral("Its configuration file %1 is encrypted, and the “Config "
                                      "Password” in Settings › Embedded Rclone is missing or "
                                      "wrong. Enter it there and restart rclone.\n\nrclone "
                                      "said: %2")
                           .arg(path, why.text));
    }
    case RcloneEndReason::Kind::configUnreadable: {
        const QString path = why.configPath.isEmpty() ? configFileInUse() : why.configPath;
        return message(QStringLiteral("rcloneConfigUnreadable"), {path, why.text},
                       QStringLiteral("rclone cannot read its configuration file "
                                      "%1.\n\nrclone said: %2\n\nThe file is left as it is. "
                                      "Mend it, or choose another one in Settings › Embedded "
                                      "Rclone, then start rclone again.")
                           .arg(path, why.text));
    }
    case RcloneEndReason::Kind::other:
        break;
    }
    if (why.text.isEmpty())
        return message(QStringLiteral("embeddedRcloneStoppedUnexpectedly"), {},
                       QStringLiteral("The embedded rclone server stopped unexpectedly. It is "
                                      "being started again; transfers that were running have "
                                      "failed."));
    if (restarting)
        return message(QStringLiteral("embeddedRcloneStoppedBecause"), {why.text},
                       QStringLiteral("The embedded rclone server stopped unexpectedly. It is "
                                      "being started again; transfers that were running have "
                                      "failed.\n\nrclone said: %1")
                           .arg(why.text));
    return message(QStringLiteral("embeddedRcloneStoppedAgain"), {why.text},
                   QStringLiteral("The embedded rclone server stopped again for the same reason, "
                                  "so it is not started again; transfers that were running have "
                                  "failed.\n\nrclone said: %1")
                       .arg(why.text));
}

void EmbeddedRcloneManager::fail(const QString &why) {
    m_failure = why;
    setState(State::failed);
}

std::optional<QString> EmbeddedRcloneManager::unusableExecutable() const {
    const QString executable = getRcloneExecutablePath(m_rclonePath);
    const QFileInfo info(executable);
    if (info.isFile() && info.isExecutable())
        return std::nullopt;
    if (info.isFile())
        return notExecutableMessage(executable);
    if (holdsMoreThanBlanks(m_rclonePath))
        return message(QStringLiteral("rcloneConfiguredNotFoundAt"), {m_rclonePath},
                       QStringLiteral("The rclone set as “Local Rclone location” in Settings › "
                                      "Embedded Rclone was not found at %1.\n\nSet the path of "
                                      "an installed rclone there, or empty the field to use the "
                                      "rclone on PATH.")
                           .arg(m_rclonePath));
    QStringList tried;
    if (!m_rclonePath.isEmpty())
        tried.append(m_rclonePath);
    if (!tried.contains(executable))
        tried.append(executable);
    const QString paths = tried.join(QStringLiteral(", "));
    return message(QStringLiteral("rcloneNotFoundAt"), {paths},
                   QStringLiteral("rclone was not found at %1, nor in the folders of PATH.\n\n"
                                  "Install rclone, or set “Local Rclone location” in Settings › "
                                  "Embedded Rclone.")
                       .arg(paths));
}

void EmbeddedRcloneManager::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

QString EmbeddedRcloneManager::getRcloneExecutablePath(const QString &configuredPath) {
    // A configured path is used as it is, there or not: another rclone in its place would run
    // with nobody having asked for it. The start says it is missing.
    if (holdsMoreThanBlanks(configuredPath))
        return configuredPath;
    const QString besideUs =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rclone"));
    if (QFileInfo(besideUs).isFile())
        return besideUs;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (!onPath.isEmpty())
        return onPath;
    appLogDebug(QStringLiteral("rclone path = ") + besideUs);
    return besideUs;
}

quint16 EmbeddedRcloneManager::getAvailablePort(quint16 from) const {
    const quint16 first = from ? from : m_basePort;
    // With every port taken the start fails on the first port, which is in use.
    return LocalPort::firstFree(first).value_or(first);
}

QStringList EmbeddedRcloneManager::splitGlobalFlags(const QString &globalFlags) {
    return GlobalFlags::split(globalFlags).value_or(QStringList());
}

QStringList EmbeddedRcloneManager::baseArguments(quint16 port, const QString &configPath,
                                                 bool logEnabled, const QString &logLevel,
                                                 const QString &logFilePath,
                                                 const QString &htpasswdFile) {
    // The credentials are not here: they are in the password file, else in the environment.
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port)};
    if (!htpasswdFile.isEmpty())
        args << QStringLiteral("--rc-htpasswd=%1").arg(htpasswdFile);
    // A folder to serve (a stray word) would otherwise open the desktop's browser at our address.
    args << QStringLiteral("--rc-web-gui-no-open-browser");
    if (holdsMoreThanBlanks(configPath))
        args << QStringLiteral("--config") << configPath;
    if (logEnabled) {
        if (holdsMoreThanBlanks(logLevel))
            args << QStringLiteral("--log-level") << logLevel;
        if (holdsMoreThanBlanks(logFilePath))
            args << QStringLiteral("--log-file") << logFilePath;
    }
    return args;
}

QProcessEnvironment EmbeddedRcloneManager::processEnvironment(bool credentialsInFile) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // rclone takes any of its flags from the environment: none of ours may be changed (or
    // opened up) by what the user's session happens to hold.
    for (const QString &name : env.keys())
        if (name == QLatin1String("RCLONE_RC") || name.startsWith(QLatin1String("RCLONE_RC_")))
            env.remove(name);
    if (!credentialsInFile) {
        env.insert(QStringLiteral("RCLONE_RC_USER"), rcUser());
        env.insert(QStringLiteral("RCLONE_RC_PASS"), rcPassword());
    }
    const QString configPassword = SettingsController::instance()->state().rcloneConfigPassword;
    if (!configPassword.isEmpty())
        env.insert(QStringLiteral("RCLONE_CONFIG_PASS"), configPassword);
    else
        env.remove(QStringLiteral("RCLONE_CONFIG_PASS"));
    return env;
}

EmbeddedServerRecord::StartSettings EmbeddedRcloneManager::currentStartSettings() const {
    EmbeddedServerRecord::StartSettings settings;
    settings.executable = getRcloneExecutablePath(m_rclonePath);
    settings.configPath = m_configPath;
    // As split: blanks and quoting that give the same arguments are the same flags.
    settings.globalFlags = GlobalFlags::split(m_globalFlags).value_or(QStringList{m_globalFlags});
    settings.logEnabled = m_logEnabled;
    if (m_logEnabled) {
        settings.logLevel = m_logLevel;
        settings.logFilePath = m_logFilePath;
    }
    const QString configPassword = SettingsController::instance()->state().rcloneConfigPassword;
    if (!configPassword.isEmpty())
        settings.configPasswordMark = QString::fromLatin1(
            QMessageAuthenticationCode::hash(configPassword.toUtf8(), rcPassword().toUtf8(),
                                             QCryptographicHash::Sha256)
                .toHex());
    return settings;
}

std::optional<GetVersionResult> EmbeddedRcloneManager::versionTest() const {
    if (m_versionAnswer.isEmpty())
        return std::nullopt;
    return API::versionResultOf(m_versionAnswer);
}

QCoro::Task<int> EmbeddedRcloneManager::postToOwnServer(int port, QString command,
                                                        std::chrono::milliseconds timeout) const {
    auto ask = askOwnServer(port, std::move(command), timeout);
    const OwnAnswer answer = co_await std::move(ask);
    co_return answer.status;
}

QCoro::Task<EmbeddedRcloneManager::OwnAnswer>
EmbeddedRcloneManager::askOwnServer(int port, QString command,
                                    std::chrono::milliseconds timeout) const {
    // A request of its own, outside the client and its call log: this is the manager checking
    // its own server, with a short limit.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(command)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization",
                         "Basic " +
                             (rcUser() + QLatin1Char(':') + rcPassword()).toUtf8().toBase64());
    request.setTransferTimeout(int(timeout.count()));
    QNetworkReply *reply = network.post(request, QByteArray("{}"));
    auto coReply = qCoro(reply);
    auto finished = coReply.waitForFinished(timeout + std::chrono::milliseconds(500));
    co_await std::move(finished);
    // No answer (refused, timed out) leaves no status: 0.
    OwnAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer.status == 200)
        answer.body = reply->read(1 << 20);
    reply->abort();
    delete reply;
    co_return answer;
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess() {
    QPointer<EmbeddedRcloneManager> self(this);
    // A recorded server is asked with the credentials stored with it, not those of a server
    // this run had before.
    m_serverUser.reset();
    m_serverPassword.reset();
    const ProcessIdentity me = selfIdentity();
    std::optional<EmbeddedServerRecord> record = EmbeddedServerRecord::read(*store());
    // A server another live run (the main window) is still starting is waited for, never ended.
    QDeadlineTimer patience(kTryTimeout);
    while (record && record->isOwnedByAnotherLiveRun(me) && !record->isProvablyRunning() &&
           (!record->process.isValid() || ProcessControl::isRunning(record->process)) &&
           !patience.hasExpired()) {
        co_await managerSleep(m_probeInterval);
        if (!self)
            co_return false;
        record = EmbeddedServerRecord::read(*store());
    }
    if (!record)
        co_return false;
    const bool anotherRunServes = record->isOwnedByAnotherLiveRun(me);

    if (!record->process.isValid()) {
        if (anotherRunServes)
            co_return false;
        // Its run ended between the launch and the moment the process was recorded: the mark in
        // its environment tells which process it was.
        for (const ProcessIdentity &orphan : record->findLaunched()) {
            appLogWarning(QStringLiteral("An rclone whose start was cut off (process %1, port "
                                         "%2) is ended")
                              .arg(orphan.pid)
                              .arg(record->port));
            auto end = ProcessControl::terminate(orphan);
            co_await std::move(end);
            if (!self)
                co_return false;
        }
        record->forget(*store());
        co_return false;
    }
    if (!record->isOurs()) {
        appLogInfo(QStringLiteral("The recorded rclone (process %1, port %2) is not running; a new "
                                  "server is started")
                       .arg(record->process.pid)
                       .arg(record->port));
        record->forget(*store());
        co_return false;
    }
    if (!record->isProvablyRunning()) {
        if (anotherRunServes)
            co_return false;
        // A run killed during the start left it behind: ours, and of no use to anyone.
        appLogWarning(QStringLiteral("The recorded rclone (process %1, port %2) never came up; it "
                                     "is ended and a new server started")
                          .arg(record->process.pid)
                          .arg(record->port));
        auto end = endAdopted(*record, false);
        co_await std::move(end);
        co_return false;
    }

    const EmbeddedServerRecord::StartSettings wanted = currentStartSettings();
    if (record->startedWith != wanted) {
        const QString what =
            record->startedWith
                ? record->startedWith->differencesFrom(wanted).join(QStringLiteral(", "))
                : QStringLiteral("settings it did not record");
        if (anotherRunServes) {
            // A restart the user left pending in the window that runs it.
            appLogInfo(QStringLiteral("The rclone on port %1 was started with other %2; it is "
                                      "used as it is, as another window runs it")
                           .arg(record->port)
                           .arg(what));
        } else {
            appLogWarning(QStringLiteral("The rclone left running on port %1 was started with "
                                         "other %2; it is stopped and a new one started with the "
                                         "current settings")
                              .arg(record->port)
                              .arg(what));
            auto end = endAdopted(*record, true);
            co_await std::move(end);
            co_return false;
        }
    }

    // Proven ours: only now may it see our credentials, the ones stored with it.
    RcServerGate::remember(RcServerGate::authorization(rcUser(), rcPassword()));
    // A server busy with the transfers it kept running may be slow to answer on a loaded
    // machine: silence is asked again for a while, as ending it would cut those transfers off.
    OwnAnswer answer;
    QDeadlineTimer silence(kTryTimeout);
    for (;;) {
        auto probe = askOwnServer(record->port, QStringLiteral("core/version"));
        answer = co_await std::move(probe);
        if (!self)
            co_return false;
        if (answer.status != 0 || silence.hasExpired() || !record->isProvablyRunning())
            break;
        appLogWarning(QStringLiteral("The recorded rclone on port %1 did not answer yet; it is "
                                     "asked again")
                          .arg(record->port));
    }
    const int status = answer.status;
    if (status != 200) {
        // Ours, but not answering to our credentials (they were changed): of no use, and ours to
        // end.
        appLogWarning(QStringLiteral("The recorded rclone on port %1 answered %2; it is stopped "
                                     "and a new server started")
                          .arg(record->port)
                          .arg(status));
        auto end = endAdopted(*record, false);
        co_await std::move(end);
        co_return false;
    }
    EmbeddedServerRecord adopted = *record;
    if (!anotherRunServes) {
        // This run serves from it now: a later run judges it by this run's life.
        adopted.owner = me;
        adopted.write(*store());
    }
    m_port = adopted.port;
    m_serving = adopted;
    m_versionAnswer = answer.body;
    if (!m_password) {
        m_serverUser = rcUser();
        m_serverPassword = rcPassword();
    }
    openGate();
    watchAdopted(adopted);
    co_return true;
}

void EmbeddedRcloneManager::watchAdopted(const EmbeddedServerRecord &record) {
    if (m_watcher)
        m_watcher->deleteLater();
    auto *watcher = new ProcessWatcher(record.process, this);
    m_watcher = watcher;
    connect(watcher, &ProcessWatcher::exited, this, [this, watcher, record] {
        watcher->deleteLater();
        if (m_serving == record)
            onServingProcessEnded(QStringLiteral("its process ended"));
    });
}

QCoro::Task<RcloneStartResponse>
EmbeddedRcloneManager::start(QString configPath, QString globalFlags, QString logFilePath,
                             QString rclonePath, bool logEnabled, QString logLevel) {
    m_configPath = configPath;
    m_globalFlags = globalFlags;
    m_logFilePath = logFilePath;
    m_rclonePath = rclonePath;
    m_logEnabled = logEnabled;
    m_logLevel = logLevel;

    // No configured file is the usual case, not a fault: rclone takes its own default one.
    if (!holdsMoreThanBlanks(configPath)) {
        m_configPath.clear();
        appLogInfo(QStringLiteral("No rclone config file is set; rclone uses its default one"));
    } else if (!QFileInfo(configPath).isFile()) {
        appLogWarning(QStringLiteral("The rclone config file %1 does not exist; rclone uses its "
                                     "default one")
                          .arg(configPath));
        m_configPath.clear();
    }

    QPointer<EmbeddedRcloneManager> self(this);
    RcloneStartResponse response = co_await innerStart();
    if (!self)
        co_return response;
    if (response.success) {
        SettingsController::instance()->updateLocalRcloneConfigLocation(configPath);
        SettingsController::instance()->updateLocalRcloneLocation(rclonePath);
    }
    co_return response;
}

QCoro::Task<void> EmbeddedRcloneManager::waitUntilSettled() {
    QPointer<EmbeddedRcloneManager> self(this);
    while (self && isStarting())
        co_await managerSleep(std::chrono::milliseconds(20));
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::innerStart() {
    QPointer<EmbeddedRcloneManager> self(this);
    if (m_state != State::restarting)
        setState(State::starting);
    const quint64 generation = m_generation;
    const bool running = co_await checkCurrentRcloneProcess();
    if (!self)
        co_return RcloneStartResponse{};
    if (generation != m_generation) {
        co_return RcloneStartResponse{false, QStringLiteral("The start was cancelled.")};
    }
    if (running) {
        appLogInfo(QStringLiteral("Rclone is already running on port %1").arg(m_port));
        setState(State::running);
        Q_EMIT started(m_port);
        co_return RcloneStartResponse{
            true, message(QStringLiteral("rcloneIsAlreadyRunningOnPort"), {QString::number(m_port)},
                          QStringLiteral("Rclone is already running on port %1.").arg(m_port))};
    }

    // A missing or unrunnable executable is known at once; trying it would only wait out each
    // try's start time.
    if (const std::optional<QString> unusable = unusableExecutable()) {
        appLogWarning(QStringLiteral("No usable rclone executable; no start is tried"));
        if (m_state == State::restarting)
            m_failure = *unusable;
        else
            fail(*unusable);
        co_return RcloneStartResponse{false, *unusable};
    }

    if (m_logEnabled && holdsMoreThanBlanks(m_logFilePath)) {
        // Every start begins a new log, readable by the user only: rclone would make it readable
        // by the group, and at DEBUG level it holds the parameters of every call.
        if (!RclonePrivateFiles::createEmpty(m_logFilePath))
            appLogWarning(QStringLiteral("Could not prepare rclone's log file ") + m_logFilePath);
        if (m_logLevel.compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0)
            appLogWarning(QStringLiteral("rclone logs at DEBUG level: %1 records the parameters of "
                                         "every call, passwords of new remotes among them")
                              .arg(m_logFilePath));
    }

    RcloneStartResponse response = co_await executeEmbeddedRclone();
    if (!self)
        co_return response;
    response.success = m_port != -1 && generation == m_generation;
    if (response.success) {
        m_failure.clear();
        setState(State::running);
        Q_EMIT started(m_port);
    } else if (m_state == State::restarting) {
        m_failure = response.message;
    } else {
        fail(response.message);
    }
    co_return response;
}

bool EmbeddedRcloneManager::needsFlagTable(const QString &globalFlags) {
    const std::optional<QStringList> words = GlobalFlags::split(globalFlags);
    // Unreadable flags are left out whole.
    if (!words)
        return false;
    return std::any_of(words->cbegin(), words->cend(),
                       [](const QString &word) { return word != kDirectoryMarkersFlag; });
}

void EmbeddedRcloneManager::learnFlagsAhead(const QString &rclonePath, const QString &globalFlags) {
    if (!needsFlagTable(globalFlags))
        return;
    const QString executable = getRcloneExecutablePath(rclonePath);
    const QFileInfo info(executable);
    if (info.isFile() && info.isExecutable())
        RcloneFlagSupport::learnAhead(executable);
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::executeEmbeddedRclone() {
    const QString executable = getRcloneExecutablePath(m_rclonePath);
    SettingsController::instance()->updateLocalRcloneLocation(executable);
    const quint64 generation = m_generation;
    QPointer<EmbeddedRcloneManager> self(this);

    // Which flags take a value tells a flag's value from a word rclone would serve as a folder.
    std::optional<RcloneFlagTable> known;
    if (needsFlagTable(m_globalFlags)) {
        auto learn = RcloneFlagSupport::knownFlags(executable);
        known = co_await std::move(learn);
        if (!self)
            co_return RcloneStartResponse{};
    }
    // Flags that would open our remote control to others never reach rclone, whatever is stored
    // (nor the log: such a flag may carry a password); nor do words it would serve as a folder.
    const GlobalFlags::Reading reading = GlobalFlags::read(m_globalFlags, known);
    if (reading.unreadable)
        appLogWarning(QStringLiteral("The global flags leave a quote open or end in a backslash; "
                                     "rclone is started without them"));
    if (!reading.refused.isEmpty())
        appLogWarning(QStringLiteral("Left out of the global flags, as they would open the remote "
                                     "control to others: %1")
                          .arg(reading.refused.join(QStringLiteral(", "))));
    if (!reading.bareWords.isEmpty())
        appLogWarning(QStringLiteral("Left out of the global flags, as rclone would take them as "
                                     "a folder to serve: %1")
                          .arg(quotedWords(reading.bareWords)));
    const QStringList globalFlags = reading.arguments;
    appLogInfo(QStringLiteral("Embedded Rclone Path = %1, logEnabled = %2, logFilePath = %3, "
                              "logLevel = %4, globalFlags = %5, configPath = %6")
                   .arg(executable, m_logEnabled ? QStringLiteral("true") : QStringLiteral("false"),
                        m_logFilePath, m_logLevel, globalFlags.join(QLatin1Char(' ')),
                        m_configPath));
    // A server started anew gets credentials of its own: whatever a dead server's port or an
    // earlier run saw opens nothing of it. The start settings' mark is keyed with them.
    renewCredentials();
    m_startSettings = currentStartSettings();

    // The default flag goes into the environment, where an rclone that lacks it (1.60) ignores
    // it: a fresh start need not first ask rclone which flags it knows. Other flags this rclone
    // does not know are left out before the first try, instead of paying a failed start to find
    // out.
    QStringList flagsForTry = globalFlags;
    const bool directoryMarkers = flagsForTry.removeAll(kDirectoryMarkersFlag) > 0;
    bool skipToBase = false;
    if (!flagsForTry.isEmpty() && known) {
        const QStringList unknown = RcloneFlagSupport::unknownFlags(flagsForTry, *known);
        if (!unknown.isEmpty()) {
            appLogWarning(QStringLiteral("This rclone does not know %1; starting without "
                                         "global flags")
                              .arg(unknown.join(QStringLiteral(", "))));
            skipToBase = true;
        }
    }
    // The credentials go to rclone in a file only it and we can read; in its environment rclone
    // would write the password into its log at DEBUG level.
    const QString htpasswd = RclonePrivateFiles::htpasswdPath();
    const bool credentialsInFile = RclonePrivateFiles::writeIfChanged(
        htpasswd, RclonePrivateFiles::htpasswdLine(rcUser(), rcPassword()));
    if (!credentialsInFile)
        appLogWarning(QStringLiteral("Could not write %1; rclone gets its credentials in its "
                                     "environment, and logs them at DEBUG level")
                          .arg(htpasswd));
    const QProcessEnvironment baseEnv = processEnvironment(credentialsInFile);
    QProcessEnvironment env = baseEnv;
    if (directoryMarkers)
        env.insert(kDirectoryMarkersVariable, QStringLiteral("true"));

    // Each try takes the next free port: a port that failed once (taken meanwhile by someone
    // else) is not tried again.
    quint16 port = getAvailablePort();
    auto nextPort = [this, &port] {
        port = getAvailablePort(port < 65535 ? quint16(port + 1) : m_basePort);
    };
    const QString credentialsFile = credentialsInFile ? htpasswd : QString();
    auto arguments = [this, &port, &credentialsFile](const QStringList &flags) {
        return baseArguments(port, m_configPath, m_logEnabled, m_logLevel, m_logFilePath,
                             credentialsFile) +
               flags;
    };

    bool ok = false;
    if (!skipToBase) {
        const QStringList all = arguments(flagsForTry);
        appLogDebug(QStringLiteral("rclone args: ") + all.join(QLatin1Char(' ')));
        auto attempt = tryStartProcess(executable, all, port, env, generation);
        TryOutcome outcome = co_await std::move(attempt);
        if (!self || outcome.cancelled)
            co_return RcloneStartResponse{};
        if (outcome.notRunnable)
            co_return RcloneStartResponse{false, notExecutableMessage(executable)};
        if (outcome.configFault) {
            m_lastEnd = m_lastStartEnd;
            co_return RcloneStartResponse{false, endNotice(m_lastStartEnd, false)};
        }
        ok = outcome.ok;
        if (ok) {
            co_return RcloneStartResponse{
                true,
                message(QStringLiteral("rcloneHasBeenStartedSuccessfully"), {},
                        QStringLiteral("Rclone has been started successfully.")),
                globalFlags};
        }
        appLogWarning(QStringLiteral("Retrying without global flags"));
        nextPort();
    }

    auto fallback = tryStartProcess(executable, arguments({}), port, baseEnv, generation);
    const TryOutcome last = co_await std::move(fallback);
    if (!self || last.cancelled)
        co_return RcloneStartResponse{};
    if (last.notRunnable)
        co_return RcloneStartResponse{false, notExecutableMessage(executable)};
    if (last.configFault) {
        m_lastEnd = m_lastStartEnd;
        co_return RcloneStartResponse{false, endNotice(m_lastStartEnd, false)};
    }
    if (last.ok) {
        co_return RcloneStartResponse{
            true, message(QStringLiteral("rcloneHasBeenRestartedWithoutGlobalFlags"), {},
                          QStringLiteral("Rclone has been restarted without global flags.\n\n"
                                         "Please check if there are any invalid global flags "
                                         "specified."))};
    }
    appLogError(QStringLiteral("Failed to start rclone on port %1").arg(port));
    QString failed =
        message(QStringLiteral("failedToStartRcloneOnPort"), {QString::number(port)},
                QStringLiteral("Failed to start rclone process on port %1.").arg(port));
    if (!m_lastStartEnd.text.isEmpty())
        failed += QStringLiteral(" rclone: ") + m_lastStartEnd.text;
    co_return RcloneStartResponse{false, failed};
}

QCoro::Task<EmbeddedRcloneManager::TryOutcome>
EmbeddedRcloneManager::tryStartProcess(QString executable, QStringList arguments, quint16 port,
                                       QProcessEnvironment environment, quint64 generation) {
    const QString tempFolder = Global::tempFolder();
    QString errorFile = tempFolder.isEmpty()
                            ? QString()
                            : QDir(tempFolder).filePath(QStringLiteral("rclone-%1.err").arg(port));
    // Made readable by the user only before rclone writes to it.
    if (!errorFile.isEmpty() && !RclonePrivateFiles::createEmpty(errorFile))
        errorFile.clear();

    // Recorded before the launch and again once the process exists, long before it answers: a
    // run killed at any point from here on leaves a record through which the next run finds
    // this process and ends it.
    EmbeddedServerRecord record;
    record.port = port;
    record.mark = EmbeddedServerRecord::newMark();
    record.owner = selfIdentity();
    record.startedWith = m_startSettings;
    environment.insert(QString::fromLatin1(EmbeddedServerRecord::kMarkVariable), record.mark);
    record.write(*store());
    m_startingRecord = record;
    m_lastStartEnd = {};

    auto *process = new QProcess(this);
    process->setProgram(executable);
    process->setArguments(arguments);
    // The root as working folder holds no mounted or removable folder busy.
    process->setWorkingDirectory(QDir::rootPath());
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(errorFile.isEmpty() ? QProcess::nullDevice() : errorFile);
    // Its own session: a Ctrl+C in our terminal is not meant for the server, which may outlive
    // us. It stays our child, so it is ours to signal until we have seen it end.
    process->setChildProcessModifier([] { ::setsid(); });
    m_starting = process;

    QPointer<EmbeddedRcloneManager> self(this);
    QPointer<QProcess> guard(process);
    auto starting = ProcessStart::start(process);
    const bool launched = co_await std::move(starting);
    if (!self)
        co_return TryOutcome{};
    if (!launched || !guard) {
        appLogError(QStringLiteral("Failed to start rclone process: ") +
                    (guard ? guard->errorString() : QStringLiteral("gone")));
        const bool notRunnable = guard && guard->error() == QProcess::FailedToStart;
        if (guard)
            guard->deleteLater();
        if (m_starting == process)
            m_starting = nullptr;
        forgetStartingRecord(record);
        co_return TryOutcome{false, false, notRunnable};
    }
    const qint64 pid = process->processId();
    if (const std::optional<ProcessIdentity> identity = ProcessControl::identityOf(pid)) {
        const EmbeddedServerRecord launching = record;
        record.process = *identity;
        record.write(*store());
        if (m_startingRecord == launching)
            m_startingRecord = record;
    }

    QDeadlineTimer deadline(kTryTimeout);
    QByteArray versionAnswer;
    bool ready = false;
    bool cancelled = false;
    while (true) {
        co_await managerSleep(m_probeInterval);
        if (!self)
            co_return TryOutcome{};
        if (generation != m_generation) {
            cancelled = true;
            break;
        }
        if (!guard || guard->state() == QProcess::NotRunning) {
            // It ended (an unknown flag, a bad config, a taken port): no use waiting.
            m_lastStartEnd = RcloneEndReason::fromErrorFile(errorFile);
            const QString why =
                m_lastStartEnd.text.isEmpty() ? firstErrorLine(errorFile) : m_lastStartEnd.text;
            appLogWarning(QStringLiteral("rclone exited at start") +
                          (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            break;
        }
        // Our own process on our port: nothing else may get our credentials.
        if (ProcessControl::listensOn(pid, port)) {
            auto ask = askOwnServer(port, QStringLiteral("core/version"));
            const OwnAnswer answer = co_await std::move(ask);
            const int status = answer.status;
            if (!self)
                co_return TryOutcome{};
            if (status == 200 && guard && guard->state() == QProcess::Running &&
                generation == m_generation) {
                ready = true;
                versionAnswer = answer.body;
                break;
            }
            appLogWarning(QStringLiteral("rclone on port %1 answered %2").arg(port).arg(status));
        }
        if (deadline.hasExpired()) {
            appLogWarning(QStringLiteral("rclone did not come up on port %1 in time").arg(port));
            break;
        }
    }
    if (m_starting == process)
        m_starting = nullptr;
    if (!ready) {
        // Left running it would hold the port the next try needs.
        auto end = endProcess(guard, false, port);
        co_await std::move(end);
        if (self)
            forgetStartingRecord(record);
        TryOutcome failed{false, cancelled};
        failed.configFault = self && m_lastStartEnd.isConfigFault();
        co_return failed;
    }

    if (!record.process.isValid()) {
        record.process = ProcessControl::identityOf(pid).value_or(ProcessIdentity{pid, 0});
        if (record.process.isValid())
            record.write(*store());
    }
    if (m_startingRecord && m_startingRecord->mark == record.mark)
        m_startingRecord.reset();
    m_process = process;
    m_port = port;
    m_serving = record;
    m_servingErrorFile = errorFile;
    m_versionAnswer = versionAnswer;
    openGate();
    connect(process, &QProcess::finished, this, [this, process] {
        if (m_process == process)
            onServingProcessEnded(exitDescription(*process));
        process->deleteLater();
    });
    // It may have ended between the last look and the connection above.
    if (process->state() == QProcess::NotRunning)
        QTimer::singleShot(0, this, [this, guard] {
            if (guard && m_process == guard)
                onServingProcessEnded(exitDescription(*guard));
        });
    co_return TryOutcome{true, false};
}

void EmbeddedRcloneManager::forgetStartingRecord(const EmbeddedServerRecord &record) {
    record.forget(*store());
    if (m_startingRecord && m_startingRecord->mark == record.mark)
        m_startingRecord.reset();
}

QCoro::Task<void> EmbeddedRcloneManager::endProcess(QPointer<QProcess> process, bool askToQuit,
                                                    int port) {
    if (!process)
        co_return;
    process->disconnect(this);
    if (askToQuit && port > 0 && process->state() != QProcess::NotRunning) {
        auto quit = postToOwnServer(port, QStringLiteral("core/quit"));
        co_await std::move(quit);
        if (process && process->state() != QProcess::NotRunning) {
            auto coProcess = qCoro(process.data());
            auto wait = coProcess.waitForFinished(std::chrono::milliseconds(3000));
            co_await std::move(wait);
        }
    }
    // Until QProcess has seen it end it is our unreaped child: signalling it reaches no one else.
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        auto coProcess = qCoro(process.data());
        auto grace = coProcess.waitForFinished(std::chrono::milliseconds(3000));
        const bool terminated = co_await std::move(grace);
        if (!terminated && process && process->state() != QProcess::NotRunning) {
            process->kill();
            auto coLast = qCoro(process.data());
            auto last = coLast.waitForFinished(std::chrono::milliseconds(3000));
            co_await std::move(last);
        }
    }
    if (process)
        process->deleteLater();
    // The whole process has been reaped; wait anyway until the kernel has let go of the port
    // before anyone binds it again.
    if (port > 0) {
        auto release = waitForPortRelease(quint16(port), std::chrono::seconds(2));
        co_await std::move(release);
    }
}

QCoro::Task<void> EmbeddedRcloneManager::endAdopted(EmbeddedServerRecord record, bool askToQuit) {
    QPointer<EmbeddedRcloneManager> self(this);
    m_endingAdopted.append(record);
    if (askToQuit && record.isProvablyRunning()) {
        auto quit = postToOwnServer(record.port, QStringLiteral("core/quit"));
        co_await std::move(quit);
        auto wait = ProcessControl::waitForExit(record.process, std::chrono::seconds(3));
        co_await std::move(wait);
    }
    // Signalled only while the recorded process is still that one.
    auto end = ProcessControl::terminate(record.process);
    co_await std::move(end);
    // Its leader may be gone while another of its threads still holds the socket.
    if (!ProcessControl::isRunning(record.process)) {
        auto release = waitForPortRelease(record.port, std::chrono::seconds(3));
        co_await std::move(release);
    }
    if (self) {
        m_endingAdopted.removeOne(record);
        record.forget(*store());
    } else {
        record.forget(*SettingsStore::instance());
    }
}

void EmbeddedRcloneManager::forgetServing() {
    // From here on nothing made for that server is sent to its address.
    if (!m_gateAuthorization.isEmpty())
        RcServerGate::close(m_gateAddress, m_gateAuthorization);
    m_gateAddress.clear();
    m_gateAuthorization.clear();
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
    }
    m_watcher = nullptr;
    m_serving.reset();
    m_versionAnswer.clear();
    m_process = nullptr;
    m_servingErrorFile.clear();
    m_port = -1;
}

QCoro::Task<void> EmbeddedRcloneManager::stop() {
    ++m_generation;
    QPointer<EmbeddedRcloneManager> self(this);
    const QPointer<QProcess> starting = m_starting;
    m_starting = nullptr;
    const QPointer<QProcess> process = m_process;
    const std::optional<EmbeddedServerRecord> serving = m_serving;
    const std::optional<EmbeddedServerRecord> startingRecord = std::exchange(m_startingRecord, {});
    forgetServing();
    auto endStarting = endProcess(starting, false, 0);
    co_await std::move(endStarting);
    if (startingRecord)
        startingRecord->forget(self ? *store() : *SettingsStore::instance());
    if (process) {
        auto end = endProcess(process, false, serving ? serving->port : 0);
        co_await std::move(end);
        if (serving)
            serving->forget(self ? *store() : *SettingsStore::instance());
    } else if (serving) {
        auto end = endAdopted(*serving, false);
        co_await std::move(end);
    }
    if (!self)
        co_return;
    setState(State::stopped);
    Q_EMIT stopped();
}

QCoro::Task<void> EmbeddedRcloneManager::kill() {
    QPointer<EmbeddedRcloneManager> self(this);
    // Our mounts go first: once the server is gone they would be left as dead folders.
    if (m_beforeStop && m_port != -1) {
        auto before = m_beforeStop(m_port);
        co_await std::move(before);
        if (!self)
            co_return;
    }
    ++m_generation;
    const QPointer<QProcess> starting = m_starting;
    m_starting = nullptr;
    const QPointer<QProcess> process = m_process;
    const std::optional<EmbeddedServerRecord> serving = m_serving;
    const int port = m_port;
    const std::optional<EmbeddedServerRecord> startingRecord = std::exchange(m_startingRecord, {});
    forgetServing();
    // A start under way ends with nothing left behind.
    auto endStarting = endProcess(starting, false, 0);
    co_await std::move(endStarting);
    if (startingRecord)
        startingRecord->forget(self ? *store() : *SettingsStore::instance());
    if (process) {
        auto end = endProcess(process, true, port);
        co_await std::move(end);
        if (serving)
            serving->forget(self ? *store() : *SettingsStore::instance());
    } else if (serving) {
        auto end = endAdopted(*serving, true);
        co_await std::move(end);
    }
    if (!self)
        co_return;
    setState(State::stopped);
    Q_EMIT stopped();
}

void EmbeddedRcloneManager::abandonUnfinishedStart() {
    ++m_generation;
    if (m_starting && m_starting->state() != QProcess::NotRunning) {
        m_starting->disconnect(this);
        // Still our unreaped child: the id is its own.
        m_starting->terminate();
        if (!m_starting->waitForFinished(2000)) {
            m_starting->kill();
            m_starting->waitForFinished(2000);
        }
    }
    m_starting = nullptr;
    if (m_startingRecord && !ProcessControl::isRunning(m_startingRecord->process))
        m_startingRecord->forget(*store());
    m_startingRecord.reset();
}

void EmbeddedRcloneManager::endNow() {
    ++m_generation;
    // Our children, those a stop under way is ending included (they stay children until
    // deleted). Their signals stay quiet: a coroutine waiting for them would go on inside this.
    const QList<QProcess *> children = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    QList<QProcess *> running;
    for (QProcess *process : children) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->blockSignals(true);
        // Still our unreaped child: the id is its own.
        process->terminate();
        running.append(process);
    }
    QList<EmbeddedServerRecord> adopted = m_endingAdopted;
    if (m_serving && !m_process)
        adopted.append(*m_serving);
    for (const EmbeddedServerRecord &record : adopted)
        ProcessControl::signal(record.process, SIGTERM);
    for (QProcess *process : running) {
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    QDeadlineTimer grace(std::chrono::seconds(3));
    auto anyRunning = [&adopted] {
        return std::any_of(adopted.cbegin(), adopted.cend(), [](const auto &record) {
            return ProcessControl::isRunning(record.process);
        });
    };
    while (anyRunning() && !grace.hasExpired())
        ::usleep(20000);
    for (const EmbeddedServerRecord &record : adopted)
        ProcessControl::signal(record.process, SIGKILL);
    for (const EmbeddedServerRecord &record : adopted)
        record.forget(*store());
    m_endingAdopted.clear();
    if (m_serving)
        m_serving->forget(*store());
    if (m_startingRecord)
        m_startingRecord->forget(*store());
    m_startingRecord.reset();
    m_starting = nullptr;
    forgetServing();
    m_state = State::stopped;
}

void EmbeddedRcloneManager::onServingProcessEnded(const QString &how) {
    const std::optional<EmbeddedServerRecord> serving = m_serving;
    const int port = m_port;
    // Every end of our server comes here: rclone's own words are read before anything else.
    const RcloneEndReason why = RcloneEndReason::fromErrorFile(m_servingErrorFile);
    forgetServing();
    if (serving)
        serving->forget(*store());
    QString reason = QStringLiteral("The embedded rclone on port %1 stopped unexpectedly: %2.")
                         .arg(port)
                         .arg(how);
    if (!why.text.isEmpty())
        reason += QStringLiteral(" rclone said: ") + why.text;
    appLogError(reason);
    // A configuration rclone cannot read, or the same end as the one before, comes back at every
    // start: starting again would only stack the same failure.
    const bool repeats = why.isConfigFault() || (!why.text.isEmpty() && why == m_lastEnd);
    m_lastEnd = why;
    const bool restarting = m_restartAfterCrash && !repeats;
    m_endNotice = endNotice(why, restarting);
    if (restarting)
        setState(State::restarting);
    else
        fail(m_endNotice);
    Q_EMIT serverDied(port, reason);
    Q_EMIT stopped();
    if (restarting)
        recoverFromCrash(reason);
}

QCoro::Task<void> EmbeddedRcloneManager::recoverFromCrash(QString reason) {
    if (m_recovering)
        co_return;
    m_recovering = true;
    setState(State::restarting);
    QPointer<EmbeddedRcloneManager> self(this);
    const quint64 generation = m_generation;
    std::chrono::milliseconds wait = m_restartBackoff;
    int port = -1;
    while (m_crashRestarts < kMaxCrashRestarts) {
        ++m_crashRestarts;
        // A server that crashes at once is not started again in a tight loop.
        co_await managerSleep(wait);
        if (!self)
            co_return;
        if (generation != m_generation)
            break;
        appLogInfo(QStringLiteral("Restarting the embedded rclone (attempt %1 of %2)")
                       .arg(m_crashRestarts)
                       .arg(kMaxCrashRestarts));
        auto again = innerStart();
        const RcloneStartResponse response = co_await std::move(again);
        if (!self)
            co_return;
        if (response.success) {
            port = m_port;
            break;
        }
        // A try that ended as the server did, or over its configuration, would end so again.
        if (m_lastStartEnd.isConfigFault() ||
            (!m_lastStartEnd.text.isEmpty() && m_lastStartEnd.text == m_lastEnd.text))
            break;
        wait = std::min(wait * 2, std::chrono::milliseconds(30000));
    }
    m_recovering = false;
    if (port > 0) {
        // The internal connection (and a selection of it) follows to the new port.
        auto update = ConnectionController::instance()->setInternalConnection(
            ConnectionController::makeInternalConnection(port, rcUser(), rcPassword()),
            versionTest());
        co_await std::move(update);
        if (!self)
            co_return;
        // A later crash starts the count again once this server has run a while.
        QTimer::singleShot(std::chrono::minutes(1), this, [this, port] {
            if (m_port == port) {
                m_crashRestarts = 0;
                m_lastEnd = {};
            }
        });
    } else if (generation == m_generation) {
        appLogError(QStringLiteral("The embedded rclone could not be started again"));
        QString failed = message(QStringLiteral("embeddedRcloneCouldNotBeRestarted"), {},
                                 QStringLiteral("The embedded rclone server could not be started "
                                                "again. Please check the application log."));
        if (!m_failure.isEmpty())
            failed += QStringLiteral("\n\n") + m_failure;
        fail(failed);
    }
    Q_EMIT restartedAfterCrash(port);
}

QCoro::Task<RcloneStartResponse>
EmbeddedRcloneManager::restart(bool logEnabled, QString logFilePath, QString logLevel,
                               QString globalFlags, QString configPath, QString rclonePath) {
    QPointer<EmbeddedRcloneManager> self(this);
    co_await kill();
    if (!self)
        co_return RcloneStartResponse{};
    // named tasks: GCC 12 destroys temporaries in a co_await expression twice
    auto startTask = start(configPath, globalFlags, logFilePath, rclonePath, logEnabled, logLevel);
    RcloneStartResponse response = co_await std::move(startTask);
    if (!self)
        co_return response;
    auto *connections = ConnectionController::instance();
    if (response.success) {
        // The server may have come up on another port: the internal connection follows it (and
        // the selection with it when the internal connection is selected).
        const bool internalSelected = connections->isInternalSelected();
        auto update = connections->setInternalConnection(
            ConnectionController::makeInternalConnection(m_port, rcUser(), rcPassword()),
            versionTest());
        co_await std::move(update);
        if (!internalSelected && connections->selectedConnection())
            connections->setSelectedConnection(
                ConnectionInfo::copy(*connections->selectedConnection()));
    } else {
        appLogError(QStringLiteral("Failed to restart rclone"));
        connections->forgetInternalConnection();
    }
    co_return response;
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::startAgain() {
    m_crashRestarts = 0;
    m_lastEnd = {};
    const RcloneSettings settings = loadRcloneSettings(*store());
    auto again = restart(settings.logEnabled, settings.logFilePath, settings.logLevel,
                         settings.globalFlags, settings.configPath, settings.rclonePath);
    RcloneStartResponse response = co_await std::move(again);
    co_return response;
}

bool EmbeddedRcloneManager::isPackageManaged(const QString &executable) {
    // /usr/local is the administrator's own, not the package manager's.
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    return canonical.startsWith(QLatin1String("/usr/")) &&
           !canonical.startsWith(QLatin1String("/usr/local/"));
}

QCoro::Task<int> EmbeddedRcloneManager::selfUpdate(QString rclonePath) {
    const QString executable = getRcloneExecutablePath(rclonePath);
    if (isPackageManaged(executable)) {
        m_selfUpdateMessage =
            QStringLiteral("rclone at %1 is installed by the system's package manager; update it "
                           "with the package manager.")
                .arg(executable);
        appLogWarning(m_selfUpdateMessage);
        co_return -4;
    }
    m_selfUpdateMessage.clear();

    QPointer<EmbeddedRcloneManager> self(this);
    if (m_port != -1) {
        co_await kill();
        co_await managerSleep(std::chrono::seconds(1));
        if (!self)
            co_return -3;
    }

    int code = -2;
    {
        QProcess process;
        process.setProgram(executable);
        process.setArguments({QStringLiteral("selfupdate")});
        auto starting = ProcessStart::start(&process);
        const bool launched = co_await std::move(starting);
        if (launched) {
            auto coProcess = qCoro(process);
            co_await coProcess.waitForFinished(std::chrono::minutes(5));
            if (process.exitStatus() == QProcess::NormalExit &&
                process.state() == QProcess::NotRunning)
                code = process.exitCode();
            else
                process.kill();
        }
    }
    if (!self)
        co_return -3;
    if (code != 0)
        m_selfUpdateMessage =
            code == -2 ? QStringLiteral("rclone selfupdate could not be run")
                       : QStringLiteral("rclone selfupdate ended with code %1").arg(code);

    const RcloneStartResponse response = co_await innerStart();
    if (!self)
        co_return -3;
    if (!response.success) {
        appLogError(QStringLiteral("Failed to start rclone after self update"));
        co_return -3;
    }
    co_await ConnectionController::instance()->updateInternalConnectionInfo();
    co_return code;
}
