/*
 * Lays out a schedule's texts, an arrow and the computed preview side by side, and opens that as a
 * dialog. show() builds the content, wraps it in a frame with a Close button and puts the frame in
 * an overlay, which it opens on the host found for the given widget. The constructor takes the
 * current time from its caller and computes the runs once, so the picture does not move on while
 * the dialog is open.
 */
#include "gui/jobs/scheduling_dialog.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/jobs/schedule_fields_form.h"
#include "gui/jobs/schedule_preview.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// "Simulated → Schedule": the arrow between the fields and their result.
class SimulatedScheduleArrow : public QWidget {
public:
    explicit SimulatedScheduleArrow(QWidget *parent)
        : QWidget(parent) {
        setFixedSize(120, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = Theme::instance()->colors().onSurface;
        const qreal w = 120;
        const qreal h = 2;
        // Puts y = 0 at the top of the shaft: with a height of 24 and a stroke of 2 that is 11, so
        // the shaft covers 11 to 13.
        painter.translate(0, (height() - h) / 2);
        painter.setPen(QPen(color, h));
        painter.drawLine(QPointF(0, h / 2), QPointF(w - 10, h / 2));
        // In numbers: a notch at (110, 1), barbs at (100, -5) and (100, 7), the tip at (120, 1).
        // The shaft stops at the notch, so its blunt end does not show beyond the tip.
        QPainterPath head;
        head.moveTo(w - 10, h / 2);
        head.lineTo(w - 20, -5);
        head.lineTo(w, h / 2);
        head.lineTo(w - 20, h + 5);
        head.closeSubpath();
        // Fill only; with the pen still set, the outline would thicken the head by half the stroke
        // on each side.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(head);
    }
};

QLabel *simulatedScheduleText(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(16);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

SchedulingDialog::SchedulingDialog(const ScheduleFields::Texts &texts, const QDateTime &now,
                                   int selectedIndex, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("schedulingDialogContent"));
    setFixedSize(950, 340);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto *settings = new QVBoxLayout();
    auto *heading = new QLabel(AppLocalizations::of().schedulingSettings(), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    settings->addWidget(heading);
    auto *form = new ScheduleFieldsForm(true, this);
    form->setTexts(texts);
    settings->addWidget(form);
    settings->addStretch();
    row->addLayout(settings);

    auto *arrow = new QVBoxLayout();
    arrow->addStretch();
    arrow->addWidget(simulatedScheduleText(QStringLiteral("Simulated"), this));
    arrow->addWidget(new SimulatedScheduleArrow(this), 0, Qt::AlignHCenter);
    arrow->addWidget(simulatedScheduleText(QStringLiteral("Schedule"), this));
    arrow->addStretch();
    row->addLayout(arrow);

    m_preview = new SchedulePreview(this);
    m_preview->setRunTimes(ScheduleFields::getNextRunTimes(texts, 3, 0, now));
    // setRunTimes() has already selected the first month; an index outside the computed months is
    // ignored and leaves that one.
    m_preview->selectMonth(selectedIndex);
    row->addWidget(m_preview, 1);
}

DialogOverlay *SchedulingDialog::show(QWidget *context, const ScheduleFields::Texts &texts,
                                      int selectedIndex, std::function<void(int)> onSelectMonth) {
    // Both refusals come before any widget is created. The caller has to expect nullptr.
    if (texts.allEmpty())
        return nullptr;
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    const auto t = AppLocalizations::of();
    auto *content = new SchedulingDialog(texts, QDateTime::currentDateTime(), selectedIndex);
    // The selections made in the constructor were emitted before this connection, so the callback
    // hears only later ones. An empty std::function is not connected, since calling it would
    // throw.
    if (onSelectMonth)
        connect(content->preview(), &SchedulePreview::monthSelected, content,
                [onSelectMonth](int index) { onSelectMonth(index); });
    auto *close = new QPushButton(t.close());
    close->setObjectName(QStringLiteral("textButton"));
    close->setCursor(Qt::PointingHandCursor);
    auto *frame = new CustomDialog(t.jobScheduleInformation(), content, {close});
    frame->setObjectName(QStringLiteral("schedulingDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    QPointer<DialogOverlay> guard(overlay);
    // overlay is also the connection's context, so the handler is dropped together with it.
    QObject::connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(host);
    return overlay;
}
