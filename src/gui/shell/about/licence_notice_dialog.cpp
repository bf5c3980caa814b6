/*
 * Builds two licence notices and opens each as a scrolling dialog over the window of the given
 * context. The two show methods differ in the content widget they assemble; openNotice() then puts
 * it in a frame with a title band and a Close button and hands that to an overlay. Links are
 * written as HTML by noticeLink() and opened through launchUrl() from each label's linkActivated
 * signal, in the toolkit notice after a usage event is logged.
 */
#include "gui/shell/about/licence_notice_dialog.h"

#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/shell_dialog_frame.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Used for both the frame's band and the title label, so the title stays centred on the band.
constexpr int kNoticeHeaderHeight = 52;

// Both parts are escaped, so callers pass plain text. The two-argument arg() fills both places in
// one pass; with chained calls, a "%2F" inside the address would be taken for the second place.
QString noticeLink(const QString &href, const QString &text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
}

// Expects finished HTML: plain text must be escaped by the caller, as showRcloneNotice() does with
// the author line.
QLabel *noticeParagraph(const QString &html) {
    auto *label = new QLabel(html);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // Links go through the program's launcher, which logs what the system cannot open.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString &link) { launchUrl(QUrl(link)); });
    return label;
}

// The notice frame: a header band with the title, the content scrolling, a raised Close.
DialogOverlay *openNotice(QWidget *context, const QString &title, int width, QWidget *content) {
    auto *frame = new ShellDialogFrame();
    frame->setObjectName(QStringLiteral("licenceNotice"));
    frame->setHeaderBand(kNoticeHeaderHeight);
    frame->setFixedWidth(width);
    auto *column = new QVBoxLayout(frame);
    // No side margins here, so the scroll area reaches the frame's edges; title, content and
    // button row each bring their own 24 pixels.
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(0);

    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("noticeTitle"));
    heading->setFixedHeight(kNoticeHeaderHeight);
    heading->setContentsMargins(24, 0, 24, 0);
    QFont font = heading->font();
    font.setPixelSize(20);
    font.setBold(true);
    heading->setFont(font);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, Theme::instance()->colors().onPrimary);
    heading->setPalette(palette);
    column->addWidget(heading);

    auto *scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so long paragraphs wrap. Without this, text could
    // be cut off at the side, as the horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setContentsMargins(24, 16, 24, 8);
    // The scroll area takes ownership of the content. setWidget() also turns the content's
    // background filling on, so switching it off has to come after this call.
    scroll->setWidget(content);
    // The area would paint its own background over the frame.
    content->setAutoFillBackground(false);
    // Longer content scrolls beyond this height, while title and Close stay in view.
    scroll->setMaximumHeight(520);
    column->addWidget(scroll, 1);

    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("noticeClose"));
    close->setCursor(Qt::PointingHandCursor);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 12, 24, 0);
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);

    auto *overlay = new DialogOverlay(frame, true);
    // The pointer turns null once the overlay is destroyed, so a late click on Close does nothing.
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(DialogHost::hostFor(context));
    return overlay;
}

} // namespace

QString LicenceNoticeDialog::mitLicenceText() {
    return QStringLiteral(
        "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
        "software and associated documentation files (the \"Software\"), to deal in the Software "
        "without restriction, including without limitation the rights to use, copy, modify, "
        "merge, publish, distribute, sublicense, and/or sell copies of the Software, and to "
        "permit persons to whom the Software is furnished to do so, subject to the following "
        "conditions:\n\n"
        "The above copyright notice and this permission notice shall be included in all copies "
        "or substantial portions of the Software.\n\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
        "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A "
        "PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT "
        "HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
        "CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR "
        "THE USE OR OTHER DEALINGS IN THE SOFTWARE.");
}

void LicenceNoticeDialog::showRcloneNotice(QWidget *context) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->addWidget(noticeParagraph(
        QStringLiteral("This executable binary is distributed with Nimbara without changes with "
                       "the version stated in the ") +
        noticeLink(QString::fromLatin1(kRcloneDownloadPage), QStringLiteral("rclone home page")) +
        QStringLiteral(".")));
    column->addWidget(noticeParagraph(QStringLiteral("Rclone is licensed under the MIT License:")));
    column->addSpacing(12);

    auto *box = new QFrame();
    box->setObjectName(QStringLiteral("mitLicenceBox"));
    const ColorScheme &c = Theme::instance()->colors();
    // The rule names the box by its object name because QLabel is itself a QFrame: a rule for
    // frames in general would draw a border round each label inside too. HexArgb keeps the
    // colour's transparency, which the default form of name() drops.
    box->setStyleSheet(
        QStringLiteral("#mitLicenceBox { border: 1px solid %1; border-radius: 6px; }")
            .arg(ColorScheme::withAlpha(c.onSurface, 70).name(QColor::HexArgb)));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 12, 14, 12);
    boxColumn->setSpacing(10);
    // The author line is plain text and is escaped here, since noticeParagraph() takes HTML. The
    // page address serves as both target and visible text.
    boxColumn->addWidget(noticeParagraph(QString::fromLatin1(kRcloneAuthor).toHtmlEscaped() +
                                         QLatin1Char(' ') +
                                         noticeLink(QString::fromLatin1(kRcloneAuthorPage),
                                                    QString::fromLatin1(kRcloneAuthorPage))));
    // A plain label instead of noticeParagraph(), which forces rich text and would run the
    // paragraphs together by collapsing their line breaks.
    auto *licence = new QLabel(mitLicenceText());
    licence->setObjectName(QStringLiteral("mitLicenceText"));
    licence->setWordWrap(true);
    licence->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxColumn->addWidget(licence);
    column->addWidget(box);
    column->addStretch(1);
    openNotice(context, QStringLiteral("About Rclone"), 700, content);
}

void LicenceNoticeDialog::showToolkitNotice(QWidget *context) {
    const QString name = QString::fromLatin1(kToolkitName);
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setSpacing(14);
    const QString docs = QString::fromLatin1(kToolkitDocs);
    // Set up by hand because noticeParagraph() already connects a handler that opens the link;
    // adding the logging handler to it would open the page twice.
    auto *paragraph = new QLabel(
        QStringLiteral("This framework is used without changes with the version stated in the "
                       "development page (") +
        noticeLink(docs, docs) + QStringLiteral(")."));
    paragraph->setTextFormat(Qt::RichText);
    paragraph->setWordWrap(true);
    paragraph->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // The name is captured by value, as the handler runs long after this method has returned. With
    // the name "Qt" the event logged is click_view_qt_docs.
    QObject::connect(paragraph, &QLabel::linkActivated, paragraph, [name](const QString &link) {
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_view_") + name.toLower() +
                                                 QStringLiteral("_docs"));
        launchUrl(QUrl(link));
    });
    column->addWidget(paragraph);
    auto *licences = new QLabel(
        noticeLink(QString::fromLatin1(kToolkitLicences), QStringLiteral("View Licenses")));
    licences->setObjectName(QStringLiteral("viewLicenses"));
    licences->setTextFormat(Qt::RichText);
    // Just the link reacts to the mouse; unlike the paragraph above, this text cannot be selected.
    licences->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // This event has a fixed name, without the toolkit's name in it.
    QObject::connect(licences, &QLabel::linkActivated, licences, [](const QString &link) {
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_view_licenses"));
        launchUrl(QUrl(link));
    });
    column->addWidget(licences);
    column->addStretch(1);
    openNotice(context, QStringLiteral("About ") + name, 600, content);
}
