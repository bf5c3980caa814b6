/*
 * Offers a list of values in a panel at the bottom of the window and hands back the one clicked.
 * choose() opens the sheet inside a DialogOverlay and waits for that overlay to finish; a click on
 * a row closes the overlay with the row's value, which is what the wait then returns. The sheet
 * finds its overlay as its parent widget, so rows can only deliver a value once open() has placed
 * the sheet there.
 */
#include "gui/remotes/option_choice_sheet.h"

#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One choice: its value in bold and its explanation below; a click picks it.
class ChoiceRow : public QWidget {
public:
    ChoiceRow(const OptionChoiceSheet::Choice &choice, std::function<void()> onPicked)
        : m_onPicked(std::move(onPicked)) {
        setObjectName(QStringLiteral("choice_") + choice.value);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent() needs to
        // draw or drop the highlight.
        setAttribute(Qt::WA_Hover);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(2);
        // An empty value is a choice like the others and is shown as two quotation marks, as a
        // blank row would say nothing. Only the label differs; picking it still returns the empty
        // string.
        auto *value = new QLabel(choice.value.isEmpty() ? QStringLiteral("\"\"") : choice.value);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        value->setTextFormat(Qt::PlainText);
        layout->addWidget(value);
        if (!choice.help.isEmpty()) {
            auto *help = new QLabel(choice.help);
            help->setTextFormat(Qt::PlainText);
            help->setWordWrap(true);
            layout->addWidget(help);
        }
    }

protected:
    // Picks on press, not on release, and only with the left button.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton)
            m_onPicked();
    }
    void paintEvent(QPaintEvent *) override {
        if (!underMouse())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), ColorScheme::withAlpha(Theme::instance()->colors().primary, 35));
    }

private:
    std::function<void()> m_onPicked;
};

} // namespace

// Title, help and choices are taken by value because a coroutine's reference parameters may dangle
// after it suspends.
QCoro::Task<std::optional<QString>> OptionChoiceSheet::choose(QWidget *context, QString title,
                                                              QString help, QList<Choice> choices) {
    OptionChoiceSheet *sheet = open(context, title, help, choices);
    if (!sheet)
        co_return std::nullopt;
    DialogOverlay *layer = sheet->overlay();
    const QVariant value = co_await layer->finished();
    // An overlay closed without a value gives an invalid variant and so no choice. A picked empty
    // string is a valid variant and comes back as an empty string, so callers can tell the two
    // apart.
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

OptionChoiceSheet *OptionChoiceSheet::open(QWidget *context, const QString &title,
                                           const QString &help, const QList<Choice> &choices) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *sheet = new OptionChoiceSheet(title, help, choices);
    // The sheet covers the whole layer and places its panel itself, through the stretch above it.
    auto *layer = new DialogOverlay(sheet, true, DialogOverlay::Placement::fillLayer);
    layer->open(host);
    return sheet;
}

OptionChoiceSheet::OptionChoiceSheet(const QString &title, const QString &help,
                                     const QList<Choice> &choices, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("optionChoiceSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Takes all the height the panel leaves and so pushes it to the bottom. This area belongs to
    // the sheet, not the overlay, and carries the overlay's barrier property.
    auto *above = new QWidget;
    above->setProperty(DialogOverlay::kBarrierProperty, true);
    layout->addWidget(above, 1);

    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("optionChoicePanel"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 14, 0, 14);
    panelLayout->setSpacing(0);
    // The help text belongs to the heading: without a title it is not shown either.
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title);
        heading->setTextFormat(Qt::PlainText);
        QFont font = heading->font();
        font.setBold(true);
        font.setPixelSize(18);
        heading->setFont(font);
        heading->setContentsMargins(16, 0, 16, 4);
        panelLayout->addWidget(heading);
        if (!help.isEmpty()) {
            auto *text = new QLabel(help);
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setContentsMargins(16, 0, 16, 8);
            panelLayout->addWidget(text);
        }
    }
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    for (const Choice &choice : choices) {
        const QString value = choice.value;
        // The value is captured as a copy, since the list of choices may be gone by the time of
        // the click. The overlay is looked up only then, because the sheet has none while it is
        // being constructed.
        listLayout->addWidget(new ChoiceRow(choice, [this, value] {
            if (DialogOverlay *layer = overlay())
                layer->close(value);
        }));
    }
    // Keeps the rows together at the top when the scroll area is taller than they are.
    listLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // Short lists take their own height; long ones scroll within half of the window.
    scroll->setMinimumHeight(qMin(list->sizeHint().height(), 360));
    panelLayout->addWidget(scroll);
    layout->addWidget(m_panel);
}

// Null until open() has put the sheet into an overlay, or when its parent is some other widget.
DialogOverlay *OptionChoiceSheet::overlay() const {
    return qobject_cast<DialogOverlay *>(parentWidget());
}

void OptionChoiceSheet::paintEvent(QPaintEvent *) {
    if (!m_panel)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::instance()->colors();
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.surface);
    const QRect panel = m_panel->geometry();
    QPainterPath path;
    // The shape reaches 20 px below the panel, more than the corner radius of 16. The panel ends
    // at the sheet's lower edge, so the bottom corners are clipped away and only the top ones look
    // round.
    path.addRoundedRect(QRectF(panel).adjusted(0, 0, 0, 20), 16, 16);
    painter.drawPath(path);
}
