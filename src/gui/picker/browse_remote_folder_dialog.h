#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "gui/picker/picker_file_table_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class CustomFilledButton;
class DialogOverlay;
class PickerRemoteListModel;
class QLabel;
class QListView;
class QStackedWidget;
class QTableView;
class RemoteFolderTreeModel;
class RemoteFolderTreeView;

// The one place where the user picks a place on any remote: a remote (or local root), a folder
// in its tree, which lists each folder when it is opened, and, in file mode, a file of that
// folder. Jobs, folder compare and the job export/import open it through pick().
class BrowseRemoteFolderDialog : public QWidget {
    Q_OBJECT
public:
    struct Arguments {
        // Selected when the dialog opens.
        std::optional<RemoteItem> remoteItem;
        // Opened and chosen inside remoteItem when the dialog opens ("" chooses its top folder).
        std::optional<QString> initPath;
        // Default: "Select Remote & Folder".
        std::optional<QString> title;
        // A file is picked: the file area is shown and the result is a file.
        bool selectFile = false;
        // With selectFile: only files with this ending (any case) are listed, e.g. ".json".
        std::optional<QString> fileExtension;
    };

    // Opens the picker over context's window (the dialog host when null) and completes when it
    // closes: with the chosen folder, or in file mode the chosen file; null without a choice.
    // Read the result's Remote (remote or local root name) and Path (inside it).
    static QCoro::Task<FileItemPtr> pick(Arguments arguments, QWidget *context = nullptr);

    // Opens without waiting, with the local roots given; the layer's finished() carries the
    // result (see resultOf). Null when there was no window to open on.
    static BrowseRemoteFolderDialog *open(Arguments arguments, const QList<RemoteItem> &localRoots,
                                          QWidget *context = nullptr);
    static FileItemPtr resultOf(const QVariant &value);

    BrowseRemoteFolderDialog(Arguments arguments, const QList<RemoteItem> &localRoots,
                             QWidget *parent = nullptr);
    ~BrowseRemoteFolderDialog() override;

    // The layer the dialog lives in; null when shown on its own.
    DialogOverlay *overlay() const;

    const QList<RemoteItem> &remoteItems() const { return m_remoteItems; }
    std::optional<RemoteItem> selectedRemote() const { return m_selectedRemote; }
    FileItemPtr rootFolder() const { return m_rootFolder; }
    FileItemPtr selectedFolder() const { return m_selectedFolder; }
    FileItemPtr selectedFile() const { return m_selectedFile; }
    bool userSelected() const { return m_userSelected; }
    bool isFileListLoading() const { return m_isFileListLoading; }
    QList<FileItemPtr> fileList() const { return m_fileList; }
    // Where the last path walk stopped: kErrorFileItem when a segment named no folder, else null.
    FileItemPtr pathWalkStop() const { return m_pathWalkStop; }
    // No listing or path walk is under way.
    bool isIdle() const;
    bool isOkEnabled() const;
    bool isFileAreaShown() const;

    RemoteFolderTreeModel *treeModel() const { return m_treeModel; }
    RemoteFolderTreeView *treeView() const { return m_treeView; }
    QListView *remoteListView() const { return m_remoteView; }
    QTableView *fileTableView() const { return m_fileView; }
    PickerFileTableModel *fileTableModel() const { return m_fileModel; }
    CustomFilledButton *okButton() const { return m_okButton; }
    CustomFilledButton *cancelButton() const { return m_cancelButton; }

    // What a tap on a remote row does.
    void selectRemote(int row);
    // Opens the folders of a path inside the selected remote and chooses the last one.
    // Walks down to the path and chooses the folder it reaches; `byUser` when the walk follows the
    // user's own choice of a remote (in file mode its files are then listed at once).
    QCoro::Task<> loadPath(std::optional<QString> path, bool byUser = false);
    // Lists a folder's sub-folders once and expands it.
    QCoro::Task<> loadTreeChildren(FileItemPtr folder);
    void onFolderSelected(const FileItemPtr &folder, bool userSelected = false);
    // Fills the file area; with a sort column the rows already shown are re-ordered.
    QCoro::Task<> loadListChildren(FileItemPtr folder,
                                   std::optional<PickerFileTableModel::SortColumn> sort = {});
    void selectFileItem(const FileItemPtr &file);
    void scrollToSelectedFolder();
    // Takes the shared remote list again once it has loaded.
    void refreshRemotes();

    // OK and Cancel.
    void accept();
    void reject();

Q_SIGNALS:
    // Anything shown changed.
    void stateChanged();
    // The dialog closed; null without a choice.
    void finished(FileItemPtr result);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void rebuild();
    void startUp();
    void finish(const FileItemPtr &result);
    void onHeaderClicked(int section);
    void fitInOverlay();
    FileItemPtr makeRootFolder(const RemoteItem &remote) const;
    bool isCurrent(int generation) const { return generation == m_generation; }

    Arguments m_arguments;
    // The local roots come first; the server's remotes follow and are refreshed as they load.
    QList<RemoteItem> m_localRoots;
    QList<RemoteItem> m_remoteItems;
    std::optional<RemoteItem> m_selectedRemote;
    FileItemPtr m_rootFolder;
    FileItemPtr m_selectedFolder;
    FileItemPtr m_selectedFile;
    FileItemPtr m_pathWalkStop;
    bool m_userSelected = false;
    bool m_isFileListLoading = false;
    QList<FileItemPtr> m_fileList;
    std::optional<PickerFileTableModel::SortColumn> m_sort;
    // Counts remote selections: answers for an earlier remote are dropped.
    int m_generation = 0;
    // Counts file-area loads: only the latest one fills the table.
    int m_fileListRequest = 0;
    int m_pathWalks = 0;
    bool m_finished = false;

    QLabel *m_titleLabel = nullptr;
    QLabel *m_remoteLabel = nullptr;
    QLabel *m_folderLabel = nullptr;
    QLabel *m_fileLabel = nullptr;
    QLabel *m_pleaseSelectLabel = nullptr;
    QWidget *m_fileColumn = nullptr;
    QStackedWidget *m_folderStack = nullptr;
    QStackedWidget *m_fileStack = nullptr;
    QListView *m_remoteView = nullptr;
    PickerRemoteListModel *m_remoteModel = nullptr;
    RemoteFolderTreeView *m_treeView = nullptr;
    RemoteFolderTreeModel *m_treeModel = nullptr;
    QTableView *m_fileView = nullptr;
    PickerFileTableModel *m_fileModel = nullptr;
    CustomFilledButton *m_okButton = nullptr;
    CustomFilledButton *m_cancelButton = nullptr;
};
