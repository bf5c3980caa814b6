#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class QTimer;
class SettingsStore;

// What one look at the update feed found.
struct UpdateCheckResult {
    enum class Kind {
        notConfigured, // the feed setting is empty: nothing was fetched
        upToDate,
        available,
        failed,
    };
    Kind kind = Kind::notConfigured;
    QString currentVersion;
    QString latestVersion;
    // The feed's own words on the new version (plain text), when it has any.
    QString notes;
    QString error;
};

// The update service: reads the update feed, a JSON object whose "version" names the newest
// release (optionally with "notes"), and compares it with the running version. It only tells:
// nothing is ever downloaded or run. Checks once a day by itself while the feed is set; the Help
// menu and the monthly start-up task ask for a check in between.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRequestTimeout{30};
    static constexpr std::chrono::hours kDailyPeriod{24};

    static UpdateChecker *instance();
    explicit UpdateChecker(SettingsStore *store, QObject *parent = nullptr);

    // The feed address from the setting; empty when unset or not an http(s) address.
    QString feedUrl() const;

    // One check now. interactive says the user asked (the answer is then always shown);
    // checkFinished carries it along.
    QCoro::Task<UpdateCheckResult> check(bool interactive);

    // Main window: a background check every day while the feed is set.
    void startDailyChecks();

    // "1.10.0" is newer than "1.9.2"; parts compare as numbers, a missing part reads as 0, and a
    // text after the numbers ("-beta") makes a version older than the same numbers alone.
    static int compareVersions(const QString &a, const QString &b);
    static UpdateCheckResult parseFeed(int status, const QByteArray &body,
                                       const QString &currentVersion);

Q_SIGNALS:
    // A background check that found a newer version, and every check the user asked for.
    void checkFinished(const UpdateCheckResult &result, bool interactive);

private:
    SettingsStore *m_store;
    QTimer *m_daily = nullptr;
};
