#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class SettingsStore;
struct SettingsState;

struct RcloneStartResponse {
    bool success = false;
    QString message;
};

// Start parameters of the embedded server as read from the settings store.
struct RcloneSettings {
    bool logEnabled = false;
    QString logFilePath;
    QString logLevel;
    QString globalFlags;
    QString configPath;
    QString rclonePath;
};

RcloneSettings loadRcloneSettings(const SettingsStore &store);

// The local `rclone rcd` this program runs: finds the executable, picks a free loopback port,
// starts it detached with fall-back tries, adopts a server an earlier run left behind, restarts
// and stops it. The remote-control credentials travel in the environment, never on the command
// line, which every user of the machine can read.
class EmbeddedRcloneManager : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultBasePort = 5582;
    static constexpr int kProbeCount = 10;
    static inline const QString kDirectoryMarkersFlag = QStringLiteral("--s3-directory-markers");

    static EmbeddedRcloneManager *instance();
    explicit EmbeddedRcloneManager(QObject *parent = nullptr);
    ~EmbeddedRcloneManager() override;

    int port() const { return m_port; }
    // Id of the rclone process this run started; 0 when none (an adopted server has none).
    qint64 processId() const { return m_pid; }

    // Coroutines take their parameters by value: a caller's temporaries end before they resume.
    QCoro::Task<RcloneStartResponse> start(QString configPath, QString globalFlags,
                                           QString logFilePath, QString rclonePath,
                                           bool logEnabled = false, QString logLevel = {});
    // Whether the saved internal connection's address answers core/version with status 200 to
    // our credentials; on true `port` becomes that address's port.
    QCoro::Task<bool> checkCurrentRcloneProcess();
    QCoro::Task<RcloneStartResponse> restart(bool logEnabled, QString logFilePath, QString logLevel,
                                             QString globalFlags, QString configPath,
                                             QString rclonePath);
    // The process exit code of `rclone selfupdate`; -2 when it could not run, -3 when no server
    // started afterwards, -4 when the executable belongs to the system's package manager.
    QCoro::Task<int> selfUpdate(QString rclonePath);
    QString lastSelfUpdateMessage() const { return m_selfUpdateMessage; }

    // Ends the process this run started; port becomes -1.
    QCoro::Task<void> stop();
    // Asks our server to quit (core/quit), then ends our own process; port becomes -1. Never
    // touches an rclone that is not ours.
    QCoro::Task<void> kill();

    // The configured path when a file is there; else "rclone" beside our executable; else the one
    // on PATH; else the (missing) one beside our executable.
    static QString getRcloneExecutablePath(const QString &configuredPath);
    quint16 getAvailablePort() const;

    // Argument building blocks, public for tests.
    static QStringList splitGlobalFlags(const QString &globalFlags);
    static QStringList baseArguments(quint16 port, const QString &configPath, bool logEnabled,
                                     const QString &logLevel, const QString &logFilePath);

    QString rcUser() const;
    QString rcPassword() const;

    // Tests: a base port away from a real installation's, fixed credentials, faster probes.
    void setBasePort(quint16 port) { m_basePort = port; }
    void setCredentials(const QString &user, const QString &password);
    void setProbeInterval(std::chrono::milliseconds interval) { m_probeInterval = interval; }
    // Localised texts once the main page exists: (key, arguments) -> text. Unset: fixed English.
    void setMessageProvider(std::function<QString(const QString &, const QStringList &)> provider) {
        m_messages = std::move(provider);
    }

    // One remote-control command to 127.0.0.1:port with our credentials; the HTTP status, 0
    // when no answer came.
    QCoro::Task<int> postToOwnServer(int port, QString command) const;

Q_SIGNALS:
    // The embedded server now runs (or was adopted) on this port.
    void started(int port);
    void stopped();

private:
    QCoro::Task<RcloneStartResponse> innerStart();
    QCoro::Task<RcloneStartResponse> executeEmbeddedRclone();
    QCoro::Task<bool> tryStartProcess(QString executable, QStringList arguments, quint16 port,
                                      QProcessEnvironment environment);
    QProcessEnvironment processEnvironment() const;
    QString message(const QString &key, const QStringList &args, const QString &english) const;

    int m_port = -1;
    qint64 m_pid = 0;
    bool m_logEnabled = false;
    QString m_logFilePath;
    QString m_logLevel;
    QString m_globalFlags;
    QString m_configPath;
    QString m_rclonePath;

    quint16 m_basePort = kDefaultBasePort;
    std::optional<QString> m_user;
    std::optional<QString> m_password;
    std::chrono::milliseconds m_probeInterval{1000};
    std::function<QString(const QString &, const QStringList &)> m_messages;
    QString m_selfUpdateMessage;
};
