#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

class QProcess;

// Starting a program and learning at once whether it runs. Awaiting QProcess's `started` alone
// waits out the whole limit when the program exists but cannot be executed (a script whose
// interpreter is missing, a file for another machine): that ends in errorOccurred(FailedToStart)
// instead, and is answered here as soon as it comes.
class ProcessStart {
public:
    // Starts the process as set up and waits until it runs (true) or failed to start (false), at
    // most `limit`; a process deleted meanwhile is a failure.
    static QCoro::Task<bool> start(QProcess *process,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30));
};
