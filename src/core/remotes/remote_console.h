#pragma once

#include <QString>
#include <QStringList>

// rclone's interactive configuration ("rclone config") in a terminal window, for providers that
// can only be set up there. It edits the configuration file of the embedded server, so it is
// offered only while the embedded server is selected: another server's file is not on this
// machine.
class RemoteConsole {
public:
    struct Launch {
        bool started = false;
        // Why nothing started, for the user.
        QString message;
    };

    // The rclone executable and arguments that are run in the terminal.
    static QString rcloneExecutable();
    static QStringList rcloneArguments();
    // Opens the terminal, or says why it cannot.
    static Launch launch();
};
