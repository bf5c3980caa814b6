#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "gui/explorer/path_bar_popup.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class CustomIconButton;

class QLabel;
class QLineEdit;
class QTimer;

// The strip on top of an explorer view: the remote's name, the current folder's path in an
// editable field with a popup of matching sub-folders, and the alias, mount, edit and reload
// buttons. A typed path is checked on the server before the view moves there.
class PathBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kDebounceMs = 200;

    PathBar(QList<RemoteItem> rootItems, int panelIndex, QWidget *parent = nullptr);
    ~PathBar() override;

    // The view's current folder; the field shows its Path.
    void setCurrentFolder(const FileItemPtr &folder);
    FileItemPtr currentFolder() const { return m_folder; }
    int panelIndex() const { return m_panelIndex; }

    // Called with the folder a submitted path led to.
    void setOnFolderChosen(std::function<void(FileItemPtr)> callback) {
        m_onFolderChosen = std::move(callback);
    }
    void setOnReload(std::function<void()> callback) { m_onReload = std::move(callback); }

    QLineEdit *field() const { return m_field; }
    PathBarPopup *popup() const { return m_popup; }
    bool isPopupShown() const;
    // A popup is on its way: a typing pause still counts, or its listing runs.
    bool isPopupPending() const;

    // Submits a path typed or chosen by the user. True when the view moved to it.
    QCoro::Task<bool> handlePathChange(QString text);
    // Lists the sub-folders of what the field holds and shows those that match.
    QCoro::Task<> showFolderPopup();
    void removeOverlay();

    // The alias name proposed for a folder: on the local-disk tab its Name, else Remote_Name,
    // keeping only the characters a remote name may have.
    static QString proposedAliasName(const FileItem &folder, bool localTab);

Q_SIGNALS:
    // The popup has been filled (also when it came out empty).
    void popupUpdated();
    // A submitted path named no folder.
    void folderNotFound();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onTextChanged(const QString &text);
    void onDebounce();
    void onFocusSettled();
    void restoreText();
    void selectFromPopup(const FileItemPtr &folder);
    void retranslate();
    void applyTheme();
    bool isAliasTab() const;
    bool isLocalTab() const;

    QList<RemoteItem> m_rootItems;
    int m_panelIndex;
    FileItemPtr m_folder;
    std::function<void(FileItemPtr)> m_onFolderChosen;
    std::function<void()> m_onReload;
    QLabel *m_remoteLabel;
    QLabel *m_chevron;
    QLineEdit *m_field;
    CustomIconButton *m_aliasButton = nullptr;
    CustomIconButton *m_mountButton = nullptr;
    CustomIconButton *m_editButton = nullptr;
    CustomIconButton *m_reloadButton;
    QPointer<PathBarPopup> m_popup;
    QTimer *m_debounce;
    QTimer *m_focusTimer;
    QString m_pendingText;
    bool m_popupLoading = false;
    // Counts closings: an opening whose listing answers after one is dropped.
    quint64 m_popupGeneration = 0;
    bool m_programmatic = false;
};
