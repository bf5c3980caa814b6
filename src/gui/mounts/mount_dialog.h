#pragma once

#include "core/db/mount.h"
#include "core/model/remote_item.h"
#include "core/mounts/mount_options.h"

#include <QMap>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class CustomFilledButton;
class DialogOverlay;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Creates a saved mount or edits one: which remote and folder to mount, where to mount it (a
// drive letter or a folder on a Windows server, a folder elsewhere), whether to mount it at
// start, and the cache options. Everything that depends on the operating system follows the
// selected server's. It closes with true after a successful save (and mount).
class MountDialog : public QWidget {
    Q_OBJECT
public:
    struct Arguments {
        // An explorer panel whose selected tab fills in a new mount; -1 fills in nothing, -2
        // marks an edit.
        int panelIndex = -1;
        // The saved mount to edit.
        std::optional<qint64> mountId;
        // A remote and folder path to fill in, in place of a panel's.
        std::optional<QPair<QString, QString>> prefill;
    };

    // The explorer's and the tray's way in: one dialog at a time, dismissed by a click outside.
    // Null when one is open already or there is no window.
    static MountDialog *show(QWidget *context, int panelIndex,
                             std::optional<QPair<QString, QString>> prefill = std::nullopt);
    // The mount manager's way in.
    static MountDialog *open(QWidget *context, Arguments arguments, bool dismissible);
    // Completes when the dialog closes: true after a save.
    static QCoro::Task<bool> exec(QWidget *context, Arguments arguments);

    explicit MountDialog(Arguments arguments, QWidget *parent = nullptr);
    ~MountDialog() override;

    DialogOverlay *overlay() const;
    bool isEditMode() const { return m_arguments.mountId.has_value(); }
    bool isWindowsServer() const { return m_windows; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    // The opening's work after the first frame is done (new-mount values, drive letters).
    bool isReady() const { return m_ready; }

    // State (read by tests and the save).
    const std::optional<QString> &selectedRemote() const { return m_selectedRemote; }
    QString remotePath() const;
    QString targetPath() const;
    QString folderName() const;
    bool isFolderTarget() const { return m_folderTarget; }
    const std::optional<QString> &selectedDrive() const { return m_selectedDrive; }
    const QStringList &remoteNames() const { return m_remoteNames; }
    const QStringList &localDrives() const { return m_localDrives; }
    const QStringList &letterChoices() const { return m_letterChoices; }
    const QMap<QString, QString> &driveLabels() const { return m_driveLabels; }
    const QStringList &freeLetters() const { return m_freeLetters; }
    const MountOptions &options() const { return m_options; }
    bool autoMount() const { return m_autoMount; }
    bool advancedShown() const { return m_advancedShown; }
    QString cacheMaxSizeHint() const;
    QString cacheMaxAgeHint() const;
    QString dirCacheTimeHint() const;

    // Widgets.
    QComboBox *remoteBox() const { return m_remoteBox; }
    // Says why the remote box is empty; hidden while it offers a remote.
    QLabel *noRemoteHint() const { return m_noRemoteHint; }
    QLineEdit *remotePathField() const { return m_remotePath; }
    QComboBox *driveBox() const { return m_driveBox; }
    QLineEdit *targetPathField() const { return m_windows ? m_winTargetPath : m_targetPath; }
    QLineEdit *folderNameField() const { return m_windows ? m_winFolderName : m_folderName; }
    QCheckBox *folderTargetBox() const { return m_folderTargetBox; }
    QCheckBox *autoMountBox() const { return m_autoMountBox; }
    QPushButton *advancedToggle() const { return m_advancedToggle; }
    QLineEdit *volumeNameField() const { return m_volumeName; }
    QComboBox *mountTypeBox() const { return m_mountTypeBox; }
    QCheckBox *networkDriveBox() const { return m_networkBox; }
    QCheckBox *readOnlyBox() const { return m_readOnlyBox; }
    QCheckBox *allowOtherBox() const { return m_allowOtherBox; }
    QComboBox *cacheModeBox() const { return m_cacheModeBox; }
    QLineEdit *cacheMaxSizeField() const { return m_cacheMaxSize; }
    QLineEdit *cacheMaxAgeField() const { return m_cacheMaxAge; }
    QLineEdit *dirCacheTimeField() const { return m_dirCacheTime; }
    QLineEdit *dirPermsField() const { return m_dirPerms; }
    QLineEdit *filePermsField() const { return m_filePerms; }
    CustomFilledButton *saveButton() const { return m_saveButton; }
    CustomFilledButton *saveAndMountButton() const { return m_saveAndMountButton; }
    CustomFilledButton *cancelButton() const { return m_cancelButton; }

    // What the user does.
    void selectRemote(const QString &name);
    void setFolderTarget(bool on);
    void selectDrive(const QString &drive);
    void setAdvancedShown(bool shown);
    QCoro::Task<void> browseRemotePath();
    QCoro::Task<void> browseTargetPath();
    // Save (false) or Save and mount (true); completes when the save has ended either way.
    QCoro::Task<void> save(bool andMount);

    // Free drive letters of a Windows server (nothing elsewhere): recomputed from the saved
    // mounts of the connection and the drives of the server's machine.
    QCoro::Task<void> computeFreeDriveLetters();

Q_SIGNALS:
    void stateChanged();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void applyBuiltInValues();
    QWidget *alertHost() const;
    void takeServerMountTypes();
    void fillNewMountValues();
    void fillFromMount(const Mount &mount);
    QCoro::Task<void> loadSavedMount();
    void startAfterFirstFrame();
    QCoro::Task<void> checkDriver();
    void refreshRemoteBox();
    void refreshDriveBox();
    void refreshTargetRow();
    void refreshAdvanced();
    void refreshHints();
    void setLoading(bool loading);
    void closeWith(bool result);
    void alert(const QString &title, const QString &message);
    // The mount point the target fields name, after its checks; nullopt (the user told why)
    // when it is refused.
    QCoro::Task<std::optional<QString>> decideMountPoint();

    Arguments m_arguments;
    bool m_windows = false;
    bool m_internal = false;
    MountOptions m_options;
    QList<RemoteItem> m_remoteItems;
    QStringList m_remoteNames;
    std::optional<QString> m_selectedRemote;
    bool m_folderTarget = false;
    std::optional<QString> m_selectedDrive;
    QStringList m_localDrives;
    QStringList m_letterChoices;
    QMap<QString, QString> m_driveLabels;
    QStringList m_freeLetters;
    std::optional<Mount> m_editedMount;
    bool m_autoMount = false;
    bool m_advancedShown = false;
    bool m_loading = false;
    bool m_saving = false;
    bool m_ready = false;
    bool m_folderNameEdited = false;
    bool m_closed = false;
    // Set while the fields are filled by the program, so their change signals are not taken
    // as the user's edits.
    bool m_filling = false;

    QLabel *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_mountLabel = nullptr;
    QComboBox *m_remoteBox = nullptr;
    QLineEdit *m_remotePath = nullptr;
    QPushButton *m_browseRemote = nullptr;
    QLabel *m_noRemoteHint = nullptr;
    QLabel *m_targetLabel = nullptr;
    // Windows target row.
    QWidget *m_winTargetRow = nullptr;
    QComboBox *m_driveBox = nullptr;
    QLineEdit *m_winTargetPath = nullptr;
    QPushButton *m_browseTarget = nullptr;
    QLineEdit *m_winFolderName = nullptr;
    QLabel *m_folderRequired = nullptr;
    QCheckBox *m_folderTargetBox = nullptr;
    QLabel *m_folderTargetLabel = nullptr;
    // Other servers' target row.
    QWidget *m_posixTargetRow = nullptr;
    QLineEdit *m_targetPath = nullptr;
    QLabel *m_folderNameLabel = nullptr;
    QLineEdit *m_folderName = nullptr;
    // Auto mount and the advanced options.
    QCheckBox *m_autoMountBox = nullptr;
    QLabel *m_autoMountDescription = nullptr;
    QLabel *m_autoMountInfo = nullptr;
    QPushButton *m_advancedToggle = nullptr;
    QWidget *m_advanced = nullptr;
    QLabel *m_volumeNameLabel = nullptr;
    QLineEdit *m_volumeName = nullptr;
    QLabel *m_mountTypeLabel = nullptr;
    QComboBox *m_mountTypeBox = nullptr;
    QCheckBox *m_networkBox = nullptr;
    QCheckBox *m_readOnlyBox = nullptr;
    QCheckBox *m_allowOtherBox = nullptr;
    QLabel *m_cacheModeLabel = nullptr;
    QComboBox *m_cacheModeBox = nullptr;
    QLabel *m_cacheMaxSizeLabel = nullptr;
    QLineEdit *m_cacheMaxSize = nullptr;
    QLabel *m_cacheMaxSizeHint = nullptr;
    QLabel *m_cacheMaxAgeLabel = nullptr;
    QLineEdit *m_cacheMaxAge = nullptr;
    QLabel *m_cacheMaxAgeHint = nullptr;
    QLabel *m_dirCacheTimeLabel = nullptr;
    QLineEdit *m_dirCacheTime = nullptr;
    QLabel *m_dirCacheTimeHint = nullptr;
    QWidget *m_permissionsRow = nullptr;
    QLabel *m_dirPermsLabel = nullptr;
    QLineEdit *m_dirPerms = nullptr;
    QLabel *m_filePermsLabel = nullptr;
    QLineEdit *m_filePerms = nullptr;
    CustomFilledButton *m_cancelButton = nullptr;
    CustomFilledButton *m_saveButton = nullptr;
    CustomFilledButton *m_saveAndMountButton = nullptr;
};
