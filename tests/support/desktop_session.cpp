/*
 * Drives the built program end to end on a virtual X display. A test calls startDisplay before
 * launch, which starts the program with a probe library preloaded; from then on questions go to
 * the probe as lines of JSON over a local socket, while mouse and keyboard input goes through
 * xdotool to the same display. The longer steps combine the two: look, wait until the answer fits,
 * act, and look again for the effect. They share one probe connection and m_error, where a failing
 * step that has a reason to give leaves it.
 */
#include "support/desktop_session.h"

#include "core/model/connection_info.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include "support/app_process.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/private_network.h"
#include "support/process_report.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace nimbara::test {

namespace {

// Reads [x, y, width, height]. An index out of range reads as undefined and then as 0, so an
// answer without a rectangle becomes a 0 x 0 one at the origin. That is why callers that need
// something on the screen also test the width.
QRect rectFrom(const QJsonValue &value) {
    const QJsonArray a = value.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// Keys missing from the answer become empty strings, false and empty rectangles, so nothing is
// checked here. A caller has to test for an empty answer first where a blank widget would mislead
// it, as focusWidget does.
ProbeWidget widgetFrom(const QJsonObject &o) {
    ProbeWidget w;
    w.id = o.value("id").toString();
    for (const QJsonValue &c : o.value("classes").toArray())
        w.classes.append(c.toString());
    w.name = o.value("name").toString();
    w.text = o.value("text").toString();
    w.rect = rectFrom(o.value("rect"));
    w.visible = o.value("visible").toBool();
    w.enabled = o.value("enabled").toBool();
    w.focus = o.value("focus").toBool();
    w.window = o.value("window").toBool();
    w.xid = o.value("xid").toString();
    w.frameless = o.value("frameless").toBool();
    w.minimized = o.value("minimized").toBool();
    for (const QJsonValue &t : o.value("tabs").toArray())
        w.tabs.append(
            {t.toObject().value("text").toString(), rectFrom(t.toObject().value("rect"))});
    return w;
}

// Works on its own copy of the list. The order gives the panels their numbers: index 0 is the
// leftmost.
QList<ProbeWidget> sortedLeftToRight(QList<ProbeWidget> widgets) {
    std::sort(widgets.begin(), widgets.end(),
              [](const ProbeWidget &a, const ProbeWidget &b) { return a.rect.x() < b.rect.x(); });
    return widgets;
}

// True means that the process was not running or ended within timeoutMs of being asked to; false
// means that it had to be killed. A null pointer counts as stopped, so the destructor can call
// this even if nothing was ever started.
bool stopProcess(QProcess *process, int timeoutMs) {
    if (!process || process->state() == QProcess::NotRunning)
        return true;
    process->terminate();
    if (process->waitForFinished(timeoutMs))
        return true;
    process->kill();
    process->waitForFinished(3000);
    return false;
}

} // namespace

DesktopSession::DesktopSession() = default;

namespace {

// The result goes straight into a failure message, so a file that cannot be opened gives its error
// as the text. A final newline counts as the start of one more, empty line: the last 2 of "a\nb\n"
// are "b" and an empty one. A file with fewer lines than count is returned whole.
QString lastLines(const QString &path, qsizetype count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(cannot be read: %1)\n").arg(file.errorString());
    const QList<QByteArray> lines = file.readAll().split('\n');
    QString text;
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - count); i < lines.size(); ++i)
        text += QString::fromUtf8(lines.at(i)) + QLatin1Char('\n');
    return text;
}

} // namespace

// The program ends before its display. The other way round it would lose its X connection in the
// middle of its own shutdown. It gets 10 s to end by itself, the display server 3 s, and what
// still runs then is killed.
DesktopSession::~DesktopSession() {
    m_probe.reset();
    stopProcess(m_process.get(), 10000);
    stopProcess(m_xvfb.get(), 3000);
}

