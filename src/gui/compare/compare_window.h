#pragma once

#include "core/compare/compare_session.h"
#include "core/compare/transfer_state.h"
#include "core/files/file_operations.h"
#include "gui/compare/compare_selection.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

class CompareListModel;
class CompareListView;
class CircularProgressIndicator;
class DialogOverlay;
class HoverButton;
class QHBoxLayout;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolButton;
struct TransferItem;

// The compare window: two folders side by side with their differences, the switches that narrow
// the list, the jumps between folders, and the actions that copy or delete the selected rows.
class CompareWindow : public QWidget {
    Q_OBJECT
public:
    struct Sides {
        QString leftRemoteName;
        QString leftPath;
        QString rightRemoteName;
        QString rightPath;
    };

    explicit CompareWindow(const Sides &sides, QWidget *parent = nullptr);
    ~CompareWindow() override;

    // Opens the window over host's window; the first comparison starts once it is drawn.
    static CompareWindow *open(QWidget *host, const Sides &sides);

    CompareSession *session() const { return m_session; }
    CompareSelection &selection() { return m_selection; }
    TransferState transferState() const { return m_transferState; }
    QString statusText() const { return m_statusText; }

    // The actions of the action bar.
    void copySelected(bool toRight);
    QCoro::Task<> deleteSelected(bool leftSide);
    void reload();
    // Asks before stopping running copies; closes the window.
    void requestClose();

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildTitleRow();
    QWidget *buildTopBar();
    QWidget *buildPathBar();
    QWidget *buildToolbar();
    QWidget *buildHeader();
    QWidget *buildStatusLine();
    void chooseFolder(bool left);

    void updateTopBar();
    void updatePathBar();
    void updateToolbar();
    void updateStatusLine();
    void onRowTapped();
    void checkTransfer();
    void applyFinishedCopies();
    void applyFinishedDeletes();
    void setTransferState(TransferState state);
    void resetTransferringData();
    void toggleDisplay(int which);
    void jumpTo(int position);
    void navigateFolders(int kind);
    const QList<FolderChange> &currentFolderList() const;
    void setHoveredOperation(FileOperationType operation);
    bool copiesRunning() const;

    Sides m_sides;
    CompareSession *m_session;
    CompareSelection m_selection;
    CompareListModel *m_model = nullptr;
    CompareListView *m_list = nullptr;
    bool m_started = false;
    bool m_needsReload = false;
    bool m_isCancelled = false;
    TransferState m_transferState = TransferState::none;
    FileOperationType m_hoveredOperation = FileOperationType::none;
    QString m_statusText;
    QString m_progressText;
    int m_preparingDots = 0;
    QTimer *m_preparingTimer = nullptr;
    QTimer *m_countersTimer = nullptr;
    // Copies already applied to their rows.
    QSet<const TransferItem *> m_appliedCopies;
    QPointer<DialogOverlay> m_deleteProgress;
    bool m_findBySize = false;

    // Set again on a live language switch, and on a theme switch: the window's fixed texts and
    // the colours picked when it was built.
    std::vector<std::function<void()>> m_retranslations;
    std::vector<std::function<void()>> m_rethemes;
    QLabel *m_title = nullptr;
    QHBoxLayout *m_toolbarFirstRow = nullptr;
    QWidget *m_toolbarSecondRow = nullptr;
    QWidget *m_findGroup = nullptr;
    QCheckBox *m_useHashes = nullptr;
    QLabel *m_progressLabel = nullptr;
    CircularProgressIndicator *m_spinner = nullptr;
    QPushButton *m_stopReload = nullptr;
    QLabel *m_leftPathLabel = nullptr;
    QLabel *m_rightPathLabel = nullptr;
    QList<QToolButton *> m_toggleButtons;
    QToolButton *m_lowerFolder = nullptr;
    QToolButton *m_upperFolder = nullptr;
    HoverButton *m_deleteLeft = nullptr;
    HoverButton *m_copyRight = nullptr;
    QToolButton *m_filter = nullptr;
    HoverButton *m_copyLeft = nullptr;
    HoverButton *m_deleteRight = nullptr;
    QToolButton *m_countMode = nullptr;
    QToolButton *m_sizeMode = nullptr;
    QList<QToolButton *> m_findButtons;
    QSlider *m_slider = nullptr;
    QLabel *m_sliderMin = nullptr;
    QStackedWidget *m_statusStack = nullptr;
    QLabel *m_leftCounts = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_rightCounts = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_copyStatusLabel = nullptr;
    QLabel *m_progressTextLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    HoverButton *m_cancelCopies = nullptr;
};
