#pragma once

#include <QSplitter>

// The row of explorer panels: side by side, split by a thin line with a gap on each side.
class PanelSplitter : public QSplitter {
    Q_OBJECT
public:
    // 5-pixel gap, 1-pixel line, 5-pixel gap.
    static constexpr int kDividerWidth = 11;

    explicit PanelSplitter(QWidget *parent = nullptr);

    // Gives every panel the same width.
    void shareEqually();

protected:
    QSplitterHandle *createHandle() override;
};
