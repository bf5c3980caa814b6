/*
 * Keeps the values of one process in a single struct that the static methods read and write,
 * without any locking. Several values are made on first read and then kept: the key, the session
 * id, the temporary folder and both channel ends. Set the window id, port and key before the first
 * call that builds a channel end from them, because the setters only change the stored value and
 * do not rebuild an existing object.
 */
#include "util/global.h"

#include "util/multi_window_channel_client.h"
#include "util/multi_window_channel_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdlib>
#include <memory>

namespace {

struct GlobalState {
    int windowId = 0;
    quint16 commPort = Global::kDefaultCommPort;
    QString authKey;
    std::unique_ptr<CommServer> commServer;
    std::unique_ptr<CommClient> commClient;
    QString sessionId;
    QString tempFolder;
    Global::Brightness brightness = Global::Brightness::Light;
    QString appVersion;
    int nextWindowId = Global::kFirstSecondaryWindowId;
};

GlobalState &state() {
    static GlobalState s;
    return s;
}

} // namespace

int Global::windowId() {
    return state().windowId;
}
void Global::setWindowId(int id) {
    state().windowId = id;
}

quint16 Global::commPort() {
    return state().commPort;
}
void Global::setCommPort(quint16 port) {
    state().commPort = port;
}

QString Global::commClientAuthKey() {
    auto &s = state();
    // Only window 0 makes a key by itself; a secondary window that was given none gets an empty
    // string back.
    if (s.authKey.isEmpty() && s.windowId == 0)
        s.authKey = makeAuthKey();
    return s.authKey;
}

void Global::setCommClientAuthKey(const QString &key) {
    state().authKey = key;
}

QString Global::makeAuthKey() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // sizeof also counts the terminating zero, so 63 - 1 = 62 and the drawn index stays within 0
    // to 61.
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    QString key;
    key.reserve(32);
    auto *rng = QRandomGenerator::system();
    for (int i = 0; i < 32; ++i)
        key.append(QLatin1Char(alphabet[rng->bounded(alphabetSize)]));
    return key;
}

CommServer *Global::commServer() {
    auto &s = state();
    if (!s.commServer)
        s.commServer = std::make_unique<CommServer>(s.commPort, commClientAuthKey());
    return s.commServer.get();
}

CommClient *Global::commClient() {
    auto &s = state();
    if (!s.commClient)
        s.commClient = std::make_unique<CommClient>(QStringLiteral("127.0.0.1"), s.commPort);
    return s.commClient.get();
}

void Global::setCommClient(CommClient *client) {
    // Deletes the previous client, so pointers handed out by commClient() before this call must no
    // longer be used. After a null client the next commClient() builds a new one.
    state().commClient.reset(client);
}

QString Global::sessionId() {
    auto &s = state();
    if (s.sessionId.isEmpty())
        s.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(8);
    return s.sessionId;
}

QString Global::tempFolder() {
    auto &s = state();
    if (s.tempFolder.isEmpty()) {
        // mkdtemp makes the folder with mode 0700, so nobody else can read what we put there.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/nimbaraXXXXXX"));
        // mkdtemp writes the final name over the X characters in the buffer itself. On failure the
        // path stays empty and the next call tries again.
        if (char *made = ::mkdtemp(pattern.data()))
            s.tempFolder = QFile::decodeName(made);
    }
    return s.tempFolder;
}

// Unlike tempFolder(), this never makes the folder, so cleanup code can ask without side effects.
bool Global::hasTempFolder() {
    const QString &path = state().tempFolder;
    return !path.isEmpty() && QDir(path).exists();
}

void Global::removeTempFolder() {
    auto &s = state();
    // An empty path means the current directory to QDir, so without this check the working
    // directory would be deleted.
    if (!s.tempFolder.isEmpty())
        QDir(s.tempFolder).removeRecursively();
    s.tempFolder.clear();
}

Global::Brightness Global::brightness() {
    return state().brightness;
}
void Global::setBrightness(Brightness brightness) {
    state().brightness = brightness;
}

QString Global::appVersion() {
    auto &s = state();
    if (s.appVersion.isEmpty())
        s.appVersion = QCoreApplication::applicationVersion();
    return s.appVersion;
}

void Global::setAppVersion(const QString &version) {
    state().appVersion = version;
}

int Global::takeNextWindowId() {
    // Returns the old value and then counts up: the first call gives 100, the second 101.
    return state().nextWindowId++;
}

QString Global::selectedConnectionKey() {
    // A secondary window never runs its own channel server, so the count of windows connected to
    // it is always 0 and all secondary windows share this key.
    if (isMainWindow())
        return QStringLiteral("selectedConnection");
    return QStringLiteral("selectedConnection_0");
}

QString Global::panelTabsKey(int panelIndex) {
    // Panel 1 gives "tabs_1" in the main window and "tabs_1_0" in a secondary one.
    if (isMainWindow())
        return QStringLiteral("tabs_%1").arg(panelIndex);
    return QStringLiteral("tabs_%1_0").arg(panelIndex);
}
