// Shows every shared control and common dialog, in light and dark with two accents, and saves
// one picture per scene: gallery_components [--out DIR] [--interactive]
#include "app/root_screen.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/custom_container_icon_button.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/drag_selection_painter.h"
#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Fills one page with sample controls, then steps every theme variant through a list of scenes and
// saves a picture of the whole window for each pair. main() sets the theme before it calls
// buildPage(), because the page copies colours into palettes while it is built. A scene only opens
// its dialog or toast; settle() then runs the event loop so it can appear, the window is grabbed,
// and closeAll() clears the overlays before the next scene. With --interactive the page is shown
// in a normal event loop and no pictures are taken.
class SelectionCanvas : public QWidget {
public:
    SelectionCanvas() { setMinimumSize(260, 120); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Read anew on each paint, so a repaint after a theme change picks up the new colours.
        const ColorScheme &c = Theme::instance()->colors();
        painter.setPen(ColorScheme::withAlpha(c.onSurface, 160));
        // Rows are 26 pixels apart: i = 3 starts at y = 88 and reads report-2024.pdf, which still
        // fits the minimum height of 120.
        for (int i = 0; i < 4; ++i)
            painter.drawText(QRect(12, 10 + i * 26, 220, 22), Qt::AlignVCenter,
                             QStringLiteral("report-%1.pdf").arg(2021 + i));
        // The first point lies below and to the right of the second, so the sample shows corners
        // that are not in top-left order. Between y = 34 and y = 100 lie rows 1 and 2 in full and
        // the upper part of row 3.
        DragSelectionPainter(QPointF(210, 100), QPointF(30, 34), c).paint(painter);
    }
};

QLabel *caption(const QString &text) {
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    f.setCapitalization(QFont::AllUppercase);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(f);
    // A disabled label is drawn in the palette's disabled text colour, which mutes the caption
    // without a colour of its own that would have to follow the theme.
    label->setEnabled(false);
    return label;
}

// Gives a widget its hover look without a real mouse. sendEvent() delivers before it returns, so
// the event may live on the stack; no leave event follows, so nothing here ends the hover again.
void hover(QWidget *w) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &enter);
}

