#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the credentials of the program's own servers may go. A request that carries such a
// credential is sent only to a server of ours that is proven to listen at its address with that
// very credential now; any other (work that kept a copy of a connection whose server has died,
// or that was made for a server since replaced) ends without a byte sent, as its server has
// stopped. Whoever binds a dead server's port is never sent a credential, and work made for an
// earlier server never reaches the next one.
//
// Requests without such a credential (servers the user registered) are not looked at. Every
// request of the program passes RcExchange::start, which asks here. Safe on any thread.
class RcServerGate {
public:
    // The Authorization header value of these credentials.
    static QByteArray authorization(const QString &user, const QString &password);

    // The credential belongs to a server of ours (one started, to be started or to be proven).
    static void remember(const QByteArray &authorization);
    // A server of ours is proven to listen at `address` with this credential.
    static void open(const QUrl &address, const QByteArray &authorization);
    // That server is gone (it ended, or it is being stopped).
    static void close(const QUrl &address, const QByteArray &authorization);

    // Whether a request to `url` carrying this Authorization header may be sent.
    static bool allows(const QUrl &url, const QByteArray &authorization);

    // Forgets everything (tests).
    static void reset();
};
