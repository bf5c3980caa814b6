#include "core/rc/server_responsiveness.h"

#include "core/rc/api.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

struct ServerResponsiveness::Question {
    QFuture<bool> answer;
};

ServerResponsiveness::ServerResponsiveness(QObject *parent)
    : QObject(parent) {
    m_probe.setInterval(kDefaultProbeInterval);
    connect(&m_probe, &QTimer::timeout, this, &ServerResponsiveness::probeSelected);
}

ServerResponsiveness *ServerResponsiveness::instance() {
    static ServerResponsiveness *record = new ServerResponsiveness();
    return record;
}

QString ServerResponsiveness::serverOf(const QUrl &url) {
    const bool secure = url.scheme() == QLatin1String("https");
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(secure ? 443 : 80));
}

bool ServerResponsiveness::isAnswering(const QString &address) const {
    return !m_silent.contains(serverOf(QUrl(address)));
}

void ServerResponsiveness::recordAnswer(const QUrl &url, Clock::time_point askedAt) {
    const auto silent = m_silent.constFind(serverOf(url));
    if (silent == m_silent.cend() || askedAt < silent.value())
        return;
    m_silent.erase(silent);
    if (m_silent.isEmpty())
        m_probe.stop();
    Q_EMIT changed();
}

void ServerResponsiveness::recordSilence(const QUrl &url) {
    const QString server = serverOf(url);
    if (m_silent.contains(server))
        return;
    m_silent.insert(server, Clock::now());
    if (!m_probe.isActive())
        m_probe.start();
    Q_EMIT changed();
}

void ServerResponsiveness::setProbeInterval(std::chrono::milliseconds interval) {
    m_probe.setInterval(interval);
}

void ServerResponsiveness::reset() {
    m_probe.stop();
    if (!m_silent.isEmpty()) {
        m_silent.clear();
        Q_EMIT changed();
    }
}

void ServerResponsiveness::probeSelected() {
    const std::optional<ConnectionInfo> selected = API::selectedConnection();
    if (!selected || isAnswering(selected->remoteAddress))
        return;
    ask(*selected);
}

void ServerResponsiveness::askSelected() {
    if (const std::optional<ConnectionInfo> selected = API::selectedConnection())
        ask(*selected);
}

void ServerResponsiveness::ask(const ConnectionInfo &connection) {
    if (m_probing)
        return;
    m_probing = true;
    API::RequestOptions options;
    options.connection = connection;
    // Its own answer (or silence) is recorded like any other request's.
    QCoro::connect(API::post(QStringLiteral("core/version"), API::Json::object(), options), this,
                   [this](const API::Reply &) { m_probing = false; });
}

QCoro::Task<bool> ServerResponsiveness::stillAnswers(QUrl url, Headers headers,
                                                     bool disableSSLVerification) {
    const QString server = serverOf(url);
    std::shared_ptr<Question> question = m_questions.value(server);
    if (!question) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        question = std::make_shared<Question>(Question{promise->future()});
        m_questions.insert(server, question);
        bool typed = false;
        for (const auto &header : headers)
            typed = typed || header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        if (!typed)
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        API::SendOptions options;
        options.disableSSLVerification = disableSSLVerification;
        options.headLimit = API::limits().ping;
        auto asking = API::send("POST", url, headers, QByteArray("{}"), options);
        QPointer<ServerResponsiveness> self(this);
        QCoro::connect(std::move(asking), this,
                       [self, server, question, promise](const API::Reply &reply) {
                           promise->addResult(reply.status > 0);
                           promise->finish();
                           if (self && self->m_questions.value(server) == question)
                               self->m_questions.remove(server);
                       });
    }
    QFuture<bool> answer = question->answer;
    const bool alive = co_await std::move(answer);
    co_return alive;
}
