/*
 * Answers whether a folder can take a mount, creates it, and clears a dead mount out of the way.
 * inspect chooses between a local look on another thread and a listing request to the server, and
 * both end in the same State values. Paths are first brought to one absolute form, and the leading
 * slash is removed again for requests, which name the folder relative to the file system "/".
 */
#include "core/mounts/mount_folder.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/base/off_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <QCoro/QCoroProcess>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include <sys/stat.h>

namespace {

QString withoutLeadingSlash(QString path) {
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// Long enough for a slow disk, short enough that a hung mount is reported, not waited for.
constexpr std::chrono::seconds kLocalLookLimit{10};

// "\040" and the like in the kernel's mount table stand for the characters they encode.
QString unescapeMountField(const QByteArray &field) {
    // Bytes are collected first and decoded once at the end, because a UTF-8 character may span
    // several of them.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash counts as an escape when three more characters follow; otherwise it is
        // copied as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            // Read in base 8: "040" gives 32, a space, so "/mnt/my\040disk" becomes "/mnt/my
            // disk".
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                // Skips the three digits; the loop's own step skips the backslash.
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QString::fromUtf8(out);
}

} // namespace

MountFolder::State MountFolder::inspectHere(const QString &path) {
    struct stat status {};
    // Must come before the checks below: exists() would report a disconnected mount as plainly
    // missing, and errno is what tells the two apart.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOTCONN)
        return State::stale;
    const QFileInfo info(path);
    // exists() follows links, so a link to a missing target lands here. Its name is still taken,
    // hence notEmpty rather than absent.
    if (!info.exists())
        return info.isSymLink() ? MountFolder::State::notEmpty : MountFolder::State::absent;
    if (!info.isDir())
        return MountFolder::State::notEmpty;
    QDir dir(path);
    // Asked before isEmpty, since a folder whose entries cannot be listed would otherwise pass for
    // an empty one.
    if (!dir.isReadable())
        return MountFolder::State::unknown;
    // Hidden and system entries count as well: a folder holding just ".keep" is notEmpty.
    return dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
               ? MountFolder::State::empty
               : MountFolder::State::notEmpty;
}

bool MountFolder::isMountPoint(const QString &absolutePath) {
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // Where the kernel offers no such table the answer is false, which then means "not known to be
    // mounted".
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table has no trailing slashes, so "/mnt/x/" has to become "/mnt/x" before comparing.
    const QString wanted = QDir::cleanPath(absolutePath);
    // Fields: id, parent, major:minor, root, mount point, ...
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // In "36 35 98:0 / /mnt/x rw" index 4 is "/mnt/x". Spaces inside a path are escaped in the
        // table, so they do not shift the fields; the size check skips the empty piece after the
        // last newline.
        if (fields.size() > 4 && unescapeMountField(fields.at(4)) == wanted)
            return true;
    }
    return false;
}

QCoro::Task<QString> MountFolder::releaseStale(QString absolutePath) {
    const QString path = absolute(absolutePath);
    // The FUSE 3 name is preferred and the older one is the fallback.
    QString tool = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    if (tool.isEmpty())
        tool = QStandardPaths::findExecutable(QStringLiteral("fusermount"));
    if (tool.isEmpty())
        co_return QStringLiteral("fusermount3 was not found");
    QProcess process;
    // Error output joins the normal output, so the tool's complaint is in the text returned below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go to the tool as a list, without a shell, so a path with spaces needs no
    // quoting.
    auto run = qCoro(process).start(tool, {QStringLiteral("-u"), QStringLiteral("-z"), path});
    const bool started = co_await std::move(run);
    if (!started)
        co_return tool + QStringLiteral(" could not be started");
    auto finish = qCoro(process).waitForFinished(std::chrono::seconds(30));
    co_await std::move(finish);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        appLogError(QStringLiteral("Releasing the stale mount %1 failed: %2").arg(path, output));
        // An empty text would mean success to the caller, so a silent failure gets a message of
        // its own.
        co_return output.isEmpty() ? tool + QStringLiteral(" failed") : output;
    }
    appLogInfo(QStringLiteral("Released the stale mount at %1").arg(path));
    co_return QString();
}

QString MountFolder::absolute(const QString &path) {
    return QDir::cleanPath(QLatin1Char('/') + path);
}

// The parameters are taken by value because the coroutine may outlive the caller's originals while
// it is suspended.
QCoro::Task<MountFolder::State> MountFolder::inspect(QString absolutePath, bool onThisMachine,
                                                     std::optional<ConnectionInfo> connection) {
    const QString path = absolute(absolutePath);
    if (onThisMachine) {
        // The answer is shared with the thread, which may outlive this wait when it hangs.
        auto state = std::make_shared<std::atomic<State>>(State::unknown);
        // The lambda holds its own copies of the pointer and the path, so a late answer after the
        // time limit still writes to live memory.
        auto look = runOffThread([state, path] { *state = inspectHere(path); }, kLocalLookLimit);
        const bool finished = co_await std::move(look);
        if (!finished) {
            appLogError(
                QStringLiteral("The folder %1 did not answer; a mount there may hang").arg(path));
            co_return State::unknown;
        }
        co_return state->load();
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = "/";
    // "/mnt/x" is sent as "mnt/x", relative to "/".
    body["remote"] = jsonfields::toStd(withoutLeadingSlash(path));
    API::RequestOptions options;
    options.connection = connection;
    auto task = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply reply = co_await std::move(task);
    // Has to precede the general failure check, which would turn a missing folder into unknown.
    if (reply.answered() && reply.status == 404)
        co_return State::absent;
    if (!reply.isOk()) {
        appLogError(QStringLiteral("Failed to list the mount folder %1: %2")
                        .arg(path, API::failureText(reply)));
        co_return State::unknown;
    }
    // Stays unknown when the body does not parse or has no "list" array, so an odd reply is not
    // taken for an empty folder.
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
