#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

class CommServer;
class CommClient;

// The channel between the main window and its secondary windows: its port, its key, and this
// process's server (main window) or client (secondary window).
class Channel {
public:
    // Channel base port of the main window (the start-up takes NIMBARA_CHANNEL_PORT instead when
    // set); 10 further ports are tried when it is taken.
    static constexpr quint16 kDefaultCommPort = 45872;
    static constexpr int kFirstSecondaryWindowId = 100;

    static quint16 commPort();
    static void setCommPort(quint16 port);

    // In the main window an unguessable key of letters and digits, made on first read; in a
    // secondary window the one handed to it at launch.
    static QString commClientAuthKey();
    static void setCommClientAuthKey(const QString &key);
    static QString makeAuthKey();
    // A secondary window reads the key once from a pipe on its standard input, drained at start:
    // a command line is readable by every local user and an environment stays readable by the
    // user's processes for the window's whole life. The command line holds kKeyOnStandardInput
    // in its place.
    static constexpr const char *kKeyOnStandardInput = "-";
    // The most a key handed over may take (ours are 32 characters).
    static constexpr int kMaxHandedKeyLength = 256;

    // Made at first use on commPort(); the server is started only by the main window.
    static CommServer *commServer();
    static CommClient *commClient();
    // Takes ownership; replaces (and deletes) the previous client.
    static void setCommClient(CommClient *client);

    // Before the process ends: what this process still has to say on the channel is written out
    // and its connections closed, within `timeout` in all.
    static void flushAndClose(std::chrono::milliseconds timeout);

    // The id the next secondary window receives; each call hands out a new one.
    static int takeNextWindowId();
};
