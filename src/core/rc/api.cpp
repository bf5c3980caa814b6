/*
 * Turns typed calls into HTTP requests to an rclone remote-control server and decodes the JSON
 * answers. Most methods build a body and pass it to post, which settles the connection, headers
 * and limits; post calls send, which runs one RcExchange and hands back its Reply. The calling
 * method then checks the status, decodes the body, logs, and reports failure as an empty value, a
 * flag or an Outcome; fetchRemoteAbout also throws on a timeout. The connection source, the
 * business check, the count sink and the limits are shared by the whole process, so the source has
 * to be set before a call that names no connection.
 */
#include "core/rc/api.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/base/next_signal.h"
#include "core/rc/api_call_log.h"
#include "core/rc/api_support.h"
#include "core/rc/app_context.h"
#include "core/rc/rc_exchange.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

using namespace jsonfields;
using namespace apisupport;

namespace {
// Like the three accessors below, a function-local static: it is built on first use, so a setter
// works however early it is called. The reference lets the setter assign to the same object that
// the readers test and call.
API::ConnectionSource &connectionSource() {
    static API::ConnectionSource source;
    return source;
}
API::DropboxBusinessCheck &dropboxBusinessCheck() {
    static API::DropboxBusinessCheck check;
    return check;
}
API::FileCountSink &fileCountSink() {
    static API::FileCountSink sink;
    return sink;
}
// setHeadTimeout and setLimits both write this one object, so whichever runs last decides the head
// timeout.
API::Limits &limitsValue() {
    static API::Limits value;
    return value;
}

} // namespace

// ---- Wiring ------------------------------------------------------------------------------

void API::setConnectionSource(ConnectionSource source) {
    connectionSource() = std::move(source);
}

// Asks the source afresh on each call, so a changed selection takes effect with the next request.
// An unset source gives the same empty result as having no connection.
std::optional<ConnectionInfo> API::selectedConnection() {
    return connectionSource() ? connectionSource()() : std::nullopt;
}

// prepareFs consults the check for each name; while none is set, no name gets the extra slash.
void API::setDropboxBusinessCheck(DropboxBusinessCheck check) {
    dropboxBusinessCheck() = std::move(check);
}

// getTotalSize tests the sink before calling it, so leaving it unset merely turns the reporting
// off.
void API::setFileCountSink(FileCountSink sink) {
    fileCountSink() = std::move(sink);
}

// Changes the head limit alone and leaves the other limits as they are.
void API::setHeadTimeout(std::chrono::milliseconds timeout) {
    limitsValue().head = timeout;
}

std::chrono::milliseconds API::headTimeout() {
    return limitsValue().head;
}

// Replaces the whole set, including a head timeout given earlier through setHeadTimeout.
void API::setLimits(Limits limits) {
    limitsValue() = limits;
}

API::Limits API::limits() {
    return limitsValue();
}

// The largest answer, in bytes, that post accepts for a command when the request brings no limit
// of its own. Commands are compared by their exact text, so a new command falls under the 16 MB
// default until it gets a case here.
qint64 API::answerLimit(const QString &command) {
    constexpr qint64 kMB = 1 << 20;
    // A listing of millions of entries (about 230 bytes each), recursive ones included.
    if (command == QLatin1String("operations/list"))
        return 1024 * kMB;
    // A command run's whole log.
    if (command == QLatin1String("core/command"))
        return 256 * kMB;
    // What the job monitor asks every second holds a few kB: a job's status (the program's jobs
    // give no output), the server's jobs, a job's figures and its last 100 finished transfers.
    // Reading an answer costs up to about nine times its size (a text that never closes is held
    // again by the parser, its error and that error's text), so these stay small whatever a
    // server sends.
    if (command == QLatin1String("job/status") || command == QLatin1String("job/list") ||
        command == QLatin1String("core/stats") || command == QLatin1String("core/transferred"))
        return kMB;
    // Everything else is a small record; the remotes' options of a large configuration fit.
    return 16 * kMB;
}

