#pragma once

#include <QWidget>

class QLabel;

// The frame of the choice and message dialogs: square corners, a full-width title band with the
// program's icon, the message, and the buttons at the bottom right.
class ChoiceDialogFrame : public QWidget {
    Q_OBJECT
public:
    ChoiceDialogFrame(const QString &title, const QString &message, const QList<QWidget *> &buttons,
                      QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    QWidget *m_band;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_message;
};
