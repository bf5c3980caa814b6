#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class WindowGrip;

// The bottom line of the main page: the program's name and version on the left, the connection
// text on the right and, in the main view, the two bottom corner grips.
class MainStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    explicit MainStatusBar(bool withGrips, QWidget *parent = nullptr);

    // failing: the text says the server does not answer, in the error colour.
    void setConnectionText(const QString &text, bool dimmed, bool failing = false);
    // A button after the connection text that acts on it (start the stopped server); an empty
    // text hides it.
    void setConnectionAction(const QString &text, std::function<void()> action);
    QString versionText() const;
    QString connectionText() const;
    WindowGrip *bottomLeftGrip() const { return m_bottomLeft; }
    WindowGrip *bottomRightGrip() const { return m_bottomRight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();
    // The connection text cut to the room left, whole in its tool tip.
    void fitConnectionText();

    QLabel *m_version;
    QLabel *m_connection;
    QPushButton *m_action;
    std::function<void()> m_onAction;
    WindowGrip *m_bottomLeft = nullptr;
    WindowGrip *m_bottomRight = nullptr;
    QString m_connectionText;
    bool m_dimmed = false;
    bool m_failing = false;
};