// Shortens a body for logs and messages. The limit counts bytes, not characters: up to 200 bytes
// come back whole, while a body of 5000 bytes is cut and ends with "… (5000 bytes)", the size
// being that of the full body.
QString API::bodyExcerpt(const QByteArray &body) {
    constexpr qsizetype kExcerpt = 200;
    if (body.size() <= kExcerpt)
        return QString::fromUtf8(body);
    // Cut at a character boundary: no half of a UTF-8 sequence.
    qsizetype end = kExcerpt;
    // Continuation bytes have the form 10xxxxxx. If a three-byte character starts at byte 199,
    // bytes 200 and 201 are continuations: end steps from 200 to 199, the lead byte, and the
    // excerpt keeps bytes 0 to 198. Reading at index 200 is in range because shorter bodies have
    // already returned.
    while (end > 0 && (uchar(body.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(body.constData(), end) +
           QStringLiteral("… (%1 bytes)").arg(body.size());
}

// ---- Frame -------------------------------------------------------------------------------

QString API::serverURL(const Connection &connection) {
    // A connection passed in wins over the selected one; with neither, the address is empty.
    // httpHeader and post settle the connection by the same rule.
    const Connection c = connection ? connection : selectedConnection();
    return c ? c->remoteAddress : QString();
}

QString API::getCredential() const {
    const Connection c = selectedConnection();
    return c ? credentialFor(*c) : QString();
}

// Builds the value for HTTP Basic authentication: name and password joined by a colon, as UTF-8,
// then Base64. For instance "a" and "b" give "YTpi". Base64 is plain ASCII, so the Latin-1
// conversions here and in httpHeader lose nothing. A connection without an account gives an empty
// text.
QString API::credentialFor(const ConnectionInfo &connection) {
    if (!connection.useAccount)
        return {};
    return QString::fromLatin1(
        (connection.userName + QLatin1Char(':') + connection.password).toUtf8().toBase64());
}

API::Headers API::httpHeader(const Connection &connection) {
    const Connection c = connection ? connection : selectedConnection();
    const QString credential = c ? credentialFor(*c) : QString();
    // "Authorization" has to stay first, because post keeps just the first header when a request
    // has no body. Without an account the header is still present, with nothing after "Basic ".
    return {{"Authorization", "Basic " + credential.toLatin1()},
            {"Content-Type", "application/json"}};
}

// Gives a remote's name the form rclone expects for a file system: "media" becomes "media:", and
// "media:" stays as it is. If the business check accepts the name, the result is "media:/".
QString API::prepareFs(const QString &name) {
    if (name == QLatin1String("/"))
        return name;
    // A drive root such as "C:/" is a local path already; a further colon would make it "C:/:".
    // Only three-character names match, so a longer local path does get the colon.
    if (name.size() == 3 && name.mid(1, 2) == QLatin1String(":/"))
        return name;
    QString fs = name.endsWith(QLatin1Char(':')) ? name : name + QLatin1Char(':');
    // The check receives the name as the caller wrote it, with or without its colon, not the
    // completed fs.
    if (dropboxBusinessCheck() && dropboxBusinessCheck()(name))
        fs += QLatin1Char('/');
    return fs;
}

// Drops the user name and password from an address before it is logged. An address that has none
// comes back character for character, without being rebuilt by QUrl.
QString API::redactedAddress(const QString &address) {
    QUrl url(address);
    if (!url.isValid() || url.userInfo().isEmpty())
        return address;
    url.setUserInfo(QString());
    return url.toString();
}

// Matches the phrase anywhere in the text and in any case, since it usually sits inside a longer
// error message.
bool API::isTooManyOpenFiles(const QString &errorText) {
    return errorText.contains(QLatin1String("too many open files"), Qt::CaseInsensitive);
}

// Runs a single exchange and gives back its Reply, with failures described inside the Reply. The
// arguments are taken by value and moved into the exchange, which lives in the coroutine's frame,
// so a caller's temporaries may go away while the request is under way.
QCoro::Task<API::Reply> API::send(QByteArray method, QUrl url, Headers headers,
                                  std::optional<QByteArray> body, SendOptions options) {
    RcExchange exchange(std::move(method), std::move(url), std::move(headers), std::move(body),
                        std::move(options));
    exchange.start();
    // An exchange may finish inside start(). Its signal has then already been emitted, and waiting
    // for it would never resume this coroutine, so the wait is entered only while the exchange is
    // still running.
    if (!exchange.isDone()) {
        // named wrapper and task: GCC 12 destroys temporaries in a co_await expression twice
        auto done = nextSignal(&exchange, &RcExchange::done);
        co_await std::move(done);
    }
    co_return exchange.takeReply();
}

// Sends a command to the server and is the common way out for nearly all the queries below.
// Whatever the request options leave open is filled in from the connection or from the command's
// own defaults.
QCoro::Task<API::Reply> API::post(QString command, std::optional<Json> body,
                                  RequestOptions options) {
    // Settled once, before the first wait: the address, the credential and the SSL setting then
    // all belong to the same connection, even if the user selects another one meanwhile.
    const Connection connection = options.connection ? options.connection : selectedConnection();
    if (!connection) {
        // A missing connection is reported as a Reply with an error kind and a text, so callers
        // need no separate path for it and no request is sent.
        Reply none;
        none.errorKind = ErrorKind::other;
        none.error = QStringLiteral("No connection selected");
        co_return none;
    }
    // The slash is added here, so the address is expected without one at its end and the command
    // without one at its start.
    const QUrl url(connection->remoteAddress + QLatin1Char('/') + command);
    Headers headers = httpHeader(connection);
    std::optional<QByteArray> payload;
    // rclone keeps its transfer statistics by group, and listings are given one of their own. A
    // group the caller has already set is kept, and other commands pass unchanged.
    if (body && body->is_object() && command == QLatin1String("operations/list") &&
        !body->contains("_group"))
        (*body)["_group"] = kListingGroup;
    if (body)
        payload = encode(*body);
    else
        headers = {headers.first()}; // only the "Authorization" header goes without a body
    SendOptions send;
    // A request may override the connection's SSL setting in either direction; an explicit false
    // counts as well, since only an absent value falls back.
    send.disableSSLVerification =
        options.disableSSLVerification.value_or(connection->disableSSLVerification);
    send.headTimeLimit = options.headTimeLimit;
    send.liveness = QUrl(connection->remoteAddress + QStringLiteral("/core/version"));
    // For example, "job/status" is held to 1 MB unless the caller names a limit, which then
    // replaces the table's value even if it is larger.
    send.maxAnswerBytes = options.maxAnswerBytes.value_or(answerLimit(command));
    send.sink = options.sink;
    // The task gets a name before it is awaited for the compiler reason given in send. The methods
    // below follow the same two steps, and new ones should too.
    auto task = API::send("POST", url, headers, payload, send);
    auto result = co_await std::move(task);
    co_return result;
}

// ---- Queries -----------------------------------------------------------------------------

QCoro::Task<QStringList> API::fetchRemoteItems(Connection connection) {
    // Failures of the connection, the status or the decoding all end in an empty list, so a caller
    // cannot tell them from a server without remotes; the difference is only in the log. No body
    // is passed, so post sends just the "Authorization" header.
    auto task =
        post(QStringLiteral("config/listremotes"), std::nullopt, requestOptions(connection, false));
    const Reply reply = co_await std::move(task);
    // The answer is judged in a lambda that is called at once, which allows plain returns from
    // inside the try block. It may capture by reference because it finishes before the coroutine's
    // frame goes away. The same pattern is used in most queries below.
    co_return [&]() -> QStringList {
        if (!reply.answered()) {
            appLogError(QStringLiteral("fetchRemoteItems - Error: ") + reply.error);
            return QStringList();
        }
        if (reply.status != 200) {
            appLogDebug(
                QStringLiteral("fetchRemoteItems - Failed to fetch remote items. Status Code: %1")
                    .arg(reply.status));
            return QStringList();
        }
        try {
            const Json json = parse(reply.body);
            if (!json.is_object())
                throw RecordDecodeError("not an object");
            // A missing or null "remotes" is a valid answer from a server with nothing configured
            // and is logged as information. Any other value that is not a list counts as a broken
            // answer.
            const auto it = json.find("remotes");
            if (it == json.end() || it->is_null()) {
                appLogInfo(QStringLiteral("fetchRemoteItems - No remotes found"));
                return QStringList();
            }
            if (!it->is_array())
                throw RecordDecodeError("remotes is not a list");
            QStringList names;
            // One entry that is not a text rejects the whole answer: ["a", 1] gives an empty list,
            // not just "a", because the names gathered so far are dropped with the exception.
            for (const Json &name : *it) {
                if (!name.is_string())
                    throw RecordDecodeError("remotes is not a list of texts");
                names << toQString(name.get<std::string>());
            }
            return names;
        } catch (const RecordDecodeError &) {
            appLogError(QStringLiteral("fetchRemoteItems - Failed to parse JSON. Response body: ") +
                        bodyExcerpt(reply.body));
            appLogError(QStringLiteral("fetchRemoteItems - Error: Failed to parse JSON response"));
        }
        return QStringList();
    }();
}

// The texts are taken by value because they are used again after the wait; a reference could point
// to something the caller has already destroyed. The same holds for the other coroutines here.
QCoro::Task<API::Json> API::fetchRemoteDetails(QString name, Connection connection) {
    Json body = Json::object();
    body["name"] = toStd(name);
    auto task = post(QStringLiteral("config/get"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> API::Json {
        try {
            // Only a real answer has a status to judge. A request that got none passes on to
            // decodeObject within the same try block, and errorText then works from both the reply
            // and the exception.
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch details for %1. Status Code: %2, "
                                           "Response: %3")
                                .arg(name)
                                .arg(reply.status)
                                .arg(QString::fromUtf8(reply.reason)));
                return Json::object();
            }
            Json json = decodeObject(reply);
            // Adds the name that was asked for, replacing any field already called that. On
            // failure the result is an empty object, so the presence of "remoteName" marks a
            // record that was really fetched.
            json["remoteName"] = toStd(name);
            return json;
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("fetchRemoteDetails - Error: ") + errorText(reply, e));
        }
        return Json::object();
    }();
}

QCoro::Task<QString> API::getConfigPath(Connection connection) {
    auto task = post(QStringLiteral("config/paths"), Json::object(), requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> QString {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch config path. Status Code: %1")
                                .arg(reply.status));
                return QString();
            }
            // Decoding and reading the field both happen inside the try block, so an exception
            // from either is logged and ends as an empty path, like a bad status.
            return reqString(decodeObject(reply), "config");
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("getConfig - Error: ") + errorText(reply, e));
        }
        return QString();
    }();
}

