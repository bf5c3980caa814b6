/*
 * Keeps the channel state of this process in one static object and makes the server and the client
 * from it on first use. Port and key are read at that moment, so set them earlier; a later change
 * does not rebuild an existing end.
 */
#include "core/server/channel/channel.h"

#include "core/base/global.h"
#include "core/server/channel/multi_window_channel_client.h"
#include "core/server/channel/multi_window_channel_server.h"

#include <QRandomGenerator>

#include <memory>

namespace {

struct ChannelState {
    quint16 commPort = Channel::kDefaultCommPort;
    QString authKey;
    std::unique_ptr<CommServer> commServer;
    std::unique_ptr<CommClient> commClient;
    int nextWindowId = Channel::kFirstSecondaryWindowId;
};

ChannelState &state() {
    static ChannelState s;
    return s;
}

} // namespace

quint16 Channel::commPort() {
    return state().commPort;
}
void Channel::setCommPort(quint16 port) {
    state().commPort = port;
}

QString Channel::commClientAuthKey() {
    auto &s = state();
    // Only the main window may invent a key; elsewhere it stays empty until one is set.
    if (s.authKey.isEmpty() && Global::isMainWindow())
        s.authKey = makeAuthKey();
    return s.authKey;
}

void Channel::setCommClientAuthKey(const QString &key) {
    state().authKey = key;
}

QString Channel::makeAuthKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Leaves out the terminating zero: 62 characters, so bounded() picks index 0 to 61.
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    QString key;
    key.reserve(32);
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < 32; ++i)
        key.append(QLatin1Char(alphabet[rng->bounded(alphabetSize)]));
    return key;
}

CommServer *Channel::commServer() {
    auto &s = state();
    if (!s.commServer)
        s.commServer = std::make_unique<CommServer>(s.commPort, commClientAuthKey());
    return s.commServer.get();
}

CommClient *Channel::commClient() {
    auto &s = state();
    if (!s.commClient)
        s.commClient = std::make_unique<CommClient>(QStringLiteral("127.0.0.1"), s.commPort);
    return s.commClient.get();
}

void Channel::setCommClient(CommClient *client) {
    state().commClient.reset(client);
}

void Channel::flushAndClose(std::chrono::milliseconds timeout) {
    // Tests the pointers directly, because commServer() and commClient() would create an end just
    // to close it.
    auto &s = state();
    if (s.commServer)
        s.commServer->flushAndClose(timeout);
    if (s.commClient)
        s.commClient->flushAndClose(timeout);
}

int Channel::takeNextWindowId() {
    // Hands out 100 first, then 101.
    return state().nextWindowId++;
}