// The page is returned without a parent, and the caller hands it to setMainPage(). The controls
// are also created without one and get theirs when a layout with a widget takes them in.
QWidget *buildPage() {
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(36, 28, 36, 28);
    grid->setHorizontalSpacing(40);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Each section takes three grid rows: caption, content and an empty spacer of at least 10
    // pixels. The counter is captured by reference, so the third section lands on rows 6, 7 and 8.
    auto addRow = [&](const QString &title, QWidget *content) {
        grid->addWidget(caption(title), row++, 0);
        grid->addWidget(content, row++, 0);
        grid->setRowMinimumHeight(row++, 10);
    };
    auto hbox = [](std::initializer_list<QWidget *> widgets) {
        auto *w = new QWidget;
        auto *l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        for (QWidget *child : widgets)
            l->addWidget(child);
        // The stretch takes the spare width, so the controls stay together on the left instead of
        // spreading out.
        l->addStretch(1);
        return w;
    };
    auto noop = [] {};
    auto noHover = [](bool) {};

    addRow(QStringLiteral("Filled buttons"),
           hbox({new CustomFilledButton(QStringLiteral("OK"), noop),
                 new CustomFilledButton(QStringLiteral("Cancel"), noop),
                 new CustomFilledButton(QStringLiteral("Disabled"), noop, false)}));

    // The buttons named hovered... are kept in variables because the timer at the end of this
    // function sends them an enter event.
    auto *hoveredIcon = new CustomIconButton(false, noop, ThemedIcon::icon("refresh"), noHover);
    auto *hoveredPill = new CustomContainerIconButton(false, noop, QStringLiteral("Compare"),
                                                      ThemedIcon::icon("sync"), noHover, true);
    addRow(QStringLiteral("Hover buttons"),
           hbox({new CustomIconButton(false, noop, ThemedIcon::icon("add"), noHover), hoveredIcon,
                 new CustomIconButton(true, noop, ThemedIcon::icon("trash"), noHover),
                 new CustomContainerIconButton(false, noop, QStringLiteral("Cancel"),
                                               ThemedIcon::icon("cancel"), noHover, false),
                 hoveredPill,
                 new CustomContainerIconButton(true, noop, QStringLiteral("Delete"),
                                               ThemedIcon::icon("trash"), noHover, true)}));

    auto *hoveredIconText =
        new CustomIconTextButton(ThemedIcon::icon("upload"), QStringLiteral("Upload"), noop);
    addRow(QStringLiteral("Icon / text buttons"),
           hbox({new CustomIconTextButton(ThemedIcon::icon("folder"), QStringLiteral("New folder"),
                                          noop),
                 hoveredIconText,
                 new CustomIconTextButton(ThemedIcon::icon("download"), QStringLiteral("Download"),
                                          noop)}));

    auto *hoveredMenu =
        new CustomMainMenuButton(ThemedIcon::icon("sync"), QStringLiteral("Sync"), noop);
    addRow(
        QStringLiteral("Main menu buttons"),
        hbox({new CustomMainMenuButton(ThemedIcon::icon("cloud"), QStringLiteral("Remotes"), noop),
              hoveredMenu,
              new CustomMainMenuButton(ThemedIcon::icon("drive"), QStringLiteral("Mount"), noop),
              new CustomMainMenuButton(ThemedIcon::icon("chevron_right"), QStringLiteral("Layout"),
                                       noop, true)}));

    auto *tabs = new QWidget;
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    const QStringList labels = {"Local Disk", "gdrive:", "photos-archive:", "s3-backup:"};
    // The two flags after the fixed 1 are false and false for i = 0, true and true for i = 1, and
    // false and true for the last two tabs, so three combinations appear side by side.
    for (int i = 0; i < labels.size(); ++i) {
        tabRow->addWidget(new CustomTabItem(labels[i], i, 1, i == 1, i != 0, noop, noop, 150,
                                            ThemedIcon::icon(i == 0 ? "drive" : "cloud")));
    }
    tabRow->addStretch(1);
    auto *tabArea = new QWidget;
    auto *tabAreaLayout = new QVBoxLayout(tabArea);
    tabAreaLayout->setContentsMargins(0, 0, 0, 0);
    tabAreaLayout->setSpacing(0);
    tabAreaLayout->addWidget(tabs);
    auto *underTabs = new QWidget;
    underTabs->setFixedHeight(10);
    // Without this a plain child widget does not paint its own Window colour, and the strip would
    // stay invisible.
    underTabs->setAutoFillBackground(true);
    QPalette up = underTabs->palette();
    const ColorScheme &c = Theme::instance()->colors();
    // The colour is copied once, while the page is built. A later theme change does not reach this
    // strip, so a new theme needs a new page.
    up.setColor(QPalette::Window, c.isDark() ? c.secondary : c.primary);
    underTabs->setPalette(up);
    tabAreaLayout->addWidget(underTabs);
    addRow(QStringLiteral("Tabs"), tabArea);

    auto *boxText = new QLabel(QStringLiteral(
        "A grouped area inside a dialog.\nSource: gdrive:/Projects\nTarget: /home/ana/Backup"));
    addRow(QStringLiteral("Container in dialog / drag selection"),
           hbox({new CustomContainerInDlg(300, 110, 14, boxText), new SelectionCanvas}));

    auto *edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("Remote name"));
    edit->setFixedWidth(220);
    auto *combo = new QComboBox;
    combo->addItems({"Copy", "Sync", "Move"});
    auto *check = new QCheckBox(QStringLiteral("Confirm drag and drop"));
    check->setChecked(true);
    auto *progress = new QProgressBar;
    progress->setValue(64);
    progress->setTextVisible(false);
    progress->setFixedWidth(180);
    addRow(QStringLiteral("Standard widgets"), hbox({edit, combo, check, progress}));
    // The counter now points one past the last spacer, at row 21 after seven sections. Giving that
    // empty row the stretch pushes the sections to the top.
    grid->setRowStretch(row, 1);

    // The zero timer fires once the event loop turns, after the caller has had the chance to put
    // the page in its window. With the page as context, the call is dropped if the page is deleted
    // first, so the copied button pointers are not used after their parent is gone.
    QTimer::singleShot(0, page, [=] {
        hover(hoveredIcon);
        hover(hoveredPill);
        hover(hoveredIconText);
        hover(hoveredMenu);
    });
    return page;
}

// Keeps handling events until the time is up, so timers, animations and repaints go on; a plain
// sleep would hold them all back. One slow event handler can make it last longer than asked.
void settle(int ms = 350) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// No events are processed between two passes here, so the loop relies on close() taking the
// overlay out of topmost() by itself. A close() that only asked for a later removal would keep it
// spinning.
void closeAll() {
    while (DialogOverlay *top = DialogOverlay::topmost())
        top->close();
    // Runs after every scene, also after those that never showed the loading dialog.
    hideLoadingDialog();
    settle(50);
}

} // namespace