// Judges a body alone. The status is filled in as 200 without being checked, so this is meant for
// the body of an answer that had that status. A text that cannot be parsed or is not an object
// gives nothing.
std::optional<GetVersionResult> API::versionResultOf(const QByteArray &body) {
    try {
        const Json json = parse(body);
        if (!json.is_object())
            return std::nullopt;
        GetVersionResult result;
        result.success = true;
        result.statusCode = 200;
        // The fields may be absent: an empty object still counts as success, with both texts
        // empty.
        result.os = optString(json, "os").value_or(QString());
        result.rcloneVersion = optString(json, "version").value_or(QString());
        return result;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Calls send directly instead of post, so it works on exactly the connection it is given, which
// need not be the selected one. ctx is used after the wait and has to live until the answer has
// been handled.
QCoro::Task<GetVersionResult> API::getVersion(ConnectionInfo connection, AppContext *ctx) {
    const QUrl url(connection.remoteAddress + QStringLiteral("/core/version"));
    SendOptions options;
    options.disableSSLVerification = connection.disableSSLVerification;
    options.maxAnswerBytes = answerLimit(QStringLiteral("core/version"));
    // The empty object matches the JSON content type that httpHeader announces; post would have
    // dropped that header for a request without a body.
    auto task = send("POST", url, httpHeader(connection), QByteArray("{}"), options);
    const Reply reply = co_await std::move(task);
    co_return [&]() -> GetVersionResult {
        GetVersionResult result;
        // These placeholders remain in the failure results. A decoded answer replaces them, with
        // an empty text where the server leaves a field out.
        result.os = result.rcloneVersion = QStringLiteral("N/A");
        if (reply.answered() && reply.status == 200) {
            try {
                const Json json = decodeObject(reply);
                result.os = optString(json, "os").value_or(QString());
                result.rcloneVersion = optString(json, "version").value_or(QString());
                addAPICallLog(ctx, QStringLiteral("INFO"), QStringLiteral("getVersion"),
                              OperationStatus::success, bodyExcerpt(reply.body));
                result.success = true;
                result.statusCode = 200;
                return result;
            } catch (const std::exception &e) {
                // An answer that is not rclone's is no working connection.
                const QString text = bodyExcerpt(QByteArray(e.what()));
                appLogError(QStringLiteral("❌ getVersion - Error: ") + text);
                addAPICallLog(ctx, QStringLiteral("ERROR"), QStringLiteral("getVersion"),
                              OperationStatus::exception, text);
                result.message = text;
                return result;
            }
        }
        if (reply.answered()) {
            const QString body = bodyExcerpt(reply.body);
            appLogError(QStringLiteral("❌ Failed to getVersion. Status Code: %1, Response: %2")
                            .arg(reply.status)
                            .arg(body));
            addAPICallLog(ctx, QStringLiteral("ERROR"), QStringLiteral("getVersion"),
                          OperationStatus::failed,
                          QStringLiteral("Status Code: %1").arg(reply.status));
            // Success here means that the server answered, not that it accepted the request: a 401
            // gives success with statusCode 401. Callers have to look at both fields to know
            // whether the connection works.
            result.success = true;
            result.statusCode = reply.status;
            result.message = QStringLiteral("Failed to getVersion. Response: ") + body;
            return result;
        }
        QString operation = QStringLiteral("getVersion");
        // The kind of error chooses only the log line and the operation's name in the call log.
        // The caller gets the error's own text in each case.
        switch (reply.errorKind) {
        case ErrorKind::timeout:
            appLogError(QStringLiteral("❌ getVersion - Error: Request timed out"));
            operation = QStringLiteral("getVersion timed out");
            break;
        case ErrorKind::socket:
            appLogError(QStringLiteral("❌ getVersion - Error: SocketException: ") + reply.error);
            break;
        case ErrorKind::ssl:
            // An SSL error while verification is switched off gets its own wording, since the
            // certificate check cannot be the plain explanation. With verification on, it is
            // logged like any other error.
            if (connection.disableSSLVerification) {
                appLogError(QStringLiteral("❌ getVersion - Error: ClientException (possibly SSL "
                                           "related despite disable flag): ") +
                            reply.error);
                operation = QStringLiteral("getVersion SSL Error Despite Disable");
                break;
            }
            [[fallthrough]];
        default:
            appLogError(QStringLiteral("❌ getVersion - Error: ") + reply.error);
            break;
        }
        addAPICallLog(ctx, QStringLiteral("ERROR"), operation, OperationStatus::exception,
                      reply.error);
        result.message = reply.error;
        return result;
    }();
}

// Gives nothing for each kind of failure and leaves the details to the log. The name goes through
// prepareFs, so callers may pass it with or without its colon.
QCoro::Task<std::optional<RemoteFsInfo>> API::getFsInfo(QString fs, Connection connection) {
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(fs));
    auto task = post(QStringLiteral("operations/fsinfo"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> std::optional<RemoteFsInfo> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch fsinfo for %1. Status Code: %2, "
                                           "Response: %3")
                                .arg(fs)
                                .arg(reply.status)
                                .arg(bodyExcerpt(reply.body)));
                return std::nullopt;
            }
            const Json json = decodeObject(reply);
            // An answer with status 200 can still carry an "error" field, and that counts as a
            // failure too. The test must come before the lookup below, because reading a missing
            // key from a const JSON object is undefined.
            if (json.contains("error")) {
                appLogError(QStringLiteral("Error fetching fsinfo for %1: %2")
                                .arg(fs, toQString(json["error"].dump())));
                return std::nullopt;
            }
            return RemoteFsInfo::fromJson(json);
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("getFsInfo - Error: ") + errorText(reply, e));
        }
        return std::nullopt;
    }();
}

