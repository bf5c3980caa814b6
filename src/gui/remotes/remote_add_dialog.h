#pragma once

#include "core/remotes/nas/synology_device.h"
#include "core/remotes/new_remote_provider_item.h"
#include "core/remotes/remote_form.h"
#include "gui/remotes/remote_dialog_frame.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include <functional>
#include <optional>

class CustomFilledButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The form of one remote: a new remote of a chosen provider, or an existing remote by name. It
// shows the provider's options as its catalogue row orders and fixes them, checks what is
// required, and saves through the remote configuration commands. Console-only providers get a
// screen that opens rclone's own configuration in a terminal instead.
class RemoteAddDialog : public RemoteDialogFrame {
    Q_OBJECT
public:
    struct Arguments {
        std::optional<NewRemoteProviderItem> item;
        // newRemote or editRemote; not shown.
        QString title;
        std::optional<QString> editRemoteName;
        std::optional<SynologyDevice> synologyDevice;
        std::optional<QString> synologyConnectionMethod;
    };

    // Opens the form over context's window (the dialog host when null); a click outside closes
    // it without onSaved. Null when there is no window to open on.
    static RemoteAddDialog *show(QWidget *context, std::function<void()> onSaved,
                                 Arguments arguments);

    RemoteAddDialog(Arguments arguments, std::function<void()> onSaved, QWidget *parent = nullptr);
    ~RemoteAddDialog() override;

    const RemoteForm &form() const { return m_form; }
    bool isBusy() const { return m_busy; }
    bool showsConsoleScreen() const;
    // The edit prefill has run (or there was none).
    bool isReady() const { return m_ready; }
    // The field of an option by name (the first shown), for tests and the probe.
    QLineEdit *optionField(const QString &optionName) const;
    QLineEdit *nameField() const { return m_nameEdit; }

    // Checks and saves, as the Add Remote / Save button does.
    void save();
    // The console configuration flow.
    void onClickedUseCLI();
    void setShowAdvanced(bool show);

    QSize sizeHint() const override;

Q_SIGNALS:
    // The option rows were built anew.
    void optionsRebuilt();
    void readyChanged();
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row {
        int index = -1;
        QLineEdit *field = nullptr;
        QLabel *error = nullptr;
    };

    void buildUi();
    void retranslate();
    void updateHeader();
    void rebuildOptions();
    void validate();
    void onOptionEdited(int index, const QString &text);
    void openChoices(int index);
    void setLoading(bool busy);
    void cancelBrowserLogin();
    // Ends the browser login the running save waits for, without touching the screen.
    void endBrowserLogin();
    QCoro::Task<void> runPrefill();
    QCoro::Task<void> runSave();
    void close();
    QStringList existingRemoteNames() const;

    Arguments m_arguments;
    std::function<void()> m_onSaved;
    RemoteForm m_form;
    bool m_busy = false;
    bool m_ready = false;
    // One save while it runs; it outlives the form, whose closing ends its browser login.
    struct SaveRun {
        QString name;
        bool edit = false;
        bool cancelled = false;
    };
    std::shared_ptr<SaveRun> m_save;

    QLabel *m_headerTitle = nullptr;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_headerName = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_formPage = nullptr;
    QWidget *m_consolePage = nullptr;
    QLabel *m_consoleText = nullptr;
    QPushButton *m_useCliButton = nullptr;
    QPushButton *m_launchCliButton = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLabel *m_nameHint = nullptr;
    QLabel *m_nameInfo = nullptr;
    QLabel *m_nameError = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_optionsBox = nullptr;
    QVBoxLayout *m_optionsLayout = nullptr;
    QPushButton *m_advancedButton = nullptr;
    CustomFilledButton *m_cancelButton = nullptr;
    CustomFilledButton *m_saveButton = nullptr;
    QWidget *m_busyLayer = nullptr;
    QList<Row> m_rows;
};
