/*
 * Runs a real rclone as a child process and talks to it over its HTTP remote control. start()
 * makes a fresh folder with config, data and log, launches rclone and polls it through call()
 * until it answers. The port and account it picked are what url(), connection() and call() use
 * afterwards. stop() ends the process but keeps the folder, so the log can still be read until the
 * next start() or the destruction of the object.
 */
#include "support/rclone_server.h"

#include "core/rc/api.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace nimbara::test {

namespace {
QString randomToken() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove('-');
}
} // namespace

RcloneServer::RcloneServer() = default;

RcloneServer::~RcloneServer() {
    stop();
}

// Port 0 lets the system choose. The probe closes on return, so another process may take the port
// before rclone binds it; start() copes by trying again with a new one.
quint16 RcloneServer::freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString RcloneServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString RcloneServer::rootDir() const {
    return m_dir ? m_dir->path() : QString();
}

QString RcloneServer::configPath() const {
    return rootDir() + "/rclone.conf";
}

QString RcloneServer::srcDir() const {
    return rootDir() + "/src";
}

QString RcloneServer::dstDir() const {
    return rootDir() + "/dst";
}

qint64 RcloneServer::pid() const {
    return m_process ? m_process->processId() : 0;
}

bool RcloneServer::start(const QStringList &extraArgs) {
    stop();
    // Replacing the folder object deletes the folder of an earlier start, with its log and files.
    // stop() comes first so that no running server loses its files.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/nimbara-rclone-XXXXXX");
    QDir(rootDir()).mkpath("src");
    QDir(rootDir()).mkpath("dst");
    QFile conf(configPath());
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("[local]\ntype = local\n\n"
                              "[src]\ntype = alias\nremote = %1\n\n"
                              "[dst]\ntype = alias\nremote = %2\n\n"
                              "[mem]\ntype = memory\n")
                   .arg(srcDir(), dstDir())
                   .toUtf8());
    conf.close();

    if (!m_accountSet) {
        m_user = randomToken();
        m_password = randomToken();
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Passed in the environment, so the credentials do not show on rclone's command line.
        env.insert("RCLONE_RC_USER", m_user);
        env.insert("RCLONE_RC_PASS", m_password);
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(rootDir() + "/rclone.out");
        QStringList args{"rcd",
                         QStringLiteral("--rc-addr=127.0.0.1:%1").arg(m_port),
                         "--config",
                         configPath(),
                         "-vv",
                         "--log-file",
                         rootDir() + "/rclone.log"};
        args << extraArgs;
        m_process->start("rclone", args);
        // When rclone cannot be launched at all, another port would not help, so there is no
        // retry.
        if (!m_process->waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        // An rclone that exits early, for instance because its port was taken, ends the wait at
        // once and leads to the next attempt.
        while (timer.elapsed() < 10000 && m_process->state() == QProcess::Running) {
            int status = 0;
            call("core/version", {}, &status);
            if (status == 200)
                return true;
            QThread::msleep(50);
        }
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    return false;
}

ConnectionInfo RcloneServer::connection(const QString &name) const {
    return ConnectionInfo(false, false, name, url(), m_user, m_password, true);
}

void RcloneServer::useForRequests(const QString &name) {
    const ConnectionInfo target = connection(name);
    // The lambda holds its own copy of the record, so it stays valid apart from this object. It
    // also keeps the old port: start() drops it through stop(), and this must be called again
    // after a restart.
    API::setConnectionSource([target] { return std::optional(target); });
    m_usedForRequests = true;
}

void RcloneServer::stop() {
    // Clears the connection source only if this server set it, so stopping one server leaves
    // another's in place.
    if (m_usedForRequests) {
        API::setConnectionSource({});
        m_usedForRequests = false;
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Asks rclone to end and gives it 3 seconds, then kills it, so stop() takes about 5
        // seconds at most.
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

// rclone reads its account when launched, while connection() and call() use the new values at
// once. Set it while the server is stopped, or requests to the running one are refused.
void RcloneServer::setAccount(const QString &user, const QString &password) {
    m_user = user;
    m_password = password;
    m_accountSet = true;
}

bool RcloneServer::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

QString RcloneServer::logText() const {
    QFile f(rootDir() + "/rclone.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QStringList RcloneServer::calledCommands() const {
    // rclone -vv logs each call as: `rc: "job/status": with parameters map[...]`
    static const QRegularExpression re(QStringLiteral("rc: \"([^\"]+)\": with parameters"));
    QStringList out;
    auto it = re.globalMatch(logText());
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

QJsonObject RcloneServer::call(const QString &command, const QJsonObject &params, int *status) {
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(url() + "/" + command));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setRawHeader("Authorization",
                     "Basic " +
                         QStringLiteral("%1:%2").arg(m_user, m_password).toUtf8().toBase64());
    QNetworkReply *reply = nam.post(req, QJsonDocument(params).toJson(QJsonDocument::Compact));
    // The nested loop makes the call blocking, yet timers and queued slots of this thread still
    // run during it.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Gives up after 60 seconds. Without an HTTP answer, as when the connection is refused, the
    // status is 0, which start() takes as not ready yet.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object comes back as an empty one, so callers that must tell
    // failure apart need `status`.
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return body;
}

void RcloneServer::writeFile(const QString &path, const QByteArray &contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // WriteOnly truncates, so an existing file is replaced.
    f.open(QIODevice::WriteOnly);
    f.write(contents);
}

} // namespace nimbara::test
