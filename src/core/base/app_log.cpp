/*
 * Keeps log lines in memory and can echo them to stderr. The free functions at the end pass their
 * level to log() on the shared logger, which checks the level, reads the settings and stores the
 * entry under one mutex, then prints and emits its signals with the mutex released. The getters
 * and setters take the same mutex, so settings can change on one thread while another is logging.
 */
#include "core/base/app_log.h"

#include <QMutexLocker>

#include <cstdio>
#include <stdexcept>

AppLogger::AppLogger(QObject *parent)
    : QObject(parent) {
    // A queued connection copies its arguments by type, so the entry type is registered before
    // entryAdded has to cross threads.
    qRegisterMetaType<AppLogEntry>("AppLogEntry");
}

AppLogger *AppLogger::instance() {
    // Built once even when several threads ask at the same moment, and never deleted, so a line
    // logged during static destruction still finds it.
    static AppLogger *logger = new AppLogger();
    return logger;
}

const QStringList &AppLogger::levels() {
    static const QStringList all = {QStringLiteral("debug"),   QStringLiteral("info"),
                                    QStringLiteral("warning"), QStringLiteral("error"),
                                    QStringLiteral("verbose"), QStringLiteral("critical")};
    return all;
}

bool AppLogger::isValidLevel(const QString &level) {
    return levels().contains(level);
}

void AppLogger::log(const QString &level, const QString &message) {
    if (!isValidLevel(level)) {
        throw std::invalid_argument((QStringLiteral("Invalid log level: ") + level).toStdString());
    }
    AppLogEntry entry{QDateTime::currentDateTime(), level, message};
    bool console = false;
    {
        // The lock ends before the signals go out: the mutex is not recursive, so a directly
        // connected slot that called entries() or size() would otherwise block on it forever.
        QMutexLocker lock(&m_mutex);
        if (!m_enabled) {
            return;
        }
        console = m_console;
        if (m_keepHistory) {
            m_entries.append(entry);
            // Once 1000 entries are held, an append makes 1001 and a single removal restores the
            // limit.
            while (m_entries.size() > kMaxHistory) {
                m_entries.removeFirst();
            }
        }
    }
    if (console) {
        const QByteArray line = (entry.time.toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                                 level.toUpper() + QLatin1Char(' ') + message + QLatin1Char('\n'))
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    Q_EMIT entryAdded(entry);
    Q_EMIT changed();
}

QList<AppLogEntry> AppLogger::entries() const {
    QMutexLocker lock(&m_mutex);
    // The returned list shares its data until one side changes, so the caller can walk it without
    // the lock while logging goes on.
    return m_entries;
}

int AppLogger::size() const {
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

void AppLogger::clear() {
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
    }
    Q_EMIT changed();
}

bool AppLogger::isEnabled() const {
    QMutexLocker lock(&m_mutex);
    return m_enabled;
}

void AppLogger::setEnabled(bool enabled) {
    QMutexLocker lock(&m_mutex);
    m_enabled = enabled;
}

bool AppLogger::keepsHistory() const {
    QMutexLocker lock(&m_mutex);
    return m_keepHistory;
}

void AppLogger::setKeepHistory(bool keep) {
    QMutexLocker lock(&m_mutex);
    // Affects later lines only; entries already held stay until clear().
    m_keepHistory = keep;
}

bool AppLogger::consoleOutput() const {
    QMutexLocker lock(&m_mutex);
    return m_console;
}

void AppLogger::setConsoleOutput(bool on) {
    QMutexLocker lock(&m_mutex);
    m_console = on;
}

void appLog(const QString &level, const QString &message) {
    AppLogger::instance()->log(level, message);
}

void appLogDebug(const QString &message) {
    appLog(QStringLiteral("debug"), message);
}

void appLogInfo(const QString &message) {
    appLog(QStringLiteral("info"), message);
}

void appLogWarning(const QString &message) {
    appLog(QStringLiteral("warning"), message);
}

void appLogError(const QString &message) {
    appLog(QStringLiteral("error"), message);
}

void appLogVerbose(const QString &message) {
    appLog(QStringLiteral("verbose"), message);
}

void appLogCritical(const QString &message) {
    appLog(QStringLiteral("critical"), message);
}
