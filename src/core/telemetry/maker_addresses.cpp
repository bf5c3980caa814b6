/*
 * Builds the addresses from the settings at each call, so a changed setting counts from the next
 * call on. Both page methods append their path to website(), which is why that result must not end
 * in a slash.
 */
#include "core/telemetry/maker_addresses.h"

#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QRegularExpression>
#include <QUrlQuery>

MakerAddresses::MakerAddresses(SettingsStore *store)
    : m_store(store) {}

QString MakerAddresses::website() const {
    QString text =
        m_store->getString(QString::fromLatin1(PreferenceKeys::makerWebsite), {}).trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    // The scheme must be written out: a bare host name has none and falls back to the default.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QString::fromLatin1(kDefaultWebsite);
    return text;
}

QUrl MakerAddresses::supportPage() const {
    QUrl url(website() + QStringLiteral("/support/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("utm_source"), QString::fromLatin1(kProgramName));
    url.setQuery(query);
    return url;
}

QUrl MakerAddresses::licenceAgreementPage() const {
    return QUrl(website() + QStringLiteral("/eula/"));
}

QUrl MakerAddresses::feedbackMail() const {
    // A plain address only: no second recipient, header or body can ride along.
    static const QRegularExpression plainAddress(
        QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    QString mailbox =
        m_store->getString(QString::fromLatin1(PreferenceKeys::feedbackMailbox), {}).trimmed();
    // A mailbox that fails the pattern, the empty one included, is replaced as a whole, not
    // repaired.
    if (!plainAddress.match(mailbox).hasMatch())
        mailbox = QString::fromLatin1(kDefaultFeedbackMailbox);
    return QUrl(QStringLiteral("mailto:") + mailbox);
}
