#include "core/mounts/mount_folder.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withoutLeadingSlash(QString path) {
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

MountFolder::State localState(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? MountFolder::State::notEmpty : MountFolder::State::absent;
    if (!info.isDir())
        return MountFolder::State::notEmpty;
    QDir dir(path);
    if (!dir.isReadable())
        return MountFolder::State::unknown;
    return dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
               ? MountFolder::State::empty
               : MountFolder::State::notEmpty;
}

} // namespace

QString MountFolder::absolute(const QString &path) {
    return QDir::cleanPath(QLatin1Char('/') + path);
}

QCoro::Task<MountFolder::State> MountFolder::inspect(QString absolutePath, bool onThisMachine,
                                                     std::optional<ConnectionInfo> connection) {
    const QString path = absolute(absolutePath);
    if (onThisMachine)
        co_return localState(path);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = "/";
    body["remote"] = jsonfields::toStd(withoutLeadingSlash(path));
    API::RequestOptions options;
    options.connection = connection;
    auto task = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply reply = co_await std::move(task);
    if (reply.answered() && reply.status == 404)
        co_return State::absent;
    if (!reply.isOk()) {
        appLogError(QStringLiteral("Failed to list the mount folder %1: %2")
                        .arg(path, API::failureText(reply)));
        co_return State::unknown;
    }
    State state = State::unknown;
    try {
        const auto json = jsonfields::parse(reply.body);
        const auto list = json.find("list");
        if (list != json.end() && list->is_array())
            state = list->empty() ? State::empty : State::notEmpty;
    } catch (const std::exception &e) {
        appLogError(QStringLiteral("Failed to read the listing of %1: %2")
                        .arg(path, QString::fromUtf8(e.what())));
    }
    co_return state;
}

QCoro::Task<API::Outcome> MountFolder::create(QString absolutePath,
                                              std::optional<ConnectionInfo> connection) {
    const QString path = withoutLeadingSlash(absolute(absolutePath));
    auto task = API::makeDirectory(QStringLiteral("/"), path, connection);
    const API::Outcome outcome = co_await std::move(task);
    co_return outcome;
}
