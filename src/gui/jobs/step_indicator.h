#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// One label of the job editor's step column: "Step N" over the step's title. The active step's
// title is bold; a visited one is in the accent colour, one not yet visited is muted.
class StepIndicator : public QWidget {
    Q_OBJECT
public:
    StepIndicator(int stepNumber, const QString &title, std::function<void()> onTap,
                  QWidget *parent = nullptr);

    void setState(bool isActive, bool isVisited);
    void setTitle(const QString &title);
    int stepNumber() const { return m_stepNumber; }
    bool isActive() const { return m_isActive; }
    bool isVisited() const { return m_isVisited; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restyle();

    int m_stepNumber;
    std::function<void()> m_onTap;
    bool m_isActive = false;
    bool m_isVisited = false;
    QLabel *m_stepLabel;
    QLabel *m_titleLabel;
};
