/*
 * Exercises window placement from text form to real windows: the numbers, keys and placement
 * strings, saving and restoring through a settings store, the delayed save after a move, and a
 * move by xdotool on an Xvfb display. In-process cases that need settings take a new store file
 * from one temporary directory, so a stored placement cannot leak from one case to the next. The
 * binary has two roles: main runs the test class or, when given the child option, a small program
 * that shows one root-screen window for the Xvfb case. The parent hands that child a settings file
 * path and reads the window id back from its standard output.
 */
#include "app/root_screen.h"
#include "core/base/global.h"
#include "core/settings/settings_store.h"
#include "gui/shell/window_glue.h"
#include "gui/shell/window_placement.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Used on both sides: xdotoolMoveUnderXvfb passes it as the first argument and main compares
// argv[1] with it.
const char kChildOption[] = "--placement-child";

// Computed at each call from the screens of the running test, since the arrangement depends on the
// machine and platform plugin.
QString currentKey() {
    return WindowPlacement::displayConfigurationId();
}

// Runs in a child process on the Xvfb display: places a root-screen window as start-up does and
// prints its X window id, then runs until the parent ends it or time runs out.
int runPlacementChild(int argc, char **argv) {
    QApplication app(argc, argv);
    // The parent opens this same file later to see what was saved. main has checked argc >= 3
    // before coming here.
    const QString settingsFile = QString::fromLocal8Bit(argv[2]);
    // Lives until this function returns, so it outlasts the window, which is deleted before that.
    SettingsStore store(settingsFile);
    auto *glue = WindowGlue::instance();
    glue->setSettingsStore(&store);
    auto *root = new RootScreen();
    glue->placeWindow(root, false);
    std::printf("%llu\n", static_cast<unsigned long long>(root->winId()));
    // Standard output is a pipe here and so block buffered. Without the flush the line would stay
    // in the buffer and the parent's wait for it would run out.
    std::fflush(stdout);
    // Keeps an orphaned child from staying for good if the parent dies without running its guard.
    QTimer::singleShot(20000, &app, &QApplication::quit);
    const int code = app.exec();
    // Deleted by hand while app still exists, because a widget must not outlive the QApplication.
    delete root;
    return code;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the slot of the same name without that ending, and cleanup runs after each test
// function, once per row.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private:
    // Removed with its content when the test object is destroyed, so the store files need no
    // clean-up of their own.
    QTemporaryDir m_dir;
    // Raised before use, so the first file is s1.ini, and not reset within a run, so file names do
    // not repeat.
    int m_files = 0;
    std::unique_ptr<SettingsStore> newStore() {
        return std::make_unique<SettingsStore>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)));
    }

