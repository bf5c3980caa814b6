/*
 * Supplies the picker's local roots asynchronously, from an installed source or from the selected
 * connection. load() decides at each call which of the two to use; builtIn() lists Windows drives
 * or makes a "/" root and, for an internal connection, adds what cloudRootsIn() finds in the home
 * folder. The source is one process-wide value without a lock, so setting and loading belong on
 * one thread.
 */
#include "gui/picker/picker_local_roots.h"

#include "core/l10n/app_localizations.h"
#include "core/server/connection_controller.h"
#include "core/server/windows_drive.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace picker_local_roots {

namespace {

// A function-local static is constructed on first use, so a source can be installed without
// depending on initialisation order between translation units.
Source &installed() {
    static Source source;
    return source;
}

RemoteItem localRoot(const QString &name, const QString &path) {
    RemoteItem root(name, QStringLiteral("local"), true, path);
    root.displayName =
        AppLocalizations::of().localDisk() + QStringLiteral(" (") + name + QLatin1Char(')');
    return root;
}

// The remote itself stays of type "local"; the two options carry the cloud identity. Readers check
// that the flag is a boolean and the type a string, so the JSON types matter as much as the keys.
RemoteItem cloudRoot(const QString &path, const QString &displayName, const QString &type) {
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    options["_isLocalCloudFolder"] = true;
    options["_localCloudRemoteType"] = type.toStdString();
    return RemoteItem(QStringLiteral("/"), QStringLiteral("local"), true, path, std::nullopt,
                      options, displayName);
}

} // namespace

void setSource(Source source) {
    installed() = std::move(source);
}

QCoro::Task<QList<RemoteItem>> load() {
    // The first pair of parentheses fetches the stored function, the second runs it. An empty
    // std::function tests false and leads to the built-in roots.
    if (installed()) {
        auto roots = co_await installed()();
        co_return roots;
    }
    auto roots = co_await builtIn();
    co_return roots;
}

QList<RemoteItem> cloudRootsIn(const QString &homeFolder) {
    QList<RemoteItem> roots;
    if (homeFolder.isEmpty() || !QFileInfo(homeFolder).isDir())
        return roots;
    const QDir home(homeFolder);
    struct Kind {
        QString prefix;
        QString displayName;
        QString type;
    };
    const QList<Kind> kinds = {
        {QStringLiteral("Dropbox"), QStringLiteral("Dropbox"), QStringLiteral("dropbox")},
        {QStringLiteral("OneDrive"), QStringLiteral("OneDrive"), QStringLiteral("onedrive")}};
    for (const Kind &kind : kinds) {
        QStringList found;
        for (const QFileInfo &entry : home.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // The match is case-sensitive and by prefix, so "Dropbox (Work)" counts as well as
            // "Dropbox".
            if (entry.fileName().startsWith(kind.prefix))
                found.append(entry.absoluteFilePath());
        }
        // All paths share the home folder, so the shortest name comes first: "Dropbox" before
        // "Dropbox (Work)". Names of equal length keep the directory's order.
        std::stable_sort(found.begin(), found.end(),
                         [](const QString &a, const QString &b) { return a.size() < b.size(); });
        for (const QString &path : found) {
            // One folder carries the client's name; several are told apart by their own names.
            const QString name = found.size() == 1 ? kind.displayName : QFileInfo(path).fileName();
            roots.append(cloudRoot(path, name, kind.type));
        }
    }
    // Unlike the prefixes above, this name must match in full, so there is at most one such root.
    const QString icloud = home.filePath(QStringLiteral("iCloudDrive"));
    if (QFileInfo(icloud).isDir())
        roots.append(
            cloudRoot(icloud, QStringLiteral("iCloud Drive"), QStringLiteral("iclouddrive")));
    return roots;
}

QCoro::Task<QList<RemoteItem>> builtIn() {
    ConnectionController *connections = ConnectionController::instance();
    if (!connections->selectedConnection())
        co_return QList<RemoteItem>{};
    const bool internal = connections->isInternalSelected();
    QList<RemoteItem> roots;
    if (connections->isWindows()) {
        auto task = WindowsDrive::getDrives(internal);
        const QList<WindowsDrive> drives = co_await std::move(task);
        for (const WindowsDrive &drive : drives) {
            // Drives without a letter are skipped; a letter given as "C:" becomes the root "C:/".
            if (!drive.driveLetter.isEmpty())
                roots.append(localRoot(drive.driveLetter + QLatin1Char('/'), QString()));
        }
        co_return roots;
    }
    // HOME belongs to this process's environment, so it is used only for the internal connection.
    // Unset, it reads as empty, and cloudRootsIn() then returns nothing.
    const QString home = internal ? qEnvironmentVariable("HOME") : QString();
    roots.append(localRoot(QStringLiteral("/"), home));
    if (internal)
        roots.append(cloudRootsIn(home));
    co_return roots;
}

} // namespace picker_local_roots
