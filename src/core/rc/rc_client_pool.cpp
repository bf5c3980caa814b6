#include "core/rc/rc_client_pool.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>
#include <QUrl>

namespace {
QString serverKey(const QUrl &url) {
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}
} // namespace

RcClientPool::Lease::Lease(RcClientPool *pool, QNetworkAccessManager *client, QString server,
                           bool checked)
    : m_pool(pool)
    , m_client(client)
    , m_server(std::move(server))
    , m_checked(checked) {}

RcClientPool::Lease::Lease(Lease &&other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr))
    , m_client(std::move(other.m_client))
    , m_server(std::move(other.m_server))
    , m_checked(other.m_checked) {}

RcClientPool::Lease &RcClientPool::Lease::operator=(Lease &&other) noexcept {
    if (this != &other) {
        release();
        m_pool = std::exchange(other.m_pool, nullptr);
        m_client = std::move(other.m_client);
        m_server = std::move(other.m_server);
        m_checked = other.m_checked;
    }
    return *this;
}

RcClientPool::Lease::~Lease() {
    release();
}

void RcClientPool::Lease::release() {
    if (m_pool && m_client)
        m_pool->release(m_client, m_server);
    m_pool = nullptr;
    m_client.clear();
}

RcClientPool &RcClientPool::forThisThread() {
    thread_local RcClientPool pool;
    return pool;
}

QNetworkAccessManager *RcClientPool::makeClient() {
    auto *manager = new QNetworkAccessManager();
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setAutoDeleteReplies(false);
    // Our own limits apply; Qt's would cut off a long listing that is still on its way.
    manager->setTransferTimeout(0);
    QThread *thread = QThread::currentThread();
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        manager->setParent(QCoreApplication::instance());
    else
        QObject::connect(thread, &QThread::finished, manager, &QObject::deleteLater);
    return manager;
}

RcClientPool::Lease RcClientPool::acquire(const QUrl &url, bool checkCertificates) {
    const QString server = serverKey(url);
    Client *chosen = nullptr;
    for (Client &client : m_clients) {
        if (!client.manager || client.checked != checkCertificates)
            continue;
        if (client.busy.value(server) < kConnectionsPerServer) {
            chosen = &client;
            break;
        }
    }
    if (!chosen) {
        m_clients.push_back(Client{makeClient(), checkCertificates, {}});
        chosen = &m_clients.back();
    }
    ++chosen->busy[server];
    return Lease(this, chosen->manager, server, checkCertificates);
}

void RcClientPool::release(QNetworkAccessManager *client, const QString &server) {
    for (Client &entry : m_clients) {
        if (entry.manager != client)
            continue;
        auto it = entry.busy.find(server);
        if (it != entry.busy.end() && --*it <= 0)
            entry.busy.erase(it);
        return;
    }
}
