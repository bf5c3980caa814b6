/*
 * Fetches the update feed, compares its version with the running one and reports the outcome.
 * check() takes the address from feedUrl(), loads it with httpGet() and lets parseFeed() judge the
 * answer, which in turn relies on splitVersion() and compareVersions(). The outcome is returned to
 * the caller, and checkFinished is emitted as well when the user asked or a newer version was
 * found. startDailyChecks() drives the same path from a timer, with interactive set to false.
 */
#include "core/telemetry/update_checker.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/http_get.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

struct VersionParts {
    QList<qint64> numbers;
    bool prerelease = false;
};

// Splits "v1.9.2-beta" into 1, 9, 2 and prerelease true; the leading v is optional. A text that
// does not start with a number leaves the list empty, which parseFeed() takes as no version.
VersionParts splitVersion(const QString &text) {
    static const QRegularExpression leading(QStringLiteral("^[vV]?(\\d+(?:\\.\\d+)*)(.*)$"));
    VersionParts parts;
    const QRegularExpressionMatch match = leading.match(text.trimmed());
    if (!match.hasMatch())
        return parts;
    for (const QString &number : match.captured(1).split(QLatin1Char('.')))
        parts.numbers.append(number.toLongLong());
    parts.prerelease = !match.captured(2).trimmed().isEmpty();
    return parts;
}

} // namespace

// The application object should exist before the first call, since it becomes the parent and the
// static is set just once.
UpdateChecker *UpdateChecker::instance() {
    static UpdateChecker *checker =
        new UpdateChecker(SettingsStore::instance(), QCoreApplication::instance());
    return checker;
}

UpdateChecker::UpdateChecker(SettingsStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store) {}

QString UpdateChecker::feedUrl() const {
    const QString text =
        m_store->getString(QString::fromLatin1(PreferenceKeys::updateFeedUrl), {}).trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    return url.toString();
}

int UpdateChecker::compareVersions(const QString &a, const QString &b) {
    const VersionParts left = splitVersion(a);
    const VersionParts right = splitVersion(b);
    const qsizetype count = qMax(left.numbers.size(), right.numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        // value() supplies 0 past the end of the shorter list: "1.2" against "1.2.1" compares 0
        // with 1 in the third round and gives -1.
        const qint64 x = left.numbers.value(i, 0);
        const qint64 y = right.numbers.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Reached when all numbers are equal: "2.0-beta" against "2" gives -1. Two versions that both
    // carry a suffix count as equal, whatever the suffixes say.
    if (left.prerelease != right.prerelease)
        return left.prerelease ? -1 : 1;
    return 0;
}

UpdateCheckResult UpdateChecker::parseFeed(int status, const QByteArray &body,
                                           const QString &currentVersion) {
    UpdateCheckResult result;
    result.currentVersion = currentVersion;
    // Set first so that both early returns below report a failure.
    result.kind = UpdateCheckResult::Kind::failed;
    if (status != 200) {
        result.error = QStringLiteral("status %1").arg(status);
        return result;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // For a body that is no JSON object, object() is empty and the lookup yields an undefined
    // value, so the test below can cover all cases together.
    const QJsonValue version = document.object().value(QLatin1String("version"));
    if (!document.isObject() || !version.isString() ||
        splitVersion(version.toString()).numbers.isEmpty()) {
        result.error = QStringLiteral("the feed names no version");
        return result;
    }
    result.latestVersion = version.toString().trimmed();
    const QJsonValue notes = document.object().value(QLatin1String("notes"));
    if (notes.isString())
        result.notes = notes.toString().trimmed();
    // An equal or older feed version counts as up to date. A feed with "1.3" is newer for a
    // running "1.3-rc1", as the suffix ranks below the plain number.
    result.kind = compareVersions(result.latestVersion, currentVersion) > 0
                      ? UpdateCheckResult::Kind::available
                      : UpdateCheckResult::Kind::upToDate;
    return result;
}

QCoro::Task<UpdateCheckResult> UpdateChecker::check(bool interactive) {
    // The checker may be destroyed while the request runs, so after the wait the signal goes
    // through this pointer and no member is touched without testing it.
    QPointer<UpdateChecker> self(this);
    const QString current = Global::appVersion();
    const QString url = feedUrl();
    UpdateCheckResult result;
    result.currentVersion = current;
    if (url.isEmpty()) {
        // The result still has the kind notConfigured; a background check returns it without a
        // signal.
        if (interactive)
            Q_EMIT checkFinished(result, interactive);
        co_return result;
    }
    auto request = httpGet(QUrl(url), std::chrono::milliseconds(kRequestTimeout));
    const HttpGetResult answer = co_await std::move(request);
    if (answer.status == 0) {
        result.kind = UpdateCheckResult::Kind::failed;
        result.error = answer.error;
    } else {
        // Takes the raw bytes, as QJsonDocument expects UTF-8 and does its own decoding.
        result = parseFeed(answer.status, answer.body, current);
    }
    if (result.kind == UpdateCheckResult::Kind::failed)
        appLogWarning(QStringLiteral("Update check failed: ") + result.error);
    // A background failure ends in the log alone.
    if (self && (interactive || result.kind == UpdateCheckResult::Kind::available))
        Q_EMIT self->checkFinished(result, interactive);
    co_return result;
}

void UpdateChecker::startDailyChecks() {
    // The timer doubles as the mark that daily checks have started, so a second call changes
    // nothing.
    if (m_daily)
        return;
    m_daily = new QTimer(this);
    m_daily->setInterval(kDailyPeriod);
    connect(m_daily, &QTimer::timeout, this, [this] {
        // The setting is read at each tick, so a feed set or cleared later counts without a
        // restart. The first check comes one full period after the start.
        if (!feedUrl().isEmpty())
            check(false);
    });
    m_daily->start();
}
