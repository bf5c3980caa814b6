/*
 * Builds one row of widgets for a feature and refills it when the feature changes. The constructor
 * makes all labels once; setFeature() stores a new feature and lets applyTexts() write its values
 * into those same labels. The title acts as a link: an event filter on its label turns a left
 * click into titleClicked() with the current feature's URL.
 */
#include "gui/shell/info_panel/upcoming_feature_tile.h"

#include "gui/widgets/elided_text.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

UpcomingFeatureTile::UpcomingFeatureTile(const UpcomingFeature &feature, QWidget *parent)
    : QWidget(parent)
    , m_feature(feature)
    , m_title(new QLabel(this))
    , m_description(new QLabel(this)) {
    setObjectName(QStringLiteral("upcomingFeatureTile"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(16);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    m_title->setObjectName(QStringLiteral("featureTitle"));
    // Plain text shows markup in a title literally: "<b>" appears as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setCursor(Qt::PointingHandCursor);
    QFont titleFont = m_title->font();
    titleFont.setUnderline(true);
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // A link reads as text: the accent moved until it reads on the panel, in either theme, and
    // again after a live switch between them.
    const auto paintTitle = [title = m_title] {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, Theme::instance()->data().accentText);
        title->setPalette(palette);
    };
    // The signal reports later changes only, so the first colour is set by hand.
    paintTitle();
    // The label is the connection's context, so the connection ends with the label whose pointer
    // the lambda holds.
    connect(Theme::instance(), &Theme::changed, m_title, paintTitle);
    // QLabel has no click signal for plain text; eventFilter() supplies it.
    m_title->installEventFilter(this);
    texts->addWidget(m_title);

    m_description->setObjectName(QStringLiteral("featureDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    QFont small = m_description->font();
    small.setPixelSize(12);
    m_description->setFont(small);
    texts->addWidget(m_description);
    // The texts take the width the row gives them, never what their longest word asks.
    for (QLabel *label : {m_title, m_description}) {
        // A newly made policy has height-for-width off. Without turning it on, the layout would
        // not give a wrapped label the height its lines need at the current width.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    row->addLayout(texts, 1);

    // makeStat() also sets m_votes and m_replies, which are null until then, so both calls must
    // come before applyTexts().
    row->addWidget(makeStat(QStringLiteral("votes"), QStringLiteral("Votes"), m_votes), 0,
                   Qt::AlignVCenter);
    row->addWidget(makeStat(QStringLiteral("replies"), QStringLiteral("Replies"), m_replies), 0,
                   Qt::AlignVCenter);
    applyTexts();
}

// Returns an icon and a number side by side, and hands the number's label back through the
// reference. The icon's name also names that label: "votes" gives "votesCount".
QWidget *UpcomingFeatureTile::makeStat(const QString &icon, const QString &tooltip,
                                       QLabel *&number) {
    auto *stat = new QWidget(this);
    stat->setToolTip(tooltip);
    auto *layout = new QHBoxLayout(stat);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *image = new QLabel(stat);
    image->setPixmap(
        ThemedIcon::tinted(QIcon(QStringLiteral(":/nimbara/info_panel/icons/%1.svg").arg(icon)),
                           ColorScheme::withAlpha(Theme::instance()->colors().onSurface, 190), 24,
                           image->devicePixelRatioF()));
    layout->addWidget(image);
    number = new QLabel(stat);
    number->setObjectName(icon + QStringLiteral("Count"));
    // Counts of few digits take the same width, so the icons stay in line from row to row.
    number->setMinimumWidth(24);
    layout->addWidget(number);
    return stat;
}

void UpcomingFeatureTile::setFeature(const UpcomingFeature &feature) {
    m_feature = feature;
    applyTexts();
}

void UpcomingFeatureTile::applyTexts() {
    m_title->setText(breakableText(m_feature.title));
    // A long unbroken body (a link, a row of characters) wraps inside the row instead of
    // widening every row of the list.
    m_description->setText(m_feature.bodyLoaded ? breakableText(m_feature.truncatedBody())
                                                : QStringLiteral("Loading description..."));
    m_votes->setText(QString::number(m_feature.voteCount));
    m_replies->setText(QString::number(m_feature.replyCount));
}

bool UpcomingFeatureTile::eventFilter(QObject *watched, QEvent *event) {
    // The click counts on release, and only if the pointer is still over the title. Qt sends the
    // release to the label that got the press, so dragging off it before letting go cancels the
    // click.
    if (watched == m_title && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_title->rect().contains(mouse->position().toPoint()))
            Q_EMIT titleClicked(m_feature.url);
    }
    return QWidget::eventFilter(watched, event);
}
