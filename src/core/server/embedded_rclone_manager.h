#pragma once

#include "core/model/get_version_result.h"
#include "core/platform/process_control.h"
#include "core/server/embedded_server_record.h"
#include "core/server/rclone_end_reason.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class ProcessWatcher;
class QProcess;
class SettingsStore;
struct SettingsState;

struct RcloneStartResponse {
    bool success = false;
    QString message;
    // The global flags the server runs with, as the settings give them (the default flag that
    // went into its environment included); nullopt when it was not started with the user's
    // flags (it failed, or runs without them).
    std::optional<QStringList> globalFlags;
    // The user chose to keep the running jobs: nothing was restarted, and nothing is to be told.
    bool declined = false;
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
// starts it with fall-back tries, takes over a server an earlier run left running, restarts it
// when it dies, and stops it. The remote-control credentials reach rclone in a password file
// only the user can read (in the environment when that file cannot be written), never on the
// command line, which every user of the machine can read; rclone never opens a browser.
//
// Trust: a server is taken over only when it is provably the one a run of this program started
// (its recorded process still runs, belongs to this user, executes rclone's remote control on our
// address, carries the mark of its launch and listens there); only then are credentials sent to
// it. Nothing else on a port is ever asked, adopted, stopped or signalled. A server left by an
// earlier run is taken over only when it was started with the settings now stored; one that was
// not, or never came up (its run was killed during the start), is ended.
//
// The settings page restarts the server with new parameters through restart(), which also moves
// the internal connection (and a selection of it) to the new port:
//
//     auto task = EmbeddedRcloneManager::instance()->restart(logEnabled, logFile, "NOTICE",
//                                                           flags, configPath, rclonePath);
//     const RcloneStartResponse response = co_await std::move(task);
//
// The configuration password is read from the settings record at every start.
class EmbeddedRcloneManager : public QObject {
    Q_OBJECT
public:
    enum class State { stopped, starting, running, restarting, failed };

    static constexpr quint16 kDefaultBasePort = 5582;
    // How long one try may take to come up before the next one (the former ten one-second
    // probes).
    static constexpr std::chrono::milliseconds kTryTimeout{10000};
    static constexpr std::chrono::milliseconds kDefaultProbeInterval{25};
    // An unanswered question to a server at start waits no longer than this.
    static constexpr std::chrono::milliseconds kStartQuestionTimeout{3000};
    static constexpr int kMaxCrashRestarts = 5;
    static inline const QString kDirectoryMarkersFlag = QStringLiteral("--s3-directory-markers");
    // The same setting as the default flag, given in rclone's environment, where an rclone that
    // lacks it ignores it instead of refusing to start.
    static inline const QString kDirectoryMarkersVariable =
        QStringLiteral("RCLONE_S3_DIRECTORY_MARKERS");

    static EmbeddedRcloneManager *instance();
    explicit EmbeddedRcloneManager(QObject *parent = nullptr);
    ~EmbeddedRcloneManager() override;

    State state() const { return m_state; }
    bool isStarting() const { return m_state == State::starting || m_state == State::restarting; }
    int port() const { return m_port; }
    // Id of the rclone process serving us (ours or taken over); 0 when none.
    qint64 processId() const { return m_serving ? m_serving->process.pid : 0; }
    // Whether this run started the server itself (as opposed to taking one over).
    bool ownsChildProcess() const;

    // Coroutines take their parameters by value: a caller's temporaries end before they resume.
    QCoro::Task<RcloneStartResponse> start(QString configPath, QString globalFlags,
                                           QString logFilePath, QString rclonePath,
                                           bool logEnabled = false, QString logLevel = {});
    // Takes over the recorded server when it is provably ours and answers core/version with 200
    // to our credentials; on true `port` becomes its port.
    QCoro::Task<bool> checkCurrentRcloneProcess();
    // Stops the server, starts it with the new parameters and moves the internal connection (and
    // the selection, when the internal connection is selected) to it.
    QCoro::Task<RcloneStartResponse> restart(bool logEnabled, QString logFilePath, QString logLevel,
                                             QString globalFlags, QString configPath,
                                             QString rclonePath);
    // The process exit code of `rclone selfupdate`; -2 when it could not run, -3 when no server
    // started afterwards, -4 when the executable belongs to the system's package manager.
    QCoro::Task<int> selfUpdate(QString rclonePath);
    // Whether the executable belongs to the system's package manager, which alone updates it.
    static bool isPackageManaged(const QString &executable);
    QString lastSelfUpdateMessage() const { return m_selfUpdateMessage; }

