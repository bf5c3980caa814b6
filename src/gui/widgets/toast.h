#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

// A short message at the bottom of a window that goes away by itself (or when clicked). One per
// window: a new message replaces the one still showing. The whole text is shown, wrapped over
// as many lines as it needs, and a longer text stays longer.
class Toast : public QWidget {
    Q_OBJECT
    // Readable by accessibility tools and the end-to-end probe, as a label's text is.
    Q_PROPERTY(QString text READ text)
public:
    static Toast *show(QWidget *host, const QString &text, int durationMs = 3000);
    // The toast currently shown in host's window, if any.
    static Toast *current(QWidget *host);

    QString text() const { return m_text; }
    void dismiss();
    // Colours of their own (such as an error's) instead of the plain neutral ones.
    void setColors(const QColor &background, const QColor &foreground);
    QColor backgroundColor() const { return m_background; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user clicked the message (it goes away as well).
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Toast(QWidget *window, const QString &text, int durationMs);
    void reposition();

    QString m_text;
    QTimer *m_timer;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
    bool m_closing = false;
    QColor m_background;
    QColor m_foreground;
};
