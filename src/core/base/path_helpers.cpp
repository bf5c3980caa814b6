/*
 * Turns a root plus a path into the fs text or the (fs, path) pair a request takes, and splits
 * combined texts again, by text operations that do not check whether a path exists. isLocalFs
 * chooses between the remote and the local form, and the Windows flag then chooses how a local
 * root is spelled. The overloads without that flag fetch it through serverIsWindows and pass it
 * on, so the rules live in one place.
 */
#include "core/base/path_helpers.h"

#include <QStandardPaths>

namespace {
// The query sits in a function-local static, so it exists from the first call on, whichever file's
// start-up code makes it. The reference lets the setter replace it in place.
std::function<bool()> &windowsQuery() {
    static std::function<bool()> query;
    return query;
}

// Judged by shape alone: "C:/" passes, "C:" and "C:/Users" do not. The size test comes first
// because at() needs an index within the text.
bool isDriveRoot(const QString &text) {
    return text.size() == 3 && text.at(1) == QLatin1Char(':') && text.at(2) == QLatin1Char('/');
}
} // namespace

void setServerIsWindowsQuery(std::function<bool()> query) {
    windowsQuery() = std::move(query);
}

// The answer is not cached: the query runs on each call, so a change of server shows at the next
// conversion.
bool serverIsWindows() {
    const auto &query = windowsQuery();
    return query ? query() : false;
}

bool isLocalFs(const std::optional<QString> &root) {
    if (!root) {
        return false;
    }
    return *root == QLatin1String("/") || isDriveRoot(*root);
}

FsString makeFsString(const QString &root, const QString &path, bool isWindows) {
    // The ":" is added without looking for one, unlike in getFsPath, so a remote root has to come
    // without it: "photos" + "a" gives "photos:a".
    if (!isLocalFs(root)) {
        return {root + QLatin1Char(':') + path, false};
    }
    QString local = root;
    if (isWindows) {
        local.remove(QStringLiteral(":/"));
        local += QLatin1Char(':');
    } else if (local == QLatin1String("/")) {
        local.clear();
    }
    return {local + path, true};
}

FsString makeFsString(const QString &root, const QString &path) {
    return makeFsString(root, path, serverIsWindows());
}

FsPath getFsPath(const QString &root, const QString &path, bool isWindows) {
    const bool local = isLocalFs(root);
    QString fs = root;
    QString rest = path;
    // The path's own drive wins over the root: root "C:/" with "D:/data" gives ("D:/", "data").
    // The size test keeps at(1) and at(2) within the text.
    if (local && isWindows && path.size() > 2 && path.at(1) == QLatin1Char(':') &&
        path.at(2) == QLatin1Char('/')) {
        fs = path.left(3);
        rest = path.mid(3);
    }
    if (!local && !fs.endsWith(QLatin1Char(':'))) {
        fs += QLatin1Char(':');
    }
    return {fs, removeLeadingSlash(rest)};
}

FsPath getFsPath(const QString &root, const QString &path) {
    return getFsPath(root, path, serverIsWindows());
}

FsPath getFsAndPath(const QString &text) {
    QString fs;
    QString path;
    // Tested before the plain split, which would cut "C:/:Users/x" at its last ":" and give "C:/"
    // only by chance of there being no later colon. Here the first colon is at 1, so the fs is the
    // first 3 characters and the path starts at 4.
    if (text.contains(QStringLiteral(":/:"))) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        fs = text.left(colon + 2);
        path = text.mid(colon + 3);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        fs = text.left(colon);
        path = text.mid(colon + 1);
    } else {
        fs = text;
        path = text;
    }
    return {fs, removeLeadingSlash(path)};
}

QString getParentPath(const QString &path) {
    // POSIX dirname: trailing separators do not count; no separator gives "."; only a leading
    // one gives "/".
    qsizetype end = path.size();
    // Stops at one character, so "/" stays "/" and reaches the empty result below.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    const QString trimmed = path.left(end);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QString(); // "."
    }
    qsizetype parentEnd = slash;
    // Skips a run of separators: "a//b" has its last "/" at 2, parentEnd goes back to 1 and the
    // parent is "a".
    while (parentEnd > 0 && trimmed.at(parentEnd - 1) == QLatin1Char('/')) {
        --parentEnd;
    }
    if (parentEnd == 0) {
        return QString(); // "/"
    }
    return trimmed.left(parentEnd);
}

QString addLeadingSlash(const QString &path) {
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QString removeLeadingSlash(const QString &path) {
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

QString removeTrailingSlash(const QString &path) {
    return path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

QString deleteColonInString(const QString &text) {
    return text.endsWith(QLatin1Char(':')) ? text.chopped(1) : text;
}

QString removePrefix(const QString &remote, const QString &path) {
    const qsizetype colon = remote.indexOf(QLatin1Char(':'));
    const QString prefix = colon >= 0 ? remote.mid(colon + 1) : remote;
    // An empty prefix, as from "photos:", matches too, and the path then loses only its leading
    // "/".
    if (!path.startsWith(prefix)) {
        return path;
    }
    return removeLeadingSlash(path.mid(prefix.size()));
}

QString getDefaultLogFolderPath() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) {
        return documents;
    }
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) +
           QStringLiteral("/Documents");
}

QStringList extractJsonStrings(const QString &text) {
    QStringList objects;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            // Only an opening brace at depth 0 sets the start, so nested objects stay inside their
            // outer one: "x{a{b}}{c}" gives "{a{b}}" and "{c}".
            if (depth == 0) {
                start = i;
            }
            ++depth;
        } else if (c == QLatin1Char('}')) {
            --depth;
            if (depth == 0) {
                objects.append(text.mid(start, i - start + 1));
            }
        }
    }
    return objects;
}
