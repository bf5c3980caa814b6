#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <vector>

#include <QNetworkAccessManager>
class QUrl;

// The long-lived HTTP clients every request of this thread shares, so connections to a server
// stay open and are reused instead of a client (and its thread) being made for each request.
//
// A client opens at most six connections to one server and queues any request beyond them:
// a request that would queue goes to another client instead, so a long listing or a command
// run never holds up a short question. Servers reached with certificate checks switched off
// never share a client (nor a kept connection) with those reached with checks on.
class RcClientPool {
public:
    // One request's client, handed back when the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease();

        QNetworkAccessManager *client() const { return m_client; }
        // Hands the client back never to be leased again, after a reply on it was aborted
        // before its end: the client's network thread may go on reading the rest of that
        // answer without turning to anything else, so a later request on the client waited
        // behind it (for an answer without end, until its own limit ran out). The client is
        // deleted once no request uses it.
        void retire();

    private:
        friend class RcClientPool;
        Lease(RcClientPool *pool, QNetworkAccessManager *client, QString server, bool checked);
        void release();

        RcClientPool *m_pool = nullptr;
        QPointer<QNetworkAccessManager> m_client;
        QString m_server;
        bool m_checked = true;
    };

    // Connections a client opens to one server before it queues requests (Qt's fixed number).
    static constexpr int kConnectionsPerServer = 6;

    // The calling thread's pool; its clients live as long as the thread (the application for
    // the main thread).
    static RcClientPool &forThisThread();

    Lease acquire(const QUrl &url, bool checkCertificates);
    // Clients made so far (tests read it).
    int clientCount() const { return int(m_clients.size()); }

private:
    struct Client {
        QPointer<QNetworkAccessManager> manager;
        bool checked = true;
        QHash<QString, int> busy; // requests in flight by server
        bool retired = false;
    };

    void release(QNetworkAccessManager *client, const QString &server, bool retire);
    QNetworkAccessManager *makeClient();

    std::vector<Client> m_clients;
};
