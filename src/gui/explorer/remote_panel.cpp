/*
 * Builds a remote's card and runs what can be done with it: measure its storage, open, edit and
 * delete. The first show of the card starts a usage request; its answer passes through showUsage
 * to either a single text or the usage rows, and both end by sizing the new labels and emitting
 * usageShown. A counter drops answers that a later request has overtaken. Editing and deleting
 * finish after a wait in which the card may have been destroyed, so their continuations reach it
 * through a QPointer and report the change through the callback given at construction.
 */
#include "gui/explorer/remote_panel.h"

#include "core/base/file_size_formatter.h"
#include "core/files/remote_usage.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/button_labels.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_services.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// A chart colour as drawn on the card: the light blue and grey of used and free space are
// deepened on the white card until the legend's dots and the ring stand out from it.
QColor chartColor(const QColor &color) {
    // These two backgrounds have to stay the same as the card fill in RemotePanel::paintEvent, or
    // the contrast is worked out against a colour that is not there.
    const bool dark = Theme::instance()->colors().isDark();
    return readable_color::on(dark ? QColor(0x2E2E2E) : QColor(Qt::white), color);
}

// The remote manager's ring of used, free and other space, each section titled with its share.
class UsageRing : public QWidget {
public:
    // Shares are percentages and pair with the colours by index. There may be more colours than
    // shares, as when the remote reports no other space; the spare ones are not read.
    UsageRing(QList<double> shares, QList<QColor> colors, QWidget *parent)
        : QWidget(parent)
        , m_shares(std::move(shares))
        , m_colors(std::move(colors)) {
        setObjectName(QStringLiteral("usageRing"));
        setFixedSize(96, 96);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset turns the 96 px widget into a ring 64 px across. The 15 px pen reaches 7.5 px
        // outside that line, which leaves 8.5 px at the edge for titles that overhang the ring.
        const QRectF ring = QRectF(rect()).adjusted(16, 16, -16, -16);
        const ColorScheme &c = Theme::instance()->colors();
        // No shares means that the total was 0, so a faint closed ring stands in for the sections.
        if (m_shares.isEmpty()) {
            painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 40), 15));
            painter.drawEllipse(ring);
            return;
        }
        // Qt counts angles counter-clockwise from three o'clock, so 90 is the top and negative
        // spans run clockwise. drawArc takes sixteenths of a degree: a first share of 25 gives a
        // span of -90 and the call drawArc(ring, 1440, -1440), and the next section starts at 0.
        double start = 90.0;
        QFont font = this->font();
        font.setPixelSize(9);
        font.setBold(true);
        painter.setFont(font);
        for (int i = 0; i < m_shares.size(); ++i) {
            const double span = -360.0 * m_shares.at(i) / 100.0;
            // A flat cap ends each section exactly at its angle; the pen's default square cap
            // would run half the pen's width into the neighbour.
            painter.setPen(QPen(chartColor(m_colors.value(i)), 15, Qt::SolidLine, Qt::FlatCap));
            painter.drawArc(ring, qRound(start * 16), qRound(span * 16));
            start += span;
        }
        // Titles in a second pass, so no section paints over another's.
        start = 90.0;
        for (int i = 0; i < m_shares.size(); ++i) {
            const double span = -360.0 * m_shares.at(i) / 100.0;
            // A section under 4 percent, about 8 px of arc on this ring, is too short to carry a
            // title and is left without one.
            if (m_shares.at(i) >= 4.0) {
                // The title sits on the ring's line at the middle of its section. The sine is
                // negated because widget y grows downwards: a first share of 25 has its middle at
                // 45 degrees, so the title lands about 22.6 px right of and 22.6 px above the
                // centre.
                const double middle = qDegreesToRadians(start + span / 2);
                const QPointF at = ring.center() + QPointF(std::cos(middle) * ring.width() / 2,
                                                           -std::sin(middle) * ring.height() / 2);
                const QString title = QString::number(m_shares.at(i), 'f', 1) + QLatin1Char('%');
                // On a small plate of the card's colour: across the ring's edge no one text
                // colour reads on both the section and the card.
                const QFontMetricsF metrics(font);
                QRectF plate(0, 0, metrics.horizontalAdvance(title) + 6, metrics.height());
                plate.moveCenter(at);
                painter.setPen(Qt::NoPen);
                painter.setBrush(c.isDark() ? QColor(0x2E2E2E) : QColor(Qt::white));
                painter.drawRoundedRect(plate, 3, 3);
                painter.setPen(c.onSurface);
                painter.drawText(plate, Qt::AlignCenter, title);
            }
            start += span;
        }
    }

