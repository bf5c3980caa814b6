#pragma once

#include "core/platform/process_control.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

// Tells when a process that is not our child ends: through a process file descriptor where the
// system has them (woken at the exit itself), else by looking every `pollInterval`.
class ProcessWatcher : public QObject {
    Q_OBJECT
public:
    explicit ProcessWatcher(ProcessIdentity identity, QObject *parent = nullptr,
                            std::chrono::milliseconds pollInterval = std::chrono::seconds(1));
    ~ProcessWatcher() override;

    const ProcessIdentity &identity() const { return m_identity; }
    // Whether the system wakes us at the exit (no polling).
    bool usesProcessDescriptor() const { return m_pidfd >= 0; }

Q_SIGNALS:
    // Emitted once, when the process has ended.
    void exited();

private:
    void check();

    ProcessIdentity m_identity;
    int m_pidfd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_poll;
    bool m_reported = false;
};
