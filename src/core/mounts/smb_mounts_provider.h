#pragma once

#include "core/mounts/smb_mount.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

// The network shares this machine has mounted, read again every 5 s while it runs. Readers
// take the last list and listen to changed(); a read that fails is reported with failed() and
// the polling goes on.
class SmbMountsProvider : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kInterval{5};

    static SmbMountsProvider *instance();
    explicit SmbMountsProvider(QString tablePath = QString(), QObject *parent = nullptr);

    // Reads at once, then every interval; again after stop().
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // The last list read; nullopt before the first read or after a failure.
    const std::optional<QList<SmbMount>> &mounts() const { return m_mounts; }
    QString lastError() const { return m_lastError; }

    // One read now (skipped while one is under way).
    void poll();

Q_SIGNALS:
    // After every successful read, also when the list did not change.
    void changed(const QList<SmbMount> &mounts);
    void failed(const QString &error);

private:
    QString m_tablePath;
    QTimer m_timer;
    bool m_busy = false;
    std::optional<QList<SmbMount>> m_mounts;
    QString m_lastError;
};
