#pragma once

#include "core/model/connection_info.h"

#include <QWidget>

class CircularProgressIndicator;
class CustomFilledButton;
class QLabel;

// One server in the connection manager: the embedded server (connect, self update) or a saved
// external server (connect, edit, delete). The card only shows and reports presses; the
// manager decides what they do.
class ConnectionCard : public QWidget {
    Q_OBJECT
public:
    enum class Kind { embedded, external };

    ConnectionCard(Kind kind, const ConnectionInfo &connection, bool selected, bool connected,
                   bool selfUpdating, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    const ConnectionInfo &connection() const { return m_connection; }
    bool isSelected() const { return m_selected; }
    CustomFilledButton *connectButton() const { return m_connect; }
    CustomFilledButton *selfUpdateButton() const { return m_selfUpdate; }
    CustomFilledButton *editButton() const { return m_edit; }
    CustomFilledButton *deleteButton() const { return m_delete; }
    CircularProgressIndicator *spinner() const { return m_spinner; }

Q_SIGNALS:
    void connectPressed(const ConnectionInfo &connection);
    void selfUpdatePressed();
    void editPressed(const ConnectionInfo &connection);
    void deletePressed(const ConnectionInfo &connection);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *centredLabel(const QString &text, bool bold = false);

    Kind m_kind;
    ConnectionInfo m_connection;
    bool m_selected = false;
    CustomFilledButton *m_connect = nullptr;
    CustomFilledButton *m_selfUpdate = nullptr;
    CustomFilledButton *m_edit = nullptr;
    CustomFilledButton *m_delete = nullptr;
    CircularProgressIndicator *m_spinner = nullptr;
};
