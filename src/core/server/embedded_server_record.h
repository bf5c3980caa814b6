#pragma once

#include "core/platform/process_control.h"

#include <QString>

#include <optional>

class SettingsStore;

// The embedded server a run of this program started, as written to the settings store so that a
// later run (or a secondary window) can take it over: the process and the port it serves.
struct EmbeddedServerRecord {
    ProcessIdentity process;
    quint16 port = 0;

    bool operator==(const EmbeddedServerRecord &other) const = default;

    QString toJsonText() const;
    static std::optional<EmbeddedServerRecord> fromJsonText(const QString &text);

    static std::optional<EmbeddedServerRecord> read(SettingsStore &store);
    void write(SettingsStore &store) const;
    // Removes the stored record when it is this one (another run may have written its own).
    void forget(SettingsStore &store) const;

    // Whether the record still describes a server we may trust: that very process runs, belongs
    // to this user, executes rclone's remote control on 127.0.0.1 and the port, and listens there.
    // Nothing is sent to the port to find out.
    bool isProvablyRunning() const;
};
