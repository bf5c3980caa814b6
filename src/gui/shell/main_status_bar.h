#pragma once

#include <QWidget>

class QLabel;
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
    QString versionText() const;
    QString connectionText() const;
    WindowGrip *bottomLeftGrip() const { return m_bottomLeft; }
    WindowGrip *bottomRightGrip() const { return m_bottomRight; }

private:
    void applyTheme();

    QLabel *m_version;
    QLabel *m_connection;
    WindowGrip *m_bottomLeft = nullptr;
    WindowGrip *m_bottomRight = nullptr;
    bool m_dimmed = false;
    bool m_failing = false;
};
