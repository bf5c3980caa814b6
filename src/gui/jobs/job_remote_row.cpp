/*
 * Shows one remote and path as an icon, a shortened text and a button that hands the click to the
 * callback given at construction. setPlace() stores the place, builds the full text and picks the
 * icon; elide() then fits that text to the label, again on each resize. The full text stays in
 * m_text, so a widened row can show what was cut before.
 */
#include "gui/jobs/job_remote_row.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/picker/picker_icons.h"
#include "gui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

JobRemoteRow::JobRemoteRow(std::function<void()> onSelect, QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_icon->setFixedSize(20, 20);
    m_label->setObjectName(QStringLiteral("jobRemoteText"));
    m_label->setMinimumWidth(60);
    // The label's width hint is ignored, so a long path cannot force the row wider; the minimum of
    // 60 keeps some of it visible.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *select = new QPushButton(ThemedIcon::icon(QStringLiteral("folder")),
                                   AppLocalizations::of().select(), this);
    select->setObjectName(QStringLiteral("jobRemoteSelect"));
    // In the text's colour, so it reads on the button's hover face in either theme.
    ThemedIcon::follow(select, QStringLiteral("folder"));
    select->setCursor(Qt::PointingHandCursor);
    connect(select, &QPushButton::clicked, this, [onSelect = std::move(onSelect)] {
        // Calling an empty std::function would throw, so a row built without a callback ignores
        // the click.
        if (onSelect)
            onSelect();
    });
    layout->addWidget(m_icon);
    layout->addWidget(m_label, 1);
    layout->addWidget(select);
}

QString JobRemoteRow::displayTextFor(const std::optional<QString> &remote, const QString &path) {
    QString name = remote.value_or(QString());
    // "drive:/" loses its last two characters before the colon is added back, so with the path
    // "/docs" the result is "drive:/docs" and not "drive:/:/docs". Without a remote it is
    // ":/docs".
    if (name.endsWith(QLatin1String(":/")))
        name.chop(2);
    return name + QLatin1Char(':') + path;
}

RemoteItem JobRemoteRow::remoteItem() const {
    if (m_remote) {
        if (auto known = FetchRemoteList::instance()->getRemoteItem(*m_remote))
            return *known;
    }
    QString path = m_path;
    // Just one leading slash goes, since the item's root is already "/": "/home/me" becomes
    // "home/me".
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return RemoteItem(QStringLiteral("/"), QStringLiteral("local"), true, path);
}

void JobRemoteRow::setPlace(const std::optional<QString> &remote, const QString &path) {
    // The members are set first because remoteItem(), the fallback below, reads them.
    m_remote = remote;
    m_path = path;
    m_text = displayTextFor(remote, path);
    const qreal dpr = devicePixelRatioF();
    std::optional<RemoteItem> item;
    if (remote)
        item = FetchRemoteList::instance()->getRemoteItem(*remote);
    if (!item) {
        if (remote)
            appLogDebug(QStringLiteral("Remote item not found for remote: ") + *remote);
        item = remoteItem();
    }
    QPixmap picture = picker_icons::remotePixmap(*item, 20, 20, dpr);
    // If the item yields no picture, the plain local icon takes its place.
    if (picture.isNull())
        picture = picker_icons::remotePixmap(
            RemoteItem(QStringLiteral("/"), QStringLiteral("local"), true), 20, 20, dpr);
    m_icon->setPixmap(picture);
    m_label->setToolTip(m_text);
    elide();
}

void JobRemoteRow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    elide();
}

void JobRemoteRow::elide() {
    // Cutting the middle keeps the remote at the start and the folder at the end readable. The
    // floor of 20 pixels covers a label that has hardly any width yet.
    m_label->setText(
        m_label->fontMetrics().elidedText(m_text, Qt::ElideMiddle, qMax(20, m_label->width())));
}
