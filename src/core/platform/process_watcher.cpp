#include "core/platform/process_watcher.h"

#include <QSocketNotifier>

#include <sys/syscall.h>
#include <unistd.h>

ProcessWatcher::ProcessWatcher(ProcessIdentity identity, QObject *parent,
                               std::chrono::milliseconds pollInterval)
    : QObject(parent)
    , m_identity(identity) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid_t(identity.pid), 0);
    // The descriptor may have been taken for a newer process with the same id: check after.
    if (fd >= 0 && ProcessControl::isRunning(identity)) {
        m_pidfd = int(fd);
        m_notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ProcessWatcher::check);
    } else if (fd >= 0) {
        ::close(int(fd));
    }
#endif
    // Also with a descriptor: the thread group ends after its leader, and a slow look costs
    // nothing.
    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &ProcessWatcher::check);
    m_poll.start();
    QTimer::singleShot(0, this, &ProcessWatcher::check);
}

ProcessWatcher::~ProcessWatcher() {
    delete m_notifier;
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ProcessWatcher::check() {
    if (m_reported || ProcessControl::isRunning(m_identity))
        return;
    m_reported = true;
    m_poll.stop();
    if (m_notifier)
        m_notifier->setEnabled(false);
    Q_EMIT exited();
}