int main(int argc, char **argv) {
    // Comes before QApplication and the first use of the settings, so whatever they look up is
    // looked up after the isolation.
    nimbara::test::isolateEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    const QStringList args = app.arguments();
    const bool interactive = args.contains(QStringLiteral("--interactive"));
    const int outIndex = args.indexOf(QStringLiteral("--out"));
    // If --out is the last argument it has no value: with two arguments its index is 1, the test 2
    // < 2 fails, and the default folder is used.
    const QString outDir = outIndex >= 0 && outIndex + 1 < args.size()
                               ? args.at(outIndex + 1)
                               : QStringLiteral("/tmp/gallery");
    // Creates missing parent folders too; saving a picture does not create them.
    QDir().mkpath(outDir);

    auto *root = new RootScreen;
    root->resize(1280, 860);
    root->show();

    if (interactive) {
        root->setMainPage(buildPage());
        return app.exec();
    }

    struct Variant {
        const char *name;
        ThemeMode mode;
        quint32 accent;
    };
    const Variant variants[] = {{"light-blue", ThemeMode::light, 0xFF2196F3},
                                {"dark-blue", ThemeMode::dark, 0xFF2196F3},
                                {"light-orange", ThemeMode::light, 0xFFFF9800},
                                {"dark-green", ThemeMode::dark, 0xFF4CAF50}};

    using Scene = std::function<void()>;
    // The name of a scene becomes part of its file name, so names must stay unique or a later
    // picture replaces an earlier one. Ten scenes in four variants give 40 pictures.
    const QList<QPair<QString, Scene>> scenes = {
        {"controls", [] { Toast::show(DialogHost::host(), "Copied 12 files to gdrive:/Backup"); }},
        {"choice",
         [] {
             // The answer is not read: the scene only needs the dialog on screen, and closeAll()
             // dismisses it.
             auto t = showChoiceDialog("Delete", "Delete 3 items from gdrive:/Projects?",
                                       {ButtonAction::closeWith("Cancel", false),
                                        ButtonAction::closeWith("Delete", true)});
             Q_UNUSED(t);
         }},
        {"message", [] { showMessageDialog("Success", "The remote \"photos\" was created."); }},
        {"alert",
         [] {
             showAlertDialog(nullptr, "Error", "Failed to load mount config: no such row.", "OK");
         }},
        {"network",
         [] {
             showNetworkErrorDialog(
                 nullptr, "API Call: ERROR for copyFileJob with status OperationStatus.failed.\n\n"
                          "Details: Failed to copy file. Status Code: 500");
         }},
        {"files",
         [] {
             auto t = showTooManyOpenFilesDialog();
             Q_UNUSED(t);
         }},
        {"loading", [] { showLoadingDialog(); }},
        {"coming", [] { showFeatureComingSoonDialog(); }},
        {"richtext",
         [] {
             showRichTextDialog(nullptr, {{"Error: ", QColor(0xE5, 0x39, 0x35), {}, true},
                                          {"sync finished with 2 errors\n", {}, {}},
                                          {"NOTICE: ", QColor(0x43, 0xA0, 0x47), {}, true},
                                          {"photos/2021/img_0001.jpg: Skipped copy", {}, {}}});
         }},
        {"draggable",
         [] {
             auto *content = new QLabel("Drag this dialog by its body.");
             auto *dialog = new CustomDialog(
                 "Mount", content,
                 {new CustomFilledButton("Cancel"), new CustomFilledButton("Save")});
             // Built from the inside out: the dialog goes into the draggable layer, the layer into
             // the overlay, and only open() puts the result over the host.
             auto *layer = new DraggableDialog(dialog, 460, 220);
             auto *overlay = new DialogOverlay(layer, true, DialogOverlay::Placement::fillLayer);
             overlay->open(DialogHost::host());
         }},
    };

    for (const Variant &v : variants) {
        SettingsController::instance()->updateThemeMode(v.mode);
        SettingsController::instance()->updateThemeColor(v.accent);
        // Set again for every variant, so the network scene starts from the same setting each
        // time.
        SettingsController::instance()->updateShowNetworkErrorDialog(true);
        root->setMainPage(buildPage());
        // Also gives the zero timer of buildPage() its turn, so the hover looks are in place
        // before the first picture.
        settle(200);
        for (const auto &[name, scene] : scenes) {
            scene();
            settle(name == "controls" ? 500 : 350);
            // Passing all three values in one arg() call replaces the markers in a single pass, so
            // a percent sign in the folder name is not taken for a marker. The first file is
            // light-blue-controls.png.
            const QString file = QStringLiteral("%1/%2-%3.png").arg(outDir, v.name, name);
            root->window()->grab().save(file);
            closeAll();
        }
    }
    // Leave one state on screen for a screenshot of the real display.
    SettingsController::instance()->updateThemeMode(ThemeMode::light);
    SettingsController::instance()->updateThemeColor(0xFF2196F3);
    root->setMainPage(buildPage());
    auto t = showChoiceDialog(
        "Delete", "Delete 3 items from gdrive:/Projects?",
        {ButtonAction::closeWith("Cancel", false), ButtonAction::closeWith("Delete", true)});
    Q_UNUSED(t);
    const int hold = args.contains(QStringLiteral("--hold")) ? 4000 : 0;
    // quit() has no effect before exec() runs, so it is called from a timer inside the loop.
    // Without --hold the delay is 0 and the program ends almost at once.
    QTimer::singleShot(hold, &app, &QApplication::quit);
    return app.exec();
}
