/*
 * Stacks a title, the content and a row of actions in a card that it paints itself. The
 * constructors build the layout once; colours are applied at the end of construction and again on
 * each theme change. The title and the content may be null, and the spacing that belongs to an
 * absent part is left out.
 */
#include "gui/widgets/custom_dialog.h"

#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CustomDialog::CustomDialog(QWidget *title, QWidget *content, const QList<QWidget *> &actions,
                           int verticalContentPadding, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_content(content) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, verticalContentPadding, 28, verticalContentPadding);
    layout->setSpacing(0);
    if (m_title) {
        layout->addWidget(m_title);
        layout->addSpacing(16);
    }
    // The stretch factor gives spare height to the content, so the actions stay at the bottom.
    if (m_content)
        layout->addWidget(m_content, 1);
    if (!actions.isEmpty()) {
        layout->addSpacing(22);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        // The leading stretch takes up the spare width and pushes the actions to the right.
        row->addStretch(1);
        for (QWidget *action : actions)
            row->addWidget(action);
        layout->addLayout(row);
    }
    setMinimumWidth(340);
    applyColors();
    connect(Theme::instance(), &Theme::changed, this, &CustomDialog::applyColors);
}

CustomDialog::CustomDialog(const QString &title, QWidget *content, const QList<QWidget *> &actions,
                           int verticalContentPadding, QWidget *parent)
    : CustomDialog(makeTitleLabel(title), content, actions, verticalContentPadding, parent) {}

// The label has no parent yet: it belongs to the caller until a layout or a parent takes it.
QLabel *CustomDialog::makeTitleLabel(const QString &text) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(25);
    label->setFont(font);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("dialogTitle"));
    return label;
}

// Child widgets inherit the text colours set here unless they set their own.
void CustomDialog::applyColors() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Text, c.onSurface);
    setPalette(p);
    // Only a title that is a label gets the title colour; another widget, or none, fails the cast
    // and is skipped. Starting from the label's own palette keeps its other roles.
    if (auto *label = qobject_cast<QLabel *>(m_title)) {
        QPalette tp = label->palette();
        tp.setColor(QPalette::WindowText, c.onSecondary);
        label->setPalette(tp);
    }
    update();
}

void CustomDialog::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(c.primary, 1));
    painter.setBrush(c.surface);
    painter.drawRoundedRect(box, 10, 10);
}