private:
    QList<double> m_shares;
    QList<QColor> m_colors;
};

// A legend's swatch: the chart's colour, ringed in the text's colour so that a light chart
// colour still stands out from the card.
class LegendDot : public QWidget {
public:
    LegendDot(QColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(color) {
        setObjectName(QStringLiteral("usageLegendDot"));
        setFixedSize(12, 12);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme is read at paint time, so the outline takes the new text colour at the next
        // repaint after a theme switch.
        painter.setPen(
            QPen(ColorScheme::withAlpha(Theme::instance()->colors().onSurface, 170), 1.5));
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }

private:
    QColor m_color;
};

QPushButton *outlinedButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(literalLabel(text), parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    const ColorScheme &c = Theme::instance()->colors();
    // HexArgb keeps the alpha in the colour's text; a plain name() drops it, and the thin border
    // and the hover tint would come out opaque.
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px;"
                                         " padding: 4px 10px; color: %2; background: transparent; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(ColorScheme::withAlpha(c.onSurface, 60).name(QColor::HexArgb),
                                   c.onSurface.name(QColor::HexArgb),
                                   ColorScheme::withAlpha(c.onSurface, 18).name(QColor::HexArgb)));
    return button;
}

} // namespace

// Builds the fixed parts of the card and leaves the usage area empty, since the request waits for
// showEvent. The usage layout is created on m_usage in the initialiser list, so m_usage must stay
// declared before m_usageLayout in the class.
RemotePanel::RemotePanel(RemoteItem remoteItem, bool inExplorerPanel, int panelIndex,
                         std::function<void()> onRemoteChanged, QWidget *parent)
    : QWidget(parent)
    , m_remoteItem(std::move(remoteItem))
    , m_inExplorerPanel(inExplorerPanel)
    , m_panelIndex(panelIndex)
    , m_onRemoteChanged(std::move(onRemoteChanged))
    , m_icon(new QLabel(this))
    , m_name(new QLabel(this))
    , m_type(new QLabel(this))
    , m_usage(new QWidget(this))
    , m_usageLayout(new QVBoxLayout(m_usage)) {
    setObjectName(QStringLiteral("remotePanel_") + m_remoteItem.remoteName);
    setMinimumHeight(150);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 7);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(14, 4, 8, 4);
    head->setSpacing(10);
    head->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(m_name);
    names->addWidget(m_type);
    head->addLayout(names, 1);
    column->addLayout(head);

    m_usageLayout->setContentsMargins(14, 8, 14, 8);
    m_usageLayout->setSpacing(3);
    column->addWidget(m_usage, 1);

    auto *button = new CustomIconTextButton(
        ExplorerIcons::icon(QStringLiteral("open_in_new")), AppLocalizations::of().open(),
        [this] { open(); }, this);
    button->setObjectName(QStringLiteral("openRemoteButton"));
    m_openButton = button;
    // Inside an explorer panel the card has just the Open button, and Edit and Delete are reached
    // through the context menu; elsewhere all three stand in a row.
    if (m_inExplorerPanel) {
        column->addWidget(button, 0, Qt::AlignHCenter);
    } else {
        const AppLocalizations texts = AppLocalizations::of();
        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(10, 0, 10, 0);
        QPushButton *edit = outlinedButton(texts.edit(), QStringLiteral("editRemoteButton"), this);
        connect(edit, &QPushButton::clicked, this, &RemotePanel::edit);
        QPushButton *remove =
            outlinedButton(texts.delete_(), QStringLiteral("deleteRemoteButton"), this);
        connect(remove, &QPushButton::clicked, this, &RemotePanel::confirmDelete);
        actions->addStretch(1);
        actions->addWidget(edit);
        actions->addStretch(1);
        actions->addWidget(remove);
        actions->addSpacing(20);
        actions->addStretch(1);
        actions->addWidget(button);
        actions->addStretch(1);
        column->addLayout(actions);
    }

    m_name->setText(m_remoteItem.remoteName);
    m_name->setToolTip(m_remoteItem.remoteName);
    m_type->setText(m_remoteItem.remoteType);
    // With the card as receiver, the connection ends when the card is destroyed.
    connect(Theme::instance(), &Theme::changed, this, &RemotePanel::applySizes);
    applySizes();
}

