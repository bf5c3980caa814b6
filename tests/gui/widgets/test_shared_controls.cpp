/*
 * Builds the shared buttons, tabs, drop-down, dialog and selection painter, drives them with
 * events or direct calls, and checks what the callbacks counted, what the control reports and
 * which pixels it painted. Hover comes from enter() and leave(), which send the events themselves;
 * painted colours are read from grabbed images, mainly through pixelAt() and measureInk(). The
 * theme is one object for the whole process: initTestCase() makes it light with a blue accent, and
 * a test that applies another puts that one back at its end.
 */
#include "gui/widgets/custom_container_icon_button.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/custom_icon_text_button.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/drag_selection_painter.h"
#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/form_combo_box.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "support/gui/ink_contrast.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The event goes straight to the widget and is handled before this returns, so hover depends
// neither on the real pointer nor on the widget being shown. The three points are the local,
// window and global positions.
void enter(QWidget *w) {
    QEnterEvent event(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(w, &event);
}

void leave(QWidget *w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

// grab() renders the widget even if it was never shown, so each call paints it anew in its present
// state. The image is counted in device pixels, so p is a widget position only at a scale of 1.
QColor pixelAt(QWidget *w, QPoint p) {
    return w->grab().toImage().pixelColor(p);
}

} // namespace

// A function whose name ends in _data fills the rows for the test of the same name, which then
// runs once per row with fresh widgets.
class TestSharedControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The scope guards further down apply these same values; if they differed, results would
        // depend on the order of the tests.
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
    }

    void filledButtonPressRunsActionOnlyWhenEnabled_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("expectedPresses");
        QTest::newRow("enabled") << true << 1;
        QTest::newRow("disabled") << false << 0;
    }

    void filledButtonPressRunsActionOnlyWhenEnabled() {
        QFETCH(bool, enabled);
        QFETCH(int, expectedPresses);
        int presses = 0;
        CustomFilledButton button(
            QStringLiteral("OK"), [&] { ++presses; }, enabled);
        button.resize(button.sizeHint());
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses, expectedPresses);
        if (enabled) {
            button.setFocus();
            // Space has to run the same action as the click, so the count goes from 1 to 2.
            QTest::keyClick(&button, Qt::Key_Space);
            QCOMPARE(presses, 2);
        }
    }

    void filledButtonFadesItsLabelWhenDisabled() {
        // A row of M fills the label with strokes, so the scan below, x 30 to 129 and y 8 to 27 of
        // a 160 by 36 button, meets ink and stays away from the edges.
        CustomFilledButton on(QStringLiteral("MMMMMMMM"), {}, true);
        CustomFilledButton off(QStringLiteral("MMMMMMMM"), {}, false);
        on.resize(160, 36);
        off.resize(160, 36);
        // The darkest label pixel: full onSurface when enabled, faded when disabled.
        auto darkest = [](QWidget &w) {
            const QImage image = w.grab().toImage();
            int lowest = 255;
            for (int y = 8; y < 28; ++y)
                for (int x = 30; x < 130; ++x)
                    lowest = qMin(lowest, qGray(image.pixel(x, y)));
            return lowest;
        };
        // Grey runs from 0 for black to 255 for white. The gap between 60 and 120 keeps small
        // differences in font rendering from deciding the result.
        QVERIFY(darkest(on) < 60);
        QVERIFY(darkest(off) > 120);
    }

    // A button that stays pressable with nothing to act on looks like a disabled one and says
    // why; a destructive one writes its label in a red that reads on its face. Both themes.
    void filledButtonMutedAndDestructiveLooks_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(ThemeMode::light);
        QTest::newRow("dark") << int(ThemeMode::dark);
    }

    void filledButtonMutedAndDestructiveLooks() {
        QFETCH(int, mode);
        Theme::instance()->apply(ThemeMode(mode), QColor::fromRgba(0xFF2196F3));
        // A failed check returns from the function at once, so a guard is needed to put the light
        // theme back for later tests in that case too.
        const auto restore = qScopeGuard(
            [] { Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3)); });
        CustomFilledButton plain(QStringLiteral("MMMMMMMM"));
        CustomFilledButton muted(QStringLiteral("MMMMMMMM"));
        CustomFilledButton destructive(QStringLiteral("MMMMMMMM"));
        muted.setMuted(true, QStringLiteral("Select a job first."));
        destructive.setDestructive(true);
        // Covers x 20 to 139 and y 8 to 27, the label without the button's edges. One rectangle
        // serves all three buttons because they get the same size.
        const QRect inside(20, 8, 120, 20);
        for (CustomFilledButton *button : {&plain, &muted, &destructive})
            button->resize(160, 36);
        const InkMeasure enabledInk = measureInk(&plain, inside);
        const InkMeasure mutedInk = measureInk(&muted, inside);
        const InkMeasure redInk = measureInk(&destructive, inside);
        // The plain button is the yardstick. If its label measures 12, the muted one must stay
        // below 6 at rest and lie from 3 to just under 12 beneath the pointer.
        QVERIFY2(enabledInk.contrast >= 4.5, describe(enabledInk));
        // Muted: visibly fainter than the enabled label, and the tooltip gives the reason.
        QVERIFY2(mutedInk.contrast < enabledInk.contrast / 2, describe(mutedInk));
        QCOMPARE(muted.toolTip(), QStringLiteral("Select a job first."));
        QCOMPARE(muted.property("muted"), QVariant(true));
        // Under the pointer it stays fainter than an enabled label, but can be read.
        enter(&muted);
        const InkMeasure hoveredInk = measureInk(&muted, inside);
        leave(&muted);
        QVERIFY2(hoveredInk.contrast >= 3.0, describe(hoveredInk));
        QVERIFY2(hoveredInk.contrast < enabledInk.contrast, describe(hoveredInk));
        muted.setMuted(false);
        QCOMPARE(muted.property("muted"), QVariant(false));
        // Compares with the ink of the plain button, so leaving the muted state has to restore the
        // very same colour, not just a readable one.
        QCOMPARE(measureInk(&muted, inside).ink, enabledInk.ink);
        QCOMPARE(muted.toolTip(), QString());
        // Destructive: a red button whose label reads on it.
        QVERIFY2(redInk.contrast >= 4.5, describe(redInk));
        // Red must lead both other channels by more than 60: a ground of (200, 130, 130) passes,
        // (200, 150, 150) does not.
        QVERIFY2(redInk.ground.red() > redInk.ground.green() + 60 &&
                     redInk.ground.red() > redInk.ground.blue() + 60,
                 describe(redInk));
    }

    void hoverButtonsReportHoverAndPress_data() {
        QTest::addColumn<bool>("isDisabled");
        QTest::addColumn<bool>("hasAction");
        QTest::addColumn<int>("expectedHoverCalls");
        QTest::addColumn<int>("expectedPresses");
        // The two hover calls are one true on entering and one false on leaving.
        QTest::newRow("enabled with action") << false << true << 2 << 1;
        // A disabled button still reports hovering (callers explain why) but ignores presses.
        QTest::newRow("disabled with action") << true << true << 2 << 0;
        // Without an action there is nothing to hover for.
        QTest::newRow("no action") << false << false << 0 << 0;
    }

    void hoverButtonsReportHoverAndPress() {
        QFETCH(bool, isDisabled);
        QFETCH(bool, hasAction);
        QFETCH(int, expectedHoverCalls);
        QFETCH(int, expectedPresses);
        int presses = 0;
        QList<bool> hovers;
        // Stays empty in the row without an action. Calling an empty std::function throws, so that
        // row also shows that click() copes with having nothing to run.
        std::function<void()> action;
        if (hasAction)
            action = [&] { ++presses; };
        CustomContainerIconButton button(
            isDisabled, action, QStringLiteral("Cancel"),
            ThemedIcon::icon(QStringLiteral("cancel")), [&](bool h) { hovers.append(h); }, true);
        button.resize(button.sizeHint());

        enter(&button);
        // Being hovered hangs on having an action, not on being enabled, so the disabled row
        // expects true here.
        QCOMPARE(button.isHovered(), hasAction);
        leave(&button);
        QVERIFY(!button.isHovered());
        // The hover list is compared after this, so an extra report sent by the press itself would
        // fail the test.
        button.click();
        QCOMPARE(presses, expectedPresses);
        QCOMPARE(hovers.size(), expectedHoverCalls);
        if (expectedHoverCalls == 2)
            QCOMPARE(hovers, (QList<bool>{true, false}));
    }

    void hoverButtonPressClearsHoverAndShowsAccentWhileHovered() {
        int presses = 0;
        CustomIconButton button(
            false, [&] { ++presses; }, ThemedIcon::icon(QStringLiteral("refresh")), [](bool) {});
        button.resize(button.sizeHint());
        QCOMPARE(button.sizeHint(), QSize(46, 32));
        // Four pixels in from the left edge at half height, on the face beside the icon, so that
        // the fill is what gets compared.
        const QPoint probe(4, button.height() / 2);
        const QColor rest = pixelAt(&button, probe);
        enter(&button);
        QCOMPARE(pixelAt(&button, probe).rgb(), Theme::instance()->colors().primary.rgb());
        // No leave event follows: the press alone has to end the hover and bring back the colour
        // stored in rest.
        button.click();
        QCOMPARE(presses, 1);
        QVERIFY(!button.isHovered());
        QCOMPARE(pixelAt(&button, probe), rest);
    }

    void containerButtonPutsIconBeforeOrAfterLabel() {
        // Returns the x of the first dark pixel from the left, or -1 if there is none, which both
        // checks below reject. With the icon found at 15, say, the other order must put it at 46
        // or beyond.
        auto iconColumn = [](bool iconFirst) {
            CustomContainerIconButton button(
                false, [] {}, QStringLiteral("Cancel"), ThemedIcon::icon(QStringLiteral("add")),
                [](bool) {}, iconFirst);
            button.resize(button.sizeHint());
            // The "+" icon's vertical bar is the only dark pixel on the middle-top row.
            const QImage image = button.grab().toImage();
            const int y = button.height() / 2 - 6;
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 80)
                    return x;
            }
            return -1;
        };
        const int first = iconColumn(true);
        const int last = iconColumn(false);
        QVERIFY(first > 0);
        QVERIFY(last > first + 30);
    }

    void iconTextButtonCrossFadesToItsLabel() {
        int presses = 0;
        CustomIconTextButton button(ThemedIcon::icon(QStringLiteral("upload")),
                                    QStringLiteral("Upload files"), [&] { ++presses; });
        button.resize(button.sizeHint());
        QCOMPARE(button.height(), 35);
        // At rest the button is a 35 by 35 square for the icon; the hint grows past 60 once the
        // label has faded in.
        QCOMPARE(button.sizeHint().width(), 35);
        enter(&button);
        // The opacity changes over time, so each fade is polled for up to a second.
        QTRY_COMPARE_WITH_TIMEOUT(button.textFaceOpacity(), 1.0, 1000);
        QVERIFY(button.sizeHint().width() > 60);
        button.click();
        QCOMPARE(presses, 1);
        leave(&button);
        QTRY_COMPARE_WITH_TIMEOUT(button.textFaceOpacity(), 0.0, 1000);
    }

    // Hovered, the button shows its label on a face; the label reads there in both themes and
    // with every accent (a light accent once made the face and the label both black).
    void iconTextButtonLabelReadsOnItsFace_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint32>("accent");
        // The rows come from themeColorSchemes(), so an accent added there is tested without a
        // change here.
        for (const auto &[accent, set] : themeColorSchemes()) {
            Q_UNUSED(set);
            QTest::addRow("light %08x", accent) << int(ThemeMode::light) << quint32(accent);
            QTest::addRow("dark %08x", accent) << int(ThemeMode::dark) << quint32(accent);
        }
    }

    void iconTextButtonLabelReadsOnItsFace() {
        QFETCH(int, mode);
        QFETCH(quint32, accent);
        Theme::instance()->apply(ThemeMode(mode), QColor::fromRgba(accent));
        const auto restore = qScopeGuard(
            [] { Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3)); });
        CustomIconTextButton button(ThemedIcon::icon(QStringLiteral("upload")),
                                    QStringLiteral("MMMMMMMM"));
        enter(&button);
        QTRY_COMPARE_WITH_TIMEOUT(button.textFaceOpacity(), 1.0, 1000);
        // Has to follow the fade, as the size hint grows with the label. At the resting width of
        // 35 the rectangle measured below would keep only 7 columns (35 - 28).
        button.resize(button.sizeHint());
        // Inside the pill, clear of its outline.
        const InkMeasure ink = measureInk(&button, button.rect().adjusted(14, 9, -14, -9));
        QVERIFY2(ink.contrast >= 4.5, describe(ink));
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
        QDir().mkpath(dir);
        // Reached only by a row that passed the contrast check. Spaces in the tag become hyphens,
        // so "light ff2196f3" gives icon-text-button-hovered-light-ff2196f3.png.
        button.grab().save(
            dir + QStringLiteral("/icon-text-button-hovered-%1.png")
                      .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    }

    // The ribbon's buttons (and the remote manager's "New Remote") paint translucent tints of
    // the accent or the text colour: at rest and under the pointer their label reads at 4.5:1 on
    // the face as painted, in both themes and every accent, the ribbon's accent fill included.
    void mainMenuButtonReadsOnItsFace_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<quint32>("accent");
        QTest::addColumn<bool>("accentFill");
        // Each accent yields four rows: plain and filled, each in light and dark.
        for (const auto &[accent, set] : themeColorSchemes()) {
            Q_UNUSED(set);
            for (const bool fill : {false, true}) {
                const char *kind = fill ? "accent fill" : "plain";
                QTest::addRow("light %08x %s", accent, kind)
                    << int(ThemeMode::light) << quint32(accent) << fill;
                QTest::addRow("dark %08x %s", accent, kind)
                    << int(ThemeMode::dark) << quint32(accent) << fill;
            }
        }
    }

    void mainMenuButtonReadsOnItsFace() {
        QFETCH(int, mode);
        QFETCH(quint32, accent);
        QFETCH(bool, accentFill);
        Theme::instance()->apply(ThemeMode(mode), QColor::fromRgba(accent));
        const auto restore = qScopeGuard(
            [] { Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3)); });
        const ColorScheme &c = Theme::instance()->colors();
        MainMenuButtonColors colors;
        // As the ribbon marks its transfer actions.
        if (accentFill)
            colors.background = ColorScheme::withAlpha(c.primary, c.isDark() ? 90 : 40);
        CustomMainMenuButton button(ThemedIcon::icon(QStringLiteral("sync")),
                                    QStringLiteral("MMMMMMMM"), {}, false, colors);
        button.resize(160, button.sizeHint().height());
        // The label's letters, clear of the rounded corners and the icon.
        const QRect label(60, 22, 80, 14);
        // The resting pass must come first, as nothing takes the hover away again after enter().
        for (const bool hovered : {false, true}) {
            if (hovered)
                enter(&button);
            // Checks the colours the button names, while the measurement after it checks the
            // pixels. A fill painted differently from what currentFace() says can therefore pass
            // here and still be caught there.
            QVERIFY2(readable_color::contrast(button.currentForeground(), button.currentFace()) >=
                         4.5,
                     qPrintable(
                         QStringLiteral("%1 on %2")
                             .arg(button.currentForeground().name(), button.currentFace().name())));
            const InkMeasure ink = measureInk(button.grab().toImage().copy(label));
            QVERIFY2(ink.contrast >= 4.5, describe(ink));
        }
    }

    void mainMenuButtonTakesGivenColoursAndRunsAction() {
        int presses = 0;
        MainMenuButtonColors colors;
        // Deep enough to read on the light theme's faces, so they are kept as given.
        colors.foreground = QColor(0x8b0000);
        colors.hoverForeground = QColor(0x004000);
        CustomMainMenuButton button(
            ThemedIcon::icon(QStringLiteral("sync")),
            QStringLiteral("A very long menu label that will not fit"), [&] { ++presses; }, true,
            colors);
        QCOMPARE(button.currentForeground(), QColor(0x8b0000));
        enter(&button);
        // Read without a wait, so the hover colour has to apply as soon as the enter event has
        // been handled.
        QCOMPARE(button.currentForeground(), QColor(0x004000));
        // The label does not fit in this width; the height hint and the click have to stay
        // unaffected by that.
        button.resize(140, button.sizeHint().height());
        QCOMPARE(button.sizeHint().height(), 58); // 38 px box and 10 px above and below
        button.click();
        QCOMPARE(presses, 1);
    }

    // A tab draws the separator at its own left edge, and the first tab, the selected one and the
    // one right after it go without. Tabs beside the selected one round the bottom corner that
    // faces it: with 2 selected, tab 1 has 11 at its right and tab 3 has 11 at its left.
    void tabSeparatorAndCorners_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<int>("bottomLeft");
        QTest::addColumn<int>("bottomRight");
        QTest::newRow("first, not selected") << 0 << 2 << false << 0 << 0;
        QTest::newRow("just before selected") << 1 << 2 << true << 0 << 11;
        QTest::newRow("selected") << 2 << 2 << false << 0 << 0;
        QTest::newRow("just after selected") << 3 << 2 << false << 11 << 0;
        QTest::newRow("further away") << 4 << 2 << true << 0 << 0;
        QTest::newRow("first is selected") << 0 << 0 << false << 0 << 0;
    }

    void tabSeparatorAndCorners() {
        QFETCH(int, index);
        QFETCH(int, selectedIndex);
        QFETCH(bool, separator);
        QFETCH(int, bottomLeft);
        QFETCH(int, bottomRight);
        CustomTabItem tab(QStringLiteral("gdrive:"), index, selectedIndex, index == selectedIndex,
                          true, {}, {}, 150);
        QCOMPARE(tab.showsSeparator(), separator);
        QCOMPARE(tab.bottomLeftRadius(), bottomLeft);
        QCOMPARE(tab.bottomRightRadius(), bottomRight);
        const QColor edge = pixelAt(&tab, QPoint(0, tab.height() / 2));
        // Works both ways: the edge must have the surface colour where a separator is due and
        // another colour where it is not.
        QCOMPARE(edge.rgb() == Theme::instance()->colors().surface.rgb(), separator);
    }

    void tabColoursFollowSelectionAndBrightness() {
        const ColorScheme light = Theme::instance()->colors();
        // Empty names leave the probed point free of text, and tab 3 is not next to the selected
        // tab 1, so neither has a rounded bottom corner.
        CustomTabItem selected(QString(), 1, 1, true, false, {}, {}, 120);
        CustomTabItem other(QString(), 3, 1, false, false, {}, {}, 120);
        QCOMPARE(pixelAt(&selected, QPoint(60, 4)).rgb(), light.primary.rgb());
        QCOMPARE(pixelAt(&other, QPoint(60, 4)).rgb(), light.secondary.rgb());
        // Both tabs live through the switch, so they have to show the new theme when painted
        // again. The two roles also swap: in dark the selected tab takes the secondary colour and
        // the other one the primary.
        Theme::instance()->apply(ThemeMode::dark, QColor::fromRgba(0xFF2196F3));
        const ColorScheme dark = Theme::instance()->colors();
        QCOMPARE(pixelAt(&selected, QPoint(60, 4)).rgb(), dark.secondary.rgb());
        QCOMPARE(pixelAt(&other, QPoint(60, 4)).rgb(), dark.primary.rgb());
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
    }

    void tabTapAndClose() {
        int taps = 0;
        int closes = 0;
        CustomTabItem tab(
            QStringLiteral("photos:"), 1, 0, false, true, [&] { ++taps; }, [&] { ++closes; }, 160);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(&tab, Qt::LeftButton, {}, QPoint(30, tab.height() / 2));
        QCOMPARE(taps, 1);
        QCOMPARE(closes, 0);
        // A click on the close button must not count as a tap on the tab as well, so taps stays at
        // 1.
        QTest::mouseClick(&tab, Qt::LeftButton, {}, tab.closeButtonRect().center());
        QCOMPARE(taps, 1);
        QCOMPARE(closes, 1);

        CustomTabItem notClosable(QStringLiteral("x"), 0, 0, true, false, {}, {}, 100);
        // Code that asks for the rectangle has to expect a null one when the tab cannot be closed.
        QVERIFY(notClosable.closeButtonRect().isNull());
    }

    void tabWithNegativeWidthIsEmpty() {
        CustomTabItem tab(QStringLiteral("gone"), 0, 0, true, true, {}, {}, -1);
        QCOMPARE(tab.sizeHint(), QSize(0, 0));
        QCOMPARE(tab.maximumSize(), QSize(0, 0));
        // The maximum size was 0 by 0, and a widget cannot grow past its maximum, so a new width
        // has to raise that limit too.
        tab.setTabWidth(90);
        QCOMPARE(tab.size(), QSize(90, CustomTabItem::kHeight));
    }

    void dragSelectionIsTheSameWhicheverCornerComesFirst() {
        const ColorScheme colors = Theme::instance()->colors();
        auto paint = [&](QPointF a, QPointF b) {
            QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            DragSelectionPainter(a, b, colors).paint(painter);
            return image;
        };
        // The same two corners in both orders, as when dragging down to the right and then up to
        // the left. The whole images are compared, so outline and fill must match pixel for pixel.
        const QImage forward = paint(QPointF(10, 20), QPointF(70, 80));
        const QImage backward = paint(QPointF(70, 80), QPointF(10, 20));
        QCOMPARE(forward, backward);
        QCOMPARE(DragSelectionPainter(QPointF(70, 80), QPointF(10, 20), colors).rect(),
                 QRectF(10, 20, 60, 60));
        // Outline in the accent, inside tinted by it at alpha 50.
        QCOMPARE(forward.pixelColor(10, 50).rgb(), colors.primary.rgb());
        const QColor inside = forward.pixelColor(40, 50);
        QVERIFY(inside != QColor(Qt::white));
        // The accent laid over white at 50 of 255. For a primary red of 33, say, (33 - 255) * 50 /
        // 255 is -43 in whole numbers, so 212 is expected and 210 to 214 pass; the margin absorbs
        // rounding in the painter.
        QVERIFY(qAbs(inside.red() - (255 + (colors.primary.red() - 255) * 50 / 255)) <= 2);
        // x 5 lies left of the rectangle, which starts at 10, so nothing may be painted there.
        QCOMPARE(forward.pixelColor(5, 50), QColor(Qt::white));
    }

    void draggableDialogIsPlacedOnceAndKeepsWhereItWasDragged() {
        QWidget window;
        window.resize(1000, 700);
        auto *child = new QWidget;
        auto *layer = new DraggableDialog(child, 400, 300, &window);
        // The layer fills the window, so the positions used by the mouse events below are window
        // positions too.
        layer->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // x = (1000 - (400 + 140)) / 2, y = (700 - (300 + 220)) / 2
        QCOMPARE(child->geometry(), QRect(230, 90, 400, 300));

        // The press lands inside the dialog, 10 px below its top edge. Ten moves of 50 px carry it
        // 500 to the left, from 230 to -270, while y stays as it was; the release repeats the last
        // position and adds no movement.
        QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(300, 100));
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(layer, QPoint(300 - step * 50, 100));
        QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(-200, 100));
        QCOMPARE(child->pos(), QPoint(-270, 90));

        // A later layout keeps the dialog where the user left it, partly outside.
        layer->setGeometry(0, 0, 1200, 800);
        // Centring again in 1200 by 800 would give (330, 140), so the old position shows that the
        // dialog was not placed a second time.
        QCOMPARE(child->pos(), QPoint(-270, 90));
        QVERIFY(layer->isPlaced());
    }

    // The wheel over a drop-down the user has not focused leaves its value and is passed on
    // (ignored, the application hands it to the scroll area around it); once focused by a click
    // or Tab, the wheel steps through its values.
    void formComboBoxTakesTheWheelOnlyWhenFocused_data() {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("wheelDelta");
        QTest::addColumn<int>("expectedIndex");
        // A delta of 120 is one notch of a usual wheel. Negative steps to the next entry and
        // positive to the one before, so a focused box goes from 1 to 2 or to 0.
        QTest::newRow("unfocused, down") << false << -120 << 1;
        QTest::newRow("unfocused, up") << false << 120 << 1;
        QTest::newRow("focused, down") << true << -120 << 2;
        QTest::newRow("focused, up") << true << 120 << 0;
    }

    void formComboBoxTakesTheWheelOnlyWhenFocused() {
        QFETCH(bool, focused);
        QFETCH(int, wheelDelta);
        QFETCH(int, expectedIndex);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *combo = new FormComboBox;
        combo->addItems(
            {QStringLiteral("mount"), QStringLiteral("cmount"), QStringLiteral("mount2")});
        // The middle of three entries leaves room for a step either way; at an end, a step that
        // worked could not be told from one that did nothing.
        combo->setCurrentIndex(1);
        column->addWidget(combo);
        auto *other = new QLineEdit;
        column->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // A widget has the focus only while its window is active, so this wait must come before
        // the focus is set and checked.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // StrongFocus accepts the focus from Tab and from a click but not from the wheel, as
        // WheelFocus would.
        QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
        (focused ? static_cast<QWidget *>(combo) : other)->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(focused ? combo->hasFocus() : other->hasFocus());
        // QComboBox emits this for a choice by the user and not for setCurrentIndex(), so the
        // count shows that a wheel step reaches listeners as the user's own choice.
        QSignalSpy activated(combo, &QComboBox::activated);

        const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, wheelDelta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);

        QCOMPARE(combo->currentIndex(), expectedIndex);
        QCOMPARE(wheel.isAccepted(), focused);
        QCOMPARE(activated.count(), focused ? 1 : 0);
        // The wheel never takes the focus from the field the user is in.
        QCOMPARE(other->hasFocus(), !focused);
    }
};

// Q_OBJECT in a source file needs moc's output included after the class, or its meta-object would
// be missing at link time.
NIMBARA_TEST_GUI_MAIN(TestSharedControls)
#include "test_shared_controls.moc"
