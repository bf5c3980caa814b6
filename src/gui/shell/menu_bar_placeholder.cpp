/*
 * Paints a strip with two buttons that run the panel count and layout callbacks of the given spec.
 * The buttons take their texts when they are created, so a language change builds them anew from
 * the kept spec, while a theme change needs just a repaint.
 */
#include "gui/shell/menu_bar_placeholder.h"
#include "gui/shell/shell_icons.h"

#include "core/l10n/app_localizations.h"
#include "gui/shell/window_drag_filter.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

MenuBarPlaceholder::MenuBarPlaceholder(const MenuBarSpec &spec, QWidget *parent)
    : QWidget(parent)
    , m_spec(spec) {
    setObjectName(QStringLiteral("menuBar"));
    setMinimumHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(8);
    build();
    new WindowDragFilter(this);
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Runs again on each language change, so the old row is emptied first. Both button pointers are
// replaced, and one fetched earlier is no longer valid. The cast relies on the constructor having
// set the row layout.
void MenuBarPlaceholder::build() {
    auto *row = static_cast<QHBoxLayout *>(layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        // The stretch item has no widget; deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    const auto texts = AppLocalizations::of();
    m_panelCount = new CustomMainMenuButton(mainPageIcon(QStringLiteral("panels")),
                                            texts.panelCount(), m_spec.onTogglePanelCount);
    m_panelCount->setObjectName(QStringLiteral("togglePanelCount"));
    m_layout = new CustomMainMenuButton(mainPageIcon(QStringLiteral("layout")), texts.layout(),
                                        m_spec.onUpdateExplorerLayout);
    m_layout->setObjectName(QStringLiteral("toggleExplorerLayout"));
    row->addWidget(m_panelCount);
    row->addWidget(m_layout);
    row->addStretch(1);
}

void MenuBarPlaceholder::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        build();
    QWidget::changeEvent(event);
}

void MenuBarPlaceholder::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.fillRect(rect(), c.background);
    // The line goes over the background in the last pixel row: y = 39 in a bar 40 high.
    painter.fillRect(QRect(0, height() - 1, width(), 1), ColorScheme::withAlpha(c.onSurface, 24));
}
