#pragma once

#include <QWidget>

// A full-width framed box whose title is set into its top border line near the left edge,
// interrupting the line.
class TitledBorderBox : public QWidget {
    Q_OBJECT
public:
    TitledBorderBox(const QString &title, QWidget *content, QWidget *parent = nullptr);

    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont titleFont() const;

    QString m_title;
};
