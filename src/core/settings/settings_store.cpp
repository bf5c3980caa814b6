#include "core/settings/settings_store.h"

#include "core/base/global.h"
#include "core/settings/settings_file_check.h"
#include "core/settings/settings_state.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Flags that make the program send something over the network and are on by default. The hosts
// of the update feed, the forum and the usage events are empty by default, so a lost one sends
// nothing.
const char *const kTrafficFlags[] = {SettingsKeys::autoDetectSynologyNAS};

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

// Writes a little and flushes it, in a file of its own: a full disk only shows once bytes must
// go somewhere. The reason it cannot, else empty.
QString tryWriteIn(const QString &folder) {
    if (!QDir().mkpath(folder))
        return QStringLiteral("the folder cannot be created");
    QFile file(QDir(folder).filePath(
        QStringLiteral(".nimbara-write-check-%1").arg(QCoreApplication::applicationPid())));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly))
        return file.errorString();
    const QByteArray block(4096, '\n');
    QString problem;
    if (file.write(block) != block.size() || !file.flush())
        problem = file.errorString();
    file.close();
    file.remove();
    return problem;
}

// Beside the damaged file, named like the database's kept copies; 0600 from the start, as it
// holds the encrypted values.
QString keepCopy(const QString &path, const QByteArray &content, QString *error) {
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = info.completeBaseName() + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; n < 100; ++n) {
        const QString copy =
            info.dir().filePath(stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                                QLatin1Char('.') + info.suffix());
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
            if (file.exists())
                continue;
            *error = file.errorString();
            return {};
        }
        if (file.write(content) != content.size() || !file.flush()) {
            *error = file.errorString();
            file.close();
            file.remove();
            return {};
        }
        file.close();
        return copy;
    }
    *error = QStringLiteral("no free name for the copy");
    return {};
}

} // namespace

SettingsStore *SettingsStore::instance() {
    static SettingsStore *store = new SettingsStore(userSettingsPath());
    return store;
}

SettingsStore::SettingsStore(const QString &filePath)
    : m_path(filePath) {
    prepareFile(filePath);
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::fileName() const {
    return m_path;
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
    // A format error is about reading the file; only an access error says the write failed.
    if (m_settings->status() != QSettings::AccessError) {
        if (!m_detached)
            noteWriteResultLocked({});
        return true;
    }
    if (m_detached)
        return false;
    QString problem = tryWriteIn(QFileInfo(m_path).absolutePath());
    if (problem.isEmpty())
        problem = QStringLiteral("the file could not be written");
    noteWriteResultLocked(problem);
    // QSettings keeps reporting its first error: a new one over the same values tells whether
    // the next write gets through, and writes them all then.
    reopenLocked(m_path, contentLocked());
    return false;
}

void SettingsStore::noteWriteResultLocked(const QString &problem) {
    const bool newFailure = !problem.isEmpty() && m_writeProblem.isEmpty();
    m_writeProblem = problem;
    if (!newFailure || !m_writeFailureHandler)
        return;
    // Never under the store's lock, and on the thread that may show it.
    auto handler = m_writeFailureHandler;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [handler, problem] { handler(problem); }, Qt::QueuedConnection);
}

QMap<QString, QVariant> SettingsStore::contentLocked() const {
    QMap<QString, QVariant> content;
    for (const QString &key : m_settings->allKeys())
        content.insert(key, m_settings->value(key));
    return content;
}

void SettingsStore::reopenLocked(const QString &path, const QMap<QString, QVariant> &content) {
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    m_settings->clear();
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        m_settings->setValue(it.key(), it.value());
}

QString SettingsStore::checkWritable() {
    QMutexLocker lock(&m_mutex);
    if (m_detached)
        return {};
    const QString problem = tryWriteIn(QFileInfo(m_path).absolutePath());
    noteWriteResultLocked(problem);
    return problem;
}

QString SettingsStore::writeProblem() const {
    QMutexLocker lock(&m_mutex);
    return m_writeProblem;
}

void SettingsStore::setWriteFailureHandler(std::function<void(const QString &)> handler) {
    QMutexLocker lock(&m_mutex);
    m_writeFailureHandler = std::move(handler);
}

bool SettingsStore::isDetached() const {
    QMutexLocker lock(&m_mutex);
    return m_detached;
}

