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
    static constexpr int kCardSpacing = 12;

    // How many columns of cards fit a width: up to three, fewer where a card would be narrower
    // than it needs to show its buttons whole, never none.
    static int columnsFor(int width, int cardMinimumWidth);

    // Opens the manager over context's window; a click outside closes it.
    static RemoteManagerDialog *show(QWidget *context);

    explicit RemoteManagerDialog(QWidget *parent = nullptr);

    // The cards shown, in list order.
    QList<QWidget *> cards() const;
    int columns() const { return m_columns; }
    bool showsNasButton() const;

Q_SIGNALS:
    void redrawn();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void redraw();
    // Puts the cards into as many columns as the width takes.
    void reflow();
    int fittingColumns() const;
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
    QList<QPointer<QWidget>> m_cells;
    int m_columns = kColumns;
    // What the cards show; a reload that changes nothing keeps them (each card asks its
    // remote for its usage when it is made).
    std::optional<QList<RemoteItem>> m_shownRemotes;
};
