#pragma once

#include "core/model/remote_item.h"
#include "gui/remotes/remote_dialog_frame.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

class CustomMainMenuButton;
class QGridLayout;
class QLabel;
class QScrollArea;

// Every remote of the selected server as a card (edit, delete, open), with the ways to add a
// remote (New Remote, a found NAS) and to reload the list. It follows the shared remote list.
class RemoteManagerDialog : public RemoteDialogFrame {
    Q_OBJECT
public:
    static constexpr int kColumns = 3;
    static constexpr int kContentSize = 800;

    // Opens the manager over context's window; a click outside closes it.
    static RemoteManagerDialog *show(QWidget *context);

    explicit RemoteManagerDialog(QWidget *parent = nullptr);

    // The cards shown, in list order.
    QList<QWidget *> cards() const;
    bool showsNasButton() const;

Q_SIGNALS:
    void redrawn();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void redraw();
    void scheduleReload();
    QCoro::Task<void> reload();
    QCoro::Task<void> runNasFlow();

    QLabel *m_title = nullptr;
    CustomMainMenuButton *m_nasButton = nullptr;
    CustomMainMenuButton *m_newRemoteButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_grid = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QList<QPointer<QWidget>> m_cards;
    // What the cards show; a reload that changes nothing keeps them (each card asks its
    // remote for its usage when it is made).
    std::optional<QList<RemoteItem>> m_shownRemotes;
};