// Succeeds once the server has reported its display number, which launch, xdotool and the
// screenshots need in m_display. Both tools are looked up first, so a machine without them fails
// here with a clear reason and not at the first click.
bool DesktopSession::startDisplay(const QSize &screen) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        m_error = QStringLiteral("Xvfb or xdotool is not installed");
        return false;
    }
    // -displayfd: the server picks a free display number and writes it to us.
    int fds[2];
    // A plain pipe, whose ends stay open across exec: the server is handed the write end by number
    // on its command line and must still find it open.
    if (::pipe(fds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return false;
    }
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProgram(xvfb);
    QStringList arguments{QStringLiteral("-displayfd"),
                          QString::number(fds[1]),
                          QStringLiteral("-screen"),
                          QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                          QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")};
    // A server in a network namespace of its own picks its number among that namespace's
    // abstract sockets only, so it would take over (and at its end remove) the socket file in
    // the shared /tmp/.X11-unix of another test's server of the same number; that server then
    // leaves the first client after its next reset unanswered. Its clients all share its
    // namespace and reach it by the abstract socket, which libxcb tries first.
    if (inPrivateNetworkNamespace())
        arguments << QStringLiteral("-nolisten") << QStringLiteral("unix");
    m_xvfb->setArguments(arguments);
    const int readEnd = fds[0];
    // Runs in the child between fork and exec. The child gives up its copy of the read end and
    // keeps the write end, which it needs.
    m_xvfb->setChildProcessModifier([readEnd] {
        ::close(readEnd);
        // Never outlives a test that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // Into a file, kept beside the program's log: a launch that shows no window prints its end.
    m_xvfbLogPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
            .filePath(QStringLiteral("xvfb-%1.log").arg(QCoreApplication::applicationPid()));
    m_xvfb->setProcessChannelMode(QProcess::MergedChannels);
    m_xvfb->setStandardOutputFile(m_xvfbLogPath);
    m_xvfb->start();
    const bool started = m_xvfb->waitForStarted();
    ::close(fds[1]);
    // The parent's copy of the write end has to be closed by now. While it is open, a server that
    // dies without writing would not cause an end of file, and the read below would block for
    // good.
    QByteArray number;
    char c;
    // Reads up to the newline: "99\n" gives 99, and the display becomes ":99". An end of file
    // before the first digit leaves the number empty, which is taken as a failed start.
    while (started && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number.append(c);
    ::close(fds[0]);
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

// Takes the display away without a shutdown, as a crash of the server would. False covers two
// cases: no display was running, or the killed server was not seen to end within 10 s.
bool DesktopSession::killDisplay() {
    if (!m_xvfb || m_xvfb->state() == QProcess::NotRunning)
        return false;
    m_xvfb->kill();
    return m_xvfb->waitForFinished(10000);
}

QString DesktopSession::rcloneConfigPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/rclone/rclone.conf");
}

// Replaces the whole file, so a remote that is not in the map is gone afterwards. The folder is
// made first because opening a file does not create its folder. An entry "left" with the value
// "/data/a" becomes the section [left] of type alias with remote = /data/a; names and paths are
// written as they are.
void DesktopSession::writeRcloneConfig(const QMap<QString, QString> &aliasRemotes) {
    QDir().mkpath(QFileInfo(rcloneConfigPath()).path());
    QFile file(rcloneConfigPath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (auto it = aliasRemotes.cbegin(); it != aliasRemotes.cend(); ++it)
        file.write(QStringLiteral("[%1]\ntype = alias\nremote = %2\n\n")
                       .arg(it.key(), it.value())
                       .toUtf8());
}

QString DesktopSession::settingsPath() {
    return nimbara::test::settingsPath();
}

// Starts the program and returns true once its RootScreen is visible with a width. It needs the
// display from startDisplay. After a false result m_error tells why, and a program that merely
// showed no window in time is left running until terminate or the destructor ends it.
bool DesktopSession::launch(const QStringList &arguments, int timeoutMs) {
    // An open connection belongs to the process of an earlier launch, and a new program begins
    // with its main window.
    m_secondaryWindow = false;
    m_probe.reset();
    m_probePath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
            .filePath(QStringLiteral("nimbara-probe-%1").arg(QCoreApplication::applicationPid()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NIMBARA_E2E_PROBE_LIBRARY));
    env.insert(QStringLiteral("NIMBARA_E2E_PROBE"), m_probePath);
    // Rules from the caller's shell would change what the program writes to the log that tests
    // search. A test that wants some can still bring them in through m_extraEnv below.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    // The test's own variables come after the defaults, so they replace them, and before the port
    // choices, which leave alone a port that the test has set.
    for (auto it = m_extraEnv.cbegin(); it != m_extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    if (!m_nasDiscoveryAllowed)
        switchOffNasDiscovery();
    // Its own rclone and its own window channel: end-to-end tests running side by side must not
    // share (or stop) a server, nor hand their windows to another test's program.
    if (!env.contains(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"))) {
        // A result of 0 means that no range was found; the variable then stays unset.
        if (const quint16 base = freePortRange(2))
            env.insert(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"), QString::number(base));
    }
    if (!env.contains(QStringLiteral("NIMBARA_CHANNEL_PORT"))) {
        if (const quint16 port = freePortRange(1))
            env.insert(QStringLiteral("NIMBARA_CHANNEL_PORT"), QString::number(port));
    }
    // Read back from the environment, so that it is right both for a port found here and for one
    // the test gave. Without the variable it is 0.
    m_channelPort = quint16(env.value(QStringLiteral("NIMBARA_CHANNEL_PORT")).toUInt());
    // Inherited by every process the program starts: what this test started is told apart from
    // what other tests on the machine run.
    env.insert(QString::fromLatin1(kTestRunVariable), testRunMark());
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    // Unless the test reads it itself, the program's log goes to a file of this launch: a launch
    // that fails says what the program last did.
    m_logPath = m_stderrFile;
    if (m_logPath.isEmpty()) {
        // Beside the probe's socket, not in the home folder whose listings tests read.
        m_logPath = QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
                        .filePath(QStringLiteral("nimbara-program-%1-%2.log")
                                      .arg(QCoreApplication::applicationPid())
                                      .arg(++m_launches));
        if (!env.contains(QStringLiteral("NIMBARA_LOG_STDERR")))
            env.insert(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        // QProcess keeps a copy of the environment it was given, so a variable added since the
        // first call reaches the program only by setting it again.
        m_process->setProcessEnvironment(env);
    }
    // QProcess empties the file when the program starts: a test that names one file for two
    // launches finds only the second launch's output in it.
    m_process->setStandardErrorFile(m_logPath);
    // A test that crashed ends the program through its own quit path.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // "ip netns exec" replaces itself with the program, so m_process still holds the program's own
    // pid, and signals sent to it reach the program and not a wrapper.
    if (m_netns.isEmpty())
        m_process->start(nimbaraBinary(), arguments);
    else
        m_process->start(
            QStringLiteral("ip"),
            QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_netns, nimbaraBinary()} +
                arguments);
    if (!m_process->waitForStarted()) {
        m_error = QStringLiteral("the program did not start");
        return false;
    }
    // The wait also ends when the program has ended, so that a crash at start does not use up the
    // whole timeout. The result is then true without a window, which is why the state is tested
    // again below. Until the probe listens, widgets() is just empty and the next look asks again.
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const ProbeWidget &w : widgets())
                if (w.is(QStringLiteral("RootScreen")) && w.visible && w.rect.width() > 0)
                    return true;
            return m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!shown || m_process->state() == QProcess::NotRunning) {
        // Which of the two tells where to look: a start-up that ended (its exit, or a crash)
        // or one still busy when the wait ran out.
        if (m_process->state() == QProcess::NotRunning)
            m_error = m_process->exitStatus() == QProcess::CrashExit
                          ? QStringLiteral("no window was shown: the program crashed")
                          : QStringLiteral("no window was shown: the program ended with code %1")
                                .arg(m_process->exitCode());
        else {
            m_error = QStringLiteral("no window was shown within %1 ms; the program still runs; "
                                     "its main thread %2")
                          .arg(timeoutMs)
                          .arg(mainThreadWait(m_process->processId()));
            // The lock files beside its settings (a lock that looks held keeps a start waiting).
            const QDir folder = QFileInfo(settingsPath()).dir();
            for (const QFileInfo &lock :
                 folder.entryInfoList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
                QFile file(lock.filePath());
                // A lock file may have several lines; simplified() folds them into one, so that
                // each lock takes one entry in the message.
                const QByteArray held =
                    file.open(QIODevice::ReadOnly) ? file.readAll().simplified() : QByteArray();
                m_error += QStringLiteral("; lock %1 (%2 ms old): %3")
                               .arg(lock.fileName())
                               .arg(lock.lastModified().msecsTo(QDateTime::currentDateTime()))
                               .arg(QString::fromLatin1(held));
            }
            m_error += QStringLiteral("; its threads:\n") + threadReport(m_process->processId());
            // A start that waits for the display server: is the server itself stuck?
            if (m_xvfb)
                m_error +=
                    QStringLiteral("; the display server %1; its log ends:\n%2")
                        .arg(mainThreadWait(m_xvfb->processId()), lastLines(m_xvfbLogPath, 10));
        }
        m_error += QStringLiteral("; the last lines of its log (%1):\n%2")
                       .arg(m_logPath, lastLines(m_logPath, 40));
        return false;
    }
    return true;
}

// Reads the file anew on each call, so lines the running program has added since are found. An
// empty filter returns the whole log. No log and no matching line both give an empty string.
QString DesktopSession::programLog(const QString &containing) const {
    QFile file(m_logPath);
    if (m_logPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    QString lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (containing.isEmpty() || text.contains(containing))
            lines += text + QLatin1Char('\n');
    }
    return lines;
}

// The two windows answer on sockets of different names, so a change of window drops the connection
// and the next ask connects to the other one. Choosing the same window again keeps the connection.
void DesktopSession::talkToSecondaryWindow(bool secondary) {
    if (secondary != m_secondaryWindow)
        m_probe.reset();
    m_secondaryWindow = secondary;
}

// 0 before the first launch and, as QProcess has it, once the program has ended.
qint64 DesktopSession::pid() const {
    return m_process ? m_process->processId() : 0;
}

// Unlike the destructor, this does not go on to kill: false means that the program still runs
// timeoutMs after SIGTERM, so a test can tell a program that hangs on its way out from one that
// ends. A program that is not running counts as ended.
bool DesktopSession::terminate(int timeoutMs) {
    m_probe.reset();
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    return m_process->waitForFinished(timeoutMs);
}

// One line of JSON out, one line back. The compact form holds no line breaks, so the newline marks
// the end of the request. An empty object is the sign that no answer came, and callers turn it
// into their own default: an empty list, false, nothing or -1. The call blocks without running the
// test's event loop.
QJsonObject DesktopSession::ask(const QJsonObject &request) {
    if (!m_probe || m_probe->state() != QLocalSocket::ConnectedState) {
        m_probe = std::make_unique<QLocalSocket>();
        m_probe->connectToServer(m_secondaryWindow ? m_probePath + QStringLiteral("-child")
                                                   : m_probePath);
        // No connection is normal while the program is still starting. The empty answer lets a
        // polling caller simply ask again.
        if (!m_probe->waitForConnected(1000)) {
            m_probe.reset();
            return {};
        }
    }
    m_probe->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_probe->flush();
    while (!m_probe->canReadLine()) {
        // After a timeout the connection is dropped, not kept: the late answer would otherwise be
        // read as the reply to the next request, and each later reply would be one behind. The 10
        // s count anew for each piece of data that arrives.
        if (!m_probe->waitForReadyRead(10000)) {
            m_probe.reset();
            return {};
        }
    }
    return QJsonDocument::fromJson(m_probe->readLine()).object();
}

// The request names no class, so the filter is applied here, after the answer has come. Hidden
// widgets are in the list too; callers test visible themselves where it matters.
QList<ProbeWidget> DesktopSession::widgets(const QString &className) {
    QList<ProbeWidget> result;
    for (const QJsonValue &v : ask({{"op", "widgets"}}).value("widgets").toArray()) {
        ProbeWidget w = widgetFrom(v.toObject());
        if (className.isEmpty() || w.is(className))
            result.append(w);
    }
    return result;
}

// Returns the first match in the probe's order, whether visible or not. An empty text matches any;
// otherwise the text must be equal, not just contain it.
std::optional<ProbeWidget> DesktopSession::widget(const QString &className, const QString &text) {
    for (const ProbeWidget &w : widgets(className))
        if (text.isEmpty() || w.text == text)
            return w;
    return std::nullopt;
}

// An empty answer has to be caught here, since widgetFrom would make a blank widget of it that
// looks like a real focus.
std::optional<ProbeWidget> DesktopSession::focusWidget() {
    const QJsonObject o = ask({{"op", "focus"}});
    if (o.isEmpty())
        return std::nullopt;
    return widgetFrom(o);
}

// The name goes with the request and is compared once more with each widget that comes back.
// Hidden widgets count as well; shownNamed is the variant that passes them over.
std::optional<ProbeWidget> DesktopSession::named(const QString &objectName) {
    const QJsonArray found =
        ask({{"op", "widgets"}, {"name", objectName}}).value("widgets").toArray();
    for (const QJsonValue &v : found) {
        const ProbeWidget w = widgetFrom(v.toObject());
        if (w.name == objectName)
            return w;
    }
    return std::nullopt;
}

// Empty both for a widget without text and for no widget at all; use named where the difference
// matters.
QString DesktopSession::textOf(const QString &objectName) {
    const std::optional<ProbeWidget> widget = named(objectName);
    return widget ? widget->text : QString();
}

// Clicks only after two looks in a row found the widget at the same place, since one that is still
// being laid out would have moved away before the pointer arrives. Seen at x = 300, 340 and 340,
// it is clicked on the third look. True means that the click was sent, not that the program has
// acted on it.
bool DesktopSession::clickNamed(const QString &objectName, int timeoutMs) {
    std::optional<ProbeWidget> last;
    std::optional<ProbeWidget> settled;
    (void)QTest::qWaitFor(
        [&] {
            const std::optional<ProbeWidget> now = named(objectName);
            if (now && last && now->rect == last->rect && now->rect.width() > 0)
                settled = now;
            // Also stored when nothing was found, so a widget that vanishes in between needs two
            // new equal looks.
            last = now;
            return settled.has_value();
        },
        timeoutMs);
    return settled && click(settled->center());
}

QList<ProbeRow> DesktopSession::rows(const ProbeWidget &view) {
    return rowsAnswered({{"op", "items"}, {"id", view.id}});
}

// Serves both rows, which asks for a whole view, and row, which adds a text to look for. A request
// without an answer gives the same empty list as a view without rows; rowCount can tell the two
// apart.
QList<ProbeRow> DesktopSession::rowsAnswered(const QJsonObject &request) {
    QList<ProbeRow> result;
    for (const QJsonValue &v : ask(request).value("rows").toArray()) {
        const QJsonObject o = v.toObject();
        ProbeRow row;
        for (const QJsonValue &t : o.value("texts").toArray())
            row.texts.append(t.toString());
        row.rect = rectFrom(o.value("rect"));
        for (const QJsonValue &c : o.value("cells").toArray())
            row.cells.append(rectFrom(c));
        row.depth = o.value("depth").toInt();
        row.selected = o.value("selected").toBool();
        row.toolTip = o.value("toolTip").toString();
        result.append(row);
    }
    return result;
}

// -1 means that no count came back, 0 is a view that is really empty.
int DesktopSession::rowCount(const ProbeWidget &view) {
    const QJsonObject answer = ask({{"op", "count"}, {"id", view.id}});
    return answer.contains("count") ? answer.value("count").toInt() : -1;
}

bool DesktopSession::watchPaint(const ProbeWidget &view, int count, const QString &parent) {
    return ask({{"op", "watchPaint"}, {"id", view.id}, {"count", count}, {"parent", parent}})
        .value("ok")
        .toBool();
}

// Goes with watchPaint, which tells the probe the view and the row count to look out for. -1
// stands for an answer without a time. JSON numbers are read as doubles, which hold whole numbers
// exactly up to 2^53.
qint64 DesktopSession::paintedAt() {
    return qint64(ask({{"op", "painted"}}).value("paintedAt").toDouble(-1));
}

qint64 DesktopSession::takeLongestPause() {
    return takeLongestPauseAndEnd().first;
}

// Both values come from one answer, so they describe the same pause. {-1, -1} means that there was
// no answer and cannot be mistaken for a pause of length 0.
std::pair<qint64, qint64> DesktopSession::takeLongestPauseAndEnd() {
    const QJsonObject answer = ask({{"op", "pause"}});
    if (!answer.contains("longest"))
        return {-1, -1};
    return {qint64(answer.value("longest").toDouble()), qint64(answer.value("endedAt").toDouble())};
}

// The text goes to the probe with the request, so a long list does not have to cross the socket on
// each look of a polling caller. The first row that comes back is taken.
std::optional<ProbeRow> DesktopSession::row(const ProbeWidget &view, const QString &text) {
    const QList<ProbeRow> found = rowsAnswered({{"op", "items"}, {"id", view.id}, {"text", text}});
    return found.isEmpty() ? std::nullopt : std::optional<ProbeRow>(found.first());
}

QList<ProbeAction> DesktopSession::menuActions() {
    QList<ProbeAction> result;
    for (const QJsonValue &v : ask({{"op", "menu"}}).value("actions").toArray()) {
        const QJsonObject o = v.toObject();
        result.append({o.value("text").toString(), o.value("name").toString(),
                       rectFrom(o.value("rect")), o.value("enabled").toBool()});
    }
    return result;
}

// An entry that is still disabled is waited for like one that is missing, because menus may be
// filled or enabled late. The name and the shown text both match; if several entries do, the last
// one is clicked.
bool DesktopSession::chooseMenuAction(const QString &nameOrText, int timeoutMs) {
    std::optional<ProbeAction> found;
    (void)QTest::qWaitFor(
        [&] {
            for (const ProbeAction &action : menuActions())
                if (action.enabled && (action.name == nameOrText || action.text == nameOrText))
                    found = action;
            return found.has_value();
        },
        timeoutMs);
    return found && click(found->rect.center());
}

// Sends the same request as menuActions but reads another part of the answer. Two calls therefore
// describe two moments, and a menu may have changed between them.
QList<ProbeMenu> DesktopSession::menus() {
    QList<ProbeMenu> result;
    for (const QJsonValue &v : ask({{"op", "menu"}}).value("menus").toArray()) {
        const QJsonObject o = v.toObject();
        result.append({o.value("name").toString(), rectFrom(o.value("rect")),
                       o.value("exposed").toBool(), o.value("activePopup").toBool(),
                       o.value("current").toString()});
    }
    return result;
}

// Decides by position on the screen, not by parentage: the widget's whole rectangle has to lie
// within the outer one, and one that sticks out by a pixel does not count. The outer widget itself
// qualifies if it is of that class.
std::optional<ProbeWidget> DesktopSession::shownInside(const QString &outerName,
                                                       const QString &className) {
    const std::optional<ProbeWidget> outer = named(outerName);
    if (!outer)
        return std::nullopt;
    for (const ProbeWidget &w : widgets(className))
        if (w.visible && outer->rect.contains(w.rect))
            return w;
    return std::nullopt;
}

// Turns the wheel one notch at a time and looks again after each, until the target lies wholly
// inside the scroll area. It gives up after 40 turns, and at once when the area or the target is
// not found.
std::optional<ProbeWidget> DesktopSession::scrolledIntoView(const QString &scrollName,
                                                            const QString &rowName,
                                                            const QString &className) {
    for (int turn = 0; turn < 40; ++turn) {
        const std::optional<ProbeWidget> scroll = named(scrollName);
        const std::optional<ProbeWidget> target = shownInside(rowName, className);
        if (!scroll || !target)
            return std::nullopt;
        if (scroll->rect.contains(target->rect))
            return target;
        // Wheel events go to what is under the pointer, so it has to rest over the area that
        // should scroll.
        moveTo(scroll->rect.center());
        // X reports the wheel as buttons: 5 is down, 4 is up. A target that ends at y = 900 in an
        // area that ends at 700 needs 5.
        const bool below = target->rect.bottom() > scroll->rect.bottom();
        xdotool({QStringLiteral("click"), below ? QStringLiteral("5") : QStringLiteral("4")});
        // The next look shows where the rows are now.
        (void)QTest::qWaitFor(
            [&] {
                // Compares with the place before the turn. If nothing moves within 2 s, the next
                // turn sends the wheel again.
                const std::optional<ProbeWidget> moved = shownInside(rowName, className);
                return moved && moved->rect != target->rect;
            },
            2000);
    }
    return std::nullopt;
}

// The button's name alone does not decide: it also has to be visible with its centre inside the
// title bar, so a namesake elsewhere is left alone.
bool DesktopSession::clickWindowClose() {
    const std::optional<ProbeWidget> bar = named(QStringLiteral("titleBar"));
    if (!bar)
        return false;
    for (const ProbeWidget &w : widgets())
        if (w.name == QLatin1String("closeButton") && w.visible &&
            bar->rect.contains(w.rect.center()))
            return click(w.center());
    return false;
}

bool DesktopSession::typeIntoSettingsRow(const QString &rowName, const QString &text) {
    std::optional<ProbeWidget> field;
    if (!QTest::qWaitFor(
            [&] {
                return (field = scrolledIntoView(QStringLiteral("settingsScroll"), rowName,
                                                 QStringLiteral("QLineEdit")))
                    .has_value();
            },
            10000))
        return false;
    // The click gives the field the keyboard, and ctrl+a then selects the old text, so that typing
    // replaces it and does not insert into it.
    return click(field->center()) && key(QStringLiteral("ctrl+a")) && type(text);
}

bool DesktopSession::pressWhenReady(const QString &objectName, int timeoutMs) {
    // A widget seen ready can be gone by the press (a ribbon that has just switched its page
    // rebuilds it): a press the program could not make is tried again, one it made is not.
    return QTest::qWaitFor(
        [&] {
            // The press stands last in the chain: it is sent only for a widget seen visible and
            // enabled, and its success ends the wait, so no second press follows one that was
            // made.
            const std::optional<ProbeWidget> w = named(objectName);
            return w && w->visible && w->enabled && press(objectName);
        },
        timeoutMs);
}

// Walks through the settings dialog: open it, choose the language, set the theme, close it, go
// back to the Home tab. Each step waits for a visible sign of the one before. The first sign that
// stays out ends the walk with a warning and a screenshot, and the dialog may then still be open.
// A look that is already set passes through without a change.
bool DesktopSession::switchLook(int languageIndex, bool dark) {
    const auto shown = [&](const QString &name) {
        return QTest::qWaitFor([&] { return named(name).has_value(); }, 20000);
    };
    // Which step did not happen, and what was on the screen instead (a window in the way).
    const auto failed = [&](const QString &step) {
        QStringList windows;
        for (const ProbeWidget &w : widgets())
            if (w.window && w.visible)
                windows.append(QStringLiteral("%1 \"%2\" (%3)")
                                   .arg(w.classes.value(0), w.name, w.text.left(80)));
        qWarning().noquote() << QStringLiteral("switching the look failed at %1; windows shown: %2")
                                    .arg(step, windows.join(QStringLiteral(", ")))
                             << screenshot(QStringLiteral("switch-look-failed"));
        return false;
    };
    for (const QString &step :
         {QStringLiteral("menuTabSettings"), QStringLiteral("ribbonGeneralSettings")})
        if (!pressWhenReady(step))
            return failed(step);
    if (!shown(QStringLiteral("settingsGeneralTab")))
        return failed(QStringLiteral("settingsGeneralTab"));
    // The dialog's own texts: they change, in one step with its page, once it has taken in a
    // new language.
    const auto dialogTexts = [&] {
        // A widget that is not there adds an empty text, so the list keeps its length and order
        // and two lists can be compared as a whole.
        QStringList texts;
        for (const QString &name :
             {QStringLiteral("settingsTitle"), QStringLiteral("settingsTab0"),
              QStringLiteral("settingsTab1"), QStringLiteral("settingsTab2"),
              QStringLiteral("settingsTab3"), QStringLiteral("settingsCloseButton")})
            texts.append(named(name).value_or(ProbeWidget()).text);
        return texts;
    };
    // Has to be read before the choice: taken afterwards it might already hold the new texts, and
    // the wait for a difference would run out.
    const QStringList textsBefore = dialogTexts();
    const QJsonObject chosen = ask(
        {{"op", "choose"}, {"name", QStringLiteral("languageDropdown")}, {"entry", languageIndex}});
    if (!chosen.value("ok").toBool())
        return failed(QStringLiteral("languageDropdown"));
    // A new language rebuilds the shown page a moment later: a press on the page before that
    // would land on a tile about to go, and be lost.
    if (chosen.value("changes").toBool() &&
        !QTest::qWaitFor([&] { return dialogTexts() != textsBefore; }, 20000))
        return failed(QStringLiteral("the dialog's change of language"));
    // A new QSettings for each look, as another process writes the file. A file without the key
    // counts as not dark.
    const auto storedDark = [&] {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        return settings.value(QStringLiteral("zeltra.themeMode")).toString() ==
               QLatin1String("dark");
    };
    if (!pressWhenReady(QStringLiteral("settingsTab1")))
        return failed(QStringLiteral("settingsTab1"));
    // The tile switches the theme over: pressed only when the theme is not the one wanted
    // already, or the wait below would pass before the press and the press undo the look.
    if (storedDark() != dark && !pressWhenReady(QStringLiteral("darkModeTile")))
        return failed(QStringLiteral("darkModeTile"));
    // Waits for the stored value and not for colours on the screen, so the choice is in the
    // settings file before the dialog is closed.
    const bool switched = QTest::qWaitFor([&] { return storedDark() == dark; }, 20000);
    if (!switched)
        return failed(QStringLiteral("the stored theme"));
    if (!pressWhenReady(QStringLiteral("settingsCloseButton")))
        return failed(QStringLiteral("settingsCloseButton"));
    if (!QTest::qWaitFor([&] { return !named(QStringLiteral("settingsDialog")); }, 20000))
        return failed(QStringLiteral("the settings dialog's close"));
    if (!pressWhenReady(QStringLiteral("menuTabHome")))
        return failed(QStringLiteral("menuTabHome"));
    return true;
}

// Tries Escape twice and then a click 40 pixels right of and below the first menu's corner: for a
// menu ending at (300, 500) that is (340, 540). Each try has 5 s to take effect. With no menu open
// nothing is sent, so this can be called before any step that needs a clear screen.
bool DesktopSession::closeMenus() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QList<ProbeMenu> open = menus();
        if (open.isEmpty())
            return true;
        if (attempt < 2) {
            key(QStringLiteral("Escape"));
        } else {
            // Keys that do not arrive cannot close it either: a click beside it can.
            const QRect menu = open.first().rect;
            click(QPoint(menu.right() + 40, menu.bottom() + 40));
        }
        if (QTest::qWaitFor([&] { return menus().isEmpty(); }, 5000))
            return true;
    }
    return menus().isEmpty();
}

bool DesktopSession::remoteCardShown(const QString &remote) {
    // One snapshot serves both loops, so the rectangles of labels and cards belong to the same
    // moment. Asked for separately, a layout change in between could put a label outside its own
    // card.
    const QList<ProbeWidget> all = widgets();
    for (const ProbeWidget &label : all) {
        if (!label.is(QStringLiteral("QLabel")) || label.text != remote)
            continue;
        for (const ProbeWidget &card : all)
            if (card.is(QStringLiteral("RemotePanel")) && card.rect.contains(label.rect))
                return true;
    }
    return false;
}

bool DesktopSession::clickButton(const QString &text, int timeoutMs) {
    return clickTextButton(text, false, timeoutMs);
}

bool DesktopSession::clickQuestionButton(const QString &text, int timeoutMs) {
    return clickTextButton(text, true, timeoutMs);
}

// Waits for a visible, enabled button with exactly this text. If a button with a name of its own
// and a plain one both show "Delete", the plain one is clicked. With questionsOnly the named one
// is not even a fallback, so the wait goes on until a plain one appears.
bool DesktopSession::clickTextButton(const QString &text, bool questionsOnly, int timeoutMs) {
    std::optional<ProbeWidget> button;
    if (!QTest::qWaitFor(
            [&] {
                std::optional<ProbeWidget> named;
                std::optional<ProbeWidget> plain;
                for (const ProbeWidget &w : widgets(QStringLiteral("QAbstractButton"))) {
                    if (!w.visible || !w.enabled || w.text != text || w.rect.width() <= 0)
                        continue;
                    if (w.name.isEmpty() || w.name == QLatin1String("textButton"))
                        plain = w;
                    else if (!questionsOnly)
                        named = w;
                }
                button = plain ? plain : named;
                return button.has_value();
            },
            timeoutMs))
        return false;
    return click(button->center());
}

// Passes over hidden and zero-width widgets of the name and keeps looking, so a hidden copy that
// comes first does not keep the shown one from being found.
std::optional<ProbeWidget> DesktopSession::shownNamed(const QString &objectName) {
    const QJsonArray found =
        ask({{"op", "widgets"}, {"name", objectName}}).value("widgets").toArray();
    for (const QJsonValue &v : found) {
        const ProbeWidget w = widgetFrom(v.toObject());
        if (w.name == objectName && w.visible && w.rect.width() > 0)
            return w;
    }
    return std::nullopt;
}

bool DesktopSession::waitShown(const QString &objectName, int timeoutMs) {
    return QTest::qWaitFor([&] { return shownNamed(objectName).has_value(); }, timeoutMs);
}

// Gone means not shown: a widget that was hidden but still exists counts, and so does a program
// that gives no answer.
bool DesktopSession::waitGone(const QString &objectName, int timeoutMs) {
    return QTest::qWaitFor([&] { return !shownNamed(objectName).has_value(); }, timeoutMs);
}

bool DesktopSession::textShown(const QString &part, const QString &className) {
    for (const ProbeWidget &w : widgets(className))
        if (w.visible && w.text.contains(part))
            return true;
    return false;
}

// 0 when no connection is recorded or the record cannot be read. A record may outlast its server,
// which is why servedPort also looks for the process.
int DesktopSession::recordedServerPort() {
    SettingsStore store(settingsPath());
    const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(
        store.getString(QString::fromLatin1(PreferenceKeys::internalConnection), QString()));
    return info ? ConnectionController::portOf(info->remoteAddress) : 0;
}

// Waits until the settings name a port that exactly one rclone process serves. notThis is a port
// to pass over, such as that of a server about to be replaced: while the settings still name it,
// the wait goes on. After 60 s the result is 0, not the last port read.
int DesktopSession::servedPort(int notThis) {
    int port = 0;
    if (!QTest::qWaitFor(
            [&] {
                port = recordedServerPort();
                return port > 0 && port != notThis && rcloneOnPort(port).size() == 1;
            },
            60000))
        return 0;
    return port;
}

// The index in the result is used as the panel number by the methods that take one, so 0 is the
// left panel and 1 the right.
QList<ProbeWidget> DesktopSession::fileLists() {
    return sortedLeftToRight(widgets(QStringLiteral("FileListTable")));
}

QList<ProbeWidget> DesktopSession::tabBars() {
    return sortedLeftToRight(widgets(QStringLiteral("ExplorerTabBar")));
}

QString DesktopSession::xdotoolOutput(const QStringList &arguments) {
    QString output;
    return runXdotool(arguments, &output) ? output : QString();
}

// DISPLAY is set for the tool, so that input goes to the test's screen and not to the one the test
// was started from. output is written only on success, and may be null when only the success
// matters.
bool DesktopSession::runXdotool(const QStringList &arguments, QString *output) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // Also false when xdotool could not be started; reportStuckClient sees that it is not running
    // and returns without a report.
    if (!tool.waitForFinished(10000)) {
        reportStuckClient(tool);
        return false;
    }
    if (tool.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return true;
}

// Makes sure that keys reach the program. If one of its windows already has the focus, nothing
// changes, even if that window is not the one at the point. Otherwise the largest window under the
// point gets it: of a 1200 x 800 window and a 200 x 300 menu, the window.
bool DesktopSession::focusProgramWindowAt(const QPoint &point) {
    std::optional<ProbeWidget> target;
    QStringList ours;
    for (const ProbeWidget &w : widgets()) {
        if (!w.window || w.xid.isEmpty())
            continue;
        ours.append(w.xid);
        // The largest: a tooltip or menu over the point is no window to type into.
        if (w.rect.contains(point) &&
            (!target || qint64(w.rect.width()) * w.rect.height() >
                            qint64(target->rect.width()) * target->rect.height()))
            target = w;
    }
    QString focus;
    const auto focused = [&] {
        // Compared as text, so a widget's xid has to be written the way xdotool prints window ids.
        // The value is kept outside the lambda for the message below.
        focus = xdotoolOutput({QStringLiteral("getwindowfocus")});
        return ours.contains(focus);
    };
    if (focused())
        return true;
    qInfo().noquote() << "The keyboard focus was on window" << (focus.isEmpty() ? "none" : focus)
                      << "and is given to the program's window";
    if (!target) {
        m_error = QStringLiteral("no window of the program at that point");
        return false;
    }
    // A bare display has no window manager: the focus may have been left on the root by a
    // window that closed, and keys sent there reach no one.
    xdotool({QStringLiteral("windowfocus"), target->xid});
    if (!QTest::qWaitFor(focused, 10000)) {
        m_error = QStringLiteral("the program's window never got the keyboard focus");
        return false;
    }
    return true;
}

// The open buttons of all cards share one name; the one that lies within this remote's card is the
// right one.
bool DesktopSession::openRemoteFromCard(const QString &remote) {
    const std::optional<ProbeWidget> card = named(QStringLiteral("remotePanel_") + remote);
    if (!card)
        return false;
    for (const ProbeWidget &button : widgets())
        if (button.name == QLatin1String("openRemoteButton") && card->rect.contains(button.rect))
            return click(button.center());
    return false;
}

// Opens the tab through the "+" menu with the keyboard. Each wait gets its own limit or the rest
// of timeoutMs, whichever is less, so the steps together keep near the caller's limit. After a
// failure a menu may still be open; openRemoteFromPlus closes it before a new try.
bool DesktopSession::openTabFromPlus(int panel, const QString &remote, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // At least 1 ms, so a step that begins just as the time runs out still gets a look at the
    // screen.
    const auto remaining = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    std::optional<ProbeWidget> bar, plus;
    const auto findPlus = [&] {
        const QList<ProbeWidget> bars = tabBars();
        if (bars.size() <= panel)
            return false;
        bar = bars.at(panel);
        for (const ProbeWidget &button : widgets(QStringLiteral("QToolButton")))
            if (button.name == QLatin1String("newTabButton") && bar->rect.contains(button.rect))
                plus = button;
        return plus.has_value();
    };
    if (!QTest::qWaitFor(findPlus, std::min(remaining(), 20000))) {
        m_error = QStringLiteral("panel %1 shows no \"+\" button").arg(panel);
        return false;
    }
    const auto tabCount = [&] {
        // Counts only the tabs inside this panel's bar, so a tab opened in the other panel is not
        // taken for the new one.
        int count = 0;
        for (const ProbeWidget &w : widgets(QStringLiteral("CustomTabItem")))
            count += bar->rect.contains(w.rect) ? 1 : 0;
        return count;
    };
    const int tabsBefore = tabCount();
    // The focus is settled before the menu opens, since the Down and Return keys sent later go
    // wherever the focus is.
    if (!focusProgramWindowAt(plus->center()) || !click(plus->center())) {
        m_error += QStringLiteral(" (before the \"+\" click)");
        return false;
    }
    // Keys are sent only to a menu that is on the screen, is the popup the keyboard goes to,
    // and lists the remote (the remote list may still be on its way).
    std::optional<ProbeMenu> menu;
    QStringList entries;
    const bool ready = QTest::qWaitFor(
        [&] {
            const QList<ProbeMenu> open = menus();
            if (open.size() != 1 || !open.first().exposed || !open.first().activePopup)
                return false;
            // Starts afresh at each look, so the failure message lists the entries of the last
            // look and not those of all looks together.
            entries.clear();
            bool listed = false;
            for (const ProbeAction &action : menuActions()) {
                entries.append(action.text);
                listed = listed || (action.enabled && action.text == remote);
            }
            if (listed)
                menu = open.first();
            return listed;
        },
        std::min(remaining(), 15000));
    if (!ready) {
        m_error = QStringLiteral("the \"+\" menu did not open ready with \"%1\" (entries: %2)")
                      .arg(remote, entries.join(QStringLiteral(", ")));
        return false;
    }
    // Down until the remote is the current entry, each key checked to have moved it.
    for (int presses = 0; menu->current != remote; ++presses) {
        // menu is set here, since the wait above succeeds only after finding the remote. With 5
        // entries at most 13 keys are sent, enough for two rounds of the menu and a few lost keys;
        // without a bound, a remote that never becomes current would keep this loop going until
        // the deadline.
        if (presses > 2 * entries.size() + 2 || deadline.hasExpired()) {
            m_error =
                QStringLiteral("Down never reached \"%1\" (at \"%2\")").arg(remote, menu->current);
            return false;
        }
        const QString before = menu->current;
        if (presses > 0 && before.isEmpty())
            qInfo().noquote() << "Down was not taken by the menu: sent again";
        key(QStringLiteral("Down"));
        (void)QTest::qWaitFor(
            [&] {
                const QList<ProbeMenu> open = menus();
                if (open.size() == 1)
                    menu = open.first();
                // One key at a time: a second Down sent before the first has shown its effect
                // could run past the remote. The wait also ends when the menu closes.
                return open.size() != 1 || menu->current != before;
            },
            std::min(remaining(), 5000));
        // Asked anew, because the stored menu keeps its last state after the real one has closed.
        if (menus().size() != 1) {
            m_error = QStringLiteral("the \"+\" menu closed while choosing \"%1\"").arg(remote);
            return false;
        }
    }
    // The menu is looked for before each Return. One sent after it has closed would go to the
    // window behind it and might set off something there.
    for (int presses = 0; presses < 3 && !menus().isEmpty(); ++presses) {
        key(QStringLiteral("Return"));
        (void)QTest::qWaitFor([&] { return menus().isEmpty(); }, std::min(remaining(), 5000));
    }
    if (!menus().isEmpty()) {
        m_error = QStringLiteral("Return never closed the \"+\" menu");
        return false;
    }
    // A closed menu is no proof that the remote was chosen, as it also closes without a choice. A
    // further tab in this panel's bar is.
    if (!QTest::qWaitFor([&] { return tabCount() > tabsBefore; }, std::min(remaining(), 15000))) {
        m_error = QStringLiteral("the \"+\" menu closed without a new tab for \"%1\"").arg(remote);
        return false;
    }
    return true;
}

// Success is the expected entry in the panel's file list, since a tab can be open and still show
// nothing. expectedEntry should therefore be a name the panel did not list before.
bool DesktopSession::openRemoteFromPlus(int panel, const QString &remote,
                                        const QString &expectedEntry, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    const auto listed = [&] {
        const QList<ProbeWidget> lists = fileLists();
        return lists.size() > panel && row(lists.at(panel), expectedEntry).has_value();
    };
    // m_error holds one reason at a time and the next try may overwrite it, so the reasons are
    // gathered here and joined at the end.
    QStringList failures;
    // Each check above waits for what it needs; a new try is the last resort for a menu that
    // never opened the tab (a new tab once opened is never opened twice).
    for (int attempt = 0; attempt < 3 && !deadline.hasExpired(); ++attempt) {
        if (!closeMenus()) {
            failures.append(QStringLiteral("an open menu could not be closed"));
            break;
        }
        if (!openTabFromPlus(panel, remote, int(deadline.remainingTime()))) {
            failures.append(m_error);
            qWarning().noquote() << "The \"+\" menu step failed:" << m_error;
            continue;
        }
        if (QTest::qWaitFor(listed, int(std::max<qint64>(1, deadline.remainingTime()))))
            return true;
        failures.append(QStringLiteral("the new tab never listed \"%1\"").arg(expectedEntry));
        break;
    }
    screenshot(QStringLiteral("plus-menu-failed-%1-%2").arg(panel).arg(remote));
    m_error = failures.join(QStringLiteral("; "));
    return false;
}

// Asks the probe to press instead of sending the mouse there. True is the probe's word that the
// press was made; a refusal and a missing answer are both false.
bool DesktopSession::press(const QString &objectName, int index, bool right) {
    QJsonObject request{{"op", "press"}, {"name", objectName}, {"index", index}};
    if (right)
        request.insert("button", "right");
    return ask(request).value("ok").toBool();
}

bool DesktopSession::pressInDialog(const QString &objectName) {
    return ask({{"op", "press"}, {"name", objectName}, {"dialog", true}}).value("ok").toBool();
}

// Finds the widget by the id from an earlier answer, so it has to be looked up again once the
// program may have rebuilt it. The point is in screen coordinates, like the rectangles the probe
// reports.
bool DesktopSession::pressAt(const ProbeWidget &widget, const QPoint &globalPoint, bool right) {
    QJsonObject request{{"op", "press"},
                        {"id", widget.id},
                        {"global", QJsonArray{globalPoint.x(), globalPoint.y()}}};
    if (right)
        request.insert("button", "right");
    return ask(request).value("ok").toBool();
}

// switchLook sends this request itself, because it also needs to know from the answer whether the
// choice changes anything.
bool DesktopSession::choose(const QString &objectName, int entry) {
    return ask({{"op", "choose"}, {"name", objectName}, {"entry", entry}}).value("ok").toBool();
}

bool DesktopSession::escapeDialog() {
    return ask({{"op", "escape"}}).value("ok").toBool();
}

bool DesktopSession::trigger(const QString &actionName) {
    return ask({{"op", "trigger"}, {"name", actionName}}).value("ok").toBool();
}

// An empty object means that the probe did not answer in time; it must not be read as an audit
// that found nothing.
QJsonObject DesktopSession::audit(const QString &shotPath, const QStringList &dismissive,
                                  bool menu) {
    return ask({{"op", "audit"},
                {"shot", shotPath},
                {"dismissive", QJsonArray::fromStringList(dismissive)},
                {"listTexts", true},
                {"popup", menu}});
}

QJsonObject DesktopSession::auditNotice(const QString &shotPath) {
    return ask({{"op", "audit"}, {"shot", shotPath}, {"notice", true}, {"tooltips", 0}});
}

QJsonArray DesktopSession::hoverTargets() {
    return ask({{"op", "hoverTargets"}}).value("targets").toArray();
}

QJsonObject DesktopSession::readHovered(const QString &id, const QString &shotPath) {
    return ask({{"op", "hoverRead"}, {"id", id}, {"shot", shotPath}});
}

bool DesktopSession::xdotool(const QStringList &arguments) {
    return runXdotool(arguments, nullptr);
}

bool DesktopSession::moveTo(const QPoint &point) {
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

// The whole click is one xdotool call, so nothing else the test sends can come between the
// modifier and the button. With ctrl at (10, 20) it reads: mousemove 10 20 keydown ctrl click 1
// keyup ctrl. The keys are released at the end, or they would also apply to later clicks. True
// means sent, not handled.
bool DesktopSession::click(const QPoint &point, const QStringList &modifiers, int button) {
    QStringList args{QStringLiteral("mousemove"), QString::number(point.x()),
                     QString::number(point.y())};
    for (const QString &m : modifiers)
        args << QStringLiteral("keydown") << m;
    args << QStringLiteral("click") << QString::number(button);
    for (const QString &m : modifiers)
        args << QStringLiteral("keyup") << m;
    return xdotool(args);
}

bool DesktopSession::doubleClick(const QPoint &point) {
    // No pause between the clicks, not xdotool's 100 ms: a sleeping xdotool on a starved machine
    // may wake past the 400 ms double-click interval, and the program then rightly sees two
    // single clicks (on ".." that is two levels up).
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()),
                    QString::number(point.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                    QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("0"),
                    QStringLiteral("1")});
}

// Goes to the window that has the display's keyboard focus; focusProgramWindowAt makes sure it is
// one of the program's.
bool DesktopSession::key(const QString &keys) {
    return xdotool({QStringLiteral("key"), keys});
}

bool DesktopSession::type(const QString &text) {
    // "--" ends xdotool's options: a text such as "--fast-list" is typed, not read as one.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                    QStringLiteral("--"), text});
}

// Returns the path whether or not the picture was taken, so it can be put straight into a message.
// A second picture of the same name takes the first one's place.
QString DesktopSession::screenshot(const QString &name) {
    const QString dir =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("e2e-shots"));
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-display"), m_display, QStringLiteral("-window"),
                  QStringLiteral("root"), path});
    if (!import.waitForFinished(20000))
        reportStuckClient(import);
    return path;
}

