#pragma once

#include <QString>
#include <QtGlobal>

class CommServer;
class CommClient;

// Process-wide values of one window process. The main window has window id 0; a secondary window
// gets its id, the channel port and the channel key from its command line.
class Global {
public:
    // Channel base port of the main window; 10 further ports are tried when it is taken.
    static constexpr quint16 kDefaultCommPort = 45872;
    static constexpr int kFirstSecondaryWindowId = 100;

    enum class Brightness { Light, Dark };

    static int windowId();
    static void setWindowId(int id);
    static bool isMainWindow() { return windowId() == 0; }

    static quint16 commPort();
    static void setCommPort(quint16 port);

    // In the main window an unguessable key of letters and digits, made on first read; in a
    // secondary window the one given on its command line.
    static QString commClientAuthKey();
    static void setCommClientAuthKey(const QString &key);
    static QString makeAuthKey();

    // Made at first use on commPort(); the server is started only by the main window.
    static CommServer *commServer();
    static CommClient *commClient();
    // Takes ownership; replaces (and deletes) the previous client.
    static void setCommClient(CommClient *client);

    // First 8 characters of a random UUID, fixed for this run.
    static QString sessionId();

    // Private temporary folder (mode 0700) inside the system's temporary folder, made on first
    // use. Empty when it could not be made.
    static QString tempFolder();
    static bool hasTempFolder();
    // Deletes it with its contents; failures are ignored.
    static void removeTempFolder();

    static Brightness brightness();
    static void setBrightness(Brightness brightness);

    static QString appVersion();
    static void setAppVersion(const QString &version);

    // The id the next secondary window receives; each call hands out a new one.
    static int takeNextWindowId();

    // Settings-store keys of this window: the main window has its own set, all secondary windows
    // share one.
    static QString selectedConnectionKey();
    static QString panelTabsKey(int panelIndex);
};
