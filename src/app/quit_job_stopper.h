#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>

// What a quit does to the transfers before the server goes: every job this window follows is
// stopped on its server (rclone then removes the file it was writing, where a killed server
// would leave it cut short under its own name) and recorded as stopped. In the main window it
// then waits for the secondary windows it told to end (they record their own jobs), and stops
// what still runs on our own server.
//
// Bounded: stopAndWait() gives up after `limit`, and the quit goes on; what was not recorded by
// then is lost with the process.
class QuitJobStopper : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLimit{10000};

    enum class Scope { thisWindow, wholeProgram };

    // True when everything was stopped and recorded within the limit.
    static QCoro::Task<bool> stopAndWait(Scope scope, std::chrono::milliseconds limit = kLimit);

Q_SIGNALS:
    void finished();

private:
    explicit QuitJobStopper(QObject *parent = nullptr);
    QCoro::Task<> run(Scope scope, std::chrono::milliseconds limit);

    bool m_done = false;
};