// Separates a slow remote from one without figures: a timeout is thrown to the awaiting caller,
// while other failures return RemoteAbout::unknown().
QCoro::Task<RemoteAbout> API::fetchRemoteAbout(QString fs, Connection connection) {
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(fs));
    auto task = post(QStringLiteral("operations/about"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    // This has to stand outside the lambda below, whose catch of std::exception could otherwise
    // turn the timeout into an unknown result.
    if (reply.errorKind == ErrorKind::timeout) {
        appLogDebug(QStringLiteral("Timeout exception occurred: ") + reply.error);
        throw ApiTimeoutError(QStringLiteral("Failed to fetch data for %1 within the given time")
                                  .arg(fs)
                                  .toStdString());
    }
    co_return [&]() -> RemoteAbout {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch about for %1. Status Code: %2, "
                                           "Response: %3")
                                .arg(fs)
                                .arg(reply.status)
                                .arg(QString::fromUtf8(reply.reason)));
                return RemoteAbout::unknown();
            }
            const Json json = decodeObject(reply);
            // Logged for debugging only, because many storage services have no such figures and
            // this is no fault of the connection.
            if (json.contains("error")) {
                appLogDebug(fs + QStringLiteral(" doesn't support about"));
                return RemoteAbout::unknown();
            }
            return RemoteAbout::fromJson(json);
        } catch (const std::exception &e) {
            appLogDebug(QStringLiteral("fetchRemoteAbout - Error: ") + errorText(reply, e));
        }
        return RemoteAbout::unknown();
    }();
}

