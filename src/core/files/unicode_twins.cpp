#include "core/files/unicode_twins.h"

#include "core/base/app_log.h"
#include "core/files/listing_reader.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

// Keeps one 64-bit digest per entry (its folder, its name as rclone matches it, and whether it
// is a folder) and the names of the few entries whose names are not in composed form: two names
// that match one another cannot both be in that form, so every pair holds one of those.
class TwinSink : public ListingSink {
public:
    // Paths are told below `base`, the walked folder's path on its remote.
    explicit TwinSink(std::string base)
        : m_base(base.empty() ? std::string() : base + '/') {}

    void listBegins(std::size_t announced) override {
        m_digests.clear();
        m_uncomposed.clear();
        m_digests.reserve(announced);
    }

    void entry(ListingRecord &record) override {
        const std::string_view path = record.path;
        const std::size_t slash = path.rfind('/');
        const std::string_view folder =
            slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        const std::string_view name = record.name;
        // A name that is not UTF-8 is listed with its bad bytes replaced; rclone matches it by
        // its real bytes, which no other name shares.
        if (name.find("\xEF\xBF\xBD") != std::string_view::npos)
            return;
        m_key.assign(folder);
        m_key.push_back('\0');
        std::string composedName;
        if (isAscii(name)) {
            m_key.append(name);
        } else {
            const QString raw = QString::fromUtf8(name.data(), qsizetype(name.size()));
            composedName = raw.normalized(QString::NormalizationForm_C).toStdString();
            m_key.append(composedName);
        }
        m_key.push_back(record.isDir ? 'D' : 'F');
        const std::uint64_t digest = std::hash<std::string>{}(m_key);
        m_digests.push_back(digest);
        if (!composedName.empty() && composedName != name) {
            const std::string_view below =
                path.substr(0, m_base.size()) == m_base ? path.substr(m_base.size()) : path;
            const QString shown = QString::fromUtf8(below.data(), qsizetype(below.size()))
                                      .normalized(QString::NormalizationForm_C) +
                                  (record.isDir ? QStringLiteral("/") : QString());
            m_uncomposed.push_back({digest, shown});
        }
    }

    QStringList passedOver() {
        if (m_uncomposed.empty())
            return {};
        std::sort(m_digests.begin(), m_digests.end());
        QStringList paths;
        for (const auto &[digest, shown] : m_uncomposed) {
            const auto range = std::equal_range(m_digests.begin(), m_digests.end(), digest);
            if (range.second - range.first > 1 && !paths.contains(shown))
                paths.append(shown);
        }
        // Inside a folder that was passed over, nothing was sent either: its own pairs go
        // unnamed.
        QStringList outer;
        std::sort(paths.begin(), paths.end());
        for (const QString &shown : std::as_const(paths)) {
            const bool inside = std::any_of(outer.cbegin(), outer.cend(), [&](const QString &o) {
                return o.endsWith(QLatin1Char('/')) && shown.startsWith(o);
            });
            if (!inside)
                outer.append(shown);
        }
        return outer;
    }

private:
    std::vector<std::uint64_t> m_digests;
    std::vector<std::pair<std::uint64_t, QString>> m_uncomposed;
    std::string m_key;
    const std::string m_base;
};

struct Walked {
    bool read = false;
    QString error;
    QStringList paths;
};

