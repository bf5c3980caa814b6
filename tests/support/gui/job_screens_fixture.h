#pragma once

#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/app_database.h"
#include "core/server/connection_controller.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/await_task.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace nimbara::test {

// What the job screens' tests share: the program's own start-up wiring, a real rclone as the
// selected connection, a shown window the screens open over, and an empty database per case.
class JobScreensFixture {
public:
    // Goes through the program's wiring and shows the window; with a server, rclone starts and
    // becomes the connection every request goes to.
    bool start(const QSize &windowSize, bool withServer = true) {
        installAppWiring();
        startupHooks().applicationCreated();
        if (withServer) {
            if (!m_server.start())
                return false;
            m_server.useForRequests();
            ConnectionController::instance()->setSelectedConnection(m_server.connection());
            m_serverStarted = true;
        }
        m_window.resize(windowSize);
        m_window.show();
        return QTest::qWaitForWindowExposed(&m_window);
    }

    void stop() {
        if (!m_serverStarted)
            return;
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
        m_server.stop();
        m_serverStarted = false;
    }

    QWidget *window() { return &m_window; }
    RcloneServer &server() { return m_server; }

    // Closes the database and removes its files on the database thread, after the work already
    // posted and before any posted later: work a previous case left running finds either the old
    // file or a new one, never one being removed under it.
    static bool resetDatabase() {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        bool removed = true;
        awaitTask(AppDatabase::instance()->close([folder, &removed] {
            QDir dir(folder);
            for (const QString &name : dir.entryList({QStringLiteral("nimbara*")}, QDir::Files))
                removed = dir.remove(name) && removed;
        }));
        return removed;
    }

    // Closes every open dialog layer, the topmost first, each gone before the next.
    static bool closeDialogs() {
        while (DialogOverlay *top = DialogOverlay::topmost()) {
            top->close();
            if (!QTest::qWaitFor([top] { return DialogOverlay::topmost() != top; }, 5000))
                return false;
        }
        return true;
    }

    // The object name of the topmost dialog's content, empty when none is open.
    static QString topDialogName() {
        DialogOverlay *top = DialogOverlay::topmost();
        return top && top->content() ? top->content()->objectName() : QString();
    }

    // The labels of the topmost dialog, one a line; empty when none is open or when the topmost
    // is the named one (a screen whose own alerts are looked for).
    static QString topDialogText(const QString &unlessNamed = {}) {
        DialogOverlay *top = DialogOverlay::topmost();
        if (!top || !top->content())
            return QString();
        if (!unlessNamed.isEmpty() && top->content()->objectName() == unlessNamed)
            return QString();
        QStringList texts;
        for (QLabel *label : top->content()->findChildren<QLabel *>())
            texts.append(label->text());
        return texts.join(QLatin1Char('\n'));
    }

    // The topmost dialog's button with that text, or null.
    static QAbstractButton *topDialogButton(const QString &text) {
        DialogOverlay *top = DialogOverlay::topmost();
        if (!top)
            return nullptr;
        for (QAbstractButton *button : top->findChildren<QAbstractButton *>())
            if (button->text() == text)
                return button;
        return nullptr;
    }

    // A picture of the widget under e2e-shots/ beside the test executables.
    static void saveShot(QWidget *widget, const QString &name) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
        QDir().mkpath(dir);
        widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    RcloneServer m_server;
    QWidget m_window;
    bool m_serverStarted = false;
};

} // namespace nimbara::test
