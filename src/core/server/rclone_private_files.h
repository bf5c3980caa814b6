#pragma once

#include <QByteArray>
#include <QString>

// Files this program makes for the embedded rclone: readable by the user only (0600), as they
// may hold what rclone logs (at DEBUG level the parameters of every call, passwords of new
// remotes among them) or what opens its remote control.
class RclonePrivateFiles {
public:
    // An empty 0600 file at the path in place of whatever was there (a link is replaced, not
    // followed); its folder is made when missing. False when it could not be made.
    static bool createEmpty(const QString &path);
    // Gives the file these contents, 0600, replacing it at once as a whole; a file that already
    // holds them is left as it is (rclone reads it again when it changes). False on failure.
    static bool writeIfChanged(const QString &path, const QByteArray &contents);

    // The password file of the remote control: kept beside the program's data for as long as a
    // server may run from it, which may be longer than this run.
    static QString htpasswdPath();
    // One line of it: the user and a SHA-1 digest of the password ("{SHA}", which rclone's
    // password check accepts and checks fast on every call; the password is long and random).
    static QByteArray htpasswdLine(const QString &user, const QString &password);
};