// Asks for the size of one folder. The path is joined to the file system's name rather than sent
// as a field of its own, so its leading slash has to be settled first.
QCoro::Task<std::optional<API::SizeResult>> API::getSize(QString fs, QString path,
                                                         Connection connection) {
    appLogDebug(QStringLiteral(">>> API: getSize: %1, path: %2").arg(fs, path));
    QString adjusted = path;
    // A local path has to be absolute: "home/a" becomes "/home/a", while a path with a colon, such
    // as "C:/a", is left alone. On a remote one leading slash is removed, so "media" with "/docs"
    // is sent as "media:docs".
    if (isLocalRoot(fs)) {
        if (!adjusted.startsWith(QLatin1Char('/')) && !adjusted.contains(QLatin1Char(':')))
            adjusted.prepend(QLatin1Char('/'));
    } else if (adjusted.startsWith(QLatin1Char('/'))) {
        adjusted.remove(0, 1);
    }
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(fs) + adjusted);
    appLogDebug(QStringLiteral(">>> API: getSize: body = ") + QString::fromUtf8(encode(body)));
    auto task = post(QStringLiteral("operations/size"), body, requestOptions(connection, false));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> std::optional<API::SizeResult> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(
                    QStringLiteral("Failed to get size. Status Code: %1").arg(reply.status));
                return std::nullopt;
            }
            const Json json = decodeObject(reply);
            SizeResult size;
            // A figure the answer does not give counts as 0, so 0 can mean either empty or not
            // reported. A failed request gives no SizeResult at all.
            size.bytes = optInt(json, "bytes").value_or(0);
            size.count = optInt(json, "count").value_or(0);
            return size;
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("getSize - Error: ") + errorText(reply, e));
        }
        return std::nullopt;
    }();
}

