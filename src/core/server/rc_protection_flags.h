#pragma once

#include <QString>
#include <QStringList>

// The flags that would undo the protection of our remote control (its loopback address, its
// credentials, no web interface, no files served, no cross-site access). The user's global flags
// may not carry them: the settings refuse them and the server start leaves them out.
class RcProtectionFlags {
public:
    // Whether one argument ("--rc-no-auth", "--rc-addr=0.0.0.0:1") is such a flag.
    static bool isRefused(const QString &argument);
    // The refused flags among the arguments, as written, in their order.
    static QStringList refused(const QStringList &arguments);
    // The arguments without the refused flags, and without the value that follows a refused flag
    // written without "=".
    static QStringList withoutRefused(const QStringList &arguments);
};