private Q_SLOTS:
    // The window id is global state. Without this reset, the id set in
    // secondaryWindowReadsButNeverWrites would make later tests count as secondary windows, even
    // if that test stopped half-way.
    void cleanup() { Global::setWindowId(0); }

    // Whole numbers must keep one decimal, as in the keys and values the other tests expect, while
    // 0.1 must come out as its shortest text without trailing binary noise.
    void numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1920.0 << "1920.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative") << -1280.0 << "-1280.0";
        QTest::newRow("fraction") << 1.5 << "1.5";
        QTest::newRow("shortest") << 0.1 << "0.1";
    }

    void numbers() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(WindowPlacement::formatNumber(value), text);
    }

    // Each screen adds left, top, width and height, joined by hyphens. A left of -1280 therefore
    // shows as two hyphens in a row, and the empty QRect in the middle of the second list adds
    // nothing to the key.
    void arrangementKey() {
        QCOMPARE(WindowPlacement::displayConfigurationId({QRect(0, 0, 1920, 1040)}),
                 QStringLiteral("display-config-0.0-0.0-1920.0-1040.0"));
        // A display left of the primary one; order is the display service's.
        QCOMPARE(WindowPlacement::displayConfigurationId(
                     {QRect(0, 0, 1920, 1040), QRect(), QRect(-1280, 0, 1280, 1024)}),
                 QStringLiteral("display-config-0.0-0.0-1920.0-1040.0--1280.0-0.0-1280.0-1024.0"));
        // The real screens vary between machines, so just the prefix is checked.
        QVERIFY(currentKey().startsWith(QStringLiteral("display-config-")));
    }

    // The hyphen is both separator and minus sign, and the rows fix which reading wins:
    // 10--20-1100-900 is 10, -20, 1100 and 900, while two hyphens at the start match no number.
    // Decimals are optional, but a point needs digits after it.
    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QRectF>("placement");
        QTest::newRow("written form")
            << "100.0-200.0-1024.0-768.0" << true << QRectF(100, 200, 1024, 768);
        QTest::newRow("negative left")
            << "-1280.0-0.0-1024.0-768.0" << true << QRectF(-1280, 0, 1024, 768);
        QTest::newRow("negative top, integers")
            << "10--20-1100-900" << true << QRectF(10, -20, 1100, 900);
        QTest::newRow("fractions")
            << "0.5-1.25-1024.75-768.0" << true << QRectF(0.5, 1.25, 1024.75, 768);
        QTest::newRow("three parts") << "1.0-2.0-3.0" << false << QRectF();
        // Surplus numbers make the whole text invalid; the first four are not taken on their own.
        QTest::newRow("five parts") << "1-2-3-4-5" << false << QRectF();
        QTest::newRow("words") << "a-b-c-d" << false << QRectF();
        QTest::newRow("empty") << "" << false << QRectF();
        QTest::newRow("double sign") << "--1-2-3-4" << false << QRectF();
        QTest::newRow("dangling point") << "1.-2-3-4" << false << QRectF();
        QTest::newRow("exponent") << "1e3-2-3-4" << false << QRectF();
        QTest::newRow("spaces") << "1 -2-3-4" << false << QRectF();
    }

    void parsing() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QRectF, placement);
        const auto parsed = WindowPlacement::parsePlacement(text);
        // Has to come before parsed is dereferenced: on a mismatch QCOMPARE returns from the slot,
        // so an empty result is not read.
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(QRectF(parsed->position, parsed->size), placement);
            // Compares parsed values rather than texts, since integer input such as
            // 10--20-1100-900 need not be written back in the same form.
            QCOMPARE(WindowPlacement::parsePlacement(
                         WindowPlacement::formatPlacement(parsed->position, parsed->size)),
                     parsed);
        }
    }

    void textForm() {
        const WindowPositionAndSize placement{QPointF(-10, 20), QSizeF(1024, 768.5)};
        QCOMPARE(placement.toString(),
                 QStringLiteral("WindowPositionAndSize(position: Offset(-10.0, 20.0), size: "
                                "Size(1024.0, 768.5))"));
    }

    // Writes with one widget and reads with another, so the values can reach the second just
    // through the store. The window spans x from -1200 to -101, wholly left of the origin, and
    // must come back there unchanged.
    void savedPlacementComesBack() {
        auto store = newStore();
        QWidget window;
        window.setGeometry(-1200, 30, 1100, 800);
        QVERIFY(WindowPlacement::saveWindowPositionAndSizeToPrefs(&window, store.get()));
        QCOMPARE(store->getString(currentKey()), QStringLiteral("-1200.0-30.0-1100.0-800.0"));

        QWidget next;
        QVERIFY(WindowPlacement::restoreWindowPositionAndSizeFromPrefs(&next, store.get(), false));
        QCOMPARE(next.pos(), QPoint(-1200, 30));
        QCOMPARE(next.size(), QSize(1100, 800));
        // A stored placement brings a minimum of 800 by 600, smaller than the 1024 by 768 that
        // defaultPlacement expects.
        QCOMPARE(next.minimumSize(), QSize(800, 600));
        QVERIFY(next.isVisible());
    }

    // Each side is raised on its own: width 640 becomes 1024, while height 900 and the position
    // stay as they are.
    void smallWindowIsStoredAtTheSmallestSize() {
        auto store = newStore();
        QWidget window;
        window.setGeometry(5, 6, 640, 900);
        QVERIFY(WindowPlacement::saveWindowPositionAndSizeToPrefs(&window, store.get()));
        QCOMPARE(store->getString(currentKey()), QStringLiteral("5.0-6.0-1024.0-900.0"));
    }

    // Both rows must end in the same default, so a damaged value counts as no value. The null
    // string makes defaultPlacement leave the key unwritten.
    void defaultPlacement_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing stored") << QString();
        QTest::newRow("unreadable") << QStringLiteral("1-2-3");
    }

    void defaultPlacement() {
        QFETCH(QString, stored);
        auto store = newStore();
        if (!stored.isEmpty())
            store->setString(currentKey(), stored);
        // A placement of another arrangement is not this one's.
        store->setString(QStringLiteral("display-config-0.0-0.0-640.0-480.0"),
                         QStringLiteral("1.0-2.0-1100.0-900.0"));
        QWidget window;
        // False tells that no stored placement was used. The window is still given the default
        // size and centred, as the checks below show.
        QVERIFY(
            !WindowPlacement::restoreWindowPositionAndSizeFromPrefs(&window, store.get(), false));
        QCOMPARE(window.size(), QSize(1024, 768));
        QCOMPARE(window.minimumSize(), QSize(1024, 768));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Centred before the frame is known: off by the frame's few pixels at most.
        QVERIFY((window.frameGeometry().center() - screen.center()).manhattanLength() <= 4);
    }

    // Leaves out the last argument, which the other restores pass as false. The call must still
    // return true and set position and size, so that the window has them when it is shown later.
    void startMinimizedPlacesButHides() {
        auto store = newStore();
        store->setString(currentKey(), QStringLiteral("40.0-50.0-1200.0-900.0"));
        store->setBool(QStringLiteral("zeltra.startMinimized"), true);
        QWidget window;
        QVERIFY(WindowPlacement::restoreWindowPositionAndSizeFromPrefs(&window, store.get()));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.pos(), QPoint(40, 50));
        QCOMPARE(window.size(), QSize(1200, 900));
    }

    void secondaryWindowReadsButNeverWrites() {
        auto store = newStore();
        store->setString(currentKey(), QStringLiteral("70.0-80.0-1300.0-900.0"));
        // Makes this process count as a secondary window until cleanup sets the id back to 0.
        Global::setWindowId(101);
        QWidget window;
        QVERIFY(
            WindowPlacement::restoreWindowPositionAndSizeFromPrefs(&window, store.get(), false));
        QCOMPARE(window.pos(), QPoint(70, 80));
        // Differs from the stored placement in all four numbers, so a write would show in the
        // check of the key.
        window.setGeometry(0, 0, 1500, 1000);
        QVERIFY(!WindowPlacement::saveWindowPositionAndSizeToPrefs(&window, store.get()));
        QCOMPARE(store->getString(currentKey()), QStringLiteral("70.0-80.0-1300.0-900.0"));
        // Without a placement a secondary window is not centred.
        QVERIFY(WindowPlacement::optionsFor(std::nullopt, false).skipTaskbar);
        QVERIFY(!WindowPlacement::optionsFor(std::nullopt, false).centered);
    }

    void savedTwoSecondsAfterTheLastMove() {
        // Store, glue and window are declared in this order so that they are destroyed in reverse,
        // the window first.
        auto store = newStore();
        WindowGlue glue;
        glue.setSettingsStore(store.get());
        RootScreen root;
        glue.placeWindow(&root, false);
        QVERIFY(root.isVisible());
        // Placing the window may itself lead to a save. Waiting 300 ms past the delay lets it
        // happen, and removing the key afterwards means that a value seen later comes from the
        // move and resize.
        QTest::qWait(RootScreen::kGeometrySaveDelayMs + 300);
        store->remove(currentKey());

        root.move(120, 130);
        // Shorter than the save delay, so the save for the move is still pending when the resize
        // comes.
        QTest::qWait(1200);
        QElapsedTimer sinceLastChange;
        // Started before the resize, so the measured time cannot be shorter than the real one.
        sinceLastChange.start();
        root.resize(1150, 820);
        // The expected text holds both changes. A save made between them would carry the new
        // position with the old size and would not end the wait.
        QTRY_COMPARE_WITH_TIMEOUT(
            store->getString(currentKey()),
            std::optional<QString>(QStringLiteral("120.0-130.0-1150.0-820.0")), 10000);
        // Counted from the last change, not the first: a wait measured from the move would have
        // written 0.8 s after the resize. (Measured where the write is seen, so a busy machine
        // only makes it later; a coarse timer may fire up to 5 % early.)
        QVERIFY2(sinceLastChange.elapsed() >= RootScreen::kGeometrySaveDelayMs * 95 / 100,
                 qPrintable(QString::number(sinceLastChange.elapsed())));
    }

    // Starts an X server, this binary as child and then xdotool, in that order because each needs
    // the one before. The guards run in reverse, so the child ends before its display does.
    void xdotoolMoveUnderXvfb() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("Xvfb or xdotool is not installed");

        // Our own X server; -displayfd picks a free display number.
        int fds[2];
        // fds[0] is the read end kept here, fds[1] the write end for the server. pipe leaves
        // close-on-exec unset, so the number passed in the arguments stays valid in the server.
        QVERIFY(::pipe(fds) == 0);
        QProcess server;
        server.setProgram(xvfb);
        server.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        // Runs in the forked process before the server program is loaded, and drops the copy of
        // the read end it has no use for.
        server.setChildProcessModifier([fds] { ::close(fds[0]); });
        server.start();
        // The write end is closed here as soon as the server has its own copy. While it stayed
        // open, the read loop would not see end of file if the server died without writing.
        QVERIFY(server.waitForStarted());
        ::close(fds[1]);
        QByteArray number;
        char c;
        // Blocks until the server has written the line or gone away; in the second case read
        // returns 0 and number stays empty.
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number.append(c);
        ::close(fds[0]);
        QVERIFY2(!number.isEmpty(), "Xvfb gave no display number");
        const QString display = QStringLiteral(":") + QString::fromLatin1(number);
        // From here on a failed check, which returns from the slot, ends the server too: politely
        // first, by kill after 3 s.
        auto stopServer = qScopeGuard([&] {
            server.terminate();
            if (!server.waitForFinished(3000)) {
                server.kill();
                server.waitForFinished(2000);
            }
        });

        const QString settingsFile = m_dir.filePath(QStringLiteral("xdotool.ini"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // The child needs a real X window for xdotool to find, whatever platform plugin the parent
        // runs on.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess child;
        child.setProcessEnvironment(env);
        // Starts this same binary again; main sees the option and runs runPlacementChild instead
        // of the tests.
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildOption), settingsFile});
        QVERIFY(child.waitForStarted());
        auto stopChild = qScopeGuard([&] {
            child.terminate();
            if (!child.waitForFinished(5000)) {
                child.kill();
                child.waitForFinished(2000);
            }
        });
        // The id is printed after placeWindow, so a complete line also tells that the window
        // exists and has been placed.
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 10000);
        const QString windowId = QString::fromLatin1(child.readLine()).trimmed();
        QVERIFY(!windowId.isEmpty());

        QProcess tool;
        tool.setProcessEnvironment(env);
        // The window ends up partly off the left edge, with x from -300 to 849, so the negative
        // coordinate has to survive the child's save.
        tool.start(xdotool, {QStringLiteral("windowsize"), windowId, QStringLiteral("1150"),
                             QStringLiteral("830"), QStringLiteral("windowmove"), windowId,
                             QStringLiteral("-300"), QStringLiteral("200")});
        QVERIFY(tool.waitForFinished(5000));
        QCOMPARE(tool.exitCode(), 0);

        // The key of the Xvfb screen, which has no panel: the whole screen is visible.
        const QString key = QStringLiteral("display-config-0.0-0.0-1280.0-1024.0");
        SettingsStore store(settingsFile);
        // The child saves later and in its own process, so sync is called on each try to pick up
        // what it has written. The limit leaves room for the save delay.
        QTRY_VERIFY_WITH_TIMEOUT(store.sync() && store.getString(key).has_value() &&
                                     store.getString(key) ==
                                         QStringLiteral("-300.0-200.0-1150.0-830.0"),
                                 6000);
    }
};

int main(int argc, char **argv) {
    // Decided before the environment is isolated, so the child keeps the display and platform its
    // parent gave it.
    if (argc >= 3 && qstrcmp(argv[1], kChildOption) == 0)
        return runPlacementChild(argc, argv);
    // Comes before QApplication, which reads environment variables such as the platform choice
    // while it is being built.
    nimbara::test::isolateEnvironment();
    QApplication app(argc, argv);
    TestWindowPlacement tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_window_placement.moc"
