#pragma once

#include "core/files/folder_listing_session.h"
#include "gui/explorer/explorer_file_list.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class DragFeedback;
class FileListModel;
class FileListTable;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QTimer;

// The right-hand pane of an explorer view: the entries of the shown folder with a "." or ".."
// row first, a summary line, its own selection, drag and drop, the context menu and the
// clipboard keys. Loads go through the listing service; a newer load voids an older one.
class ExplorerListView : public QWidget, public ExplorerFileList {
    Q_OBJECT
public:
    explicit ExplorerListView(const ExplorerFileList::Context &context);
    ~ExplorerListView() override;

    // ExplorerFileList
    QWidget *widget() override { return this; }
    void setCurrentFolder(const FileItemPtr &folder) override;
    void reloadRequired(const QString &path) override;

    FileItemPtr currentFolder() const { return m_currentFolder; }
    FileListModel *model() const { return m_model; }
    FileListTable *table() const { return m_table; }
    bool isLoading() const { return m_isLoading; }
    // Why the shown folder could not be listed (rclone's own words), or empty when it was. A
    // folder that could not be listed is never shown as an empty one.
    QString listingFailure() const { return m_listingFailure; }
    // Shows the spinner until the end of the next load (a rename in progress).
    void setLoading(bool loading);
    // Re-lists the shown folder in the current sort.
    void reload();
    // Sorts by a column (FileListModel::Column) by re-reading the folder; -1 restores the
    // default order. Ignored while a load runs.
    void sortBy(int column, Qt::SortOrder order);

    QList<FileItemPtr> selectedItems() const;
    QList<FileItemPtr> duplicateNames() const { return m_duplicateNames; }
    int numFiles() const { return m_numFiles; }
    int numFolders() const { return m_numFolders; }
    qint64 totalSize() const { return m_totalSize; }
    QString summaryText() const;

    // Selection and navigation; Ctrl and Shift are read from the process-wide key flags.
    void onDataRowSingleTap(int row);
    void onDataRowDoubleTap(int row);
    // Whether the last click entered the parent folder through the ".." row; asking clears it.
    // The double-click that click belongs to then does nothing more: its second press lands on
    // whatever row the parent shows there.
    bool takeParentEnteredByClick();
    void onCheckBox(int row);

    // The context menu for a clicked row, or the background menu for none; the caller owns it.
    QMenu *buildContextMenu(const FileItemPtr &row);
    void showPopupMenu(const QPoint &globalPos, const FileItemPtr &row);
    void onDataRowSecondaryTap(const QPoint &globalPos, int row);

    // Clipboard keys.
    void copySelectedItems();
    void cutSelectedItems();
    // Returns whether the clipboard's entries were handed on.
    bool pasteItems();

    // What a drag of these entries carries (and what a drop here reads).
    static QMimeData *mimeDataFor(const QList<FileItemPtr> &items);
    // The entries of a drag from this process, empty for anything else.
    static QList<FileItemPtr> itemsOf(const QMimeData *mime);
    // The table's drag and drop, at a position in its viewport: the application delivers drops
    // only while a drag of its own runs, so tests hand synthetic events in here.
    void onDragHover(QDragMoveEvent *event, const QPoint &pos);
    void onDragLeave();
    void onDropEvent(QDropEvent *event, const QPoint &pos);
    // The folder a drag at this viewport position would land in, or null.
    FileItemPtr dropTargetAt(const QList<FileItemPtr> &items, const QPoint &viewportPos) const;

    bool isDragOver() const { return m_isDragOver; }
    bool isDropAccepted() const { return m_isDropAccepted; }
    // The 2 px frame: drop verdict while dragging over, green while a key copy waits.
    QColor borderColor() const;
    // Whether this list's tab is the one its panel shows.
    bool isTabSelected() const;
    // Sizes the columns to the list's width: name, date and size always in view, the type
    // where there is room. Stops once the user has sized a column.
    void fitColumns();

Q_SIGNALS:
    // A load ended and its rows are in the model (the model may still be filling).
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // Drags over the list's own parts (header, summary line, spinner, empty page).
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class FileListTable;

    struct Sort {
        int column = -1;
        Qt::SortOrder order = Qt::AscendingOrder;
    };

    void startLoad();
    void loadEnded(quint64 generation);
    struct LoadEnd {
        QPointer<ExplorerListView> self;
        quint64 generation = 0;
        ~LoadEnd();
    };
    // What the user chose and how far the list was scrolled: a reload of the same folder puts
    // back what its new rows still hold.
    struct ShownPlace {
        QList<std::pair<QString, bool>> chosen; // name, is a folder
        int scroll = 0;
    };
    ShownPlace shownPlace() const;
    void restoreShownPlace(const ShownPlace &place);
    static QString folderKey(const FileItem &folder);
    void showListingFailure(const QString &reason);
    void enterFolder(const FileItemPtr &folder);
    static QCoro::Task<> runLoad(QPointer<ExplorerListView> self, FileItemPtr folder, Sort sort,
                                 quint64 generation);
    FileItemPtr makeFirstRow() const;
    void updatePage();
    void updateSummary();
    void retranslate();
    void onKeyStateChanged();
    void showDuplicateNameDialog();
    void download(const QList<FileItemPtr> &items);
    void upload();

    // From the table.
    void onPrimaryPress(int row);
    void onSecondaryPress(const QPoint &pos, const QPoint &globalPos);
    void onDragSelectionStart();
    void onDragSelectionRows(int first, int last);
    void startEntryDrag(int row);
    void onDesktopDrop(const QMimeData *mime);
    bool handleKey(QKeyEvent *event);
    void setDragState(bool over, bool accepted);

    QList<RemoteItem> m_rootItems;
    RemoteItem m_remoteItem;
    int m_panelIndex;
    int m_tabIndex;
    ExplorerViewOperations m_ops;

    FileItemPtr m_currentFolder;
    // The folder whose listing the rows are (empty while none is shown).
    QString m_rowsFolder;
    FolderListingSession m_listing;
    quint64 m_loadGeneration = 0;
    // The folder whose listing is on its way, and whether a reload was asked for meanwhile.
    QString m_runningFolder;
    bool m_loadAgain = false;
    QString m_listingFailure;
    bool m_parentEnteredByClick = false;
    Sort m_sort;
    bool m_isLoading = true;
    QList<FileItemPtr> m_duplicateNames;
    int m_numFiles = 0;
    int m_numFolders = 0;
    qint64 m_totalSize = 0;

    bool m_fittingColumns = false;
    bool m_userSizedColumns = false;
    bool m_isDragOver = false;
    bool m_isDropAccepted = false;

    FileListModel *m_model;
    FileListTable *m_table;
    QStackedWidget *m_pages;
    QWidget *m_spinnerPage;
    QLabel *m_emptyPage;
    QWidget *m_failurePage;
    QLabel *m_failureTitle;
    QLabel *m_failureReason;
    QPushButton *m_retryButton;
    QWidget *m_summaryRow;
    QLabel *m_summary;
    QPushButton *m_duplicatesButton;
    QTimer *m_rightClickTimer;
    DragFeedback *m_dropHint;
    QPoint m_rightClickPos;
};