// Despite its name, this returns the number of files, taken from "count"; the answer's bytes are
// not read.
QCoro::Task<std::optional<qint64>> API::getTotalSize(QString fs, AppContext *ctx,
                                                     Connection connection) {
    Json body = Json::object();
    // The name is sent as it stands, without prepareFs, so the caller has to supply the colon and
    // any path.
    body["fs"] = toStd(fs);
    auto task = post(QStringLiteral("operations/size"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> std::optional<qint64> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(
                    QStringLiteral("Failed to getTotalSize. Status Code: %1").arg(reply.status));
                return std::nullopt;
            }
            const qint64 count = optInt(decodeObject(reply), "count").value_or(0);
            // The sink hears of successful answers only, and before the caller gets the number. It
            // runs inside the try block, so a standard exception from it is logged here and makes
            // the result empty.
            if (fileCountSink())
                fileCountSink()(count);
            return count;
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("getTotalSize - Error: ") + errorText(reply, e));
        }
        return std::nullopt;
    }();
}

// Has three results: the link, nothing when the server answered properly but gave no link, and an
// empty text when the request or the decoding failed. Callers therefore have to test for an empty
// text as well as for a missing value.
QCoro::Task<std::optional<QString>> API::getPublicLink(QString fs, QString path,
                                                       Connection connection) {
    appLogDebug(QStringLiteral(">>> API: getPublicLink for remote: %1, path: %2").arg(fs, path));
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(fs));
    body["remote"] = toStd(path);
    auto task = post(QStringLiteral("operations/publiclink"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> std::optional<QString> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch public link for %1. Status Code: %2")
                                .arg(fs)
                                .arg(reply.status));
                return QString();
            }
            const auto url = optString(decodeObject(reply), "url");
            // The server did its work but named no link, which is why this returns nothing rather
            // than the empty text used for failures.
            if (!url) {
                appLogError(QStringLiteral("No public link found in the response for ") + fs);
                return std::nullopt;
            }
            return *url;
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("getPublicLink - Error: ") + errorText(reply, e));
        }
        return QString();
    }();
}

// Here dir is a plain directory path, not a remote's name, so it is sent without prepareFs.
QCoro::Task<std::optional<DiskUsage>> API::getDiskUsage(QString dir, Connection connection) {
    Json body = Json::object();
    body["dir"] = toStd(dir);
    auto task = post(QStringLiteral("core/du"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> std::optional<DiskUsage> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(
                    QStringLiteral("Failed to get disk usage. Status Code: %1").arg(reply.status));
                return std::nullopt;
            }
            return DiskUsage::fromJson(decodeObject(reply));
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("getDiskUsage - Error: ") + errorText(reply, e));
        }
        return std::nullopt;
    }();
}

// ---- Mounts ------------------------------------------------------------------------------

QCoro::Task<API::Json> API::fetchMountOptions(Connection connection) {
    // The address may contain a user name and password, so it is stripped of them before it
    // reaches the log.
    appLogDebug(QStringLiteral("fetchMountOptions : url = ") +
                redactedAddress(serverURL(connection)));
    auto task = post(QStringLiteral("options/get"), Json::object(), requestOptions(connection));
    const Reply reply = co_await std::move(task);
    // The outcome is kept instead of being returned at once, because a second request follows and
    // co_await cannot be used inside this plain lambda.
    const std::optional<Json> decoded = [&]() -> std::optional<Json> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch mount options. Status Code: %1")
                                .arg(reply.status));
                return std::nullopt;
            }
            return decodeObject(reply);
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("fetchMountOptions - Error: ") + errorText(reply, e));
        }
        return std::nullopt;
    }();
    if (!decoded)
        co_return Json::object();
    // The mount types are asked only after the options answered.
    Json options = *decoded;
    auto typesTask = fetchMountTypes(connection);
    const Json types = co_await std::move(typesTask);
    // The types are laid over the options, so a key present in both takes the value from the
    // types. As fetchMountTypes supplies "mountTypes" even when it fails, the merged result
    // contains that key; only a failure of the first request leaves it out.
    for (auto it = types.begin(); it != types.end(); ++it)
        options[it.key()] = it.value();
    co_return options;
}