    // Starts the server again with the settings stored, after it stopped and was not brought back
    // (a fault that would repeat, a failed start): the user asked, so the earlier ends count no
    // more.
    QCoro::Task<RcloneStartResponse> startAgain();
    // Why the server is not running while the state is failed, for the user (rclone's reason
    // among it); empty otherwise.
    QString failure() const { return m_state == State::failed ? m_failure : QString(); }
    // For the user: how the server's latest unexpected end came about (in rclone's words) and
    // what follows (started again, or not, and what to do).
    QString lastEndNotice() const { return m_endNotice; }
    // The latest unexpected end as rclone told it.
    const RcloneEndReason &lastEnd() const { return m_lastEnd; }

    // Waits until no start is under way (at once when none is).
    QCoro::Task<void> waitUntilSettled();

    // Begins learning which flags the executable the next start would run knows, when that start
    // would need them, so that the learning overlaps the rest of the program's start.
    static void learnFlagsAhead(const QString &rclonePath, const QString &globalFlags);
    // Whether starting with these flags needs the executable's flag table: the directory-markers
    // flag alone goes into the environment and needs none.
    static bool needsFlagTable(const QString &globalFlags);

    // Ends the server process this run started (or took over), a start under way included;
    // port becomes -1.
    QCoro::Task<void> stop();
    // Asks our server to quit (core/quit), then ends its process; port becomes -1. Never touches
    // an rclone that is not ours. The before-stop hook runs first.
    QCoro::Task<void> kill();
    // At the very end of the program: a process of a start that has not come up is ended (it was
    // never handed to anybody); a running server stays, as the quit decided. Synchronous.
    void abandonUnfinishedStart();
    // For an end that cannot wait for the event loop (the display is gone): every rclone this
    // run started or took over, also one a stop under way is ending, is ended now (SIGTERM, then
    // SIGKILL) and its record forgotten. Synchronous; no coroutine resumes during it.
    void endNow();
    // Work that must reach our server before it stops (its mounts would be left without it),
    // given the server's port. Awaited by kill().
    void setBeforeStopHook(std::function<QCoro::Task<void>(int port)> hook) {
        m_beforeStop = std::move(hook);
    }

    // The configured path when one is set, whether a file is there or not; else "rclone" beside
    // our executable; else the one on PATH; else the (missing) one beside our executable.
    static QString getRcloneExecutablePath(const QString &configuredPath);
    quint16 getAvailablePort(quint16 from = 0) const;

    // Argument building blocks, public for tests.
    static QStringList splitGlobalFlags(const QString &globalFlags);
    static QStringList baseArguments(quint16 port, const QString &configPath, bool logEnabled,
                                     const QString &logLevel, const QString &logFilePath,
                                     const QString &htpasswdFile = {});
    // What a server started now would be started with (the executable found, the configuration
    // file in use, the flags as split, the log settings while logging is on, a mark of the
    // configuration password).
    EmbeddedServerRecord::StartSettings currentStartSettings() const;

    QString rcUser() const;
    QString rcPassword() const;

    // Tests: a base port away from a real installation's, fixed credentials, faster probes, the
    // store that keeps the record, quicker restarts after a crash.
    void setBasePort(quint16 port) { m_basePort = port; }
    void setCredentials(const QString &user, const QString &password);
    void setProbeInterval(std::chrono::milliseconds interval) { m_probeInterval = interval; }
    void setStore(SettingsStore *store) { m_store = store; }
    void setRestartBackoff(std::chrono::milliseconds first) { m_restartBackoff = first; }
    // Whether a dead server is started again (the main window does; tests may not want it).
    void setRestartsAfterCrash(bool restart) { m_restartAfterCrash = restart; }
    // Localised texts once the main page exists: (key, arguments) -> text. Unset: fixed English.
    void setMessageProvider(std::function<QString(const QString &, const QStringList &)> provider) {
        m_messages = std::move(provider);
    }

