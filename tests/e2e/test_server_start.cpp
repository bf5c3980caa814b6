#include "core/model/connection_info.h"
#include "core/platform/process_control.h"
#include "core/server/connection_controller.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace nimbara::test;

namespace {

// What the desktop may call to open an address: each records its call instead.
const char *const kUrlOpeners[] = {
    "xdg-open",   "x-www-browser", "sensible-browser", "www-browser",  "gio",
    "gnome-open", "kde-open",      "kde-open5",        "exo-open",     "gvfs-open",
    "firefox",    "chromium",      "chromium-browser", "google-chrome"};

int modeOf(const QString &path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The built program on a fresh HOME under Xvfb, and the rclone it runs: global flags typed in
// the settings reach rclone whole and never make it serve a folder or open a browser; a server
// left running is taken over only when started with the stored settings; runs killed during the
// start leave no rclone behind; what the program writes for rclone is readable by the user only
// and holds no remote-control password.
class TestServerStart : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    QString m_openerRecord;
    int m_launches = 0;

    // The rclone serving the program now; 0 when none.
    static qint64 servingRclone() {
        const int port = DesktopSession::recordedServerPort();
        const QList<qint64> pids = port > 0 ? rcloneOnPort(port) : QList<qint64>();
        return pids.size() == 1 ? pids.first() : 0;
    }

    // Every rclone running with this test's HOME, whoever started it.
    static QList<qint64> rclonesOfThisHome() {
        QList<qint64> found;
        const QByteArray home = "HOME=" + QFile::encodeName(testHome());
        for (const qint64 pid : ProcessControl::allProcessIds()) {
            if (!ProcessControl::isAlive(pid) ||
                !QFileInfo(ProcessControl::executableOf(pid)).fileName().startsWith("rclone"))
                continue;
            if (ProcessControl::environmentOf(pid).contains(home))
                found.append(pid);
        }
        return found;
    }

    static void store(const QString &key, const QVariant &value) {
        SettingsStore settings(DesktopSession::settingsPath());
        settings.set(key, value);
        settings.sync();
    }

    QString appLogPath() const {
        return QDir(testHome()).filePath(QStringLiteral("app-log-%1.txt").arg(m_launches));
    }

    bool launch() {
        ++m_launches;
        m_session.setStandardErrorFile(appLogPath());
        return m_session.launch();
    }

    bool appLogHas(const QString &part) const {
        return QString::fromUtf8(contentsOf(appLogPath())).contains(part);
    }

    // Launched and served: its remotes are listed from the server it recorded.
    bool launchAndWaitForServer() {
        if (!launch())
            return false;
        return QTest::qWaitFor(
            [&] {
                return m_session.remoteCardShown(QStringLiteral("start-a")) && servingRclone() != 0;
            },
            60000);
    }

    bool openEmbeddedRcloneSettings() {
        if (!m_session.named(QStringLiteral("ribbonGeneralSettings")) &&
            !m_session.clickNamed(QStringLiteral("menuTabSettings")))
            return false;
        return m_session.clickNamed(QStringLiteral("ribbonGeneralSettings")) &&
               m_session.clickNamed(QStringLiteral("settingsTab2")) &&
               QTest::qWaitFor(
                   [&] {
                       return m_session.named(QStringLiteral("settingsEmbeddedRcloneTab"))
                           .has_value();
                   },
                   10000);
    }

    // What the field inside that row shows.
    QString fieldText(const QString &rowName) {
        const std::optional<ProbeWidget> field =
            m_session.shownInside(rowName, QStringLiteral("QLineEdit"));
        return field ? field->text : QString();
    }

    QString storedFlags() {
        SettingsStore settings(DesktopSession::settingsPath());
        return settings.getString(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                                  QStringLiteral("--s3-directory-markers"));
    }

    static QString htpasswdPath() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/Orvatek/Nimbara/rclone-rc.htpasswd");
    }

    // The arguments of a server on that port with these global flags.
    static QStringList serverArguments(int port, const QStringList &flags) {
        return QStringList{QStringLiteral("rcd"),
                           QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port),
                           QStringLiteral("--rc-htpasswd=") + htpasswdPath(),
                           QStringLiteral("--rc-web-gui-no-open-browser")} +
               flags;
    }

    // What rclone writes to its standard error (a file the program made for it).
    static QString errorFileOf(qint64 pid) {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(pid));
    }

    bool anOpenerWasCalled() const { return QFile::exists(m_openerRecord); }

    // How often each question reached rclone, by command and parameters, from its DEBUG log.
    static QMap<QString, int> rcQuestions(const QString &log) {
        static const QRegularExpression question(
            QStringLiteral("rc: \"([^\"]+)\": with parameters (.*)$"));
        QMap<QString, int> asked;
        for (const QByteArray &line : contentsOf(log).split('\n')) {
            const QRegularExpressionMatch match = question.match(QString::fromUtf8(line));
            if (match.hasMatch())
                ++asked[match.captured(1) + QLatin1Char(' ') + match.captured(2)];
        }
        return asked;
    }

    // The questions asked more than once.
    static QStringList askedAgain(const QMap<QString, int> &asked) {
        QStringList again;
        for (auto it = asked.cbegin(); it != asked.cend(); ++it)
            if (it.value() > 1)
                again.append(QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()));
        return again;
    }

