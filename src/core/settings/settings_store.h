#pragma once

#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// What the store did about a damaged settings file at start.
struct SettingsRepair {
    // What was wrong, for the log.
    QStringList problems;
    // The damaged file as it was; empty when no copy could be kept (backupError says why). Then
    // the file is left as it is and this run writes nothing to it.
    QString backupPath;
    QString backupError;
    // Keys found under a stray section and put back where they belong.
    QStringList movedKeys;
    // Flags that send traffic, set off because they could not be read.
    QStringList switchedOff;
};

// The per-user key-value settings store: an INI file under the user's config folder
// (organisation "Orvatek", application "Nimbara"), readable by the user only (0600).
//
// Every window process opens the same file. A write is flushed to disk at once, so other
// processes see it after their own sync(); call sync() before reading a key that another process
// writes (`serverPort`, `connections`, ...). Keys never contain "/" (QSettings would make a group).
//
// The INI file keeps every value as text, so the typed getters convert and give nothing (or the
// default) when the stored text is not of the asked type. Thread-safe.
//
// A write that does not reach the disk (a read-only folder, a full disk) keeps the value for this
// run; writeProblem() says why it was not saved, and the write-failure handler hears of it once
// until a write gets through again.
class SettingsStore {
public:
    // The process-wide store on the user's settings file.
    static SettingsStore *instance();

    // A store on the given INI file (tests, or a second view of the same file).
    explicit SettingsStore(const QString &filePath);
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    QString fileName() const;

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    bool getBool(const QString &key, bool defaultValue) const;
    qint64 getInt(const QString &key, qint64 defaultValue) const;
    double getDouble(const QString &key, double defaultValue) const;
    QString getString(const QString &key, const QString &defaultValue) const;

    // Writes and flushes; true when the file was written.
    bool set(const QString &key, const QVariant &value);
    bool setBool(const QString &key, bool value) { return set(key, value); }
    bool setInt(const QString &key, qint64 value) { return set(key, value); }
    bool setDouble(const QString &key, double value) { return set(key, value); }
    bool setString(const QString &key, const QString &value) { return set(key, value); }
    bool setStringList(const QString &key, const QStringList &value) { return set(key, value); }

    bool remove(const QString &key);
    // Every key, or those beginning with the prefix (`tabs_`, `display-config`, `isShow`,
    // `secure_`).
    QStringList keys(const QString &prefix = QString()) const;
    // Empties the store (the start-up option --clear-preferences).
    bool clear();
    // Writes pending changes and reads what other processes wrote.
    bool sync();

    // Checks the file for damage (a stray line, bytes that are not text, encrypted values without
    // their salt, a flag that sends traffic that cannot be read) and, when there is any, keeps a
    // copy of it beside it, puts back what can be read (keys under a stray section are still the
    // user's) and sets the flags that send traffic off unless they were read as on. Nothing when
    // the file is sound. Only for the one process that owns the file (the main window).
    std::optional<SettingsRepair> repairDamage();
    // True when the file was damaged and no copy could be kept: this run reads and writes a
    // private copy, and the file itself is left as it is.
    bool isDetached() const;

    // Tries a write in the settings folder now; the reason it cannot be written, else empty.
    QString checkWritable();
    // Why the last write did not reach the disk; empty once one does.
    QString writeProblem() const;
    // Told the reason when a write fails after the last one got through (or after the start).
    // Runs on the thread of the application object, later.
    void setWriteFailureHandler(std::function<void(const QString &reason)> handler);

private:
    bool flushLocked();
    void noteWriteResultLocked(const QString &problem);
    // A new QSettings over path holding exactly content (a failed write leaves QSettings
    // reporting failure for good).
    void reopenLocked(const QString &path, const QMap<QString, QVariant> &content);
    QMap<QString, QVariant> contentLocked() const;

    mutable QMutex m_mutex;
    const QString m_path;
    std::unique_ptr<QSettings> m_settings;
    bool m_detached = false;
    QString m_writeProblem;
    std::function<void(const QString &)> m_writeFailureHandler;
};