// Tells what a client of the display was waiting for, then ends it. The reports are long, so only
// the first three are written; later clients are still killed.
void DesktopSession::reportStuckClient(QProcess &client) {
    if (client.state() == QProcess::NotRunning)
        return;
    if (m_stuckReports < 3) {
        ++m_stuckReports;
        QString report = QStringLiteral("%1 %2 did not end on display %3; its threads:\n%4")
                             .arg(client.program(), client.arguments().join(QLatin1Char(' ')),
                                  m_display, threadReport(client.processId()));
        if (m_xvfb && m_xvfb->state() != QProcess::NotRunning)
            report += QStringLiteral("\nthe display server's threads:\n%1\nits log ends:\n%2")
                          .arg(threadReport(m_xvfb->processId()), lastLines(m_xvfbLogPath, 10));
        else
            report += QStringLiteral("\nthe display server has ended");
        if (m_process && m_process->state() != QProcess::NotRunning)
            report += QStringLiteral("\nthe program's main thread %1")
                          .arg(mainThreadWait(m_process->processId()));
        qWarning().noquote() << report;
    }
    // Comes after the report, which needs the live process to read its threads. The wait lets the
    // caller's QProcess go out of scope with its process ended.
    client.kill();
    client.waitForFinished(3000);
}

// Opens the job manager unless its table is already there, waits for the job's row, selects it by
// a click and then presses Run, which needs the selection first.
bool DesktopSession::runJobFromManager(const QString &title) {
    if (!named(QStringLiteral("jobTable")) &&
        !clickNamed(QStringLiteral("ribbonJobManager"), 20000))
        return false;
    std::optional<ProbeRow> found;
    if (!QTest::qWaitFor(
            [&] {
                const auto table = named(QStringLiteral("jobTable"));
                found = table ? row(*table, title) : std::nullopt;
                return found.has_value();
            },
            20000))
        return false;
    // Clicks the row's third cell. A row that reports fewer cells is clicked at its own centre.
    return click(found->cells.value(2, found->rect).center()) &&
           clickNamed(QStringLiteral("jobManagerRun"), 20000);
}

