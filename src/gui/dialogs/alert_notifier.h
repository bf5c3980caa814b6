#pragma once

#include <QObject>
#include <QString>

struct AlertState {
    QString message;
    bool shown = false;

    bool operator==(const AlertState &) const = default;
};

// The global alert: code without a screen of its own asks the main page to show a message.
// Only the latest message counts; the main page shows it and clears it.
class AlertNotifier : public QObject {
    Q_OBJECT
public:
    static AlertNotifier *instance();

    const AlertState &state() const { return m_state; }
    void showAlert(const QString &message);
    void clearAlert();

Q_SIGNALS:
    void changed();

private:
    explicit AlertNotifier(QObject *parent = nullptr);
    void setState(const AlertState &state);

    AlertState m_state;
};
