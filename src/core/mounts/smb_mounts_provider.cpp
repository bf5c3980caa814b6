/*
 * Polls the table of mounts on a timer and keeps the outcome for readers. A poll stores the list
 * or the error first and then emits changed() or failed(), so a slot that asks the provider finds
 * the new state.
 */
#include "core/mounts/smb_mounts_provider.h"

#include "core/base/app_log.h"
#include "core/mounts/smb_mount_finder.h"

SmbMountsProvider *SmbMountsProvider::instance() {
    static auto *provider = new SmbMountsProvider();
    return provider;
}

SmbMountsProvider::SmbMountsProvider(QString tablePath, QObject *parent)
    : QObject(parent)
    , m_tablePath(tablePath.isEmpty() ? QString::fromLatin1(SmbMountFinder::kMountTable)
                                      : std::move(tablePath)) {
    m_timer.setInterval(kInterval);
    connect(&m_timer, &QTimer::timeout, this, &SmbMountsProvider::poll);
}

void SmbMountsProvider::start() {
    if (m_timer.isActive())
        return;
    m_timer.start();
    poll();
}

void SmbMountsProvider::stop() {
    m_timer.stop();
}

void SmbMountsProvider::poll() {
    if (m_busy)
        return;
    m_busy = true;
    try {
        QList<SmbMount> mounts = SmbMountFinder::findAllMounts(m_tablePath);
        m_mounts = mounts;
        m_lastError.clear();
        // Cleared before the signal, so that a directly connected slot may call poll() without
        // being turned away.
        m_busy = false;
        Q_EMIT changed(mounts);
    } catch (const std::exception &e) {
        // Drops the old list so that readers do not take it for current.
        m_mounts.reset();
        m_lastError = QString::fromUtf8(e.what());
        m_busy = false;
        appLogDebug(m_lastError);
        Q_EMIT failed(m_lastError);
    }
}