// Answers only while exactly two lists exist: with one or three, a position would not tell which
// panel is meant. panel must be 0 or 1. While a list is being rebuilt the result is empty, and
// polling callers look again.
std::optional<ProbeWidget> DesktopSession::panelList(int panel) {
    const QList<ProbeWidget> lists = fileLists();
    return lists.size() == 2 ? std::optional<ProbeWidget>(lists.at(panel)) : std::nullopt;
}

bool DesktopSession::programRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

// Ends early when the program does, where a plain wait would sit out its timeout after a crash.
// The wait is true for either ending, so the condition's own last value is returned. It is
// evaluated before the program's state, so a condition that holds at the very end still counts.
bool DesktopSession::waitWhileRunning(const std::function<bool()> &condition, int timeoutMs) {
    bool held = false;
    (void)QTest::qWaitFor([&] { return (held = condition()) || !programRunning(); }, timeoutMs);
    return held;
}

// Finds the row even if it is scrolled out of sight, so its rectangle may lie outside the list.
// rowInViewIn brings it to where it can be clicked.
std::optional<ProbeRow> DesktopSession::shownRowIn(int panel, const QString &name, int timeoutMs) {
    std::optional<ProbeRow> row;
    (void)waitWhileRunning(
        [&] {
            const std::optional<ProbeWidget> list = panelList(panel);
            // this-> is needed because the local variable hides the method of the same name.
            return list && (row = this->row(*list, name)).has_value();
        },
        timeoutMs);
    return row;
}

