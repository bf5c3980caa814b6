#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// Conversions between the places the screens keep (a root plus a path) and the forms requests need
// (an fs plus a remote path, or one fs string). A root is local when it is "/" or a drive root
// such as "C:/"; anything else names a remote. Paths use "/".
//
// Two conversions depend on whether the selected server runs Windows. The overloads without that
// argument ask the installed query (the connection controller installs one); without a query the
// server counts as not Windows.

using FsPath = std::pair<QString, QString>; // (fs, path)
using FsString = std::pair<QString, bool>;  // (fs string, local flag)

void setServerIsWindowsQuery(std::function<bool()> query);
bool serverIsWindows();

// True for "/" and for a drive root ("C:/"); false otherwise and for an absent root.
bool isLocalFs(const std::optional<QString> &root);
inline bool isLocalFs(const QString &root) {
    return isLocalFs(std::optional<QString>(root));
}

// ("photos:/a", false) for a remote; a local root on Windows loses ":/" and gains ":" ("C:" +
// path), elsewhere "/" becomes empty (path alone); (root + path, true).
FsString makeFsString(const QString &root, const QString &path, bool isWindows);
FsString makeFsString(const QString &root, const QString &path);

// (fs, remote path): a remote root ends with ":", a path on Windows that names its own drive
// ("D:/data") takes that drive as the fs; one leading "/" is removed from the path.
FsPath getFsPath(const QString &root, const QString &path, bool isWindows);
FsPath getFsPath(const QString &root, const QString &path);

// Splits one combined text: "C:/:Users/x" -> ("C:/", "Users/x"); "a:b:c" -> ("a:b", "c") at the
// last ":"; without ":" both are the whole text. One leading "/" is removed from the path.
FsPath getFsAndPath(const QString &text);

// The parent folder by POSIX rules; the empty text when that would be "/" or ".".
QString getParentPath(const QString &path);
QString addLeadingSlash(const QString &path);
QString removeLeadingSlash(const QString &path);
QString removeTrailingSlash(const QString &path);
// One trailing ":" removed ("photos:" -> "photos").
QString deleteColonInString(const QString &text);
// The path without the remote's path part ("photos:backup" + "backup/2024/x" -> "2024/x"); a plain
// text comparison, so "photos:back" + "backup/x" gives "up/x".
QString removePrefix(const QString &remote, const QString &path);

// The folder for rclone's log file when none is set: the user's Documents folder.
QString getDefaultLogFolderPath();

// The top-level brace-delimited objects of a text (rclone's JSON log output), by brace counting
// only: braces inside strings count too, an object still open at the end is dropped, and an
// unmatched "}" takes the depth below 0 for the rest of the text.
QStringList extractJsonStrings(const QString &text);
