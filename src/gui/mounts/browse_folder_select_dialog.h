#pragma once

#include "core/model/file_item.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class CustomFilledButton;
class DialogOverlay;
class QLabel;
class RemoteFolderTreeModel;
class RemoteFolderTreeView;

// Picks one folder of one remote (or local drive) in a lazily listed tree that opens at a given
// path. The answer is the folder's path inside the remote, without a leading "/" (empty for the
// remote's top), or nothing when the user cancels.
class BrowseFolderSelectDialog : public QWidget {
    Q_OBJECT
public:
    // Opens over context's window and completes when the dialog closes.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context, QString remoteName,
                                                    QString initPath);
    // Opens without waiting; the layer's finished() carries the path (a QString) or nothing.
    static BrowseFolderSelectDialog *open(QWidget *context, const QString &remoteName,
                                          const QString &initPath);

    BrowseFolderSelectDialog(QString remoteName, QString initPath, QWidget *parent = nullptr);
    ~BrowseFolderSelectDialog() override;

    DialogOverlay *overlay() const;
    FileItemPtr rootFolder() const { return m_root; }
    FileItemPtr selectedFolder() const { return m_selected; }
    RemoteFolderTreeModel *treeModel() const { return m_model; }
    RemoteFolderTreeView *treeView() const { return m_view; }
    // The path walk of the opening has ended.
    bool isPathLoaded() const { return m_pathLoaded; }
    // The folders listed so far, in the order their listings were asked for (by path).
    const QStringList &listedOrder() const { return m_listedOrder; }

    // Lists a folder's sub-folders once and expands it.
    QCoro::Task<void> loadChildren(FileItemPtr folder);
    // Walks the folders of a path from the top, listing each; selects the last one when every
    // segment was found.
    QCoro::Task<void> loadPath(QString path);
    void onFolderSelected(const FileItemPtr &folder);

    void accept();
    void reject();

Q_SIGNALS:
    void stateChanged();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void retranslate();
    void finish(const QVariant &result);

    QString m_remoteName;
    QString m_initPath;
    FileItemPtr m_root;
    FileItemPtr m_selected;
    bool m_pathLoaded = false;
    bool m_finished = false;
    QStringList m_listedOrder;

    QLabel *m_title = nullptr;
    RemoteFolderTreeModel *m_model = nullptr;
    RemoteFolderTreeView *m_view = nullptr;
    CustomFilledButton *m_cancel = nullptr;
    CustomFilledButton *m_ok = nullptr;
};
