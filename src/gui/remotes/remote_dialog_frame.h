#pragma once

#include <QWidget>

#include <functional>

class DialogOverlay;
class QHBoxLayout;
class QVBoxLayout;

// What the remote dialogs share: a rounded card in the theme's colours, a column with the same
// margins, a header row at its top that ends with the close button, and the layer it lives in.
class RemoteDialogFrame : public QWidget {
    Q_OBJECT
public:
    explicit RemoteDialogFrame(QWidget *parent = nullptr);

    // The layer the dialog is shown in; null before it is opened.
    DialogOverlay *overlay() const;

protected:
    // Lays out the dialog's column with its header row as the first item; the dialog then fills
    // the header and adds its body to the column.
    QVBoxLayout *buildFrame(int spacing, int headerSpacing);
    QHBoxLayout *header() const { return m_header; }
    // Appends the close button ("closeButton") to the header. Without onClose it closes the
    // layer.
    void addCloseButton(std::function<void()> onClose = {}, Qt::Alignment alignment = {});

    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_header = nullptr;
};