// Each limit belongs to the step above it: 99 gives 7, 100 gives 11, 170 gives 13 and 200 gives
// 14.
int RemotePanel::baseTextSize(int width) {
    if (width < 100)
        return 7;
    if (width < 170)
        return 11;
    if (width < 200)
        return 13;
    return 14;
}

// Still returns the previous answer's texts while a new request runs, because fetchUsage empties
// the area but not this list.
QStringList RemotePanel::usageTexts() const {
    return m_usageTexts;
}

// Derives icon size, fonts and text colours from the card's current width and theme. It must also
// run after the usage area is refilled, because new labels start with the default font. In a
// panel, a card 150 px wide has base 11 and factor 0.8: name 10 px, type 9 px, icon 19 px. At 250
// px the base is 14 and the factor 1, giving 16, 14 and 24.
void RemotePanel::applySizes() {
    const ColorScheme &c = Theme::instance()->colors();
    const int b = baseTextSize(width());
    const double d = width() >= 160 ? 1.0 : 0.8;
    const int iconSize = qRound((m_inExplorerPanel ? 24 : 32) * d);
    m_icon->setPixmap(ExplorerIcons::remoteIcon(m_remoteItem).pixmap(QSize(iconSize, iconSize)));
    m_icon->setFixedSize(iconSize, iconSize);
    QFont name = font();
    name.setPixelSize(qRound((b + 2) * d));
    name.setBold(true);
    m_name->setFont(name);
    // Shortened from the stored name, not from the label's text, so that a name cut on a narrow
    // card grows back when the card widens. It may take 66 percent of the width, 132 px on a 200
    // px card; the tooltip holds the full name.
    m_name->setText(QFontMetrics(name).elidedText(m_remoteItem.remoteName, Qt::ElideRight,
                                                  qRound(width() * 0.66)));
    QFont type = font();
    type.setPixelSize(qRound(b * d));
    m_type->setFont(type);
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, c.onSurface);
    m_name->setPalette(palette);
    palette.setColor(QPalette::WindowText, ColorScheme::withAlpha(c.onSurface, 150));
    m_type->setPalette(palette);
    for (QLabel *label : m_usage->findChildren<QLabel *>()) {
        // Starting from the label's own font keeps the bold of the amounts; the card's font would
        // flatten them.
        QFont f = label->font();
        f.setPixelSize(qRound(b * d));
        label->setFont(f);
    }
    update();
}

void RemotePanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applySizes();
}

void RemotePanel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // The texts in the usage area are translated when they are built, so a new language needs them
    // built again. A hidden card just notes this and asks when it is next shown.
    if (event->type() == QEvent::LanguageChange) {
        if (isVisible())
            fetchUsage();
        else
            m_usageWanted = true;
    }
}

// fetchUsage clears the flag, so hiding and showing the card again starts no new request until a
// language change met while hidden sets it.
void RemotePanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Not before: the cards of a panel that shows tabs are made again, hidden, with every reload
    // of the remote list (each visit of the "+" button), and each ask costs the remote a request
    // (a back-off on one that cannot be reached, which a listing of it sent meanwhile shares).
    if (m_usageWanted)
        fetchUsage();
}

void RemotePanel::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 40), 1));
    painter.setBrush(c.isDark() ? QColor(0x2E2E2E) : QColor(0xFFFFFF));
    // The half pixel inset puts the 1 px outline on pixel centres and inside the widget, where its
    // outer half would otherwise be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // Dividers above and below the usage area.
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 25), 1));
    // m_usage is a direct child, so its geometry is already in the card's coordinates.
    const QRect usage = m_usage->geometry();
    painter.drawLine(QPointF(12, usage.top() + 0.5), QPointF(width() - 12, usage.top() + 0.5));
    painter.drawLine(QPointF(12, usage.bottom() + 0.5),
                     QPointF(width() - 12, usage.bottom() + 0.5));
}

