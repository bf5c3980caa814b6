#pragma once

#include "core/mounts/mount_options.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

// The selected server's mount defaults (options/get) and mount types (mount/types), which the
// mount dialog starts from. Each successful load replaces them whole; a failed one keeps the
// previous connection's.
class MountController : public QObject {
    Q_OBJECT
public:
    static MountController *instance();

    // None until a load succeeded.
    const std::optional<MountOptions> &defaults() const { return m_defaults; }
    bool hasDefaults() const { return m_defaults.has_value(); }
    // A copy for a dialog to edit; an empty record (no mount types) without defaults.
    MountOptions copyOfDefaults() const;

    // Awaits fetchMountOptions; a failure is written to the application log.
    QCoro::Task<void> init();
    // An answer whose blocks do not read throws RecordDecodeError and keeps the defaults; a
    // failed request (an empty answer) keeps them silently.
    QCoro::Task<void> fetchMountOptions();
    // Tests: defaults as if the server had answered with them.
    void setDefaults(std::optional<MountOptions> defaults);

Q_SIGNALS:
    void changed();

private:
    explicit MountController(QObject *parent = nullptr);

    std::optional<MountOptions> m_defaults;
};
