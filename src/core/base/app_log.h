#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// The application log. One process-wide logger (`Global.appLogger`), created on first
// use with logging enabled, history kept, console output off and at most 1,000 entries in memory,
// the oldest dropped first. Nothing is written to disk.
//
// Callers use the free functions:
//     appLogError(QStringLiteral("Failed to ..."));
//     appLog(QStringLiteral("verbose"), text);
// Safe to call from any thread; the signals are delivered to the receiver's thread.

struct AppLogEntry {
    QDateTime time; // local time the line was written
    QString level;  // one of AppLogger::levels()
    QString message;

    bool operator==(const AppLogEntry &other) const = default;
};

class AppLogger : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxHistory = 1000;

    // The process-wide logger (Global.appLogger).
    static AppLogger *instance();

    // "debug", "info", "warning", "error", "verbose", "critical".
    static const QStringList &levels();
    static bool isValidLevel(const QString &level);

    // Writes one line. Throws std::invalid_argument("Invalid log level: <level>") for any level
    // not in levels(). Does nothing (after the level check) while logging is disabled.
    void log(const QString &level, const QString &message);

    // Oldest first; at most kMaxHistory entries.
    QList<AppLogEntry> entries() const;
    int size() const;
    void clear();

    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool keepsHistory() const;
    void setKeepHistory(bool keep);
    bool consoleOutput() const;
    // When on, every line is also printed to stderr (off by default).
    void setConsoleOutput(bool on);

Q_SIGNALS:
    // A line was added (the log viewer appends it).
    void entryAdded(const AppLogEntry &entry);
    // The history changed in any way (added, oldest dropped, cleared).
    void changed();

private:
    explicit AppLogger(QObject *parent = nullptr);

    mutable QMutex m_mutex;
    QList<AppLogEntry> m_entries;
    bool m_enabled = true;
    bool m_keepHistory = true;
    bool m_console = false;
};

// Writes the message at the named level; throws std::invalid_argument with
// "Invalid log level: " + level for an unknown level.
void appLog(const QString &level, const QString &message);
void appLogDebug(const QString &message);
void appLogInfo(const QString &message);
void appLogWarning(const QString &message);
void appLogError(const QString &message);
void appLogVerbose(const QString &message);
void appLogCritical(const QString &message);

Q_DECLARE_METATYPE(AppLogEntry)
