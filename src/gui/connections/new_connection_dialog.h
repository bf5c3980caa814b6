#pragma once

#include "core/model/connection_info.h"
#include "core/model/get_version_result.h"

#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class DialogOverlay;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Creates or edits one external server connection. It saves only after a successful test of
// what the fields hold now, under a display name that is set, free among the saved connections
// and not the embedded server's.
class NewConnectionDialog : public QWidget {
    Q_OBJECT
public:
    // Stores a new connection; false when it was not stored.
    using StoreOperation = std::function<QCoro::Task<bool>(ConnectionInfo)>;

    // Opens over context's window, modal and not dismissed by a click beside it; gives true
    // after a save. `focusPassword` puts the cursor in the password field (a server refused it).
    static QCoro::Task<bool> open(QWidget *context, StoreOperation store,
                                  std::optional<ConnectionInfo> edited, bool focusPassword = false);
    // The same without waiting; the dialog (its overlay closes with the result).
    static NewConnectionDialog *show(QWidget *context, StoreOperation store,
                                     std::optional<ConnectionInfo> edited,
                                     bool focusPassword = false);

    NewConnectionDialog(StoreOperation store, std::optional<ConnectionInfo> edited,
                        QWidget *parent = nullptr);

    DialogOverlay *overlay() const;
    bool isEditing() const { return m_edited.has_value(); }
    bool connectionTested() const { return m_tested; }
    // What the fields and boxes hold now.
    const ConnectionInfo &workingConnection() const { return m_working; }

    QLineEdit *displayNameField() const { return m_displayName; }
    QLineEdit *remoteAddressField() const { return m_remoteAddress; }
    QLineEdit *userNameField() const { return m_userName; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *useAccountBox() const { return m_useAccount; }
    QCheckBox *disableSslBox() const { return m_disableSsl; }
    QLabel *plainHttpWarning() const { return m_plainHttpWarning; }
    QPushButton *testButton() const { return m_testButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    QCoro::Task<void> testConnection();
    QCoro::Task<void> save();
    void close();

Q_SIGNALS:
    // A test ended (after its message was shown).
    void tested(const GetVersionResult &result);
    // A save was refused with this message (the editor stays open).
    void saveRefused(const QString &message);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *addField(QWidget *box, QLabel *&label, QLabel *&error, const QString &name,
                        QString ConnectionInfo::*field);
    void retranslate();
    void updateRequiredMarks();
    void updateAccountRows();
    void refuse(const QString &message);
    bool isDuplicateDisplayName(const QString &name) const;

    StoreOperation m_store;
    std::optional<ConnectionInfo> m_edited;
    ConnectionInfo m_working;
    bool m_tested = false;
    bool m_busy = false;
    // "required" shows once a save was tried, or under a field the user left empty.
    bool m_saveTried = false;
    QSet<QLineEdit *> m_leftEmpty;

    QLabel *m_title = nullptr;
    QLabel *m_displayNameLabel = nullptr;
    QLabel *m_displayNameError = nullptr;
    QLineEdit *m_displayName = nullptr;
    QLabel *m_remoteAddressLabel = nullptr;
    QLabel *m_remoteAddressError = nullptr;
    QLineEdit *m_remoteAddress = nullptr;
    QLabel *m_plainHttpWarning = nullptr;
    QCheckBox *m_useAccount = nullptr;
    QCheckBox *m_disableSsl = nullptr;
    QWidget *m_accountRows = nullptr;
    QLabel *m_userNameLabel = nullptr;
    QLabel *m_userNameError = nullptr;
    QLineEdit *m_userName = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLabel *m_passwordError = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_testButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
