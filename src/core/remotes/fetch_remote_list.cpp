#include "core/remotes/fetch_remote_list.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
#include "core/base/path_helpers.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"

#include <QCoroTimer>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

using namespace std::chrono_literals;

namespace {

std::optional<QString> jsonText(const nlohmann::ordered_json &object, const char *key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionText(const RemoteItem &item, const QString &key) {
    const std::optional<nlohmann::ordered_json> value = item.getOption(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

bool isLocalTarget(const QString &fs, bool acceptBackslash) {
    if (fs.startsWith(QLatin1Char('/')))
        return true;
    return fs.size() == 3 && fs.at(1) == QLatin1Char(':') &&
           (fs.at(2) == QLatin1Char('/') || (acceptBackslash && fs.at(2) == QLatin1Char('\\')));
}

bool listsBefore(const RemoteItem &a, const RemoteItem &b) {
    const bool aliasA = a.remoteType.toLower() == QLatin1String("alias");
    const bool aliasB = b.remoteType.toLower() == QLatin1String("alias");
    if (aliasA != aliasB)
        return aliasA;
    return a.remoteName < b.remoteName; // QString compares UTF-16 code units
}

// config/listremotes, telling a failed request from a server without remotes. A short question:
// a server that answers others but never this one is a failure within the usual limit, not a
// list that loads for ever.
QCoro::Task<std::optional<QStringList>>
listRemoteNames(std::optional<ConnectionInfo> connection,
                std::shared_ptr<FetchRemoteList::Failure> error) {
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("config/listremotes"), std::nullopt, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.answered()) {
        appLogError(QStringLiteral("fetchRemoteItems - Error: ") + reply.error);
        error->text = reply.error;
        co_return std::nullopt;
    }
    if (reply.status != 200) {
        appLogDebug(
            QStringLiteral("fetchRemoteItems - Failed to fetch remote items. Status Code: %1")
                .arg(reply.status));
        error->text = QStringLiteral("Status Code: %1").arg(reply.status);
        co_return std::nullopt;
    }
    const std::optional<QStringList> names = FetchRemoteList::remoteNamesOf(reply.body);
    if (!names) {
        error->unreadableAnswer = true;
        appLogError(QStringLiteral("fetchRemoteItems - The answer holds no list of remotes: ") +
                    API::bodyExcerpt(reply.body));
    }
    co_return names;
}

} // namespace

FetchRemoteList::FetchRemoteList(QObject *parent)
    : QObject(parent) {}

std::optional<QStringList> FetchRemoteList::remoteNamesOf(const QByteArray &body) {
    // Filled inside the try, returned after it.
    std::optional<QStringList> result;
    try {
        const auto answer = nlohmann::ordered_json::parse(body.toStdString());
        if (!answer.is_object())
            return std::nullopt;
        QStringList names;
        const auto remotes = answer.find("remotes");
        // rclone leaves the key out, or sends null, when it holds no remote.
        if (remotes != answer.end() && !remotes->is_null()) {
            if (!remotes->is_array())
                return std::nullopt;
            for (const auto &name : *remotes) {
                if (!name.is_string())
                    return std::nullopt;
                names.append(QString::fromStdString(name.get<std::string>()));
            }
        }
        result = std::move(names);
    } catch (const std::exception &) {
        result.reset();
    }
    return result;
}

QString FetchRemoteList::errorText() const {
    // Worded when asked: a language switched since the failure shows in the new language.
    return m_failure.unreadableAnswer ? AppLocalizations::of().remoteListAnswerUnreadable()
                                      : m_failure.text;
}

FetchRemoteList *FetchRemoteList::instance() {
    static FetchRemoteList *list = new FetchRemoteList();
    return list;
}

void FetchRemoteList::setState(RemoteListState state) {
    m_state = state;
    Q_EMIT changed();
}

QCoro::Task<bool> FetchRemoteList::waitUntilLoaded() {
    if (m_state == RemoteListState::initial) {
        auto load = fetchAllRemoteDetails();
        const bool loaded = co_await std::move(load);
        co_return loaded;
    }
    QPointer<FetchRemoteList> self(this);
    while (self && m_state == RemoteListState::loading) {
        auto changedSignal = nextSignal(this, &FetchRemoteList::changed);
        co_await std::move(changedSignal);
    }
    co_return self &&m_state == RemoteListState::success;
}

QCoro::Task<bool> FetchRemoteList::reload(std::optional<ConnectionInfo> connection) {
    auto load = fetchAllRemoteDetails(std::move(connection), true);
    const bool loaded = co_await std::move(load);
    co_return loaded;
}

QCoro::Task<bool> FetchRemoteList::fetchAllRemoteDetails(std::optional<ConnectionInfo> connection,
                                                         bool fresh) {
    QPointer<FetchRemoteList> self(this);
    if (m_state == RemoteListState::loading && !fresh) {
        auto wait = waitUntilLoaded();
        const bool loaded = co_await std::move(wait);
        co_return loaded;
    }

    m_failure = Failure();
    setState(RemoteListState::loading);
    const int generation = ++m_generation;
    // No co_return inside the try (GCC 12 mis-compiles it): every early end leaves the state
    // other than success, which the answer after the try reads.
    try {
        auto reason = std::make_shared<Failure>();
        auto listing = listRemoteNames(connection, reason);
        std::optional<QStringList> names = co_await std::move(listing);
        // A newer load (a Reload) took over: its outcome is the one that counts.
        if (self && generation != m_generation)
            names.reset();
        else if (self && !names) {
            m_failure = *reason;
            setState(RemoteListState::error);
        }

        // All configurations in flight together.
        std::vector<QCoro::Task<nlohmann::ordered_json>> requests;
        if (self && names) {
            for (const QString &name : *names)
                requests.push_back(API::fetchRemoteDetails(name, connection));
        }
        QList<RemoteItem> items;
        for (auto &request : requests) {
            const nlohmann::ordered_json details = co_await request;
            try {
                const std::optional<QString> remoteName = jsonText(details, "remoteName");
                if (!remoteName || remoteName->isEmpty())
                    continue;
                items.append(RemoteItem(
                    *remoteName, jsonText(details, "type").value_or(QStringLiteral("unknown")),
                    false, QString(), jsonText(details, "provider").value_or(QString()), details));
            } catch (const std::exception &) {
                // A remote that cannot be read is left out; the others load.
            }
        }
        if (self && names && generation == m_generation) {
            std::stable_sort(items.begin(), items.end(), listsBefore);
            m_remoteItems = items;
            setState(RemoteListState::success);
            fetchFsInfos(generation, connection);
        }
    } catch (const std::exception &error) {
        appLogError(QStringLiteral("fetchAllRemoteDetails - Error: ") +
                    QString::fromUtf8(error.what()));
        if (self && generation == m_generation)
            setState(RemoteListState::error);
    }
    if (self && generation != self->m_generation) {
        auto newer = self->waitUntilLoaded();
        const bool loaded = co_await std::move(newer);
        co_return loaded;
    }
    co_return self && self->m_state == RemoteListState::success;
}

QCoro::Task<> FetchRemoteList::fetchFsInfos(int generation,
                                            std::optional<ConnectionInfo> connection) {
    QPointer<FetchRemoteList> self(this);
    std::vector<std::pair<QString, QCoro::Task<std::optional<RemoteFsInfo>>>> requests;
    for (const RemoteItem &item : std::as_const(m_remoteItems)) {
        if (!item.fsInfo)
            requests.emplace_back(item.remoteName,
                                  API::getFsInfo(API::prepareFs(item.remoteName), connection));
    }
    for (auto &[name, request] : requests) {
        const std::optional<RemoteFsInfo> info = co_await request;
        if (!self || self->m_generation != generation)
            co_return;
        if (!info)
            continue;
        for (RemoteItem &item : m_remoteItems) {
            if (item.remoteName == name && !item.fsInfo)
                item.fsInfo = info;
        }
        Q_EMIT fsInfoFetched(name);
    }
}

std::optional<RemoteItem> FetchRemoteList::getRemoteItem(const QString &name) const {
    if (name.isEmpty())
        return std::nullopt;
    QString key = name;
    if (key.endsWith(QLatin1Char(':')))
        key.chop(1);
    for (const RemoteItem &item : m_remoteItems) {
        if (item.remoteName == key)
            return item;
    }
    return std::nullopt;
}

bool FetchRemoteList::isDropboxBusiness(const QString &name) const {
    const std::optional<RemoteItem> item = getRemoteItem(name);
    if (!item || item->remoteType.toLower() != QLatin1String("dropbox"))
        return false;
    return optionText(*item, QStringLiteral("dropbox_business")) == QStringLiteral("true");
}

std::optional<RemoteItem> FetchRemoteList::resolveRemoteItem(const QString &name) const {
    if (name.isEmpty())
        return std::nullopt;
    const std::optional<RemoteItem> item = getRemoteItem(name);
    if (!item || item->remoteType != QLatin1String("alias"))
        return item;
    const std::optional<QString> target = optionText(*item, QStringLiteral("remote"));
    if (!target || target->isEmpty())
        return std::nullopt;
    const auto [fs, path] = getFsAndPath(*target);
    if (isLocalTarget(fs, true)) {
        nlohmann::ordered_json options = {{"path", path.toStdString()}};
        return RemoteItem(fs, QStringLiteral("local"), true, QString(), QString(), options);
    }
    return getRemoteItem(fs);
}

std::optional<QString> FetchRemoteList::getRemoteType(const QString &name) const {
    const std::optional<RemoteItem> item = getRemoteItem(name);
    if (!item)
        return std::nullopt;
    if (item->remoteType != QLatin1String("alias"))
        return item->remoteType;
    const std::optional<QString> target = optionText(*item, QStringLiteral("remote"));
    if (!target)
        return std::nullopt;
    const auto [fs, path] = getFsAndPath(*target);
    if (isLocalTarget(fs, false))
        return QStringLiteral("local");
    const std::optional<RemoteItem> behind = getRemoteItem(fs);
    if (!behind)
        return std::nullopt;
    return behind->remoteType;
}

std::optional<bool> FetchRemoteList::getFeature(const RemoteItem &item) {
    if (!item.fsInfo || !item.fsInfo->features)
        return std::nullopt;
    const auto it = item.fsInfo->features->constFind(QStringLiteral("PublicLink"));
    if (it == item.fsInfo->features->constEnd())
        return std::nullopt;
    return it.value();
}

QStringList FetchRemoteList::getHashes(const RemoteItem &item) {
    if (!item.fsInfo || !item.fsInfo->hashes)
        return {};
    return *item.fsInfo->hashes;
}