// Scrolls a notch at a time, for at most 60 steps, until the row can be clicked. Its place is
// asked for anew in each step, as the old rectangle is wrong after a scroll.
std::optional<ProbeRow> DesktopSession::rowInViewIn(int panel, const QString &name) {
    for (int step = 0; step < 60; ++step) {
        const std::optional<ProbeRow> found = shownRowIn(panel, name);
        const std::optional<ProbeWidget> list = panelList(panel);
        if (!found || !list)
            return std::nullopt;
        // Below the header, which is about as high as a row.
        const QRect view = list->rect.adjusted(0, found->rect.height(), 0, 0);
        // The point to click and the row's top and bottom all have to be in view. With a list that
        // begins at y = 100 and rows 24 high, the view begins at 124: a row at 110 is partly under
        // the header, so the wheel goes up.
        if (view.contains(found->pointAt(name)) && found->rect.top() >= view.top() &&
            found->rect.bottom() <= view.bottom())
            return found;
        moveTo(list->rect.center());
        xdotool({QStringLiteral("click"),
                 found->rect.top() < view.top() ? QStringLiteral("4") : QStringLiteral("5")});
        (void)waitWhileRunning(
            [&] {
                const std::optional<ProbeWidget> now = panelList(panel);
                const std::optional<ProbeRow> moved = now ? row(*now, name) : std::nullopt;
                // A row that is not found also ends this wait; the next step begins with
                // shownRowIn, which gives it time to come back.
                return !moved || moved->rect != found->rect;
            },
            2000);
    }
    return std::nullopt;
}

