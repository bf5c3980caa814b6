/*
 * Assembles the about dialog in one pass and opens it over the context's window. The banner,
 * version, maker notice and links scroll in the upper part, while a footer of fixed height holds
 * the licence agreement link and the Close button. The overlay is created after the widgets
 * because it is the context object of the click handlers. The rclone and toolkit links open
 * further notices on top and leave this dialog open; the agreement link goes to the system's
 * launcher.
 */
#include "gui/shell/about/nimbara_about_dialog.h"

#include "core/base/global.h"
#include "core/l10n/app_localizations.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/maker_addresses.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/about/licence_notice_dialog.h"
#include "gui/shell/shell_dialog_frame.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kBannerHeight = 30;
// Given to both the frame's footer band and the footer widget, so the content lies exactly on the
// band.
constexpr int kFooterHeight = 96;

// The "#" target leads nowhere; it makes the text a link so that linkActivated fires, and the
// caller decides what happens then.
QLabel *aboutLink(const QString &name, const QString &text) {
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()));
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Runs once while the dialog is built and again at each theme change, as the light and dark
// banners are separate images.
void paintBanner(QLabel *banner) {
    const bool dark = Theme::instance()->colors().isDark();
    const QIcon icon(NimbaraAboutDialog::bannerResource(dark));
    // The size returned fits within 400 by 30 pixels and may be smaller, never larger. The pixmap
    // is then drawn for the screen's pixel ratio to stay sharp.
    const QSize size = icon.actualSize(QSize(400, kBannerHeight));
    banner->setPixmap(icon.pixmap(size, banner->devicePixelRatioF()));
    // Records which image is shown, as a pixmap does not tell where it came from.
    banner->setProperty("banner", NimbaraAboutDialog::bannerResource(dark));
}

} // namespace

QString NimbaraAboutDialog::bannerResource(bool dark) {
    return dark ? QStringLiteral(":/nimbara/about/images/app_banner_darkmode.svg")
                : QStringLiteral(":/nimbara/about/images/app_banner.svg");
}

QString NimbaraAboutDialog::versionText() {
    return QStringLiteral("Version ") + Global::appVersion();
}

// Returns as soon as the overlay has been asked to open; it hands nothing back to the caller.
void NimbaraAboutDialog::showAboutDialog(QWidget *context) {
    auto *frame = new ShellDialogFrame();
    frame->setObjectName(QStringLiteral("aboutDialog"));
    frame->setFixedWidth(kWidth);
    frame->setFooterBand(kFooterHeight);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the view, so the maker notice wraps and the horizontal bar can
    // stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget();
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(24, 20, 16, 20);
    content->setSpacing(12);

    auto *top = new QHBoxLayout();
    top->setSpacing(12);
    auto *banner = new QLabel();
    banner->setObjectName(QStringLiteral("aboutBanner"));
    paintBanner(banner);
    // With the banner as context object the connection ends when the banner is destroyed, so the
    // captured raw pointer is not used after that.
    QObject::connect(Theme::instance(), &Theme::changed, banner, [banner] { paintBanner(banner); });
    top->addWidget(banner, 0, Qt::AlignVCenter);
    auto *version = new QLabel(versionText());
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(version, 0, Qt::AlignVCenter);
    top->addStretch(1);
    auto *closeCross = new QToolButton();
    closeCross->setObjectName(QStringLiteral("aboutCloseCross"));
    closeCross->setAutoRaise(true);
    closeCross->setCursor(Qt::PointingHandCursor);
    closeCross->setIcon(QIcon(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("close")),
                                                 Theme::instance()->colors().onSurface, 16,
                                                 closeCross->devicePixelRatioF())));
    closeCross->setToolTip(AppLocalizations::of().close());
    top->addWidget(closeCross, 0, Qt::AlignTop);
    content->addLayout(top);

    auto *maker = new QLabel(QString::fromLatin1(kMakerNotice));
    maker->setObjectName(QStringLiteral("aboutMaker"));
    maker->setWordWrap(true);
    QFont small = maker->font();
    small.setPixelSize(12);
    maker->setFont(small);
    // Muted, yet readable at its small size on either theme's dialog.
    const auto mute = [maker] {
        // Colours are read at each call and not captured, so the same function serves after a
        // theme change.
        const ColorScheme &c = Theme::instance()->colors();
        // Works on a copy of the label's palette, so its other colours stay as they are.
        QPalette muted = maker->palette();
        muted.setColor(QPalette::WindowText,
                       readable_color::on(c.surface, ColorScheme::withAlpha(c.onSurface, 150)));
        maker->setPalette(muted);
    };
    // The signal reports later changes only, so the first colouring needs its own call.
    mute();
    QObject::connect(Theme::instance(), &Theme::changed, maker, mute);
    content->addWidget(maker);

    auto *rclone = aboutLink(QStringLiteral("aboutRclone"), QStringLiteral("About Rclone"));
    content->addWidget(rclone);
    auto *toolkit = aboutLink(QStringLiteral("aboutToolkit"),
                              QStringLiteral("About ") +
                                  QString::fromLatin1(LicenceNoticeDialog::kToolkitName));
    content->addWidget(toolkit);
    content->addStretch(1);
    // setWidget() turns on the body's background filling, so it is switched off afterwards to let
    // the frame show through.
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto *footer = new QWidget();
    footer->setFixedHeight(kFooterHeight);
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(20, 10, 20, 14);
    // The colour is written into the link because rich text draws links in the palette's link
    // colour, whatever the label's normal text colour is.
    auto *eula = new QLabel(QStringLiteral("<a href=\"#\" style=\"color: %1\">End User License "
                                           "Agreement</a>")
                                .arg(Theme::instance()->colors().onPrimary.name()));
    eula->setObjectName(QStringLiteral("aboutEula"));
    eula->setTextFormat(Qt::RichText);
    eula->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    eula->setCursor(Qt::PointingHandCursor);
    footerColumn->addWidget(eula, 0, Qt::AlignRight);
    auto *close = new QPushButton(AppLocalizations::of().close());
    close->setObjectName(QStringLiteral("aboutClose"));
    close->setCursor(Qt::PointingHandCursor);
    footerColumn->addWidget(close, 0, Qt::AlignHCenter);
    column->addWidget(footer);

    auto *overlay = new DialogOverlay(frame, true);
    QPointer<DialogOverlay> guard(overlay);
    // Shared by the Close button and the cross. The guarded pointer makes a click without effect
    // if the overlay is already gone.
    auto closeDialog = [guard] {
        if (guard)
            guard->close();
    };
    QObject::connect(close, &QPushButton::clicked, overlay, closeDialog);
    QObject::connect(closeCross, &QToolButton::clicked, overlay, closeDialog);
    // The frame serves as context, so the notice finds its host from this dialog. The click comes
    // from a label inside the frame, so the frame still exists when the handler runs.
    QObject::connect(rclone, &QLabel::linkActivated, overlay,
                     [frame] { LicenceNoticeDialog::showRcloneNotice(frame); });
    QObject::connect(toolkit, &QLabel::linkActivated, overlay,
                     [frame] { LicenceNoticeDialog::showToolkitNotice(frame); });
    QObject::connect(eula, &QLabel::linkActivated, overlay, [] {
        // The address is worked out at the moment of the click, from the settings store as it is
        // then.
        launchUrl(MakerAddresses(SettingsStore::instance()).licenceAgreementPage());
    });
    overlay->open(DialogHost::hostFor(context));
}
