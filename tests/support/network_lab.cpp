/*
 * Builds a small network of two Linux namespaces joined by a virtual cable, lets a thread step
 * into one of them, and runs a Python responder to UDP datagrams in the other. The constructor
 * sets the network up through the ip command, and enterApp() and startResponder() refuse to work
 * unless that succeeded. A network namespace belongs to a thread, so enterApp(), leave() and the
 * destructor must run on the same one. The responder's output gathers in m_responderOutput, first
 * to see that it is ready, then to count requests.
 */
#include "support/network_lab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace nimbara::test {

namespace {

// Answers discovery requests; every datagram it gets is counted on its standard output.
const char *kResponderScript = R"PY(
import socket, sys
answers = [bytes.fromhex(a) for a in sys.argv[1:]]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
s.bind(("", 9999))
print("ready", flush=True)
while True:
    data, (host, port) = s.recvfrom(4096)
    if not data.startswith(bytes.fromhex("1234567853594e4f")):
        continue
    print("request %d" % len(data), flush=True)
    for a in answers:
        s.sendto(a, (host, 9999))
)PY";

} // namespace

NetworkLab::NetworkLab() {
    // Returning here leaves m_app empty, which tells the destructor that there are no namespaces
    // to delete.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()) {
        m_error = QStringLiteral("network namespaces need root and iproute2");
        return;
    }
    // The process id keeps test processes running side by side apart; a second lab alive in the
    // same process would ask for the same names and fail.
    const qint64 pid = QCoreApplication::applicationPid();
    m_app = QStringLiteral("nimbara-app-%1").arg(pid);
    m_nas = QStringLiteral("nimbara-nas-%1").arg(pid);
    // The third octet stays within 1 to 250: process 1234 gives 1234 % 250 + 1 = 235, so
    // 10.213.235.
    m_prefix = QStringLiteral("10.213.%1").arg(pid % 250 + 1);
    // Kept short because Linux allows an interface name at most 15 characters.
    const QString appEnd = QStringLiteral("nba%1").arg(pid);
    const QString nasEnd = QStringLiteral("nbn%1").arg(pid);
    // The chain stops at the first failing step, whose message stays in m_error. The order
    // matters: an end must be in its namespace before it is configured there, and the default
    // route needs its link up to reach the gateway.
    const bool made = ip({"netns", "add", m_app}) && ip({"netns", "add", m_nas}) &&
                      ip({"link", "add", appEnd, "type", "veth", "peer", "name", nasEnd}) &&
                      ip({"link", "set", appEnd, "netns", m_app}) &&
                      ip({"link", "set", nasEnd, "netns", m_nas}) &&
                      ip({"-n", m_app, "addr", "add", appAddress() + "/24", "dev", appEnd}) &&
                      ip({"-n", m_nas, "addr", "add", nasAddress() + "/24", "dev", nasEnd}) &&
                      ip({"-n", m_app, "link", "set", "lo", "up"}) &&
                      ip({"-n", m_nas, "link", "set", "lo", "up"}) &&
                      ip({"-n", m_app, "link", "set", appEnd, "up"}) &&
                      ip({"-n", m_nas, "link", "set", nasEnd, "up"}) &&
                      ip({"-n", m_app, "route", "add", "default", "via", nasAddress()});
    m_ready = made;
}

NetworkLab::~NetworkLab() {
    leave();
    if (m_responder) {
        m_responder->kill();
        m_responder->waitForFinished(3000);
    }
    // Removing the namespaces removes the cable between them.
    if (!m_app.isEmpty()) {
        // Also runs after a setup that failed halfway; deleting a namespace that was never made
        // just fails.
        ip({"netns", "del", m_app});
        ip({"netns", "del", m_nas});
    }
}

bool NetworkLab::ip(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    // A program that cannot start and one still running after 10 seconds both end here too.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error =
            QStringLiteral("ip %1: %2")
                .arg(arguments.join(' '), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

QString NetworkLab::nasMac() const {
    QProcess process;
    process.start(QStringLiteral("ip"), {"-n", m_nas, "-o", "link", "show"});
    process.waitForFinished(10000);
    const QString text = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const QString &line : text.split('\n')) {
        if (!line.contains(QStringLiteral("nbn")))
            continue;
        // With -o each interface takes one line, so name and address are found together. Six pairs
        // of hex digits and five colons make the 17 characters.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("link/ether ([0-9a-f:]{17})")).match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

bool NetworkLab::enterApp() {
    if (!m_ready)
        return false;
    const int target = ::open(qPrintable("/var/run/netns/" + m_app), O_RDONLY | O_CLOEXEC);
    if (target < 0)
        return false;
    // Saved on the first entry alone, so entering twice still leads back to where the thread
    // began. The path is thread-self because /proc/self would show the main thread's namespace.
    if (m_originalNamespace < 0)
        m_originalNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const bool entered = m_originalNamespace >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    ::close(target);
    if (!entered)
        return false;
    // Nothing may be sent unless this thread sees the lab's interfaces alone.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QString name = interface.name();
        if (name != QLatin1String("lo") && !name.startsWith(QLatin1String("nba"))) {
            m_error = QStringLiteral("unexpected interface %1 in the lab").arg(name);
            leave();
            return false;
        }
    }
    return true;
}

void NetworkLab::leave() {
    // Makes a call without an entry, or a second call, do nothing.
    if (m_originalNamespace < 0)
        return;
    ::setns(m_originalNamespace, CLONE_NEWNET);
    ::close(m_originalNamespace);
    m_originalNamespace = -1;
}

bool NetworkLab::startResponder(const QStringList &answersHex) {
    if (!m_ready)
        return false;
    m_responder = std::make_unique<QProcess>();
    // Runs in the child before ip starts; the setting survives exec, so the responder gets SIGTERM
    // when the thread that started it ends, even if the destructor never runs.
    m_responder->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_responder->start(QStringLiteral("ip"),
                       QStringList{"netns", "exec", m_nas, "python3", "-u", "-c",
                                   QString::fromLatin1(kResponderScript)} +
                           answersHex);
    if (!m_responder->waitForStarted(10000)) {
        m_error = QStringLiteral("the responder did not start: ") + m_responder->errorString();
        return false;
    }
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!m_responderOutput.contains("ready")) {
        if (m_responder->state() == QProcess::NotRunning || deadline.hasExpired()) {
            // What ip or python said is what tells why (a namespace gone, a port taken).
            m_error = QStringLiteral("the responder %1 without being ready: %2")
                          .arg(m_responder->state() == QProcess::NotRunning
                                   ? QStringLiteral("ended with %1").arg(m_responder->exitCode())
                                   : QStringLiteral("ran 60 s"),
                               QString::fromLocal8Bit(m_responder->readAllStandardError() +
                                                      m_responderOutput));
            return false;
        }
        m_responder->waitForReadyRead(1000);
        // Kept rather than dropped after the check, since request lines may arrive in the same
        // read as "ready".
        m_responderOutput += m_responder->readAllStandardOutput();
    }
    return true;
}

// Counts since the start, without waiting for more output: "ready", "request 30", "request 30"
// gives 2. Datagrams without the expected first eight bytes print nothing and are not counted.
int NetworkLab::responderRequests() {
    if (m_responder)
        m_responderOutput += m_responder->readAllStandardOutput();
    return int(m_responderOutput.count("request"));
}

} // namespace nimbara::test
