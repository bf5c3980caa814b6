/*
 * Shows one saved mount as a row and turns clicks into signals that carry the row's own copy of
 * it. The constructor chooses and enables the buttons by the mount's status, then retranslate()
 * fills in the texts and applyColors() the colours and the picture. Later a language change runs
 * only the first of these again and a theme change only the second. Nothing here changes the
 * stored mount or swaps buttons, so a new status is shown by building a new row.
 */
#include "gui/mounts/mount_manager_row.h"

#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_status.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/picker/picker_icons.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr QRgb kMountedGreen = 0xFF2E9D46;
constexpr QRgb kUnmountedOrange = 0xFFF08C00;
constexpr QRgb kErrorRed = 0xFFD93025;

// What the rows are painted on: the dialog's inner box.
QColor rowBackground() {
    // A scheme may come without a valid surfaceBright; surface then takes its place. The status
    // text and the tinted buttons both measure their contrast against this colour, so it has to
    // match what lies under the rows.
    const ColorScheme &c = Theme::instance()->colors();
    return readable_color::over(c.surfaceBright.isValid() ? c.surfaceBright : c.surface, c.surface);
}

QIcon mountIcon(const char *name) {
    return QIcon(QStringLiteral(":/nimbara/mounts/icons/%1.svg").arg(QLatin1String(name)));
}

// An icon button whose picture keeps a colour of its own while it can be pressed.
class TintedIconButton : public CustomIconButton {
public:
    TintedIconButton(bool isDisabled, std::function<void()> onPressed, const QIcon &icon,
                     QColor tint)
        : CustomIconButton(isDisabled, std::move(onPressed), icon)
        , m_tint(tint) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        // Disabled or hovered, or given an invalid tint, the button is left to the base class, so
        // the special colour shows only at rest.
        if (!m_tint.isValid() || isDisabled() || isHovered()) {
            CustomIconButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        paintFrame(painter);
        // The colour keeps its hue but is deepened or lightened until it stands out.
        const QColor tint = readable_color::on(rowBackground(), m_tint, 3.1);
        const QPixmap pixmap = ThemedIcon::tinted(icon(), tint, kIconSize, devicePixelRatioF());
        // The rectangle is in logical pixels while the pixmap was asked for at the screen's ratio;
        // drawing into the rectangle keeps the picture kIconSize wide on a scaled display.
        QRect target(0, 0, kIconSize, kIconSize);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, pixmap);
    }

private:
    QColor m_tint;
};

} // namespace

MountManagerRow::MountManagerRow(const Mount &mount, QWidget *parent)
    : QWidget(parent)
    , m_mount(mount) {
    setObjectName(QStringLiteral("mountManagerRow"));
    const bool mounted = isMounted();

    m_icon = new QLabel;
    m_icon->setFixedSize(24, 24);
    m_icon->setAlignment(Qt::AlignCenter);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("mountTitle"));
    m_subtitle = new QLabel;
    m_subtitle->setObjectName(QStringLiteral("mountStatus"));
    QFont bold = m_subtitle->font();
    bold.setBold(true);
    m_subtitle->setFont(bold);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    // Each closure keeps only the row and the signal and reads m_mount when clicked. Receivers get
    // a reference into the row, so one that works on after the row is deleted needs its own copy.
    auto emitWith = [this](void (MountManagerRow::*signal)(const Mount &)) {
        return [this, signal] { Q_EMIT(this->*signal)(m_mount); };
    };
    // Just one of the two buttons is made; the other pointer stays null for the life of the row,
    // which callers of mountButton() and unmountButton() have to check.
    if (!mounted) {
        m_mountButton = new CustomIconButton(false, emitWith(&MountManagerRow::mountRequested),
                                             mountIcon("play"));
        m_mountButton->setObjectName(QStringLiteral("rowMountButton"));
    } else {
        m_unmountButton =
            new TintedIconButton(false, emitWith(&MountManagerRow::unmountRequested),
                                 mountIcon("stop"), QColor::fromRgba(kUnmountedOrange));
        m_unmountButton->setObjectName(QStringLiteral("rowUnmountButton"));
    }
    // The first argument disables the button: a mounted row gets Edit and Delete locked and Open
    // free, any other status the reverse.
    m_editButton =
        new CustomIconButton(mounted, emitWith(&MountManagerRow::editRequested), mountIcon("edit"));
    m_editButton->setObjectName(QStringLiteral("rowEditButton"));
    m_openButton = new CustomIconButton(!mounted, emitWith(&MountManagerRow::openRequested),
                                        ThemedIcon::icon(QStringLiteral("folder")));
    m_openButton->setObjectName(QStringLiteral("rowOpenButton"));
    m_deleteButton = new TintedIconButton(mounted, emitWith(&MountManagerRow::deleteRequested),
                                          ThemedIcon::icon(QStringLiteral("trash")),
                                          QColor::fromRgba(kErrorRed));
    m_deleteButton->setObjectName(QStringLiteral("rowDeleteButton"));

    // The labels and buttons were made without a parent; putting them into this layout makes them
    // children of the row, which then deletes them.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(8);
    layout->addWidget(m_icon);
    layout->addLayout(texts, 1);
    for (CustomIconButton *button :
         {mounted ? m_unmountButton : m_mountButton, m_editButton, m_openButton, m_deleteButton})
        layout->addWidget(button);

    // Has to follow the creation of the buttons, as it writes to Edit, Open and Delete without a
    // null check.
    retranslate();
    applyColors();
    connect(Theme::instance(), &Theme::changed, this, &MountManagerRow::applyColors);
}

