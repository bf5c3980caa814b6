#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

// The program's dialog frame: rounded card on the surface colour with an accent border, a
// title, the content and a row of actions at the bottom right.
class CustomDialog : public QWidget {
    Q_OBJECT
public:
    CustomDialog(QWidget *title, QWidget *content, const QList<QWidget *> &actions,
                 int verticalContentPadding = 25, QWidget *parent = nullptr);
    // The usual form: the title as 25 px text.
    CustomDialog(const QString &title, QWidget *content, const QList<QWidget *> &actions,
                 int verticalContentPadding = 25, QWidget *parent = nullptr);

    // A label in the frame's title style.
    static QLabel *makeTitleLabel(const QString &text);

    QWidget *titleWidget() const { return m_title; }
    QWidget *contentWidget() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    QWidget *m_title = nullptr;
    QWidget *m_content = nullptr;
};
