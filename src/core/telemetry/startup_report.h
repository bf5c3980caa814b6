#pragma once

#include "core/settings/settings_state.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>
#include <QStringList>

#include <QTimer>
#include <functional>

#include <QCoro/QCoroTask>

#include <chrono>

class SettingsStore;

// Lower-case hexadecimal MD5 over the values in ascending key order, then the digest constant.
QString generateSecurityHash(const QMap<QString, QString> &entries, const QString &digestConstant);

// The report the main window sends once its start-up connection test has passed, and every 24
// hours after that. Like the usage events it goes nowhere while its host setting is empty; it
// also stays home while the digest constant is unset, since the service would refuse it.
class StartupReport {
public:
    static constexpr std::chrono::seconds kPeriod{86400};
    static constexpr std::chrono::seconds kRequestTimeout{15};
    // Plain preferences: the telemetry service's host ("/telemetry" is appended) and the 32-digit
    // digest constant shared with that service. Both empty by default.
    static constexpr const char *kHostKey = PreferenceKeys::telemetryHost;
    static constexpr const char *kDigestConstantKey = PreferenceKeys::telemetryDigestConstant;
    // The word this build reports as its system.
    static constexpr const char *kOs = "linux";

    // "event", "uniqueId", "version", "os", "remotes", "security_request_hash", in that order.
    static nlohmann::ordered_json build(const QString &uniqueId, const QString &version,
                                        const QStringList &remoteTypes,
                                        const QString &digestConstant);

    // Builds and posts the report with the remote list's types; true when the service answered
    // 200. Failures are dropped silently.
    static QCoro::Task<bool> sendStartupEvent();
    // Where the report takes the remote types of the selected server from (set at start-up).
    static void setRemoteTypesSource(std::function<QStringList()> source);
    static QCoro::Task<bool> sendStartupEvent(SettingsStore *store, QStringList remoteTypes);

    // Main window only: sends now, then every kPeriod; a second call does nothing.
    static void startPeriodicReports();
    static bool isPeriodicReportActive();
};