std::optional<SettingsRepair> SettingsStore::repairDamage() {
    QMutexLocker lock(&m_mutex);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    file.close();

    SettingsRepair repair;
    repair.problems = SettingsFileCheck::problems(content);
    if (m_settings->status() == QSettings::FormatError && repair.problems.isEmpty())
        repair.problems.append(QStringLiteral("not in the form of a settings file"));

    // The lines a join would swallow are read on their own, from a private copy without the
    // lines that start the joins.
    QSettings *source = m_settings.get();
    std::unique_ptr<QSettings> unjoined;
    QTemporaryFile unjoinedFile(
        QDir(Global::tempFolder().isEmpty() ? QDir::tempPath() : Global::tempFolder())
            .filePath(QStringLiteral("settings-XXXXXX.ini")));
    const QByteArray readable = SettingsFileCheck::withoutJoiningLines(content);
    if (readable != content && unjoinedFile.open() &&
        unjoinedFile.write(readable) == readable.size() && unjoinedFile.flush()) {
        unjoinedFile.close();
        unjoined = std::make_unique<QSettings>(unjoinedFile.fileName(), QSettings::IniFormat);
        source = unjoined.get();
    }

    // What can still be read. Keys under a stray section are the user's keys all the same; one
    // also read under [General] keeps that value.
    QMap<QString, QVariant> recovered;
    QStringList strays;
    for (const QString &key : source->allKeys()) {
        if (key.contains(QLatin1Char('/')))
            strays.append(key);
        else if (SettingsFileCheck::isCleanKey(key))
            recovered.insert(key, source->value(key));
    }
    for (const QString &key : std::as_const(strays)) {
        const QString plain = key.section(QLatin1Char('/'), -1);
        if (!SettingsFileCheck::isCleanKey(plain) || recovered.contains(plain))
            continue;
        recovered.insert(plain, source->value(key));
        repair.movedKeys.append(plain);
    }
    unjoined.reset();

    const QString saltKey = QLatin1String(PreferenceKeys::secureSalt);
    const QString securePrefix = QLatin1String(PreferenceKeys::securePrefix);
    bool holdsSecrets = false;
    for (auto it = recovered.cbegin(); it != recovered.cend(); ++it)
        holdsSecrets = holdsSecrets || (it.key().startsWith(securePrefix) && it.key() != saltKey);
    // A new salt would make every stored secret unreadable.
    if (holdsSecrets && recovered.value(saltKey).toString().isEmpty())
        repair.problems.append(QStringLiteral("encrypted values without their salt"));
    for (const char *flag : kTrafficFlags) {
        const QString key = QLatin1String(flag);
        if (recovered.contains(key) && !toBool(recovered.value(key)))
            repair.problems.append(QStringLiteral("%1 is not a flag").arg(key));
    }
    if (repair.problems.isEmpty())
        return std::nullopt;

    // A NUL in a value would cut it short wherever it is passed on as C text.
    for (auto it = recovered.begin(); it != recovered.end(); ++it) {
        if (it->typeId() == QMetaType::QString && it->toString().contains(QChar(0)))
            *it = it->toString().remove(QChar(0));
        else if (it->typeId() == QMetaType::QStringList)
            *it = it->toStringList().replaceInStrings(QString(QChar(0)), QString());
    }

    // Whatever was meant, a flag that sends traffic is never on because it could not be read,
    // nor because one of two lines that set it says so.
    const QMap<QString, QByteArrayList> repeated = SettingsFileCheck::repeatedKeys(content);
    for (const char *flag : kTrafficFlags) {
        const QString key = QLatin1String(flag);
        std::optional<bool> read =
            recovered.contains(key) ? toBool(recovered.value(key)) : std::nullopt;
        for (const QByteArray &value : repeated.value(key)) {
            if (toBool(QString::fromUtf8(value)) != read)
                read = std::nullopt;
        }
        if (read == true)
            continue;
        if (!read)
            repair.switchedOff.append(key);
        recovered.insert(key, false);
    }

    repair.backupPath = keepCopy(m_path, content, &repair.backupError);
    if (!repair.backupPath.isEmpty()) {
        // The repaired file is written beside it and then takes its place in one step, so a
        // failure on the way leaves the damaged file (and its copy) as they were.
        const QString next = m_path + QStringLiteral(".repaired");
        QFile::remove(next);
        prepareFile(next);
        bool written = false;
        {
            QSettings repaired(next, QSettings::IniFormat);
            for (auto it = recovered.cbegin(); it != recovered.cend(); ++it)
                repaired.setValue(it.key(), it.value());
            repaired.sync();
            written = repaired.status() == QSettings::NoError;
        }
        // QSettings keeps a file it has read and reads it again only when its size or time
        // changed: the repaired file must not pass for the damaged one it replaces.
        const QDateTime damagedTime = QFileInfo(m_path).lastModified();
        if (written && QFileInfo(next).lastModified() == damagedTime) {
            QFile stamp(next);
            written = stamp.open(QIODevice::ReadWrite) &&
                      stamp.setFileTime(damagedTime.addMSecs(1), QFileDevice::FileModificationTime);
        }
        if (written && std::rename(QFile::encodeName(next).constData(),
                                   QFile::encodeName(m_path).constData()) == 0) {
            m_settings = std::make_unique<QSettings>(m_path, QSettings::IniFormat);
            return repair;
        }
        QFile::remove(next);
        // A copy is kept: the recovered values may replace the file once writes get through.
        reopenLocked(m_path, recovered);
        flushLocked();
        return repair;
    }
    // The damaged file stays as it is, and nothing of this run may land in it.
    m_detached = true;
    const QString scratch = Global::tempFolder().isEmpty()
                                ? QString()
                                : QDir(Global::tempFolder()).filePath(QFileInfo(m_path).fileName());
    reopenLocked(scratch, recovered);
    if (!scratch.isEmpty()) {
        prepareFile(scratch);
        m_settings->sync();
    }
    return repair;
}
