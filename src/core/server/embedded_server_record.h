#pragma once

#include "core/platform/process_control.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsStore;

// The embedded server a run of this program started, as written to the settings store so that a
// later run (or a secondary window) can take it over or, when it is of no use, end it: the
// process, the port it serves, the mark it carries in its environment, the run that serves from
// it and what it was started with.
//
// The record is written before the launch (without a process) and again as soon as the process
// exists, long before it answers: a run killed at any point of a start leaves a record through
// which the next run finds its server.
struct EmbeddedServerRecord {
    // The settings that take effect only when a server starts.
    struct StartSettings {
        QString executable;
        QString configPath;
        QStringList globalFlags;
        bool logEnabled = false;
        QString logLevel;
        QString logFilePath;
        // A digest of the configuration password keyed with the remote-control password: equal
        // passwords give equal marks, and the settings file never holds the password itself.
        QString configPasswordMark;

        bool operator==(const StartSettings &other) const = default;
        QJsonObject toJson() const;
        static StartSettings fromJson(const QJsonObject &object);
        // The settings that differ, in words for the log ("global flags, log level").
        QStringList differencesFrom(const StartSettings &other) const;
    };

    // The environment variable that carries the mark.
    static constexpr const char *kMarkVariable = "NIMBARA_SERVER_MARK";

    // Not valid while the launch is under way.
    ProcessIdentity process;
    quint16 port = 0;
    // Random, one per launch; empty in records of earlier versions.
    QString mark;
    // The run of this program that serves from it; not valid in records of earlier versions.
    ProcessIdentity owner;
    // Unknown in records of earlier versions.
    std::optional<StartSettings> startedWith;

    bool operator==(const EmbeddedServerRecord &other) const = default;

    QString toJsonText() const;
    static std::optional<EmbeddedServerRecord> fromJsonText(const QString &text);

    static std::optional<EmbeddedServerRecord> read(SettingsStore &store);
    void write(SettingsStore &store) const;
    // Removes the stored record when it is this one (another run may have written its own).
    void forget(SettingsStore &store) const;

    // A fresh random mark.
    static QString newMark();

    // Whether the record still describes a process we may trust: that very process runs,
    // belongs to this user, executes rclone's remote control on 127.0.0.1 and the port, and
    // carries the mark. Nothing is sent to the port to find out.
    bool isOurs() const;
    // Whether it is ours and listens on the port.
    bool isProvablyRunning() const;
    // Whether the run that serves from it is another run that is still alive.
    bool isOwnedByAnotherLiveRun(const ProcessIdentity &self) const;
    // For a record written before its process existed: the processes of that launch (this
    // user's rclone remote control on the port, carrying the mark).
    QList<ProcessIdentity> findLaunched() const;
};
