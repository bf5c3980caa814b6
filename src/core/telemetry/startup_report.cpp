/*
 * Builds the signed start-up report and posts it, at once and then on a timer.
 * startPeriodicReports() calls the sendStartupEvent() without arguments, which gets the remote
 * types from the registered source and passes them with the global settings store to the other
 * overload. That one checks the settings, has build() assemble the JSON and posts it through
 * postUsageRequest(). The timer and the source live in function-local statics, so they are shared
 * by the whole process; the source has to be set before the first report if that report is to list
 * remotes.
 */
#include "core/telemetry/startup_report.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace {

// Returns a reference so that startPeriodicReports() can store the timer here; a non-null pointer
// also marks the reports as started.
QTimer *&periodicTimer() {
    static QTimer *timer = nullptr;
    return timer;
}

} // namespace

QString generateSecurityHash(const QMap<QString, QString> &entries, const QString &digestConstant) {
    // QMap keeps its keys in ascending order of their UTF-16 code units.
    QString text;
    // Values are joined without keys or separators. For build() the key order is event, os,
    // remotes, uniqueId, version, so "startup", "linux", "a,b", "12ab", "1.2" and the constant "k"
    // hash as "startuplinuxa,b12ab1.2k".
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        text += it.value();
    text += digestConstant;
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

nlohmann::ordered_json StartupReport::build(const QString &uniqueId, const QString &version,
                                            const QStringList &remoteTypes,
                                            const QString &digestConstant) {
    const QString os = QString::fromLatin1(kOs);
    const QString remotes = remoteTypes.join(QLatin1Char(','));
    const QString event = QStringLiteral("startup");
    nlohmann::ordered_json report = nlohmann::ordered_json::object();
    report["event"] = event.toStdString();
    report["uniqueId"] = uniqueId.toStdString();
    report["version"] = version.toStdString();
    report["os"] = os.toStdString();
    report["remotes"] = remotes.toStdString();
    // Must hold the same values as the report fields above, or the hash no longer describes the
    // report. The order written here does not matter, as QMap sorts by key.
    const QMap<QString, QString> entries = {
        {QStringLiteral("event"), event},     {QStringLiteral("uniqueId"), uniqueId},
        {QStringLiteral("version"), version}, {QStringLiteral("os"), os},
        {QStringLiteral("remotes"), remotes},
    };
    report["security_request_hash"] = generateSecurityHash(entries, digestConstant).toStdString();
    return report;
}

namespace {
std::function<QStringList()> &remoteTypesSource() {
    static std::function<QStringList()> source;
    return source;
}
} // namespace

void StartupReport::setRemoteTypesSource(std::function<QStringList()> source) {
    remoteTypesSource() = std::move(source);
}

QCoro::Task<bool> StartupReport::sendStartupEvent() {
    // Without a registered source the list is empty and the report carries an empty "remotes"
    // text.
    const QStringList types = remoteTypesSource() ? remoteTypesSource()() : QStringList();
    auto task = sendStartupEvent(SettingsStore::instance(), types);
    auto result = co_await std::move(task);
    co_return result;
}

QCoro::Task<bool> StartupReport::sendStartupEvent(SettingsStore *store, QStringList remoteTypes) {
    const QString url = usageServiceUrl(store->getString(QString::fromLatin1(kHostKey), QString()),
                                        QStringLiteral("/telemetry"));
    const QString constant =
        store->getString(QString::fromLatin1(kDigestConstantKey), QString()).trimmed();
    // Checked before getUniqueId(), which may store a new installation id; with either setting
    // unset, this method does not create one.
    if (url.isEmpty() || constant.isEmpty())
        co_return false;
    QByteArray body;
    try {
        body = QByteArray::fromStdString(
            build(getUniqueId(store), Global::appVersion(), remoteTypes, constant).dump());
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("sendStartupEvent - Error: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    auto post = postUsageRequest(url, body, {{"Content-Type", "application/json"}},
                                 std::chrono::milliseconds(kRequestTimeout));
    const UsagePostResult result = co_await std::move(post);
    co_return result.status == 200;
}

void StartupReport::startPeriodicReports() {
    if (periodicTimer() || !Global::isMainWindow())
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    periodicTimer() = timer;
    timer->setInterval(kPeriod);
    // The returned task is dropped: a QCoro task starts at the call and runs on without its
    // handle.
    QObject::connect(timer, &QTimer::timeout, timer, [] { sendStartupEvent(); });
    timer->start();
    // The timer first fires after a full kPeriod, so the first report needs its own call.
    sendStartupEvent();
}

bool StartupReport::isPeriodicReportActive() {
    return periodicTimer() && periodicTimer()->isActive();
}
