#include "core/remotes/providers.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/base/next_signal.h"
#include "core/rc/api.h"

#include <QPointer>

using namespace jsonfields;

Providers::Providers(QObject *parent)
    : QObject(parent) {}

Providers *Providers::instance() {
    static Providers *providers = new Providers();
    return providers;
}

QCoro::Task<void> Providers::init() {
    auto task = fetchProviders();
    co_await std::move(task);
}

QCoro::Task<void> Providers::fetchProviders() {
    // A fetch asked for while one is under way is not dropped: the selected server may have
    // changed meanwhile (the embedded server coming up), and its catalogue is the one to show.
    if (m_isLoading) {
        m_fetchAgain = true;
        co_return;
    }
    m_isLoading = true;
    do {
        m_fetchAgain = false;
        API::RequestOptions options;
        options.headTimeLimit = false;
        auto task = API::post(QStringLiteral("config/providers"), Json::object(), options);
        const API::Reply reply = co_await std::move(task);
        if (reply.answered() && reply.status != 200) {
            appLogDebug(
                QStringLiteral("Failed to fetch providers. Status Code: %1").arg(reply.status));
            fail(QStringLiteral("Status Code: %1").arg(reply.status));
            continue;
        }
        try {
            if (!reply.answered())
                throw std::runtime_error(reply.error.toStdString());
            const Json json = parse(reply.body);
            const auto it = json.is_object() ? json.find("providers") : json.end();
            if (it == json.end() || !it->is_array())
                throw RecordDecodeError("The answer has no list of providers");
            QList<ProviderItem> list;
            for (const Json &entry : *it)
                list << ProviderItem::fromJson(entry);
            m_providers = list;
            m_errorText.clear();
            Q_EMIT providersChanged();
        } catch (const std::exception &e) {
            const QString reason = reply.answered() ? QString::fromUtf8(e.what()) : reply.error;
            appLogDebug(QStringLiteral("fetchProviders - Error: ") + reason);
            fail(reason);
        }
    } while (m_fetchAgain);
    m_isLoading = false;
    Q_EMIT loadingEnded();
}

void Providers::fail(const QString &reason) {
    // The catalogue shown is the selected server's or none: an earlier server's would offer
    // backends this one may lack, as if they were its own.
    m_providers.clear();
    m_errorText = reason.isEmpty() ? QStringLiteral("?") : reason;
    Q_EMIT providersChanged();
}

QCoro::Task<void> Providers::waitUntilLoaded() {
    QPointer<Providers> self(this);
    if (!m_isLoading && m_providers.isEmpty()) {
        auto fetch = fetchProviders();
        co_await std::move(fetch);
        co_return;
    }
    while (self && self->m_isLoading) {
        auto ended = nextSignal(this, &Providers::loadingEnded);
        co_await std::move(ended);
    }
}