// Sorted, so that it can be compared with a sorted list of names whatever order the panel shows
// them in.
QStringList DesktopSession::selectedNamesIn(int panel) {
    QStringList names;
    if (const std::optional<ProbeWidget> list = panelList(panel))
        for (const ProbeRow &listed : rows(*list))
            if (listed.selected)
                names.append(listed.texts.value(0));
    names.sort();
    return names;
}

// Makes the selection exactly these names: a plain click on the first drops what was chosen
// before, and ctrl clicks add the rest. Up to four rounds are made, because a click can be lost or
// hit a row that has just moved.
bool DesktopSession::selectIn(int panel, QStringList names) {
    names.sort();
    // Refused here, so that names.first() has an entry both below and in deleteByMenu, which calls
    // this first.
    if (names.isEmpty()) {
        m_error = QStringLiteral("no entry to choose");
        return false;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            qInfo().noquote() << "Chosen" << selectedNamesIn(panel).join(QLatin1Char(','))
                              << "instead of" << names.join(QLatin1Char(',')) << ": chosen again";
        for (int i = 0; i < names.size(); ++i) {
            const QStringList chosen = selectedNamesIn(panel);
            // A ctrl click on a chosen entry would take it out again, so entries already chosen
            // are skipped. To choose a and b while only b is chosen: {b} is not {a}, so a gets a
            // plain click, which leaves {a}; then b is missing and gets a ctrl click.
            if (i == 0 ? chosen == QStringList{names.first()} : chosen.contains(names.at(i)))
                continue;
            const std::optional<ProbeRow> found = rowInViewIn(panel, names.at(i));
            if (!found) {
                m_error = QStringLiteral("panel %1 does not list %2").arg(panel).arg(names.at(i));
                return false;
            }
            if (!click(found->pointAt(names.at(i)),
                       i == 0 ? QStringList() : QStringList{QStringLiteral("ctrl")})) {
                m_error = QStringLiteral("the click on %1 could not be sent").arg(names.at(i));
                return false;
            }
        }
        // Equal, not just containing: one entry too many fails as well. The wait is for the last
        // click, which the program may not have handled yet.
        if (waitWhileRunning([&] { return selectedNamesIn(panel) == names; }, 5000))
            return true;
    }
    m_error = QStringLiteral("panel %1 chose %2 instead of %3")
                  .arg(panel)
                  .arg(selectedNamesIn(panel).join(QLatin1Char(',')), names.join(QLatin1Char(',')));
    return false;
}

