#pragma once

#include "core/model/connection_info.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class ConnectionCard;
class CustomContainerInDlg;
class CustomFilledButton;
class DialogOverlay;
class QLabel;
class QVBoxLayout;

// What the connection manager needs of the program that it may not reach itself; the
// composition root fills it.
struct ConnectionManagerHooks {
    // Makes sure the embedded server runs (starts it, or takes over one of ours, when none
    // answers) and records it as the internal connection. Unset: nothing is started.
    std::function<QCoro::Task<void>()> ensureEmbeddedServer;
    // The rclone executable the embedded server runs (the configured one when it exists).
    std::function<QString()> rcloneExecutable;
    // Runs rclone's self update; the result code (0 success).
    std::function<QCoro::Task<int>()> selfUpdate;
};

ConnectionManagerHooks &connectionManagerHooks();

// The servers the program can work with: the embedded server and the saved external ones.
// From here the user connects to one, adds, edits and deletes external servers, and updates
// the embedded rclone. The connections, the selection and their storage belong to the
// connection controller; the dialog shows them and calls it.
class ConnectionManagerDialog : public QWidget {
    Q_OBJECT
public:
    // Opens over context's window; a click beside it closes it.
    static ConnectionManagerDialog *show(QWidget *context);

    explicit ConnectionManagerDialog(QWidget *parent = nullptr);
    ~ConnectionManagerDialog() override;

    DialogOverlay *overlay() const;
    bool isSelfUpdating() const { return m_selfUpdating; }
    bool isBusy() const { return m_busy; }
    QLabel *selectedLabel() const { return m_selectedLabel; }
    ConnectionCard *embeddedCard() const;
    QList<ConnectionCard *> externalCards() const;
    ConnectionCard *cardOf(const QString &displayName) const;
    CustomFilledButton *newConnectionButton() const { return m_newConnectionButton; }

    QCoro::Task<void> connectEmbedded();
    QCoro::Task<void> connectExternal(ConnectionInfo connection);
    QCoro::Task<void> newConnection();
    QCoro::Task<void> editConnection(ConnectionInfo connection, bool focusPassword = false);
    QCoro::Task<void> deleteConnection(ConnectionInfo connection);
    void askSelfUpdate();
    QCoro::Task<void> runSelfUpdate();
    void close();

Q_SIGNALS:
    // A connect ended; whether the connection is now the selected one.
    void connectFinished(bool connected);
    void deleteFinished();
    void selfUpdateFinished(int code);
    void rebuilt();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void showConnectionFailed(const QString &message, std::optional<ConnectionInfo> refused);
    static void notify(const QString &message);

    bool m_closed = false;
    bool m_selfUpdating = false;
    bool m_busy = false;
    bool m_rebuildScheduled = false;

    CustomContainerInDlg *m_container = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_selectedLabel = nullptr;
    QWidget *m_selectedDivider = nullptr;
    QWidget *m_embeddedBox = nullptr;
    QVBoxLayout *m_embeddedLayout = nullptr;
    QLabel *m_externalHeading = nullptr;
    QWidget *m_cardsBox = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    CustomFilledButton *m_newConnectionButton = nullptr;
    CustomFilledButton *m_closeButton = nullptr;
};
