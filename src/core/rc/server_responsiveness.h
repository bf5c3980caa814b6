#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class ConnectionInfo;

// Whether each server answers. A request that waited in vain (nothing came in time, or the
// server could not be reached) marks its server as not answering; any answer clears the mark.
// While the selected connection's server is marked, it is asked a short question now and then,
// so the mark also clears when nothing else is sent.
class ServerResponsiveness : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static ServerResponsiveness *instance();

    // "scheme://host:port" of an address (a connection's remoteAddress or a request's URL).
    static QString serverOf(const QUrl &url);

    bool isAnswering(const QString &address) const;

    using Clock = std::chrono::steady_clock;
    // An answer to a question asked at `askedAt`: a question asked before its server was marked
    // tells nothing of the server since (a flood refused late, a slow answer), so the mark stays
    // until a later question is answered.
    void recordAnswer(const QUrl &url, Clock::time_point askedAt = Clock::now());
    void recordSilence(const QUrl &url);

    // Whether the server answers a short question at `url` within the ping limit; requests
    // that ask at the same time share one question. Any status counts as an answer.
    QCoro::Task<bool> stillAnswers(QUrl url, Headers headers, bool disableSSLVerification);

    // How often a marked selected server is asked again (tests shorten it).
    static constexpr std::chrono::milliseconds kDefaultProbeInterval{5000};
    void setProbeInterval(std::chrono::milliseconds interval);
    // Asks the selected server a short question now, also while it is taken as answering: a
    // screen that shows whether it is connected learns of a server that went away while idle.
    void askSelected();
    // Forgets every mark (tests).
    void reset();

Q_SIGNALS:
    // A server's mark was set or cleared.
    void changed();

private:
    explicit ServerResponsiveness(QObject *parent = nullptr);
    void probeSelected();
    void ask(const ConnectionInfo &connection);

    struct Question;
    // Each marked server with when it was marked.
    QHash<QString, Clock::time_point> m_silent;
    QHash<QString, std::shared_ptr<Question>> m_questions;
    QTimer m_probe;
    bool m_probing = false;
};
