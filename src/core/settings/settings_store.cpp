#include "core/settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString userSettingsPath() {
    const QString configDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return configDir + QStringLiteral("/Orvatek/Nimbara.ini");
}

// Makes the folder and an empty 0600 file before QSettings writes, so the file is never readable
// by others, not even for a moment; QSettings' atomic save keeps the permissions it finds.
void prepareFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.absoluteDir().exists() && QDir().mkpath(info.absolutePath())) {
        QFile::setPermissions(info.absolutePath(), kOwnerOnly | QFileDevice::ExeOwner);
    }
    if (!info.exists()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.close();
        }
    }
    QFile::setPermissions(path, kOwnerOnly);
}

std::optional<bool> toBool(const QVariant &v) {
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        return false;
    }
    return std::nullopt;
}

} // namespace

SettingsStore *SettingsStore::instance() {
    static SettingsStore *store = new SettingsStore(userSettingsPath());
    return store;
}

SettingsStore::SettingsStore(const QString &filePath) {
    prepareFile(filePath);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::fileName() const {
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}

bool SettingsStore::contains(const QString &key) const {
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

QVariant SettingsStore::value(const QString &key, const QVariant &defaultValue) const {
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key, defaultValue);
}

std::optional<bool> SettingsStore::getBool(const QString &key) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    return toBool(v);
}

std::optional<qint64> SettingsStore::getInt(const QString &key) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return n;
}

std::optional<double> SettingsStore::getDouble(const QString &key) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return d;
}

std::optional<QString> SettingsStore::getString(const QString &key) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    // An unquoted INI text with commas comes back as a list; join it back.
    if (v.typeId() == QMetaType::QStringList) {
        return v.toStringList().join(QLatin1Char(','));
    }
    if (!v.canConvert<QString>()) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key) const {
    const QVariant v = value(key);
    if (!v.isValid()) {
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::QStringList) {
        return v.toStringList();
    }
    const QString text = v.toString();
    return text.isEmpty() ? QStringList() : QStringList{text};
}

bool SettingsStore::getBool(const QString &key, bool defaultValue) const {
    return getBool(key).value_or(defaultValue);
}

qint64 SettingsStore::getInt(const QString &key, qint64 defaultValue) const {
    return getInt(key).value_or(defaultValue);
}

double SettingsStore::getDouble(const QString &key, double defaultValue) const {
    return getDouble(key).value_or(defaultValue);
}

QString SettingsStore::getString(const QString &key, const QString &defaultValue) const {
    return getString(key).value_or(defaultValue);
}

bool SettingsStore::set(const QString &key, const QVariant &value) {
    Q_ASSERT_X(!key.contains(QLatin1Char('/')), "SettingsStore::set", "keys never contain '/'");
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(key, value);
    return flushLocked();
}

bool SettingsStore::remove(const QString &key) {
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key);
    return flushLocked();
}

QStringList SettingsStore::keys(const QString &prefix) const {
    QMutexLocker lock(&m_mutex);
    const QStringList all = m_settings->allKeys();
    if (prefix.isEmpty()) {
        return all;
    }
    QStringList matching;
    for (const QString &key : all) {
        if (key.startsWith(prefix)) {
            matching.append(key);
        }
    }
    return matching;
}

bool SettingsStore::clear() {
    QMutexLocker lock(&m_mutex);
    m_settings->clear();
    return flushLocked();
}

bool SettingsStore::sync() {
    QMutexLocker lock(&m_mutex);
    return flushLocked();
}

bool SettingsStore::flushLocked() {
    prepareFile(m_settings->fileName());
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
