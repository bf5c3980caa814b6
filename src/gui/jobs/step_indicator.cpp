/*
 * Draws one clickable step label and keeps its look in line with its state. setState() stores the
 * two flags and calls restyle(), which derives weight and colours from them and from the theme; a
 * theme change runs restyle() again. A left click is passed to the callback given at construction.
 */
#include "gui/jobs/step_indicator.h"

#include "core/l10n/app_localizations.h"
#include "gui/widgets/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

StepIndicator::StepIndicator(int stepNumber, const QString &title, std::function<void()> onTap,
                             QWidget *parent)
    : QWidget(parent)
    , m_stepNumber(stepNumber)
    , m_onTap(std::move(onTap))
    , m_stepLabel(new QLabel(this))
    , m_titleLabel(new QLabel(title, this)) {
    setObjectName(QStringLiteral("stepIndicator%1").arg(stepNumber));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 8, 10);
    layout->setSpacing(2);
    layout->addWidget(m_stepLabel);
    layout->addWidget(m_titleLabel);
    m_titleLabel->setWordWrap(true);
    m_stepLabel->setText(AppLocalizations::of().step() + QLatin1Char(' ') +
                         QString::number(stepNumber));
    connect(Theme::instance(), &Theme::changed, this, &StepIndicator::restyle);
    restyle();
}

void StepIndicator::setState(bool isActive, bool isVisited) {
    m_isActive = isActive;
    m_isVisited = isVisited;
    restyle();
}

void StepIndicator::setTitle(const QString &title) {
    m_titleLabel->setText(title);
}

void StepIndicator::restyle() {
    const ThemeData &theme = Theme::instance()->data();
    QColor color = theme.colors.onSurface;
    // Active wins over visited: a step that is both keeps the plain text colour.
    if (!m_isActive)
        color = m_isVisited ? theme.accentText : theme.hintText;
    QFont font = m_titleLabel->font();
    font.setBold(m_isActive);
    m_titleLabel->setFont(font);
    m_titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    m_stepLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(theme.hintText.name()));
}

void StepIndicator::mouseReleaseEvent(QMouseEvent *event) {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it, so
    // the rect test lets the user call off a click by dragging away. The callback may be empty,
    // and calling it then would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}