private Q_SLOTS:
    void initTestCase() {
        // The smallest screen the program is made for.
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        const quint16 base = freePortRange(2);
        QVERIFY(base);
        m_session.setEnvironment(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"), QString::number(base));
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        // Every way the desktop opens an address records the call: none may ever come.
        const QString openers = m_trees.filePath(QStringLiteral("openers"));
        m_openerRecord = m_trees.filePath(QStringLiteral("opened.txt"));
        QVERIFY(QDir().mkpath(openers));
        for (const char *name : kUrlOpeners) {
            QFile script(QDir(openers).filePath(QLatin1String(name)));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(
                QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\n").arg(m_openerRecord).toUtf8());
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        }
        m_session.setEnvironment(QStringLiteral("PATH"),
                                 openers + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        m_session.setEnvironment(QStringLiteral("BROWSER"),
                                 QDir(openers).filePath(QStringLiteral("x-www-browser")));
        QDir().mkpath(m_trees.filePath(QStringLiteral("a")));
        DesktopSession::writeRcloneConfig({{QStringLiteral("start-a"), m_trees.filePath("a")}});
    }

    void cleanupTestCase() {
        m_session.terminate();
        for (const qint64 pid : rclonesOfThisHome())
            endProcess(pid);
    }

    void cleanup() { QVERIFY2(!anOpenerWasCalled(), contentsOf(m_openerRecord).constData()); }

    // Typed in the settings and restarted: a value with a blank reaches rclone as one argument;
    // a flag string that would leave a word for rclone to serve is refused under the field.
    void quotedFlagsReachRcloneWhole() {
        QVERIFY(launchAndWaitForServer());
        // A fresh start with the default flag does not wait to learn rclone's flags: the flag
        // goes into rclone's environment, where 1.60 ignores it.
        QVERIFY(!appLogHas(QStringLiteral("Learned the")));
        QVERIFY(ProcessControl::environmentOf(servingRclone())
                    .contains("RCLONE_S3_DIRECTORY_MARKERS=true"));
        QVERIFY(openEmbeddedRcloneSettings());
        const QString flags = QStringLiteral("--exclude \"a b\" --bwlimit 2M");
        const QString initial = storedFlags();
        // Typed, however slowly, and not finished: nothing of it is stored.
        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"), flags));
        QTRY_COMPARE_WITH_TIMEOUT(fieldText(QStringLiteral("globalFlagsRow")), flags, 10000);
        QCOMPARE(storedFlags(), initial);
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(storedFlags(), flags, 10000);
        const qint64 before = servingRclone();
        QVERIFY(m_session.clickNamed(QStringLiteral("restartRcloneButton")));
        QVERIFY(m_session.clickButton(QStringLiteral("Proceed")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("Success")), 60000);
        QVERIFY(m_session.clickButton(QStringLiteral("OK")));
        qint64 after = 0;
        QTRY_VERIFY_WITH_TIMEOUT((after = servingRclone()) && after != before, 20000);
        QCOMPARE(ProcessControl::commandLine(after).mid(1),
                 (serverArguments(DesktopSession::recordedServerPort(),
                                  {QStringLiteral("--exclude"), QStringLiteral("a b"),
                                   QStringLiteral("--bwlimit"), QStringLiteral("2M")})));
        QTRY_VERIFY(contentsOf(errorFileOf(after)).contains("Serving remote control"));
        QVERIFY(!contentsOf(errorFileOf(after)).contains("Serving files"));

        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"),
                                              QStringLiteral("--fast-list served")));
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral(
                                     "\"served\": rclone would take this as a folder to serve")),
                                 10000);
        // The whole message in view.
        m_session.scrolledIntoView(QStringLiteral("settingsScroll"),
                                   QStringLiteral("configPasswordRow"),
                                   QStringLiteral("QLineEdit"));
        m_session.screenshot(QStringLiteral("server-start-1-word-refused"));
        QCOMPARE(storedFlags(), flags);
        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"),
                                              QStringLiteral("--exclude \"a b")));
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.labelShown(QStringLiteral("A quote is not closed")),
                                 10000);
        m_session.screenshot(QStringLiteral("server-start-2-quote-open"));
        QCOMPARE(storedFlags(), flags);
        // Closed on the refused text: the last accepted flags stay stored.
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsCloseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("settingsEmbeddedRcloneTab")),
                                 10000);
        QCOMPARE(storedFlags(), flags);
        QVERIFY(m_session.terminate(20000));
        QTRY_VERIFY(rclonesOfThisHome().isEmpty());
    }

    // A flag string an earlier version stored, with a word rclone would serve as a folder (and
    // open in the desktop's browser, credentials in the address): the word is left out and the
    // log says so.
    void storedWordIsLeftOutAtStart() {
        store(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
              QStringLiteral("--exclude a b --fast-list"));
        QVERIFY(launchAndWaitForServer());
        const qint64 rclone = servingRclone();
        QCOMPARE(ProcessControl::commandLine(rclone).mid(1),
                 (serverArguments(DesktopSession::recordedServerPort(),
                                  {QStringLiteral("--exclude"), QStringLiteral("a"),
                                   QStringLiteral("--fast-list")})));
        QTRY_VERIFY(
            appLogHas(QStringLiteral("as rclone would take them as a folder to serve: \"b\"")));
        QTRY_VERIFY(contentsOf(errorFileOf(rclone)).contains("Serving remote control"));
        QVERIFY(!contentsOf(errorFileOf(rclone)).contains("Serving files"));
        m_session.screenshot(QStringLiteral("server-start-3-word-left-out"));
        QVERIFY(m_session.terminate(20000));
        QTRY_VERIFY(rclonesOfThisHome().isEmpty());
    }

    // "Stop rclone on App Exit" off: the server left running is taken over while the settings
    // are those it was started with, and replaced (with a word in the log) once they are not.
    void changedSettingsReplaceTheLeftServer() {
        store(QString::fromLatin1(SettingsKeys::killRcloneWithApp), false);
        store(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags), QStringLiteral("--fast-list"));
        QVERIFY(launchAndWaitForServer());
        const qint64 left = servingRclone();
        const int port = DesktopSession::recordedServerPort();
        QVERIFY(m_session.terminate(20000));
        QVERIFY(ProcessControl::isAlive(left));

        QVERIFY(launchAndWaitForServer());
        QCOMPARE(servingRclone(), left);
        QTRY_VERIFY(appLogHas(QStringLiteral("Rclone is already running on port %1").arg(port)));
        QVERIFY(m_session.terminate(20000));
        QVERIFY(ProcessControl::isAlive(left));

        store(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
              QStringLiteral("--fast-list --checkers 3"));
        QVERIFY(launchAndWaitForServer());
        QTRY_VERIFY(!ProcessControl::isAlive(left));
        const qint64 fresh = servingRclone();
        QVERIFY(fresh != left);
        QCOMPARE(ProcessControl::commandLine(fresh).mid(1),
                 (serverArguments(DesktopSession::recordedServerPort(),
                                  {QStringLiteral("--fast-list"), QStringLiteral("--checkers"),
                                   QStringLiteral("3")})));
        QTRY_VERIFY(appLogHas(QStringLiteral("was started with other global flags; it is stopped "
                                             "and a new one started")));
        m_session.screenshot(QStringLiteral("server-start-4-replaced"));
        QCOMPARE(rclonesOfThisHome(), QList<qint64>{fresh});
        QVERIFY(m_session.terminate(20000));
        store(QString::fromLatin1(SettingsKeys::killRcloneWithApp), true);
        endProcess(fresh);
    }

    // The program killed again and again between rclone's launch and its readiness (rclone is
    // held there on its log file, a pipe nobody reads): each start ends what the killed one
    // left, and a normal start and quit leave no rclone of this HOME.
    void killsDuringStartLeaveNoRclone() {
        const QString gate = QDir(testHome()).filePath(QStringLiteral("start-gate"));
        QFile::remove(gate);
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        store(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
              QStringLiteral("--log-file '%1'").arg(gate));
        auto held = [&] {
            QList<qint64> pids;
            for (const qint64 pid : rclonesOfThisHome())
                if (ProcessControl::commandLine(pid).contains(gate))
                    pids.append(pid);
            return pids;
        };
        qint64 left = 0;
        for (int kill = 0; kill < 4; ++kill) {
            QVERIFY2(launch(), qPrintable(m_session.lastError()));
            // What the last killed start left is ended; this start's own rclone is launched and
            // held before it can answer.
            qint64 launched = 0;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QList<qint64> now = held();
                    launched = now.size() == 1 && now.first() != left ? now.first() : 0;
                    return launched != 0;
                }(),
                30000);
            if (kill == 3)
                m_session.screenshot(QStringLiteral("server-start-5-held-start"));
            ::kill(pid_t(m_session.pid()), SIGKILL);
            QVERIFY(m_session.process().waitForFinished(10000));
            // Left behind by the kill, until the next start.
            QCOMPARE(held(), QList<qint64>{launched});
            left = launched;
        }

        store(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags), QString());
        QVERIFY(launchAndWaitForServer());
        QTRY_VERIFY(held().isEmpty());
        QTRY_VERIFY(appLogHas(QStringLiteral("never came up")) ||
                    appLogHas(QStringLiteral("whose start was cut off")));
        QCOMPARE(rclonesOfThisHome(), QList<qint64>{servingRclone()});
        QVERIFY(m_session.terminate(20000));
        QTRY_VERIFY(rclonesOfThisHome().isEmpty());
        QFile::remove(gate);
    }

    // rclone logging at DEBUG level to a file in a folder that did not exist: the log, rclone's
    // standard error and the password file are the user's only, and none holds the remote-control
    // password; the settings (here in German, in dark mode) say what a DEBUG log holds.
    void debugLogsAreReadableByTheUserOnly() {
        const QString folder = QDir(testHome()).filePath(QStringLiteral("new-logs"));
        store(QString::fromLatin1(SettingsKeys::rcloneLogEnabled), true);
        store(QString::fromLatin1(SettingsKeys::rcloneLogFolder), folder);
        store(QString::fromLatin1(SettingsKeys::rcloneLogLevel), QStringLiteral("DEBUG"));
        store(QString::fromLatin1(SettingsKeys::uiLanguage), int(UILanguage::german));
        store(QString::fromLatin1(SettingsKeys::themeMode), QStringLiteral("dark"));
        QVERIFY(launchAndWaitForServer());
        const qint64 rclone = servingRclone();
        const QString log = QDir(folder).filePath(QStringLiteral("rclone.log"));
        // The program's first question is logged with its parameters.
        QTRY_VERIFY(contentsOf(log).contains("rc: \"core/version\""));
        // The start asks each question once: the version (the server's proof that it answers,
        // also the connection's test), the remote list, each remote's usage for the cards of
        // both panels.
        const QString usage = QStringLiteral("operations/about map[fs:start-a:]");
        QTRY_VERIFY(rcQuestions(log).contains(usage));
        QMap<QString, int> asked = rcQuestions(log);
        QCOMPARE(asked.value(QStringLiteral("core/version map[]")), 1);
        QCOMPARE(asked.value(usage), 1);
        QVERIFY2(askedAgain(asked).isEmpty(), qPrintable(askedAgain(asked).join(", ")));
        const QByteArray password = SecureSharedPreferences::getInstance()->rcPassword().toUtf8();
        QVERIFY(password.size() > 20);
        for (const QString &file : {log, errorFileOf(rclone), htpasswdPath()}) {
            QCOMPARE(modeOf(file), 0600);
            QVERIFY2(!contentsOf(file).contains(password), qPrintable(file));
        }
        QVERIFY(!contentsOf(log).contains("--rc-pass"));
        for (const QByteArray &entry : ProcessControl::environmentOf(rclone))
            QVERIFY2(!entry.startsWith("RCLONE_RC_"), entry.constData());
        QTRY_VERIFY(appLogHas(QStringLiteral("records the parameters of every call")));

        QVERIFY(openEmbeddedRcloneSettings());
        QVERIFY(m_session.scrolledIntoView(QStringLiteral("settingsScroll"),
                                           QStringLiteral("rcloneLogLevelDropdown"),
                                           QStringLiteral("QComboBox")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.labelShown(QStringLiteral("darunter Passwörter neuer Remotes")), 10000);
        m_session.screenshot(QStringLiteral("server-start-6-debug-note-german-dark"));
        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"),
                                              QStringLiteral("--fast-list served")));
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.labelShown(QStringLiteral("\"served\": rclone würde dies als "
                                                "Ordner zum Bereitstellen auffassen")),
            10000);
        m_session.scrolledIntoView(QStringLiteral("settingsScroll"),
                                   QStringLiteral("configPasswordRow"),
                                   QStringLiteral("QLineEdit"));
        m_session.screenshot(QStringLiteral("server-start-7-word-refused-german-dark"));
        // Seconds later, after the settings: still nothing of the start asked again.
        asked = rcQuestions(log);
        QCOMPARE(asked.value(QStringLiteral("core/version map[]")), 1);
        QCOMPARE(asked.value(usage), 1);
        QVERIFY2(askedAgain(asked).isEmpty(), qPrintable(askedAgain(asked).join(", ")));
        QVERIFY(m_session.terminate(20000));
        QTRY_VERIFY(rclonesOfThisHome().isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestServerStart)
#include "test_server_start.moc"