// Acts on the store that the cards share and touches no card: one that already shows an answer
// keeps it until its own next fetchUsage.
void RemotePanel::forgetUsage() {
    RemoteUsage::instance()->forget();
}

// Replaces the usage area with a progress indicator and asks for the usage without blocking. The
// flag is cleared first, so a show during the wait does not start a second request.
void RemotePanel::fetchUsage(bool fresh) {
    m_usageWanted = false;
    // takeAt hands over the layout item but not its widget, which still belongs to m_usage, so
    // both are deleted. A stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_usageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_usageLayout->addWidget(new CircularProgressIndicator(22, m_usage), 0, Qt::AlignCenter);
    // If a language change starts request 2 while request 1 is waiting, the answer to 1 finds the
    // counter at 2 and is dropped, whichever arrives first.
    const quint64 mine = ++m_usageGeneration;
    // Everything is passed as a parameter and nothing is captured. Parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone once this
    // statement ends, before the answer arrives.
    [](QPointer<RemotePanel> panel, QString name, bool fresh, quint64 mine) -> QCoro::Task<> {
        // named task: GCC 12 destroys temporaries in a co_await expression twice
        auto fetch = RemoteUsage::instance()->fetch(name, fresh);
        const RemoteUsageAnswer answer = co_await std::move(fetch);
        // The pointer is tested first, because the card may have been deleted during the wait.
        if (panel && panel->m_usageGeneration == mine)
            panel->showUsage(answer);
    }(QPointer<RemotePanel>(this), m_remoteItem.remoteName, fresh, mine);
}

// Decides what the area shows: the failure reason when there is no measurement, a fixed text when
// no amount was reported, otherwise rows in the order used, free, other.
void RemotePanel::showUsage(const RemoteUsageAnswer &answer) {
    if (!answer.about) {
        showUsageText(AppLocalizations::of().notMeasuredBecause(answer.failureReason));
        return;
    }
    const RemoteAbout &about = *answer.about;
    const AppLocalizations texts = AppLocalizations::of();
    QList<std::tuple<QString, QColor, qint64>> rows;
    // -1 marks an amount that was not reported and gets no row; a reported 0 keeps its row.
    if (about.used != -1)
        rows.append({texts.used(), QColor::fromRgba(kUsedColor), about.used});
    // Any other negative free value is shown as 0, so -5 still gives a row.
    if (about.free != -1)
        rows.append({texts.free(), QColor::fromRgba(kFreeColor), qMax<qint64>(0, about.free)});
    if (about.other != -1)
        rows.append({texts.other(), QColor::fromRgba(kOtherColor), about.other});
    if (rows.isEmpty())
        showUsageText(texts.notMeasured());
    else
        showUsageRows(rows);
}

