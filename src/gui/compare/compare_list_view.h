#pragma once

#include <QListView>

class CompareSelection;

// The compare list: a click picks a row (Ctrl adds or removes it, Shift takes the range from the
// anchor), and a press-and-drag draws a box that selects every row it spans.
class CompareListView : public QListView {
    Q_OBJECT
public:
    CompareListView(CompareSelection *selection, QWidget *parent = nullptr);

    // Scrolls so that the row sits in the middle of the view, animated.
    void scrollToRowCentered(int position);

    // Whether clicks and drags change the selection (not while copies run).
    void setSelectionEnabled(bool enabled) { m_selectionEnabled = enabled; }

Q_SIGNALS:
    // A click on a row, before the selection changes.
    void rowTapped(int position);
    void selectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int contentY(int viewY) const;

    CompareSelection *m_selection;
    bool m_selectionEnabled = true;
    bool m_pressed = false;
    bool m_dragging = false;
    // Drag points in content coordinates, so a scroll during the drag keeps the box in place.
    QPoint m_dragStart;
    QPoint m_dragCurrent;
};
