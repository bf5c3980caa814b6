#pragma once

#include "controller/folder_listing_session.h"
#include "view/explorer/explorer_file_list.h"

#include <QTreeView>

class InterimFileListModel;

// A plain, read-only listing of the current folder, shown until the full file list is
// installed: entering a folder by double-click or Enter is all it does.
class InterimFileList : public QTreeView, public ExplorerFileList {
    Q_OBJECT
public:
    explicit InterimFileList(const ExplorerFileList::Context &context);

    QWidget *widget() override { return this; }
    void setCurrentFolder(const FileItemPtr &folder) override;
    void reloadRequired(const QString &path) override;

    InterimFileListModel *listModel() const { return m_model; }
    FileItemPtr currentFolder() const { return m_folder; }

Q_SIGNALS:
    // A listing of the current folder is shown.
    void loaded();

private:
    void load();
    void applyTheme();

    ExplorerViewOperations m_operations;
    InterimFileListModel *m_model;
    FolderListingSession m_listing;
    FileItemPtr m_folder;
};
