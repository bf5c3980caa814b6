/*
 * Shows a one-line strip with a version label and, when built with grips, a connection text, an
 * underlined button that acts on it, and two corner grips. The whole text stays in
 * m_connectionText while its label holds what fits, so a new text, a new button or a resize runs
 * the fit again. Colours come from the theme together with the dimmed and failing flags.
 */
#include "gui/shell/main_status_bar.h"

#include "core/base/global.h"
#include "gui/shell/window_grip.h"
#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

MainStatusBar::MainStatusBar(bool withGrips, QWidget *parent)
    : QWidget(parent)
    , m_version(new QLabel(QStringLiteral("Nimbara ") + Global::appVersion()))
    , m_connection(new QLabel)
    , m_action(new QPushButton) {
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(kHeight);
    m_version->setObjectName(QStringLiteral("versionText"));
    m_connection->setObjectName(QStringLiteral("connectionText"));
    m_connection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_action->setObjectName(QStringLiteral("connectionActionButton"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_onAction)
            m_onAction();
    });
    for (QWidget *label : {static_cast<QWidget *>(m_version), static_cast<QWidget *>(m_connection),
                           static_cast<QWidget *>(m_action)}) {
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (withGrips) {
        m_bottomLeft = new WindowGrip(Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor, 10, 10);
        m_bottomLeft->setObjectName(QStringLiteral("bottomLeftGrip"));
        row->addWidget(m_bottomLeft, 0, Qt::AlignBottom);
    }
    row->addSpacing(10);
    row->addWidget(m_version);
    row->addStretch(1);
    if (withGrips) {
        // Ignored takes the label's own width out of the layout, so a long text cannot force the
        // window wider. The stretch of 100 against 1 then gives it nearly all the spare width.
        m_connection->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_connection->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(m_connection, 100);
        row->addSpacing(6);
        row->addWidget(m_action);
        row->addSpacing(10);
        m_bottomRight = new WindowGrip(Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor, 10, 10);
        m_bottomRight->setObjectName(QStringLiteral("bottomRightGrip"));
        row->addWidget(m_bottomRight, 0, Qt::AlignBottom);
    } else {
        // Neither the label nor the button joins the row here. The hidden label also makes
        // setConnectionAction() keep the button hidden, whatever its text.
        m_connection->hide();
    }
    connect(Theme::instance(), &Theme::changed, this, &MainStatusBar::applyTheme);
    // The signal covers later theme changes; the first colours are set here.
    applyTheme();
}

void MainStatusBar::setConnectionAction(const QString &text, std::function<void()> action) {
    m_onAction = std::move(action);
    m_action->setText(text);
    // isVisibleTo() asks whether the label would show once the bar does, so this also works before
    // the window is on screen. The fit follows because a visible button takes room from the text.
    m_action->setVisible(!text.isEmpty() && m_connection->isVisibleTo(this));
    fitConnectionText();
}

void MainStatusBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitConnectionText();
}

// In a bar 800 wide, a version 100 wide leaves 660 for the text; a button 94 wide takes another 94
// + 6, leaving 560. The floor of 40 keeps the width positive in a very narrow bar.
void MainStatusBar::fitConnectionText() {
    // A long reason would push the version off the line: what does not fit is cut.
    const int room = width() - m_version->sizeHint().width() - 40 -
                     (m_action->isVisibleTo(this) ? m_action->sizeHint().width() + 6 : 0);
    const QString shown =
        m_connection->fontMetrics().elidedText(m_connectionText, Qt::ElideRight, qMax(room, 40));
    m_connection->setText(shown);
    m_connection->setToolTip(shown == m_connectionText ? QString() : m_connectionText);
}

QString MainStatusBar::versionText() const {
    return m_version->text();
}

// Returns the whole text, even while the label shows it cut.
QString MainStatusBar::connectionText() const {
    return m_connectionText;
}

void MainStatusBar::setConnectionText(const QString &text, bool dimmed, bool failing) {
    m_connectionText = text;
    fitConnectionText();
    m_dimmed = dimmed;
    m_failing = failing;
    applyTheme();
}

void MainStatusBar::applyTheme() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette p = m_version->palette();
    p.setColor(QPalette::WindowText, c.onSurface);
    m_version->setPalette(p);
    // Failing wins when both flags are set.
    p.setColor(QPalette::WindowText, m_failing  ? c.error
                                     : m_dimmed ? ColorScheme::withAlpha(c.onSurface, 140)
                                                : c.onSurface);
    m_connection->setPalette(p);
    QPalette link = m_action->palette();
    link.setColor(QPalette::ButtonText, c.primary);
    m_action->setPalette(link);
    m_action->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; "
                                           "text-decoration: underline; color: %1; }")
                                .arg(c.primary.name()));
}
