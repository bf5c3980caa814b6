#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace nimbara::test {

// Two private network namespaces joined by a virtual cable, made with iproute2 for one test:
// "app" (10.213.<n>.1, with a default route over the cable, so that a broadcast has a way out)
// and "nas" (10.213.<n>.7). Nothing in them reaches the machine's own network. Needs root and
// `ip`; available() says whether it could be made. Removed again by the destructor.
class NetworkLab {
public:
    NetworkLab();
    ~NetworkLab();
    NetworkLab(const NetworkLab &) = delete;
    NetworkLab &operator=(const NetworkLab &) = delete;

    bool available() const { return m_ready; }
    QString error() const { return m_error; }

    QString appNamespace() const { return m_app; }
    QString nasNamespace() const { return m_nas; }
    QString appAddress() const { return m_prefix + QStringLiteral(".1"); }
    QString nasAddress() const { return m_prefix + QStringLiteral(".7"); }
    // The hardware address of the "nas" end of the cable.
    QString nasMac() const;

    // Moves the calling thread into the "app" namespace (sockets it opens afterwards live
    // there), and back. enterApp() checks that only the lab's interfaces are visible.
    bool enterApp();
    void leave();

    // A small UDP responder in the "nas" namespace: it answers every discovery request with
    // each of the given datagrams (hex), sent to the requester's address, port 9999. Started
    // and waited for until it listens.
    bool startResponder(const QStringList &answersHex);
    // How many requests the responder received (read from its output).
    int responderRequests();

private:
    bool ip(const QStringList &arguments);

    bool m_ready = false;
    QString m_error;
    QString m_app;
    QString m_nas;
    QString m_prefix;
    int m_originalNamespace = -1;
    std::unique_ptr<QProcess> m_responder;
    QByteArray m_responderOutput;
};

} // namespace nimbara::test