void RemotePanel::showUsageText(const QString &text) {
    while (QLayoutItem *item = m_usageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto *label = new QLabel(text, m_usage);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    m_usageLayout->addWidget(label, 1);
    // Stored before the signal, so a receiver of usageShown reads the new texts from usageTexts.
    m_usageTexts = {text};
    applySizes();
    Q_EMIT usageShown();
}

// Fills the area with one legend line per row, between two stretches that keep the block
// vertically centred. Outside an explorer panel the ring comes first.
void RemotePanel::showUsageRows(const QList<std::tuple<QString, QColor, qint64>> &rows) {
    while (QLayoutItem *item = m_usageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_usageTexts.clear();
    m_usageLayout->addStretch(1);
    m_ring = nullptr;
    if (!m_inExplorerPanel) {
        qint64 used = -1, free = -1, other = -1;
        QList<QColor> colors;
        for (const auto &[label, color, amount] : rows) {
            // The rows carry no kind of their own, so the colour tells which amount is which; the
            // three colour constants must therefore stay distinct. An amount without a row stays
            // -1.
            if (color == QColor::fromRgba(kUsedColor))
                used = amount;
            else if (color == QColor::fromRgba(kFreeColor))
                free = amount;
            else
                other = amount;
        }
        // The fixed order matches ringShares, which keeps a place for used and free even when they
        // are unreported. With used missing and free and other equal, the shares are 0, 50 and 50,
        // and each still meets its own colour.
        colors = {QColor::fromRgba(kUsedColor), QColor::fromRgba(kFreeColor),
                  QColor::fromRgba(kOtherColor)};
        m_ring = new UsageRing(ringShares(used, free, other), colors, m_usage);
        m_usageLayout->addWidget(m_ring, 0, Qt::AlignHCenter);
    }
    for (const auto &[label, color, amount] : rows) {
        auto *line = new QWidget(m_usage);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        auto *dot = new LegendDot(color, line);
        // The dot carries the chart's colour; the texts keep the theme's, which reads on the
        // card and follows a live theme switch.
        auto *name = new QLabel(label, line);
        auto *value = new QLabel(FileSizeFormatter::readableFileSize(amount), line);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        layout->addWidget(dot, 0, Qt::AlignVCenter);
        layout->addWidget(name, 1);
        layout->addWidget(value);
        m_usageLayout->addWidget(line);
        m_usageTexts.append(label + QLatin1Char(' ') + value->text());
    }
    m_usageLayout->addStretch(1);
    applySizes();
    Q_EMIT usageShown();
}

// An index with no panel behind it, such as a negative one, still emits opened but adds no tab.
// Members are read after the signal, so a receiver must not delete the card directly from it.
void RemotePanel::open() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_open_remote"));
    // Whatever the panel does with it, Open was chosen: what covers the panel makes way.
    Q_EMIT opened();
    if (m_panelIndex < 0 || m_panelIndex >= int(explorerPanelKeys().size()))
        return;
    if (auto *panel = qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[m_panelIndex].panel()))
        panel->addTab(m_remoteItem.remoteName);
}

// Used 30 and free 50 with other at -1 give 37.5 and 62.5; with other at 20 they give 30, 50 and
// 20. A reported other of 0 still adds a third share of 0. The sum is taken in doubles, so large
// byte counts cannot overflow it.
QList<double> RemotePanel::ringShares(qint64 used, qint64 free, qint64 other) {
    const double u = qMax<qint64>(0, used);
    const double f = free < 1 ? 0 : double(free);
    const double o = other < 0 ? 0 : double(other);
    const double total = u + f + o;
    if (total <= 0)
        return {};
    QList<double> shares{100.0 * u / total, 100.0 * f / total};
    if (other >= 0)
        shares.append(100.0 * o / total);
    return shares;
}

// The colon ends the name, so an alias to "work2:dir" does not count for "work". Just direct
// aliases are found: with b pointing at "a:" and c at "b:", the answer for a is b alone. A missing
// or non-text option is skipped.
QStringList RemotePanel::aliasesOf(const QString &remoteName, const QList<RemoteItem> &remotes) {
    QStringList names;
    for (const RemoteItem &remote : remotes) {
        if (remote.remoteType != QLatin1String("alias"))
            continue;
        const auto target = remote.getOption(QStringLiteral("remote"));
        if (target && target->is_string() &&
            QString::fromStdString(target->get<std::string>())
                .startsWith(remoteName + QLatin1Char(':')))
            names.append(remote.remoteName);
    }
    return names;
}

void RemotePanel::edit() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_edit_remote"));
    const ExplorerServices &services = explorerServices();
    // The editor is an optional service; without it the click has no further effect.
    if (!services.showRemoteEditor)
        return;
    QPointer<RemotePanel> self(this);
    services.showRemoteEditor(this, m_remoteItem.remoteName, [self] {
        if (!self)
            return;
        // A fresh request, since the edit may have changed what the kept answer described. It goes
        // before the callback, which can lead to the cards being rebuilt and this one removed.
        self->fetchUsage(true);
        if (self->m_onRemoteChanged)
            self->m_onRemoteChanged();
    });
}

