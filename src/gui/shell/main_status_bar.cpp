#include "gui/shell/main_status_bar.h"

#include "core/base/global.h"
#include "gui/shell/window_grip.h"
#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>

MainStatusBar::MainStatusBar(bool withGrips, QWidget *parent)
    : QWidget(parent)
    , m_version(new QLabel(QStringLiteral("Nimbara ") + Global::appVersion()))
    , m_connection(new QLabel) {
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(kHeight);
    m_version->setObjectName(QStringLiteral("versionText"));
    m_connection->setObjectName(QStringLiteral("connectionText"));
    m_connection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *label : {m_version, m_connection}) {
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
        row->addWidget(m_connection);
        row->addSpacing(10);
        m_bottomRight = new WindowGrip(Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor, 10, 10);
        m_bottomRight->setObjectName(QStringLiteral("bottomRightGrip"));
        row->addWidget(m_bottomRight, 0, Qt::AlignBottom);
    } else {
        m_connection->hide();
    }
    connect(Theme::instance(), &Theme::changed, this, &MainStatusBar::applyTheme);
    applyTheme();
}

QString MainStatusBar::versionText() const {
    return m_version->text();
}

QString MainStatusBar::connectionText() const {
    return m_connection->text();
}

void MainStatusBar::setConnectionText(const QString &text, bool dimmed, bool failing) {
    m_connection->setText(text);
    m_dimmed = dimmed;
    m_failing = failing;
    applyTheme();
}

void MainStatusBar::applyTheme() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette p = m_version->palette();
    p.setColor(QPalette::WindowText, c.onSurface);
    m_version->setPalette(p);
    p.setColor(QPalette::WindowText, m_failing  ? c.error
                                     : m_dimmed ? ColorScheme::withAlpha(c.onSurface, 140)
                                                : c.onSurface);
    m_connection->setPalette(p);
}