bool MountManagerRow::isMounted() const {
    // A mount without a status counts as not mounted, and so do error, configured and unmounted.
    return m_mount.status.valueOr(QString()) == MountStatus::mounted;
}

// An absent remote name and mount point give "Unknown -> N/A"; these fillers are not translated.
// An empty path also drops its colon.
QString MountManagerRow::titleOf(const Mount &mount) {
    QString title = mount.remoteName.valueOr(QStringLiteral("Unknown"));
    const QString path = mount.remotePath.valueOr(QString());
    if (!path.isEmpty())
        title += QLatin1Char(':') + path;
    return title + QStringLiteral(" -> ") + mount.mountPoint.valueOr(QStringLiteral("N/A"));
}

// What the label shows, possibly cut short with an ellipsis; titleOf(mount()) gives the whole
// text.
QString MountManagerRow::title() const {
    return m_title->text();
}

QString MountManagerRow::subtitle() const {
    return m_subtitle->text();
}

// A missing status is taken as configured, as in retranslate(). Configured and unknown words keep
// the ordinary text colour at 153 of 255, which is 60 percent opacity.
QColor MountManagerRow::statusColor() const {
    const QString status = m_mount.status.valueOr(MountStatus::configured);
    QColor wanted = ColorScheme::withAlpha(Theme::instance()->colors().onSurface, 153);
    if (status == MountStatus::mounted)
        wanted = QColor::fromRgba(kMountedGreen);
    else if (status == MountStatus::error)
        wanted = QColor::fromRgba(kErrorRed);
    else if (status == MountStatus::unmounted)
        wanted = QColor::fromRgba(kUnmountedOrange);
    // Green, orange and red as such are too faint on the light box and the dark one.
    return readable_color::on(rowBackground(), wanted);
}

// The stored status word in the interface language; a word of a newer version stays as stored.
QString MountManagerRow::statusText(const QString &status) {
    const AppLocalizations texts = AppLocalizations::of();
    if (status == MountStatus::mounted)
        return texts.mountStatusMounted();
    if (status == MountStatus::unmounted)
        return texts.mountStatusUnmounted();
    if (status == MountStatus::error)
        return texts.mountStatusError();
    if (status == MountStatus::configured)
        return texts.mountStatusConfigured();
    return status;
}

void MountManagerRow::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    const QString title = titleOf(m_mount);
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, 300));
    m_title->setToolTip(title);
    const QString status = m_mount.status.valueOr(MountStatus::configured);
    m_subtitle->setText(texts.status() + QStringLiteral(": ") + statusText(status));
    // The reason of a failure, where the user looks for it.
    const QString lastError = m_mount.lastError.valueOr(QString());
    m_subtitle->setToolTip(status == MountStatus::error ? lastError : QString());
    const bool mounted = isMounted();
    if (m_mountButton)
        m_mountButton->setToolTip(texts.mount());
    if (m_unmountButton)
        m_unmountButton->setToolTip(texts.unmount());
    m_editButton->setToolTip(mounted ? texts.cannotEditMounted() : texts.edit());
    m_openButton->setToolTip(texts.open());
    m_deleteButton->setToolTip(mounted ? texts.cannotDeleteMounted() : texts.delete_());
}

void MountManagerRow::applyColors() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette p = m_subtitle->palette();
    p.setColor(QPalette::WindowText, statusColor());
    m_subtitle->setPalette(p);

    const qreal ratio = devicePixelRatioF();
    QPixmap picture;
    const QString remote = m_mount.remoteName.valueOr(QString());
    for (const RemoteItem &item : FetchRemoteList::instance()->remoteItemList()) {
        if (item.remoteName == remote) {
            picture = picker_icons::remotePixmap(item, 20, 24, ratio);
            break;
        }
    }
    // Null when no listed remote has this name or its picture came back empty; the storage icon at
    // about 70 percent opacity (178 of 255) then stands in.
    if (picture.isNull())
        picture = ThemedIcon::tinted(mountIcon("storage"), ColorScheme::withAlpha(c.onSurface, 178),
                                     20, ratio);
    m_icon->setPixmap(picture);
}

void MountManagerRow::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}