QCoro::Task<API::Json> API::fetchMountTypes(Connection connection) {
    // Prepared in advance so that both failure paths return the same shape as a good answer: an
    // object whose "mountTypes" is an empty list.
    Json failure = Json::object();
    failure["mountTypes"] = Json::array();
    auto task = post(QStringLiteral("mount/types"), Json::object(), requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> API::Json {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to fetch fetchMountTypes. Status Code: %1")
                                .arg(reply.status));
                return failure;
            }
            Json types = decodeObject(reply);
            // A server without mount types may leave the field out or send null; both become an
            // empty list. Asking contains first matters, because the brackets would add a missing
            // key.
            if (!types.contains("mountTypes") || types["mountTypes"].is_null())
                types["mountTypes"] = Json::array();
            return types;
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("fetchMountTypes - Error: ") + errorText(reply, e));
        }
        return failure;
    }();
}

// For callers that only show the mounts: a failed request looks like an empty list. Where that
// difference matters, fetchActiveMounts has to be used.
QCoro::Task<QList<MountPoint>> API::fetchMountList(Connection connection) {
    auto task = fetchActiveMounts(connection);
    const std::optional<QList<MountPoint>> mounts = co_await std::move(task);
    co_return mounts.value_or(QList<MountPoint>());
}

// Gives nothing when the mounts could not be learned and an empty list when the server has none,
// so a failure is not mistaken for "nothing mounted".
QCoro::Task<std::optional<QList<MountPoint>>> API::fetchActiveMounts(Connection connection) {
    auto task =
        post(QStringLiteral("mount/listmounts"), Json::object(), requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> std::optional<QList<MountPoint>> {
        try {
            if (reply.answered() && reply.status != 200) {
                appLogError(QStringLiteral("Failed to mount/listmounts. Status Code: %1")
                                .arg(reply.status));
                return std::nullopt;
            }
            const Json json = decodeObject(reply);
            QList<MountPoint> mounts;
            const auto it = json.find("mountPoints");
            // A missing or null field means no mounts. Another type is refused, and an exception
            // from a single entry discards the whole list, so the caller does not get a partial
            // one.
            if (it != json.end() && !it->is_null()) {
                if (!it->is_array())
                    throw RecordDecodeError("Invalid value for \"mountPoints\": expected a list");
                for (const Json &entry : *it)
                    mounts << MountPoint::fromJson(entry);
            }
            return mounts;
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("fetchMountList - Error: ") + errorText(reply, e));
        }
        return std::nullopt;
    }();
}

// Passes on only whether the mount succeeded; the reason for a failure is in the logs.
// mountWithOutcome returns it as a text that can be shown.
QCoro::Task<bool> API::mount(QString fs, QString mountPoint, QString mountType, Json mountOpt,
                             Json vfsOpt, AppContext *ctx, bool isInternal, Connection connection) {
    Q_UNUSED(isInternal);
    auto task = mountWithOutcome(fs, mountPoint, mountType, mountOpt, vfsOpt, ctx, connection);
    const Outcome outcome = co_await std::move(task);
    co_return outcome.ok;
}

