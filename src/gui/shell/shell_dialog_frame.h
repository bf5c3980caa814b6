#pragma once

#include <QWidget>

// The card the shell's own dialogs sit on: the surface colour with rounded corners and a thin
// accent outline, optionally with a band in the accent colour across its top (a header) or its
// bottom (a footer). Children are laid out by the caller.
class ShellDialogFrame : public QWidget {
    Q_OBJECT
public:
    explicit ShellDialogFrame(QWidget *parent = nullptr);

    // Heights of the accent bands; 0 for none.
    void setHeaderBand(int height);
    void setFooterBand(int height);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();

    int m_header = 0;
    int m_footer = 0;
};
