/*
 * Shares network managers among a thread's requests by counting, for each manager, the requests in
 * flight per server. acquire() takes the first manager with room or makes one, and wraps it in a
 * Lease; the lease's end comes back through release(), which lowers the count and disposes of a
 * retired manager after its last request. A pool takes no lock, so a lease must end on the thread
 * that took it; the disposal thread is shared by the pools.
 */
#include "core/rc/rc_client_pool.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>
#include <QUrl>

#include <mutex>

namespace {
// A missing port is filled in (443 for https, else 80), so an address with and without its default
// port gives one key and one count.
QString poolServerKey(const QUrl &url) {
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

QThread *&disposalThread() {
    static QThread *thread = nullptr;
    return thread;
}

void stopDisposalThread() {
    QThread *thread = std::exchange(disposalThread(), nullptr);
    if (!thread)
        return;
    thread->quit();
    // Deleting a QThread that still runs aborts the program, so the wait must come first.
    thread->wait();
    delete thread;
}

// A retired client is deleted on a thread of its own: deleting a client waits (up to 5 s) for
// its network thread, which may still be busy with the answer that was given up on.
void dispose(QNetworkAccessManager *manager) {
    if (!QCoreApplication::instance()) {
        delete manager;
        return;
    }
    // Pools of several threads retire clients.
    static std::mutex mutex;
    QThread *thread = nullptr;
    {
        const std::lock_guard lock(mutex);
        if (!disposalThread()) {
            auto *made = new QThread();
            made->setObjectName(QStringLiteral("rc disposal"));
            made->start();
            disposalThread() = made;
            qAddPostRoutine(stopDisposalThread);
        }
        thread = disposalThread();
    }
    // Drops the link makeClient() may have made to this thread's end, leaving the deletion to the
    // disposal thread.
    QObject::disconnect(QThread::currentThread(), nullptr, manager, nullptr);
    // Qt refuses to move an object that has a parent, and the main thread's clients have one.
    manager->setParent(nullptr);
    manager->moveToThread(thread);
    QMetaObject::invokeMethod(manager, &QObject::deleteLater, Qt::QueuedConnection);
}
} // namespace

RcClientPool::Lease::Lease(RcClientPool *pool, QNetworkAccessManager *client, QString server,
                           bool checked)
    : m_pool(pool)
    , m_client(client)
    , m_server(std::move(server))
    , m_checked(checked) {}

// Emptying the source's pool pointer makes its destructor do nothing, so one request is counted
// off once.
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
        m_pool->release(m_client, m_server, false);
    m_pool = nullptr;
    m_client.clear();
}

void RcClientPool::Lease::retire() {
    if (m_pool && m_client)
        m_pool->release(m_client, m_server, true);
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
    const QString server = poolServerKey(url);
    Client *chosen = nullptr;
    for (Client &client : m_clients) {
        if (!client.manager || client.retired || client.checked != checkCertificates)
            continue;
        // With six requests in flight to a server, the seventh passes on to the next client, while
        // one to another server may still fit here.
        if (client.busy.value(server) < kConnectionsPerServer) {
            chosen = &client;
            break;
        }
    }
    if (!chosen) {
        m_clients.push_back(Client{makeClient(), checkCertificates, {}});
        // Taken after the push, which may move the vector's elements.
        chosen = &m_clients.back();
    }
    ++chosen->busy[server];
    return Lease(this, chosen->manager, server, checkCertificates);
}

void RcClientPool::release(QNetworkAccessManager *client, const QString &server, bool retire) {
    for (auto entry = m_clients.begin(); entry != m_clients.end(); ++entry) {
        if (entry->manager != client)
            continue;
        auto it = entry->busy.find(server);
        // Zero counts are removed because isEmpty() below decides on disposal: a retired client
        // with counts a=1, b=2 stays until all three are released.
        if (it != entry->busy.end() && --*it <= 0)
            entry->busy.erase(it);
        entry->retired = entry->retired || retire;
        if (entry->retired && entry->busy.isEmpty()) {
            dispose(entry->manager);
            m_clients.erase(entry);
        }
        return;
    }
}