// The name is in the second column here, while a file list has it in the first. An empty result is
// also how callers tell that the confirmation is not open.
QStringList DesktopSession::offeredNames() {
    QStringList names;
    if (const std::optional<ProbeWidget> table = named(QStringLiteral("dropEntryTable")))
        for (const ProbeRow &offered : rows(*table))
            names.append(offered.texts.value(1));
    return names;
}

// Copies or cuts the names in one panel and pastes them into the other. True leaves the
// confirmation open with exactly these names in it, for the caller to accept or cancel. from must
// be 0 or 1, as 1 - from is the target.
bool DesktopSession::offerPaste(int from, QStringList names, bool cut) {
    names.sort();
    QStringList listed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!selectIn(from, names))
            return false;
        const std::optional<ProbeWidget> source = panelList(from);
        const std::optional<ProbeWidget> target = panelList(1 - from);
        if (!source || !target) {
            m_error = QStringLiteral("the two panels' lists are not shown");
            return false;
        }
        // A menu or dialog that closed may have left the display's keyboard focus nowhere.
        if (!moveTo(source->rect.center()) || !focusProgramWindowAt(source->rect.center()) ||
            !key(cut ? QStringLiteral("ctrl+x") : QStringLiteral("ctrl+c")) ||
            !moveTo(target->rect.center()) || !key(QStringLiteral("ctrl+v"))) {
            m_error = QStringLiteral("the clipboard keys could not be sent: ") + m_error;
            return false;
        }
        (void)waitWhileRunning(
            [&] {
                // The OK button has to be there as well as the names, so the caller can go on to
                // click it.
                listed = offeredNames();
                return !listed.isEmpty() && named(QStringLiteral("okButton")).has_value();
            },
            10000);
        listed.sort();
        if (!listed.isEmpty() && listed == names)
            return true;
        qInfo().noquote() << "The paste offered"
                          << (listed.isEmpty() ? QStringLiteral("nothing")
                                               : listed.join(QLatin1Char(',')))
                          << "instead of" << names.join(QLatin1Char(',')) << ": again";
        // A wrong offer has to be closed before the next try, whose clicks and keys are meant for
        // the panels. If nothing was offered there is nothing to cancel.
        if (!listed.isEmpty() &&
            (!clickNamed(QStringLiteral("cancelButton")) ||
             !waitWhileRunning([&] { return offeredNames().isEmpty(); }, 10000))) {
            m_error = QStringLiteral("the paste's confirmation did not close on Cancel");
            return false;
        }
    }
    screenshot(QStringLiteral("paste-not-offered"));
    m_error = QStringLiteral("the paste offered %1 instead of %2")
                  .arg(listed.isEmpty() ? QStringLiteral("nothing") : listed.join(QLatin1Char(',')),
                       names.join(QLatin1Char(',')));
    return false;
}

