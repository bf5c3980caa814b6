#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLocalSocket;

// Waits until `expr` holds, for at most `timeoutMs` by the clock, for conditions that ask the
// program through the probe. QTRY_VERIFY_WITH_TIMEOUT counts only its own 50 ms pauses, not the
// time its condition takes, and a failing one goes on for twice as long again before it
// reports: a condition that reads a loaded or sanitized program's widgets (up to seconds each)
// stretches a one-minute QTRY past the test function's time limit.
#define E2E_TRY_VERIFY(expr, timeoutMs)                                                            \
    QVERIFY2(QTest::qWaitFor([&]() -> bool { return bool(expr); }, (timeoutMs)),                   \
             "not within " #timeoutMs " ms: " #expr)
#define E2E_TRY_COMPARE(actual, expected, timeoutMs)                                               \
    do {                                                                                           \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (timeoutMs));      \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

namespace nimbara::test {

// One widget of the running program, as the probe saw it (screen coordinates).
struct ProbeWidget {
    QString id;
    QStringList classes; // the class and its bases, most derived first
    QString name;
    QString text;
    QRect rect;
    bool visible = false;
    bool enabled = false;
    bool focus = false;
    bool window = false;
    QString xid;                       // a shown window's X id
    bool frameless = false;            // a window that draws no system frame
    bool minimized = false;            // a window asked to show as an icon
    QList<QPair<QString, QRect>> tabs; // a tab bar's tabs

    bool is(const QString &className) const { return classes.contains(className); }
    QPoint center() const { return rect.center(); }
};

// One row of an item view: its texts by column and where it is on the screen.
struct ProbeRow {
    QStringList texts;
    QList<QRect> cells; // each column's rectangle
    QRect rect;         // the whole row, also where it is scrolled out of view
    int depth = 0;
    bool selected = false;
    QString toolTip; // the first cell's

    // The middle of the first cell that holds this text (or of the first cell).
    QPoint pointAt(const QString &text = {}) const {
        const int column = text.isEmpty() ? 0 : std::max(0, int(texts.indexOf(text)));
        return cells.value(column, rect).center();
    }
};

// One entry of an open menu.
struct ProbeAction {
    QString text;
    QString name;
    QRect rect;
    bool enabled = false;
};

// An open menu: whether keys reach it yet, and the entry they have reached.
struct ProbeMenu {
    QString name;
    QRect rect;
    bool exposed = false;     // its native window is on the screen
    bool activePopup = false; // the popup that takes keyboard input
    QString current;          // the entry the keys (or the pointer) reached
};

// The real program under test: a private X display (Xvfb), the isolated HOME of the test
// process with an rclone configuration, the built binary started there with a read-only probe
// that tells where widgets are, and the real pointer and keyboard through xdotool.
class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();

    // Xvfb on a free display; false (with the reason in lastError()) when it cannot run here.
    bool startDisplay(const QSize &screen = QSize(1600, 1000));
    QString display() const { return m_display; }
    // Ends the display server at once, as a crash of it would, and waits until it is gone: every
    // program on it loses its display connection.
    bool killDisplay();
    QString lastError() const { return m_error; }
    // The lines of the program's log (of its last launch) that contain `containing`: what a
    // failed check shows of how the program came there.
    QString programLog(const QString &containing = QString()) const;

    // rclone's default configuration file in the isolated HOME, with alias remotes
    // (name -> local folder).
    static QString rcloneConfigPath();
    static void writeRcloneConfig(const QMap<QString, QString> &aliasRemotes);
    // The program's settings file in the isolated HOME.
    static QString settingsPath();

    // Runs the program inside a network namespace (`ip netns exec`), with extra environment.
    void setNetworkNamespace(const QString &name) { m_netns = name; }
    void setEnvironment(const QString &name, const QString &value) { m_extraEnv[name] = value; }
    // Lets the program look for NAS devices at start; off by default (the settings key is
    // written false before each launch).
    void setNasDiscoveryAllowed(bool allowed) { m_nasDiscoveryAllowed = allowed; }
    // Writes the program's standard error to that file. Without one, each launch writes the
    // program's log to a file of its own in the runtime folder (programLogPath()).
    void setStandardErrorFile(const QString &path) { m_stderrFile = path; }
    QString programLogPath() const { return m_logPath; }

    // Starts the built program on the display; waits until its main window is shown. Unless the
    // environment set above names them, the program gets free ports of its own for its rclone
    // and its window channel.
    bool launch(const QStringList &arguments = {}, int timeoutMs = 30000);
    QProcess &process() { return *m_process; }
    qint64 pid() const;
    // The port the last launch gave the window channel (0 when none could be found).
    quint16 channelPort() const { return m_channelPort; }
    // Ends the program with SIGTERM (its own quit path) and waits for it.
    bool terminate(int timeoutMs = 15000);

    // Where the queries below go: the secondary window the program started (its probe answers
    // on a path of its own), or the program's main window (the default).
    void talkToSecondaryWindow(bool secondary);

    // What the probe reports; empty when the program does not answer.
    QList<ProbeWidget> widgets(const QString &className = {});
    std::optional<ProbeWidget> widget(const QString &className, const QString &text = {});
    std::optional<ProbeWidget> focusWidget();
    // The first shown widget of that object name.
    std::optional<ProbeWidget> named(const QString &objectName);
    // The text of the first shown widget of that object name; empty when none is shown.
    QString textOf(const QString &objectName);
    // Waits until a widget of that object name is shown and has stopped moving (dialogs open
    // with an animation), then clicks its middle.
    bool clickNamed(const QString &objectName, int timeoutMs = 10000);
    QList<ProbeRow> rows(const ProbeWidget &view);
    // The first row with a cell reading `text`. Only that row is described: a benchmark can ask
    // while the view holds a large listing without holding the window itself.
    std::optional<ProbeRow> row(const ProbeWidget &view, const QString &text);
    // The number of top-level rows the view's model holds; -1 when it cannot be asked.
    int rowCount(const ProbeWidget &view);
    // Benchmarks: from now on, the program notes the first paint of the view once the rows
    // below the row reading `parent` (the top-level rows when empty) number `count`;
    // paintedAt() gives its time on QElapsedTimer::msecsSinceReference()'s clock, -1 before.
    bool watchPaint(const ProbeWidget &view, int count, const QString &parent = {});
    qint64 paintedAt();
    // The longest time the program's window thread went without turning its event loop since
    // the previous call, in milliseconds (the first call starts the watch); -1 when it cannot be
    // asked.
    qint64 takeLongestPause();
    // The same, with when that pause ended (milliseconds after the previous call); {-1, -1} when
    // it cannot be asked.
    std::pair<qint64, qint64> takeLongestPauseAndEnd();
    // The entries of the menus that are open.
    QList<ProbeAction> menuActions();
    // Waits for an open menu's entry of that object name (or text) and clicks it.
    bool chooseMenuAction(const QString &nameOrText, int timeoutMs = 10000);
    QList<ProbeMenu> menus();
    // Closes the open menus (Escape, else a click beside them); true when none is left open.
    bool closeMenus();

    // The first shown widget of that class inside the shown widget of that object name.
    std::optional<ProbeWidget> shownInside(const QString &outerName, const QString &className);
    // Scrolls the scroll area of that object name with the mouse wheel, as a user would, until
    // the widget of that class inside the row of that object name is wholly in view; nullopt
    // when either is not shown or it never came into view.
    std::optional<ProbeWidget> scrolledIntoView(const QString &scrollName, const QString &rowName,
                                                const QString &className);
    // Clicks the window's own close button in its title bar (the explorer's panels have
    // buttons of that name too).
    bool clickWindowClose();
    // Replaces the text of the settings row's field as a user would: the settings scrolled
    // until it is in view, a click, Ctrl+A, the text typed.
    bool typeIntoSettingsRow(const QString &rowName, const QString &text);
    // Waits until the widget of that object name is shown and enabled, then presses it.
    bool pressWhenReady(const QString &objectName, int timeoutMs = 20000);
    // Switches the interface language (its index in the settings' list) and the theme live, as
    // a user would: Settings › General settings, the language list, the dark mode tile, Close;
    // back on the Home ribbon afterwards.
    bool switchLook(int languageIndex, bool dark);

    // Whether the start page shows the card of that remote with its name on it.
    bool remoteCardShown(const QString &remote);
    // Waits until a shown, enabled button of that text is on the screen, then clicks its middle.
    // A button without an object name (or a message's "textButton") is taken before a named one
    // of the same text, which belongs to the screen behind a question; among those the last one
    // listed, the newest.
    bool clickButton(const QString &text, int timeoutMs = 30000);
    // Opens the job manager when it is not shown, chooses the saved job of this title and runs it.
    bool runJobFromManager(const QString &title);
    // The same for a question's or notice's own button only: the screens' buttons of the same
    // text carry names of their own and are never taken.
    bool clickQuestionButton(const QString &text, int timeoutMs = 30000);
    // The first widget of that object name shown with some width (a widget laid out at zero
    // width is not on the screen), and waits for one to come or to go.
    std::optional<ProbeWidget> shownNamed(const QString &objectName);
    bool waitShown(const QString &objectName, int timeoutMs = 20000);
    bool waitGone(const QString &objectName, int timeoutMs = 20000);
    // Whether a shown widget (of that class, when one is given) has a text containing `part`.
    bool textShown(const QString &part, const QString &className = {});
    bool labelShown(const QString &part) { return textShown(part, QStringLiteral("QLabel")); }
    // The port of the embedded server the program recorded in its settings; 0 until there is one.
    static int recordedServerPort();
    // Waits until the port the program recorded (other than `notThis`) is served by one rclone
    // and gives it; 0 when none comes within a minute. The settings may still name the server of
    // the run before until this run's server answers.
    int servedPort(int notThis = 0);

    // The explorer's shown file lists and tab bars, left to right.
    QList<ProbeWidget> fileLists();
    // Panel 0 or 1's file list while both panels show one.
    std::optional<ProbeWidget> panelList(int panel);
    bool programRunning() const;
    // Waits for `condition`, giving up early once the program has ended; whether it held.
    bool waitWhileRunning(const std::function<bool()> &condition, int timeoutMs);
    // The row named `name` of panel 0 or 1's list, once it shows there.
    std::optional<ProbeRow> shownRowIn(int panel, const QString &name, int timeoutMs = 45000);
    // That row once the wheel has scrolled it wholly into the list's view, as a user scrolls.
    std::optional<ProbeRow> rowInViewIn(int panel, const QString &name);
    // The names of panel 0 or 1's chosen rows, sorted.
    QStringList selectedNamesIn(int panel);
    // Chooses exactly `names` in panel 0 or 1's list with the pointer, Ctrl held after the
    // first, as a user would. A list reloading after an earlier job empties its choice and may
    // take a click on no row: each try looks the rows up again and clicks only what is not chosen
    // yet (a Ctrl click on a chosen row would unchoose it). False, with what was chosen in
    // lastError(), when the choice never held.
    bool selectIn(int panel, QStringList names);
    // Ctrl+C (Ctrl+X when `cut`) on `names` of panel `from`, Ctrl+V over the other panel's list,
    // until the paste's confirmation (a new profile asks for every paste) lists exactly those
    // names; it is left open. A reload that empties the list between the choice and the key
    // leaves nothing (or an earlier copy) on the clipboard: then no confirmation opens or it
    // lists other names, is cancelled, and all is done again. False with the reason in
    // lastError().
    bool offerPaste(int from, QStringList names, bool cut = false);
    // The same, confirmed with OK.
    bool pasteAcross(int from, const QStringList &names, bool cut = false);
    // The names the open paste confirmation lists; empty while none is open.
    QStringList offeredNames();
    // Chooses exactly `names` (at most six) in panel 0 or 1's list, then Delete from the menu of
    // the first, confirmed once the confirmation names exactly them (`folders` among them with
    // a "/"); a confirmation that names others is cancelled and all is done again. False with
    // the reason in lastError().
    bool deleteByMenu(int panel, const QStringList &names, const QStringList &folders = {});
    QList<ProbeWidget> tabBars();
    // Clicks the Open button of a remote's card (a panel without tabs shows the cards); false
    // while no card of that remote is shown.
    bool openRemoteFromCard(const QString &remote);
    // Opens `remote` as a new tab of a panel (0 = the left one) through its "+" menu with the
    // keyboard, and waits until that panel's file list shows `expectedEntry`. Each key is sent
    // only once the menu is on the screen and takes the keyboard, and is checked to have
    // arrived; the whole step is tried again only when the menu never opened the tab. False,
    // with what was seen in lastError(), when the entry was never listed.
    bool openRemoteFromPlus(int panel, const QString &remote, const QString &expectedEntry,
                            int timeoutMs = 90000);
    // One pass of openRemoteFromPlus() up to the new tab, for a tab that lists nothing; false
    // when the tab did not open.
    bool openTabFromPlus(int panel, const QString &remote, int timeoutMs);
    // Gives the display's keyboard focus to the program's window holding `point` (what a window
    // manager does on a click), unless one of its windows already has it.
    bool focusProgramWindowAt(const QPoint &point);

    // Through the probe, for walks through many screens where the pointer would be slow: a click
    // (or right click) on the index-th shown widget of that object name, handled by the program
    // as a click; and a drop-down entry chosen as a user's choice. False when no such widget is
    // shown.
    bool press(const QString &objectName, int index = 0, bool right = false);
    // The same for a widget of that name inside the topmost dialog.
    bool pressInDialog(const QString &objectName);
    // At a point of the screen inside the widget (a list's row: inside the list).
    bool pressAt(const ProbeWidget &widget, const QPoint &globalPoint, bool right = false);
    bool choose(const QString &objectName, int entry);
    // Escape to the topmost dialog (a dismissible one closes).
    bool escapeDialog();
    // The entry of that object name in the open menu, as a click on it.
    bool trigger(const QString &actionName);
    // What the probe reads of the screen the user sees (the main window's topmost dialog, or the
    // open menu): {"findings": [{kind, where, class, text, rect, detail}], "painted": [{where,
    // text, rect}]}. The grab is saved as a PNG at shotPath. Buttons with a dismissive text
    // ("Cancel") must come first in their row.
    QJsonObject audit(const QString &shotPath, const QStringList &dismissive = {},
                      bool menu = false);

    // The buttons of the main window's topmost layer a pointer can rest on, whole in view:
    // [{id, where, text, rect}] (screen coordinates).
    QJsonArray hoverTargets();
    // What the probe reads of that button as it is painted now: {hovered, findings}; hovered is
    // false until the pointer has reached it. A crop around it lands at shotPath when something
    // is found.
    QJsonObject readHovered(const QString &id, const QString &shotPath);

    // The same for the passing notice (a toast) over the main window: an error while none is
    // shown or while it fades in.
    QJsonObject auditNotice(const QString &shotPath);

    // Input through the X server.
    bool xdotool(const QStringList &arguments);
    bool moveTo(const QPoint &point);
    // A left click; modifiers are xdotool key names held during the click ("ctrl", "shift").
    bool click(const QPoint &point, const QStringList &modifiers = {}, int button = 1);
    bool doubleClick(const QPoint &point);
    bool key(const QString &keys); // "ctrl+c", "Escape"
    bool type(const QString &text);

    // A PNG of the whole screen under e2e-shots/ beside the test executables; its path.
    QString screenshot(const QString &name);

private:
    QJsonObject ask(const QJsonObject &request);
    QList<ProbeRow> rowsAnswered(const QJsonObject &request);
    bool clickTextButton(const QString &text, bool questionsOnly, int timeoutMs);
    QString xdotoolOutput(const QStringList &arguments);
    // Runs xdotool on the session's display; its trimmed output when `output` is given.
    bool runXdotool(const QStringList &arguments, QString *output);
    // A display client (xdotool, import) that did not end in time: prints where it and the
    // display server wait, a few times per session, then stops it.
    void reportStuckClient(QProcess &client);

    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QLocalSocket> m_probe;
    QString m_display;
    QString m_probePath;
    bool m_secondaryWindow = false;
    QString m_error;
    QString m_netns;
    QString m_stderrFile;
    QString m_xvfbLogPath;
    QString m_logPath;
    int m_launches = 0;
    int m_stuckReports = 0;
    QMap<QString, QString> m_extraEnv;
    bool m_nasDiscoveryAllowed = false;
    quint16 m_channelPort = 0;
};

} // namespace nimbara::test