void RemotePanel::confirmDelete() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_delete_remote"));
    const AppLocalizations texts = AppLocalizations::of();
    const QStringList aliases =
        aliasesOf(m_remoteItem.remoteName, FetchRemoteList::instance()->remoteItemList());
    // While an alias points at the remote, deletion is not offered at all; the message lists the
    // aliases in the way. The check uses the remote list as currently loaded.
    if (!aliases.isEmpty()) {
        showMessageDialog(texts.warning(),
                          texts.remoteDeleteAliasWarning(aliases.join(QStringLiteral(", "))));
        return;
    }
    auto *message = new QLabel(texts.sureToDelete(m_remoteItem.remoteName));
    message->setObjectName(QStringLiteral("deleteRemoteMessage"));
    message->setWordWrap(true);
    auto *cancel = new QPushButton(literalLabel(texts.cancel()));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("textButton", true);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *remove = new CustomFilledButton(texts.delete_());
    remove->setObjectName(QStringLiteral("confirmDeleteRemoteButton"));
    remove->setDestructive(true);
    auto *dialog = new CustomDialog(texts.confirmDelete(), message, {cancel, remove});
    dialog->setObjectName(QStringLiteral("deleteRemoteDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    connect(cancel, &QAbstractButton::clicked, overlay, [overlay] { overlay->close(false); });
    connect(remove, &QAbstractButton::clicked, overlay, [overlay] { overlay->close(true); });
    overlay->open(DialogHost::hostFor(this));
    QPointer<RemotePanel> self(this);
    // The result is what close was given: true from the delete button, false from cancel. An empty
    // result also reads as false, so nothing is deleted without the confirming click.
    overlay->whenFinished([self](const QVariant &result) {
        if (self && result.toBool())
            self->deleteRemote();
    });
}

// Deletes the remote, then reports the change and closes its tabs. Name, card and host are put
// into locals before the wait, because members may no longer exist when the coroutine resumes.
QCoro::Task<> RemotePanel::deleteRemote() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_delete_remote"));
    const QString name = m_remoteItem.remoteName;
    QPointer<RemotePanel> self(this);
    QPointer<QWidget> host(DialogHost::hostFor(this));
    // Stays false when no delete service is set, so that case ends in the failure message too.
    bool deleted = false;
    if (explorerServices().deleteRemote) {
        auto deletion = explorerServices().deleteRemote(name);
        deleted = co_await std::move(deletion);
    }
    if (!deleted) {
        // If the card went away during the wait, the message appears on the dialog host noted
        // beforehand.
        Toast::show(self ? static_cast<QWidget *>(self.data()) : host.data(),
                    AppLocalizations::of().failedToDeleteRemote());
        co_return;
    }
    // The grid rebuilds with the reloaded list, which may already have removed this card.
    std::function<void()> changed = self ? self->m_onRemoteChanged : std::function<void()>();
    if (changed)
        changed();
    // Runs after a successful deletion only, and uses the saved name, since the card may be gone
    // by now. The bounds keep it to active panels that have a key.
    for (int i = 0; i < activePanelCount() && i < int(explorerPanelKeys().size()); ++i)
        if (auto *panel = qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[i].panel()))
            panel->removeTabByRemoteName(name);
}

// The menu is a child of the card, so it goes with the card at the latest; a caller that wants it
// gone sooner has to arrange that. The object names are fixed, unlike the translated labels.
QMenu *RemotePanel::buildContextMenu() {
    const AppLocalizations texts = AppLocalizations::of();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("remoteCardMenu"));
    QPointer<RemotePanel> self(this);
    QAction *openAction = menu->addAction(ExplorerIcons::icon(QStringLiteral("open_in_new")),
                                          literalLabel(texts.open()));
    openAction->setObjectName(QStringLiteral("open"));
    connect(openAction, &QAction::triggered, this, &RemotePanel::open);
    // Edit is left out when there is no editor to open.
    if (explorerServices().showRemoteEditor) {
        QAction *editAction = menu->addAction(ExplorerIcons::icon(QStringLiteral("edit")),
                                              literalLabel(texts.edit()));
        editAction->setObjectName(QStringLiteral("edit"));
        connect(editAction, &QAction::triggered, this, &RemotePanel::edit);
    }
    QAction *deleteAction = menu->addAction(ExplorerIcons::icon(QStringLiteral("trash")),
                                            literalLabel(texts.delete_()));
    deleteAction->setObjectName(QStringLiteral("delete"));
    connect(deleteAction, &QAction::triggered, this, &RemotePanel::confirmDelete);
    return menu;
}

void RemotePanel::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = buildContextMenu();
    // popup returns at once, so the menu has to outlive this method and delete itself on closing;
    // otherwise each right click would leave another menu behind until the card is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