QCoro::Task<API::Outcome> API::mountWithOutcome(QString fs, QString mountPoint, QString mountType,
                                                Json mountOpt, Json vfsOpt, AppContext *ctx,
                                                Connection connection) {
    Json body = Json::object();
    // Sent unchanged, without prepareFs, so it has to be a complete file system name, with its
    // colon and any path.
    body["fs"] = toStd(fs);
    body["mountPoint"] = toStd(mountPoint);
    body["mountType"] = toStd(mountType);
    // A null or otherwise unsuitable value becomes an empty object, so the server receives objects
    // for both option fields.
    body["mountOpt"] = mountOpt.is_object() ? mountOpt : Json::object();
    body["vfsOpt"] = vfsOpt.is_object() ? vfsOpt : Json::object();
    auto task = post(QStringLiteral("mount/mount"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> Outcome {
        const QString op = QStringLiteral("Mount");
        if (reply.isOk()) {
            addAPICallLog(ctx, QStringLiteral("INFO"), op, OperationStatus::success, QString());
            return Outcome{true, QString()};
        }
        // A refusal by the server is entered as failed, with its status; a request that got no
        // answer is entered as an exception, with the error's text. Either way the caller receives
        // the text chosen by failureText.
        if (reply.answered()) {
            appLogError(QStringLiteral("Failed to mount/mount. Status Code: %1").arg(reply.status));
            appLogError(QStringLiteral("body: ") + bodyExcerpt(reply.body));
            addAPICallLog(ctx, QStringLiteral("ERROR"), op, OperationStatus::failed,
                          QStringLiteral("Status Code: %1").arg(reply.status));
        } else {
            appLogError(QStringLiteral("mount - Error: ") + reply.error);
            addAPICallLog(ctx, QStringLiteral("ERROR"), op, OperationStatus::exception,
                          reply.error);
        }
        return Outcome{false, failureText(reply)};
    }();
}

// Reduces the outcome to its flag, as mount does.
QCoro::Task<bool> API::unmount(QString mountPoint, AppContext *ctx, Connection connection) {
    auto task = unmountWithOutcome(mountPoint, ctx, connection);
    const Outcome outcome = co_await std::move(task);
    co_return outcome.ok;
}

// The mount point alone identifies the mount, so it has to match the text the server knows it by.
// As in mountWithOutcome, ctx must outlive the wait.
QCoro::Task<API::Outcome> API::unmountWithOutcome(QString mountPoint, AppContext *ctx,
                                                  Connection connection) {
    Json body = Json::object();
    body["mountPoint"] = toStd(mountPoint);
    auto task = post(QStringLiteral("mount/unmount"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> Outcome {
        const QString op = QStringLiteral("Unmount");
        if (reply.isOk()) {
            addAPICallLog(ctx, QStringLiteral("INFO"), op, OperationStatus::success, QString());
            return Outcome{true, QString()};
        }
        if (reply.answered()) {
            appLogError(
                QStringLiteral("Failed to mount/unmount. Status Code: %1").arg(reply.status));
            addAPICallLog(ctx, QStringLiteral("ERROR"), op, OperationStatus::failed,
                          QString::number(reply.status));
        } else {
            appLogError(QStringLiteral("unmount - Error: ") + reply.error);
            addAPICallLog(ctx, QStringLiteral("ERROR"), op, OperationStatus::exception,
                          reply.error);
        }
        return Outcome{false, failureText(reply)};
    }();
}

// The remote and the path travel as separate fields here, unlike in getSize, so the path is sent
// exactly as given. There is no AppContext, so a failure appears in the program's log but not in
// the API call log.
QCoro::Task<API::Outcome> API::makeDirectory(QString fs, QString path, Connection connection) {
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(fs));
    body["remote"] = toStd(path);
    auto task = post(QStringLiteral("operations/mkdir"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    if (reply.isOk())
        co_return Outcome{true, QString()};
    const QString failure = failureText(reply);
    appLogError(QStringLiteral("makeDirectory - Error: ") + failure);
    co_return Outcome{false, failure};
}

// Picks the most telling reason there is: the transport's error if no answer came, then the
// server's own "error" text, then the bare status. With status 500, {"error":"not found"} gives
// "not found", while {"error":""} or a page of HTML gives "Status Code: 500".
QString API::failureText(const Reply &reply) {
    if (!reply.answered())
        return reply.error;
    // A body that is not JSON is no further failure: the exception is dropped on purpose and the
    // status line below is used instead.
    try {
        const Json json = jsonfields::parse(reply.body);
        if (json.is_object()) {
            const auto it = json.find("error");
            if (it != json.end() && it->is_string() && !it->get<std::string>().empty())
                return toQString(it->get<std::string>());
        }
    } catch (const std::exception &) {
    }
    return QStringLiteral("Status Code: %1").arg(reply.status);
}

// A single request covers all mounts and yields a single flag, so a false result does not tell
// which of them are still active; fetchActiveMounts can show that.
QCoro::Task<bool> API::unmountAllActiveMounts(AppContext *ctx, Connection connection) {
    auto task =
        post(QStringLiteral("mount/unmountall"), Json::object(), requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> bool {
        // The call log uses the same operation name as for a single unmount, so the two cannot be
        // told apart there by name.
        const QString op = QStringLiteral("Unmount");
        if (reply.isOk()) {
            addAPICallLog(ctx, QStringLiteral("INFO"), op, OperationStatus::success, QString());
            return true;
        }
        if (reply.answered()) {
            appLogError(
                QStringLiteral("Failed to mount/unmountall. Status Code: %1").arg(reply.status));
            addAPICallLog(ctx, QStringLiteral("ERROR"), op, OperationStatus::failed,
                          QStringLiteral("Status Code: %1").arg(reply.status));
        } else {
            appLogError(QStringLiteral("unmountAllActiveMounts - Error: ") + reply.error);
            addAPICallLog(ctx, QStringLiteral("ERROR"), op, OperationStatus::exception,
                          reply.error);
        }
        return false;
    }();
}

// Makes a plain GET to the given address, outside post: no headers are passed, so the server's
// credential does not go along.
QCoro::Task<void> API::getRequestOnAuthWebServer(QString address) {
    auto task = send("GET", QUrl(address), {}, std::nullopt);
    const Reply reply = co_await std::move(task);
    // Any HTTP status counts as delivered, and the body is ignored. Only a request without an
    // answer is logged, and the caller is not told of it.
    if (!reply.answered())
        appLogError(QStringLiteral("getRequestOnAuthWebServer - Error: ") + reply.error);
}
