/*
 * Shows one connection as a rounded card and turns its buttons into signals that carry the
 * connection. The constructor lays out all texts and buttons from the kind and the flags it is
 * given, while paintEvent() draws the background from m_selected and the current theme. The card
 * carries out no action itself: connecting, editing, deleting and updating are left to whoever
 * receives the signals.
 */
#include "gui/connections/connection_card.h"

#include "core/l10n/app_localizations.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// There are three layouts: an external connection has connect, edit and delete; the embedded one
// has connect and self-update; the embedded one during an update has only the spinner. The button
// and spinner members are assigned only in the branch that creates them, so code using them must
// allow for the others.
ConnectionCard::ConnectionCard(Kind kind, const ConnectionInfo &connection, bool selected,
                               bool connected, bool selfUpdating, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_connection(connection)
    , m_selected(selected) {
    const AppLocalizations texts = AppLocalizations::of();
    const bool embedded = kind == Kind::embedded;
    // The + binds tighter than the ?:, so the display name is appended only for external cards, as
    // in "connectionCard:Home".
    setObjectName(embedded ? QStringLiteral("embeddedConnectionCard")
                           : QStringLiteral("connectionCard:") + connection.displayName);
    setAttribute(Qt::WA_StyledBackground, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    if (embedded) {
        layout->addWidget(centredLabel(texts.embeddedRclone(), true));
        layout->addWidget(
            centredLabel(texts.address() + QStringLiteral(": ") + connection.remoteAddress));
    } else {
        layout->addWidget(centredLabel(connection.displayName, true));
        layout->addWidget(
            centredLabel(texts.addressLabel() + QStringLiteral(" : ") + connection.remoteAddress));
        layout->addWidget(
            centredLabel(texts.userNameLabel() + QStringLiteral(": ") + connection.userName));
    }
    // selfUpdating counts only for the embedded card; an external one keeps its version line and
    // buttons whatever is passed.
    const bool busy = embedded && selfUpdating;
    if (!busy)
        layout->addWidget(centredLabel(QStringLiteral("Rclone ") + texts.version() +
                                       QStringLiteral(": ") + connection.rcloneVersion));

    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(10);
    // This stretch and the one after the buttons share the spare width, which keeps the row
    // centred for any number of buttons.
    row->addStretch(1);
    if (busy) {
        m_spinner = new CircularProgressIndicator(28);
        m_spinner->setObjectName(QStringLiteral("selfUpdateSpinner"));
        row->addWidget(m_spinner);
    } else {
        // `connected` as the manager judges it: for the embedded server once the selection's
        // test answered, for an external one as soon as it is the selection; for neither once
        // its server stopped answering.
        const bool showsConnected = selected && connected;
        // Only the caption depends on the state: a press still emits connectPressed when it reads
        // as connected. The callbacks send m_connection, because the constructor's reference may
        // no longer be valid at the time of a click.
        m_connect = new CustomFilledButton(showsConnected ? texts.connected() : texts.connect(),
                                           [this] { Q_EMIT connectPressed(m_connection); });
        m_connect->setObjectName(embedded
                                     ? QStringLiteral("embeddedConnectButton")
                                     : QStringLiteral("connectButton:") + connection.displayName);
        row->addWidget(m_connect);
        if (embedded) {
            m_selfUpdate =
                new CustomFilledButton(texts.selfUpdate(), [this] { Q_EMIT selfUpdatePressed(); });
            m_selfUpdate->setObjectName(QStringLiteral("selfUpdateButton"));
            row->addWidget(m_selfUpdate);
        } else {
            m_edit =
                new CustomFilledButton(texts.edit(), [this] { Q_EMIT editPressed(m_connection); });
            m_edit->setObjectName(QStringLiteral("editButton:") + connection.displayName);
            m_delete = new CustomFilledButton(texts.delete_(),
                                              [this] { Q_EMIT deletePressed(m_connection); });
            m_delete->setObjectName(QStringLiteral("deleteButton:") + connection.displayName);
            row->addWidget(m_edit);
            row->addWidget(m_delete);
        }
    }
    row->addStretch(1);
    layout->addWidget(buttons);
}

// The label is created without a parent; adding it to the card's layout makes the card its owner.
QLabel *ConnectionCard::centredLabel(const QString &text, bool bold) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Names and addresses are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void ConnectionCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The theme is read at each paint and not stored, so a repaint is enough to pick up new
    // colours.
    const ThemeData &theme = Theme::instance()->data();
    // The selected card is drawn dimmer than the others, so the eye goes to the choices left.
    QColor fill(255, 255, 255);
    // The fill is white in both themes and only its opacity varies: 4% or 10% on dark, 38% or 70%
    // on light, the lower value for the selected card.
    if (theme.colors.isDark())
        fill.setAlphaF(m_selected ? 0.04 : 0.10);
    else
        fill.setAlphaF(m_selected ? 0.38 : 0.70);
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel outline on whole pixels inside the widget. At a width
    // of 200 the right edge lies at 199.5 and the pen covers 199 to 200; without the inset half of
    // the line would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, fill);
    painter.setPen(QPen(theme.dividerColor, 1));
    painter.drawPath(path);
}
