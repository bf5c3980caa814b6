#include "gui/explorer/remote_panel.h"

#include "core/base/file_size_formatter.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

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
    column->addWidget(button, 0, Qt::AlignHCenter);

    m_name->setText(m_remoteItem.remoteName);
    m_name->setToolTip(m_remoteItem.remoteName);
    m_type->setText(m_remoteItem.remoteType);
    connect(Theme::instance(), &Theme::changed, this, &RemotePanel::applySizes);
    applySizes();
    fetchUsage();
}

int RemotePanel::baseTextSize(int width) {
    if (width < 100)
        return 7;
    if (width < 170)
        return 11;
    if (width < 200)
        return 13;
    return 14;
}

QStringList RemotePanel::usageTexts() const {
    return m_usageTexts;
}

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
    if (event->type() == QEvent::LanguageChange)
        fetchUsage();
}

void RemotePanel::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 40), 1));
    painter.setBrush(c.isDark() ? QColor(0x2E2E2E) : QColor(0xFFFFFF));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // Dividers above and below the usage area.
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 25), 1));
    const QRect usage = m_usage->geometry();
    painter.drawLine(QPointF(12, usage.top() + 0.5), QPointF(width() - 12, usage.top() + 0.5));
    painter.drawLine(QPointF(12, usage.bottom() + 0.5),
                     QPointF(width() - 12, usage.bottom() + 0.5));
}

void RemotePanel::fetchUsage() {
    while (QLayoutItem *item = m_usageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_usageLayout->addWidget(new CircularProgressIndicator(22, m_usage), 0, Qt::AlignCenter);
    QPointer<RemotePanel> self(this);
    [](QPointer<RemotePanel> self, QString name) -> QCoro::Task<> {
        std::optional<RemoteAbout> about;
        QString failure;
        try {
            // named task: GCC 12 destroys temporaries in a co_await expression twice
            auto request = API::fetchRemoteAbout(name);
            RemoteAbout answer = co_await std::move(request);
            about.emplace();
            about->used = answer.used;
            about->free = answer.free;
            about->other = answer.other;
        } catch (const ApiTimeoutError &) {
            failure = AppLocalizations::of().notMeasured();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (!about) {
            self->showUsageText(failure);
            co_return;
        }
        const AppLocalizations texts = AppLocalizations::of();
        QList<std::tuple<QString, QColor, qint64>> rows;
        if (about->used != -1)
            rows.append({texts.used(), QColor::fromRgba(kUsedColor), about->used});
        if (about->free != -1)
            rows.append({texts.free(), QColor::fromRgba(kFreeColor), qMax<qint64>(0, about->free)});
        if (about->other != -1)
            rows.append({texts.other(), QColor::fromRgba(kOtherColor), about->other});
        if (rows.isEmpty())
            self->showUsageText(texts.notMeasured());
        else
            self->showUsageRows(rows);
    }(self, m_remoteItem.remoteName);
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
    m_usageTexts = {text};
    applySizes();
    Q_EMIT usageShown();
}

void RemotePanel::showUsageRows(const QList<std::tuple<QString, QColor, qint64>> &rows) {
    while (QLayoutItem *item = m_usageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_usageTexts.clear();
    m_usageLayout->addStretch(1);
    const ColorScheme &c = Theme::instance()->colors();
    for (const auto &[label, color, amount] : rows) {
        auto *line = new QWidget(m_usage);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        auto *dot = new QLabel(QStringLiteral("●"), line);
        QPalette dotPalette = dot->palette();
        dotPalette.setColor(QPalette::WindowText, color);
        dot->setPalette(dotPalette);
        auto *name = new QLabel(label, line);
        QPalette namePalette = name->palette();
        namePalette.setColor(QPalette::WindowText, c.onSurface);
        name->setPalette(namePalette);
        auto *value = new QLabel(FileSizeFormatter::readableFileSize(amount), line);
        value->setPalette(dotPalette);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        layout->addWidget(dot);
        layout->addWidget(name, 1);
        layout->addWidget(value);
        m_usageLayout->addWidget(line);
        m_usageTexts.append(label + QLatin1Char(' ') + value->text());
    }
    m_usageLayout->addStretch(1);
    applySizes();
    Q_EMIT usageShown();
}

void RemotePanel::open() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_open_remote"));
    if (m_panelIndex < 0 || m_panelIndex >= int(explorerPanelKeys().size()))
        return;
    if (auto *panel = qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[m_panelIndex].panel()))
        panel->addTab(m_remoteItem.remoteName);
}