    // One remote-control command to our server on 127.0.0.1:port with our credentials, waiting at
    // most `timeout`; the HTTP status, 0 when no answer came.
    QCoro::Task<int>
    postToOwnServer(int port, QString command,
                    std::chrono::milliseconds timeout = kStartQuestionTimeout) const;
    struct OwnAnswer {
        int status = 0;
        QByteArray body;
    };
    // As postToOwnServer, with the answer's body.
    QCoro::Task<OwnAnswer>
    askOwnServer(int port, QString command,
                 std::chrono::milliseconds timeout = kStartQuestionTimeout) const;
    // What the serving server answered to core/version when it proved itself at its start (or
    // takeover); empty when no server serves.
    QByteArray versionAnswer() const { return m_versionAnswer; }
    // That answer as the internal connection's test; nullopt when there is none to take.
    std::optional<GetVersionResult> versionTest() const;

Q_SIGNALS:
    // The embedded server now runs (or was taken over) on this port.
    void started(int port);
    void stopped();
    void stateChanged(EmbeddedRcloneManager::State state);
    // Our server on this port ended without being asked to; `reason` says how (for the log).
    void serverDied(int port, const QString &reason);
    // After a crash, the server runs again (port) or could not be brought back (-1).
    void restartedAfterCrash(int port);

private:
    struct TryOutcome {
        bool ok = false;
        bool cancelled = false;
        // The executable could not be run at all (a script whose interpreter is missing): every
        // further try would fail the same way.
        bool notRunnable = false;
        // rclone ended at once over its configuration: a try without the flags fails alike.
        bool configFault = false;
    };

    QCoro::Task<RcloneStartResponse> innerStart();
    QCoro::Task<RcloneStartResponse> executeEmbeddedRclone();
    QCoro::Task<TryOutcome> tryStartProcess(QString executable, QStringList arguments, quint16 port,
                                            QProcessEnvironment environment, quint64 generation);
    QCoro::Task<void> endProcess(QPointer<QProcess> process, bool askToQuit, int port);
    QCoro::Task<void> endAdopted(EmbeddedServerRecord record, bool askToQuit);
    QCoro::Task<void> recoverFromCrash(QString reason);
    void onServingProcessEnded(const QString &reason);
    void watchAdopted(const EmbeddedServerRecord &record);
    void setState(State state);
    // Fresh random credentials for a server about to start (unless a test fixed them).
    void renewCredentials();
    // Lets requests carrying the serving server's credentials go to its address.
    void openGate();
    void forgetServing();
    void forgetStartingRecord(const EmbeddedServerRecord &record);
    QProcessEnvironment processEnvironment(bool credentialsInFile) const;
    QString message(const QString &key, const QStringList &args, const QString &english) const;
    // Why the executable the next start would run cannot be run (missing, not executable).
    std::optional<QString> unusableExecutable() const;
    QString notExecutableMessage(const QString &executable) const;
    // The user's words for an end rclone explained; `restarting` when it is started again.
    QString endNotice(const RcloneEndReason &why, bool restarting) const;
    // The configuration file rclone reads: the one set, else its default one.
    QString configFileInUse() const;
    void fail(const QString &why);
    SettingsStore *store() const;

    int m_port = -1;
    State m_state = State::stopped;
    // What serves us now: our child (m_process) or a process taken over (m_watcher).
    std::optional<EmbeddedServerRecord> m_serving;
    QByteArray m_versionAnswer;
    QPointer<QProcess> m_process;
    QPointer<ProcessWatcher> m_watcher;
    // The child of the try under way, until it has come up or failed, and its record.
    QPointer<QProcess> m_starting;
    std::optional<EmbeddedServerRecord> m_startingRecord;
    // What the start under way starts its server with.
    EmbeddedServerRecord::StartSettings m_startSettings;
    // Bumped by every stop: a start under way gives up at its next step.
    quint64 m_generation = 0;
    int m_crashRestarts = 0;
    // rclone's standard error file of the serving process (and of the try under way).
    QString m_servingErrorFile;
    RcloneEndReason m_lastEnd;
    // How the latest try that ended at start ended.
    RcloneEndReason m_lastStartEnd;
    QString m_failure;
    QString m_endNotice;
    bool m_recovering = false;
    std::function<QCoro::Task<void>(int port)> m_beforeStop;
    // Servers taken over that a stop under way is ending.
    QList<EmbeddedServerRecord> m_endingAdopted;

    bool m_logEnabled = false;
    QString m_logFilePath;
    QString m_logLevel;
    QString m_globalFlags;
    QString m_configPath;
    QString m_rclonePath;

    quint16 m_basePort = kDefaultBasePort;
    std::optional<QString> m_user;
    std::optional<QString> m_password;
    // The credentials of the server serving (or being started), once known.
    std::optional<QString> m_serverUser;
    std::optional<QString> m_serverPassword;
    QUrl m_gateAddress;
    QByteArray m_gateAuthorization;
    std::chrono::milliseconds m_probeInterval = kDefaultProbeInterval;
    std::chrono::milliseconds m_restartBackoff{1000};
    bool m_restartAfterCrash = true;
    SettingsStore *m_store = nullptr;
    std::function<QString(const QString &, const QStringList &)> m_messages;
    QString m_selfUpdateMessage;
};
