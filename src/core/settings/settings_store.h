#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// The per-user key-value settings store: an INI file under the user's config folder
// (organisation "Orvatek", application "Nimbara"), readable by the user only (0600).
//
// Every window process opens the same file. A write is flushed to disk at once, so other
// processes see it after their own sync(); call sync() before reading a key that another process
// writes (`serverPort`, `connections`, ...). Keys never contain "/" (QSettings would make a group).
//
// The INI file keeps every value as text, so the typed getters convert and give nothing (or the
// default) when the stored text is not of the asked type. Thread-safe.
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

private:
    bool flushLocked();

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};
