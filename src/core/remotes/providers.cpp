#include "core/remotes/providers.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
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
    if (m_isLoading)
        co_return;
    m_isLoading = true;
    API::RequestOptions options;
    options.headTimeLimit = false;
    auto task = API::post(QStringLiteral("config/providers"), Json::object(), options);
    const API::Reply reply = co_await std::move(task);
    if (reply.answered() && reply.status != 200) {
        appLogDebug(QStringLiteral("Failed to fetch providers. Status Code: %1").arg(reply.status));
    } else {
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
            Q_EMIT providersChanged();
        } catch (const std::exception &e) {
            appLogDebug(QStringLiteral("fetchProviders - Error: ") +
                        (reply.answered() ? QString::fromUtf8(e.what()) : reply.error));
        }
    }
    m_isLoading = false;
}
