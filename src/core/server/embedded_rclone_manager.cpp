#include "core/server/embedded_rclone_manager.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/platform/local_port.h"
#include "core/platform/process_control.h"
#include "core/rc/api.h"
#include "core/server/connection_controller.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration) {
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

EmbeddedRcloneManager::~EmbeddedRcloneManager() = default;

void EmbeddedRcloneManager::setCredentials(const QString &user, const QString &password) {
    m_user = user;
    m_password = password;
}

QString EmbeddedRcloneManager::rcUser() const {
    return m_user ? *m_user : SecureSharedPreferences::getInstance()->rcUser();
}

QString EmbeddedRcloneManager::rcPassword() const {
    return m_password ? *m_password : SecureSharedPreferences::getInstance()->rcPassword();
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

QString EmbeddedRcloneManager::getRcloneExecutablePath(const QString &configuredPath) {
    if (!configuredPath.isEmpty() && QFileInfo(configuredPath).isFile())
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

quint16 EmbeddedRcloneManager::getAvailablePort() const {
    // With every port taken the start fails on the base port, which is in use.
    return LocalPort::firstFree(m_basePort).value_or(m_basePort);
}

QStringList EmbeddedRcloneManager::splitGlobalFlags(const QString &globalFlags) {
    QStringList flags;
    if (!holdsMoreThanBlanks(globalFlags))
        return flags;
    static const QRegularExpression separators(QStringLiteral("[; ]+"));
    for (QString piece : globalFlags.split(separators)) {
        if (!piece.isEmpty() &&
            (piece.front() == QLatin1Char('"') || piece.front() == QLatin1Char('\'')))
            piece.remove(0, 1);
        if (!piece.isEmpty() &&
            (piece.back() == QLatin1Char('"') || piece.back() == QLatin1Char('\'')))
            piece.chop(1);
        // A separator at either end would otherwise hand rclone an empty argument, which it
        // takes as a folder to serve.
        if (!piece.isEmpty())
            flags.append(piece);
    }
    return flags;
}

QStringList EmbeddedRcloneManager::baseArguments(quint16 port, const QString &configPath,
                                                 bool logEnabled, const QString &logLevel,
                                                 const QString &logFilePath) {
    // The credentials are not here: they go in the environment.
    QStringList args{QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port)};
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

QProcessEnvironment EmbeddedRcloneManager::processEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RCLONE_RC_USER"), rcUser());
    env.insert(QStringLiteral("RCLONE_RC_PASS"), rcPassword());
    const QString configPassword = SettingsController::instance()->state().rcloneConfigPassword;
    if (!configPassword.isEmpty())
        env.insert(QStringLiteral("RCLONE_CONFIG_PASS"), configPassword);
    return env;
}

QCoro::Task<int> EmbeddedRcloneManager::postToOwnServer(int port, QString command) const {
    ApiRequestOptions options;
    options.connection = ConnectionController::makeInternalConnection(port, rcUser(), rcPassword());
    auto request = API::post(command, nlohmann::ordered_json::object(), options);
    const ApiReply reply = co_await std::move(request);
    co_return reply.answered() ? reply.status : 0;
}

QCoro::Task<bool> EmbeddedRcloneManager::checkCurrentRcloneProcess() {
    const std::optional<ConnectionInfo> internal =
        ConnectionController::instance()->internalConnection();
    if (!internal)
        co_return false;
    const int port = ConnectionController::portOf(internal->remoteAddress);
    if (port <= 0)
        co_return false;
    // Only a server that takes our own credentials is ours to adopt; anything else on that port
    // (another user's rclone, an unrelated program) is left alone.
    QPointer<EmbeddedRcloneManager> self(this);
    auto probe = postToOwnServer(port, QStringLiteral("core/version"));
    const int status = co_await std::move(probe);
    if (!self || status != 200)
        co_return false;
    m_port = port;
    co_return true;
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

    if (configPath.isEmpty() || !QFileInfo(configPath).isFile()) {
        appLogError(QStringLiteral("Config file not found: ") + configPath);
        m_configPath.clear();
        appLogInfo(QStringLiteral("Using default config file location"));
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

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::innerStart() {
    QPointer<EmbeddedRcloneManager> self(this);
    const bool running = co_await checkCurrentRcloneProcess();
    if (!self)
        co_return RcloneStartResponse{};
    if (running) {
        appLogInfo(QStringLiteral("Rclone is already running on port %1").arg(m_port));
        Q_EMIT started(m_port);
        co_return RcloneStartResponse{
            true, message(QStringLiteral("rcloneIsAlreadyRunningOnPort"), {QString::number(m_port)},
                          QStringLiteral("Rclone is already running on port %1.").arg(m_port))};
    }

    if (m_logEnabled && !m_logFilePath.isEmpty() && QFileInfo::exists(m_logFilePath))
        QFile::remove(m_logFilePath);

    RcloneStartResponse response = co_await executeEmbeddedRclone();
    if (!self)
        co_return response;
    response.success = m_port != -1;
    if (response.success)
        Q_EMIT started(m_port);
    co_return response;
}

QCoro::Task<RcloneStartResponse> EmbeddedRcloneManager::executeEmbeddedRclone() {
    const QString executable = getRcloneExecutablePath(m_rclonePath);
    SettingsController::instance()->updateLocalRcloneLocation(executable);
    appLogInfo(QStringLiteral("Embedded Rclone Path = %1, logEnabled = %2, logFilePath = %3, "
                              "logLevel = %4, globalFlags = %5, configPath = %6")
                   .arg(executable, m_logEnabled ? QStringLiteral("true") : QStringLiteral("false"),
                        m_logFilePath, m_logLevel, m_globalFlags, m_configPath));

    const quint16 port = getAvailablePort();
    const QStringList base =
        baseArguments(port, m_configPath, m_logEnabled, m_logLevel, m_logFilePath);
    QStringList all = base + splitGlobalFlags(m_globalFlags);
    appLogDebug(QStringLiteral("rclone args: ") + all.join(QLatin1Char(' ')));
    const QProcessEnvironment env = processEnvironment();

    QPointer<EmbeddedRcloneManager> self(this);
    auto attempt = tryStartProcess(executable, all, port, env);
    bool ok = co_await std::move(attempt);
    if (!self)
        co_return RcloneStartResponse{};
    if (!ok && m_globalFlags.contains(kDirectoryMarkersFlag)) {
        appLogWarning(QStringLiteral("Retrying without --s3-directory-markers"));
        QStringList without = all;
        without.removeAll(kDirectoryMarkersFlag);
        auto retry = tryStartProcess(executable, without, port, env);
        ok = co_await std::move(retry);
        if (!self)
            co_return RcloneStartResponse{};
    }
    if (ok) {
        co_return RcloneStartResponse{
            true, message(QStringLiteral("rcloneHasBeenStartedSuccessfully"), {},
                          QStringLiteral("Rclone has been started "
                                         "successfully."))};
    }

    appLogWarning(QStringLiteral("Retrying without global flags"));
    auto fallback = tryStartProcess(executable, base, port, env);
    ok = co_await std::move(fallback);
    if (!self)
        co_return RcloneStartResponse{};
    if (ok) {
        co_return RcloneStartResponse{
            true, message(QStringLiteral("rcloneHasBeenRestartedWithoutGlobalFlags"), {},
                          QStringLiteral("Rclone has been restarted without global flags.\n\n"
                                         "Please check if there are any invalid global flags "
                                         "specified."))};
    }
    appLogError(QStringLiteral("Failed to start rclone on port %1").arg(port));
    co_await stop();
    co_return RcloneStartResponse{
        false, message(QStringLiteral("failedToStartRcloneOnPort"), {QString::number(port)},
                       QStringLiteral("Failed to start rclone process on port %1.").arg(port))};
}

QCoro::Task<bool> EmbeddedRcloneManager::tryStartProcess(QString executable, QStringList arguments,
                                                         quint16 port,
                                                         QProcessEnvironment environment) {
    // The root of the executable's path is the working folder, so that no mounted or removable
    // folder is held busy by the server.
    const QString workingFolder = QDir::rootPath();
    const QString tempFolder = Global::tempFolder();
    const QString errorFile =
        tempFolder.isEmpty() ? QString()
                             : QDir(tempFolder).filePath(QStringLiteral("rclone-%1.err").arg(port));
    QString error;
    const std::optional<qint64> pid = ProcessControl::startDetached(
        executable, arguments, workingFolder, environment, errorFile, &error);
    if (!pid) {
        appLogError(QStringLiteral("Failed to start rclone process: ") + error);
        co_return false;
    }
    m_pid = *pid;

    QPointer<EmbeddedRcloneManager> self(this);
    for (int probe = 0; probe < kProbeCount; ++probe) {
        co_await sleepFor(m_probeInterval);
        if (!self)
            co_return false;
        if (!ProcessControl::isAlive(*pid)) {
            // It ended (an unknown flag, a bad config): no use waiting for the other probes.
            const QString why = firstErrorLine(errorFile);
            appLogWarning(QStringLiteral("rclone exited at start") +
                          (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            m_pid = 0;
            co_return false;
        }
        if (!LocalPort::isFree(port)) {
            m_port = port;
            co_return true;
        }
    }
    // Left running it would hold the port the next try needs.
    co_await ProcessControl::terminate(*pid);
    if (self && m_pid == *pid)
        m_pid = 0;
    co_return false;
}

QCoro::Task<void> EmbeddedRcloneManager::stop() {
    const qint64 pid = m_pid;
    m_pid = 0;
    m_port = -1;
    if (pid > 0)
        co_await ProcessControl::terminate(pid);
    Q_EMIT stopped();
}

QCoro::Task<void> EmbeddedRcloneManager::kill() {
    if (m_port == -1)
        co_return;
    const int port = m_port;
    const qint64 pid = m_pid;
    QPointer<EmbeddedRcloneManager> self(this);
    auto quit = postToOwnServer(port, QStringLiteral("core/quit"));
    const int status = co_await std::move(quit);
    if (pid > 0) {
        const bool ended = co_await ProcessControl::waitForExit(pid, std::chrono::seconds(3));
        if (!ended)
            co_await ProcessControl::terminate(pid);
    } else if (status == 200) {
        // An adopted server: wait (briefly) until it has let go of its port.
        for (int i = 0; i < 30 && !LocalPort::isFree(quint16(port)); ++i)
            co_await sleepFor(std::chrono::milliseconds(100));
    }
    if (!self)
        co_return;
    if (m_pid == pid)
        m_pid = 0;
    m_port = -1;
    Q_EMIT stopped();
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
            ConnectionController::makeInternalConnection(m_port, rcUser(), rcPassword()));
        co_await std::move(update);
        if (!internalSelected && connections->selectedConnection())
            connections->setSelectedConnection(
                ConnectionInfo::copy(*connections->selectedConnection()));
    } else {
        appLogError(QStringLiteral("Failed to restart rclone"));
    }
    co_return response;
}

QCoro::Task<int> EmbeddedRcloneManager::selfUpdate(QString rclonePath) {
    const QString executable = getRcloneExecutablePath(rclonePath);
    const QString canonical = QFileInfo(executable).canonicalFilePath();
    if (canonical.startsWith(QLatin1String("/usr/"))) {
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
        co_await sleepFor(std::chrono::seconds(1));
        if (!self)
            co_return -3;
    }

    int code = -2;
    {
        QProcess process;
        process.setProgram(executable);
        process.setArguments({QStringLiteral("selfupdate")});
        auto coProcess = qCoro(process);
        const bool started = co_await coProcess.start();
        if (started) {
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