// Returns once OK has been clicked. It does not wait for the files to arrive; the test has to look
// for those itself.
bool DesktopSession::pasteAcross(int from, const QStringList &names, bool cut) {
    if (!offerPaste(from, names, cut))
        return false;
    if (clickNamed(QStringLiteral("okButton")))
        return true;
    m_error = QStringLiteral("the paste's OK could not be clicked");
    return false;
}

// Deletes only after the confirmation has named exactly the expected entries, so a wrong selection
// costs a new try and no files. For a.txt and docs, with docs also in folders, the lines must be
// "• a.txt" and "• docs/".
bool DesktopSession::deleteByMenu(int panel, const QStringList &names, const QStringList &folders) {
    QStringList expected;
    for (const QString &name : names)
        expected.append(QStringLiteral("\u2022 ") + name +
                        (folders.contains(name) ? QStringLiteral("/") : QString()));
    expected.sort();
    QString listed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!selectIn(panel, names))
            return false;
        const std::optional<ProbeRow> found = rowInViewIn(panel, names.first());
        // Button 3 is the right one. If the menu or its entry does not come, what is open is
        // closed and the try starts over with the selection.
        if (!found || !click(found->pointAt(names.first()), {}, 3) ||
            !chooseMenuAction(QStringLiteral("delete"))) {
            closeMenus();
            continue;
        }
        std::optional<ProbeWidget> confirmation;
        if (!waitWhileRunning(
                [&] { return (confirmation = named(QStringLiteral("deletedNames"))).has_value(); },
                10000)) {
            m_error = QStringLiteral("no delete confirmation opened");
            return false;
        }
        listed = confirmation->text;
        // Sorted like the expected lines, so the order in which the dialog names the entries does
        // not matter.
        QStringList lines = listed.split(QLatin1Char('\n'));
        lines.sort();
        if (lines == expected) {
            if (clickNamed(QStringLiteral("deleteButton")))
                return true;
            m_error = QStringLiteral("the confirmation's Delete could not be clicked");
            return false;
        }
        qInfo().noquote() << "The confirmation named" << listed << ": asked again";
        // The old confirmation has to be gone before the next try, which would otherwise read its
        // names again.
        clickNamed(QStringLiteral("cancelButton"));
        (void)waitWhileRunning([&] { return !named(QStringLiteral("deletedNames")); }, 10000);
    }
    // listed is still empty here if no try got as far as a confirmation.
    m_error = QStringLiteral("the delete confirmation named %1 instead of %2")
                  .arg(listed.isEmpty() ? QStringLiteral("nothing") : listed,
                       expected.join(QLatin1Char(' ')));
    return false;
}

} // namespace nimbara::test