QThreadPool &walkers() {
    // A walk's reader waits for its answer's bytes as they come: its own threads, so that a
    // long walk never holds back the folder listings.
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

// Takes the answer's bytes on the thread that receives them and hands them to a reader on a
// walker thread, which keeps only what the check needs.
class TwinFeed : public API::AnswerSink {
public:
    explicit TwinFeed(std::string base) {
        auto promise = std::make_shared<QPromise<Walked>>();
        m_future = promise->future();
        promise->start();
        walkers().start([promise, stream = m_stream, base = std::move(base)]() mutable {
            Walked walked;
            try {
                TwinSink sink(base);
                readListing(*stream, sink);
                walked.paths = sink.passedOver();
                walked.read = true;
            } catch (const ListingAbandoned &) {
                walked.error = QStringLiteral("cancelled");
            } catch (const std::exception &e) {
                walked.error = API::bodyExcerpt(QByteArray(e.what()));
            }
            stream->abandon();
            stream.reset();
            promise->addResult(std::move(walked));
            promise->finish();
        });
    }
    TwinFeed(const TwinFeed &) = delete;
    TwinFeed &operator=(const TwinFeed &) = delete;
    ~TwinFeed() override {
        if (!m_finished)
            m_stream->abandon();
    }

    bool takesPiecesOnAnyThread() const override { return true; }
    qint64 backlog() const override { return m_stream->queuedBytes(); }
    void write(QByteArray piece) override { m_stream->append(std::move(piece)); }

    QFuture<Walked> finish() {
        m_finished = true;
        m_stream->finish();
        return m_future;
    }

private:
    std::shared_ptr<ListingStream> m_stream = std::make_shared<ListingStream>();
    QFuture<Walked> m_future;
    bool m_finished = false;
};

// One recursive listing of `path` on `fs`, sent as given, with a filter and settings of its own
// when they are not empty.
QCoro::Task<UnicodeTwins::Finding> walk(QString fs, QString path, API::Json filter,
                                        API::Json config,
                                        std::optional<ConnectionInfo> connection) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = path.toStdString();
    nlohmann::ordered_json opt = nlohmann::ordered_json::object();
    opt["recurse"] = true;
    body["opt"] = opt;
    if (!filter.empty())
        body["_filter"] = std::move(filter);
    if (!config.empty())
        body["_config"] = std::move(config);
    auto feed = std::make_shared<TwinFeed>(path.toStdString());
    API::RequestOptions options;
    options.connection = connection;
    options.headTimeLimit = false;
    options.sink = feed.get();
    auto request = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply reply = co_await std::move(request);
    UnicodeTwins::Finding finding;
    if (!reply.isOk()) {
        finding.error = API::failureText(reply);
        co_return finding;
    }
    QFuture<Walked> reading = feed->finish();
    const Walked walked = co_await reading;
    finding.walked = walked.read;
    finding.error = walked.error;
    finding.paths = walked.paths;
    co_return finding;
}

// What the finding tells the user; empty when nothing was left out or the walk failed.
QString leftOutText(const UnicodeTwins::Finding &finding, const QString &shownAs) {
    if (!finding.walked) {
        appLogInfo(QStringLiteral("The look-alike names of %1 could not be checked: %2")
                       .arg(shownAs, finding.error));
        return QString();
    }
    if (finding.paths.isEmpty())
        return QString();
    appLogInfo(QStringLiteral("A transfer of %1 leaves out look-alike names: %2")
                   .arg(shownAs, finding.paths.join(QStringLiteral(", "))));
    return UnicodeTwins::notTransferredText(shownAs, finding.paths);
}

} // namespace

namespace UnicodeTwins {

QCoro::Task<Finding> find(QString fs, QString path, std::optional<ConnectionInfo> connection) {
    return walk(API::prepareFs(fs), std::move(path), API::Json::object(), API::Json::object(),
                std::move(connection));
}

QStringList findInAnswer(QByteArrayView answer, QString path) {
    TwinSink sink(path.toStdString());
    readListing(answer, sink);
    return sink.passedOver();
}

QString notTransferredText(const QString &folder, const QStringList &paths) {
    QStringList named;
    // A remote's top ("src:") or the disk's ("/") takes the path as it is.
    const bool top = folder.endsWith(QLatin1Char(':')) || folder.endsWith(QLatin1Char('/'));
    for (const QString &path : paths)
        named.append(top ? folder + path : folder + QLatin1Char('/') + path);
    return AppLocalizations::of().unicodeTwinsLeftOut(named.join(QStringLiteral(", ")));
}

QCoro::Task<QString> leftOut(QString fs, QString path, QString shownAs,
                             std::optional<ConnectionInfo> connection) {
    auto walking = find(fs, path, connection);
    const Finding finding = co_await std::move(walking);
    co_return leftOutText(finding, shownAs);
}

QCoro::Task<QString> leftOutOfRun(QString srcFs, ApiSyncOptions options,
                                  std::optional<ConnectionInfo> connection) {
    // The source as the run names it, with the run's filter: rules anchored with "/" are read
    // from that folder, and what the filter leaves out is not the run's to send.
    const API::RunScope scope = API::runScope(options);
    auto walking = walk(srcFs, QString(), scope.filter, scope.config, std::move(connection));
    const Finding finding = co_await std::move(walking);
    co_return leftOutText(finding, srcFs);
}

} // namespace UnicodeTwins
