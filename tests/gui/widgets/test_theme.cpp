/*
 * Checks the colour scheme built from an accent, the application-wide theme singleton and the
 * helpers that move text and icon colours until they can be read. The first tests call createTheme
 * and compare exact colours or contrast ratios without showing a widget. The later ones go through
 * Theme::instance()->apply, show real widgets and then read their palettes, grab their pictures or
 * measure the ink painted in a rectangle. That singleton is shared by the whole process, so a test
 * that depends on its mode or accent applies them first. Text is held to a contrast of 4.5:1,
 * icons, arrows and check boxes to 3:1.
 */
#include "gui/widgets/readable_color.h"
#include "gui/widgets/readable_icon.h"
#include "gui/widgets/theme.h"
#include "support/gui/ink_contrast.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Qt Test runs each private slot as a test and calls the slot with the same name plus _data first;
// the test body then runs once per row. A failing QVERIFY or QCOMPARE returns from the slot at
// once, so cleanup placed after it would be skipped.
class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void schemeOfAccent_data() {
        QTest::addColumn<quint32>("accent");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<quint32>("primary");
        QTest::addColumn<quint32>("secondary");
        // The column is declared as int, and Qt Test wants the streamed value to have exactly the
        // column's type, so the enum is cast here and cast back in the test.
        const int light = int(Brightness::light);
        const int dark = int(Brightness::dark);
        QTest::newRow("orange light") << 0xFFFF9800u << light << 0xFFFF9012u << 0xFFF5BE43u;
        QTest::newRow("orange dark") << 0xFFFF9800u << dark << 0xFFF57C00u << 0xFFFFA726u;
        QTest::newRow("blue light") << 0xFF2196F3u << light << 0xFF42A5F5u << 0xFF90CAF9u;
        QTest::newRow("blue dark") << 0xFF2196F3u << dark << 0xFF1976D2u << 0xFF42A5F5u;
        QTest::newRow("red dark") << 0xFFF44336u << dark << 0xFFD32F2Fu << 0xFFEF5350u;
        QTest::newRow("purple light") << 0xFF9C27B0u << light << 0xFFAB47BCu << 0xFFCE93D8u;
        QTest::newRow("cyan dark") << 0xFF00BCD4u << dark << 0xFF0097A7u << 0xFF26C6DAu;
        QTest::newRow("green light") << 0xFF4CAF50u << light << 0xFF4CAF50u << 0xFFA5D6A7u;
        QTest::newRow("yellow dark") << 0xFFFFEB3Bu << dark << 0xFFF57F17u << 0xFFFBC02Du;
        // Not one of the seven: the blue set.
        QTest::newRow("unknown light") << 0xFF123456u << light << 0xFF42A5F5u << 0xFF90CAF9u;
        // The blue accent at alpha 0x80: the scheme must still come out as the opaque blue dark
        // set, with none of the accent's transparency carried into primary or secondary.
        QTest::newRow("unknown dark") << 0x802196F3u << dark << 0xFF1976D2u << 0xFF42A5F5u;
    }

    void schemeOfAccent() {
        QFETCH(quint32, accent);
        QFETCH(int, brightness);
        QFETCH(quint32, primary);
        QFETCH(quint32, secondary);
        const ThemeData theme =
            createTheme(QColor::fromRgba(accent), Brightness(brightness), QLocale());
        QCOMPARE(theme.colors.primary.rgba(), primary);
        QCOMPARE(theme.colors.secondary.rgba(), secondary);
        // This role depends on neither accent nor brightness: every row expects the same grey.
        QCOMPARE(theme.colors.onSecondaryFixed.rgba(), 0xFFBDBDBDu);
    }

    void fixedRoles() {
        // Primary in this scheme is the accent itself, 0xFF4CAF50, with a luminance of about 0.33.
        // White on it gives 1.05 / 0.38, about 2.8:1, while black gives about 7.6:1.
        const ThemeData light = createTheme(QColor::fromRgba(0xFF4CAF50), Brightness::light, {});
        // White does not read on this green: the text on it is black.
        QCOMPARE(light.colors.onPrimary.rgba(), 0xFF000000u);
        QCOMPARE(light.colors.onSecondary.rgba(), 0xFF000000u);
        QCOMPARE(light.colors.surface.rgba(), 0xFFECECECu);
        // Translucent in the light theme (alpha 0xB3) but opaque in the dark one, so a contrast
        // taken from its raw channels means something only in the dark theme.
        QCOMPARE(light.colors.surfaceBright.rgba(), 0xB3FFFFFFu);
        QCOMPARE(light.colors.background.rgba(), 0xFFFFFFFFu);
        QCOMPARE(light.colors.error.rgba(), 0xFFFF5252u);
        // The focus colour switches role with the brightness: primary in the light theme,
        // secondary in the dark one.
        QCOMPARE(light.inputFocusColor, light.colors.primary);
        QCOMPARE(light.dividerColor.rgba(), 0xFFBDBDBDu);

        const ThemeData dark = createTheme(QColor::fromRgba(0xFF4CAF50), Brightness::dark, {});
        QCOMPARE(dark.colors.onPrimary.rgba(), 0xFF000000u);
        QCOMPARE(dark.colors.onSecondary.rgba(), 0xFFFFFFFFu);
        QCOMPARE(dark.colors.surface.rgba(), 0xFF424242u);
        QCOMPARE(dark.colors.onSurface.rgba(), 0xFFE0E0E0u);
        QCOMPARE(dark.colors.surfaceBright.rgba(), 0xFF575757u);
        QCOMPARE(dark.colors.background.rgba(), 0xFF121212u);
        QCOMPARE(dark.inputFocusColor, dark.colors.secondary);
        QCOMPARE(dark.scrollThumbColor.alpha(), 150);
        QCOMPARE(getFontFamilyForLocale(QLocale(QLocale::Korean)), QStringLiteral("Poppins"));
    }

    // Text on the accent and on filled buttons reads (4.5:1) with every accent, in both themes;
    // the designed light text stays where it reads.
    void textOnColouredSurfacesReads_data() {
        QTest::addColumn<quint32>("accent");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<quint32>("onPrimary");
        const int light = int(Brightness::light);
        const int dark = int(Brightness::dark);
        QTest::newRow("orange light") << 0xFFFF9800u << light << 0xFF000000u;
        QTest::newRow("blue light") << 0xFF2196F3u << light << 0xFF000000u;
        // White stays on this blue because it just passes: primary 0xFF1976D2 has a luminance of
        // about 0.178, so 1.05 / 0.228 is about 4.6. In the cyan dark row, primary 0xFF0097A7
        // gives white only about 3.5, so black is expected there.
        QTest::newRow("blue dark") << 0xFF2196F3u << dark << 0xFFFFFFFFu;
        QTest::newRow("red dark") << 0xFFF44336u << dark << 0xFFFFFFFFu;
        QTest::newRow("purple light") << 0xFF9C27B0u << light << 0xFFFFFFFFu;
        // Expects the off-white 0xFFECECEC rather than pure white or black, so a designed text
        // colour that already reads must come through unchanged.
        QTest::newRow("purple dark") << 0xFF9C27B0u << dark << 0xFFECECECu;
        QTest::newRow("cyan dark") << 0xFF00BCD4u << dark << 0xFF000000u;
        QTest::newRow("yellow light") << 0xFFFFEB3Bu << light << 0xFF000000u;
    }

    void textOnColouredSurfacesReads() {
        QFETCH(quint32, accent);
        QFETCH(int, brightness);
        QFETCH(quint32, onPrimary);
        // The WCAG contrast ratio, written out here so that this test does not lean on
        // readable_color::contrast. Each channel is made linear, the three are weighted into a
        // luminance, and the lighter is divided by the darker, so argument order does not matter.
        // Results run from 1 to 21, and the 0.05 keeps black from dividing by zero. Alpha is
        // ignored, so both colours have to be opaque.
        const auto ratio = [](const QColor &a, const QColor &b) {
            const auto l = [](const QColor &c) {
                const auto ch = [](double v) {
                    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                };
                return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
            };
            return (std::max(l(a), l(b)) + 0.05) / (std::min(l(a), l(b)) + 0.05);
        };
        const ThemeData theme =
            createTheme(QColor::fromRgba(accent), Brightness(brightness), QLocale());
        QCOMPARE(theme.colors.onPrimary.rgba(), onPrimary);
        QVERIFY(ratio(theme.colors.onPrimary, theme.colors.primary) >= 4.5);
        QCOMPARE(theme.badgeForeground, theme.colors.onPrimary);
        // Left out for the light theme, where surfaceBright is translucent and ratio would judge
        // it as if it were solid. In the dark theme 0xE0E0E0 on 0x575757 gives about 5.5.
        if (theme.colors.isDark())
            QVERIFY(ratio(theme.colors.onSurface, theme.colors.surfaceBright) >= 4.5);
        // The accent as text (text buttons, links) reads on dialogs and on the window.
        QVERIFY(ratio(theme.accentText, theme.colors.surface) >= 4.5);
        QVERIFY(ratio(theme.accentText, theme.colors.background) >= 4.5);
    }

    void applyRestylesTheApplicationAtOnce() {
        Theme *theme = Theme::instance();
        // The spy has to be connected before apply, or the signal would be missed.
        QSignalSpy changed(theme, &Theme::changed);

        theme->apply(ThemeMode::dark, QColor::fromRgba(0xFFF44336));
        // No event loop runs between apply and these checks, so the signal, the palette and the
        // style sheet must all be in place when apply returns. One apply must also announce itself
        // exactly once, or listeners would restyle twice.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(theme->brightness(), Brightness::dark);
        QCOMPARE(theme->colors().primary.rgba(), 0xFFD32F2Fu);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFF121212u);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight).rgba(), 0xFFD32F2Fu);
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton#textButton")));

        // A second apply has to replace what the first one set: both palette roles checked above
        // must now hold the light blue values.
        theme->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
        QCOMPARE(theme->brightness(), Brightness::light);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight).rgba(), 0xFF42A5F5u);
    }

    void textButtonPropertyLooksLikeTheNamedTextButton() {
        // A button that keeps its own object name opts into the text-button look by property.
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
        QWidget window;
        window.setAutoFillBackground(true);
        auto *named = new QPushButton(QStringLiteral("Cancel"), &window);
        named->setObjectName(QStringLiteral("textButton"));
        auto *flagged = new QPushButton(QStringLiteral("Cancel"), &window);
        flagged->setObjectName(QStringLiteral("cancelButton"));
        // Set before the window is shown, hence before the style sheet first polishes the button.
        // Qt does not re-evaluate property selectors by itself when a dynamic property changes
        // later.
        flagged->setProperty("textButton", true);
        auto *plain = new QPushButton(QStringLiteral("Cancel"), &window);
        // None takes the focus, which has a look of its own.
        for (QPushButton *button : {named, flagged, plain}) {
            button->setFocusPolicy(Qt::NoFocus);
            // All three get the same size, since images of different sizes never compare equal.
            button->resize(named->sizeHint());
        }
        // Spread the buttons down the window so that none covers another.
        flagged->move(0, 60);
        plain->move(0, 120);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage namedLook = named->grab().toImage();
        QCOMPARE(flagged->grab().toImage(), namedLook);
        // The control: without it the comparison above would also pass if the text-button rule had
        // no visible effect at all.
        QVERIFY(plain->grab().toImage() != namedLook);
    }

    // The style sheet puts a placeholder back to half the text's strength whenever it polishes a
    // field; the theme keeps every field's placeholder readable on that field's own background,
    // as it is shown, across a live switch and under a style sheet of the field's own.
    void placeholdersReadOnTheirField_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ownSheet");
        // Set on the window, this sheet overrides the application's for the fields inside it.
        // Their background stays #313131 while the theme changes, so the placeholder must follow
        // the field and not the theme.
        const QString darkField = QStringLiteral(
            "QLineEdit, QComboBox, QPlainTextEdit { background: #313131; color: #ffffff; }");
        for (const char *kind : {"line", "combo", "plain"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 on the theme").arg(kind)))
                << QString::fromLatin1(kind) << QString();
            QTest::newRow(qPrintable(QStringLiteral("%1 on a dark field").arg(kind)))
                << QString::fromLatin1(kind) << darkField;
        }
    }

    void placeholdersReadOnTheirField() {
        QFETCH(QString, kind);
        QFETCH(QString, ownSheet);
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
        QWidget window;
        window.setStyleSheet(ownSheet);
        auto *layout = new QVBoxLayout(&window);
        QWidget *field = nullptr;
        if (kind == QLatin1String("line")) {
            auto *edit = new QLineEdit;
            edit->setPlaceholderText(QStringLiteral("Path"));
            field = edit;
        } else if (kind == QLatin1String("combo")) {
            auto *combo = new QComboBox;
            combo->setPlaceholderText(QStringLiteral("Path"));
            field = combo;
        } else {
            auto *edit = new QPlainTextEdit;
            edit->setPlaceholderText(QStringLiteral("Path"));
            field = edit;
        }
        // The layout makes the field a child of window, which is what brings it under the window's
        // own sheet and hands its ownership to the window.
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Fetches the palette afresh on each call, because every polish may replace it. Active and
        // Inactive are separate palette groups and both must pass, whichever one the window is in.
        // The placeholder must be fully opaque: with alpha it would blend into the base, and the
        // contrast of its raw colour would overstate what is seen.
        const auto reads = [field] {
            const QPalette p = field->palette();
            const QColor base = p.color(QPalette::Base);
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                const QColor placeholder = p.color(group, QPalette::PlaceholderText);
                if (placeholder.alpha() != 255 || readable_color::contrast(placeholder, base) < 4.5)
                    return false;
            }
            return true;
        };
        QVERIFY(reads());
        const QColor lightBase = field->palette().color(QPalette::Base);

        Theme::instance()->apply(ThemeMode::dark, QColor::fromRgba(0xFF2196F3));
        QVERIFY(reads());
        // Shows that the live switch really reached the field, so the check before it was not made
        // on the old background. With a sheet of its own the base is pinned and would not change.
        if (ownSheet.isEmpty())
            QVERIFY(field->palette().color(QPalette::Base) != lightBase);

        // A field restyled on its own (a state the sheet looks at) is polished again.
        field->setStyleSheet(QStringLiteral("border-width: 2px;"));
        QVERIFY(reads());
        // Back to light while the field still carries its own sheet, so the switch is tried in
        // both directions and on a field restyled in between.
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
        QVERIFY(reads());
    }

    // An empty check box of a checkable tree (the exclusion lists) is seen on its row, and a
    // disabled field looks unlike an enabled one, in both themes.
    void treeCheckBoxesAndDisabledFieldsShow_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(ThemeMode::light);
        QTest::newRow("dark") << int(ThemeMode::dark);
    }

    void treeCheckBoxesAndDisabledFieldsShow() {
        QFETCH(int, mode);
        Theme::instance()->apply(ThemeMode(mode), QColor::fromRgba(0xFF2196F3));
        // Runs on every way out, including the early return of a failed check, so a dark theme
        // does not leak into the tests that follow.
        const auto restore = qScopeGuard(
            [] { Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3)); });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *tree = new QTreeWidget;
        tree->setHeaderHidden(true);
        auto *item = new QTreeWidgetItem(tree, {QStringLiteral("Music")});
        // Leaves out the selectable flag, so the row cannot be selected and the box is measured
        // against the plain row.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        layout->addWidget(tree);
        // Both fields hold the same wide letters, which fill the measured strip with strokes; a
        // difference in contrast can then come only from the enabled state.
        auto *enabled = new QLineEdit(QStringLiteral("MMMMMMMM"));
        auto *disabled = new QLineEdit(QStringLiteral("MMMMMMMM"));
        disabled->setEnabled(false);
        layout->addWidget(enabled);
        layout->addWidget(disabled);
        window.resize(300, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect row = tree->visualItemRect(item);
        // Only the first 26 pixels of the row, where the check box is drawn ahead of the item's
        // text.
        const InkMeasure box =
            measureInk(tree->viewport(), QRect(row.left(), row.top(), 26, row.height()));
        QVERIFY2(box.contrast >= 3.0, describe(box));
        // Starts 8 pixels in and stays 4 pixels off the top and bottom, so that the field's frame
        // is not counted as ink.
        const QRect text(8, 4, 80, enabled->height() - 8);
        const InkMeasure on = measureInk(enabled, text);
        const InkMeasure off = measureInk(disabled, text);
        QVERIFY2(on.contrast >= 4.5, describe(on));
        // A relative limit: if the enabled text measures 12:1, the disabled one must stay below
        // 6:1.
        QVERIFY2(off.contrast < on.contrast / 2, describe(off));
        QVERIFY(enabled->grab().toImage() != disabled->grab().toImage());
    }

    // Every drop-down of the program shows its arrow on its field, in both themes and after a
    // live switch between them (the style sheet's drop-down rule drops the style's own arrow).
    void comboBoxArrowShowsOnItsField() {
        const auto restore = qScopeGuard(
            [] { Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3)); });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("English"), QStringLiteral("Deutsch")});
        layout->addWidget(combo);
        window.resize(260, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Dark comes twice, so it is reached once at the start and once by a switch from light, on
        // the same combo box that has been visible all along.
        for (const ThemeMode mode : {ThemeMode::dark, ThemeMode::light, ThemeMode::dark}) {
            Theme::instance()->apply(mode, QColor::fromRgba(0xFFFF9800));
            // The style is asked where the arrow goes, so the measured place follows the style
            // sheet's drop-down rule instead of a fixed offset.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxArrow, combo);
            // Trims the edges so that a border is not mistaken for the arrow: an area of 20 by 24
            // shrinks to 15 by 18. The size check after it stops a missing or tiny arrow area from
            // being measured.
            arrow = arrow.intersected(combo->rect()).adjusted(2, 3, -3, -3);
            QVERIFY(arrow.width() >= 6 && arrow.height() >= 6);
            const InkMeasure ink = measureInk(combo, arrow);
            QVERIFY2(ink.contrast >= 3.0, describe(ink));
        }
    }

    // A tinted icon painted in a row is moved until it reads at 3:1 on every face under it (a
    // light row, a dark one, a selection in the accent); an icon that reads already is left be.
    void iconsReadOnTheirRow_data() {
        QTest::addColumn<quint32>("tint");
        QTest::addColumn<QList<QColor>>("faces");
        QTest::addColumn<bool>("kept");
        // This orange has a luminance of about 0.51, which gives only about 1.8:1 on 0xFBFBFB, so
        // it has to be moved. One resulting colour must then pass on both faces.
        QTest::newRow("orange folder on a light row")
            << 0xFFF2B12Cu << QList<QColor>{QColor(0xFBFBFB), QColor(0xF5F5F5)} << false;
        QTest::newRow("pale green on a light row")
            << 0xFF6EE7B7u << QList<QColor>{QColor(0xF5F5F5)} << false;
        QTest::newRow("grey on a dark row")
            << 0xFF606A78u << QList<QColor>{QColor(0x424242), QColor(0x212121)} << false;
        QTest::newRow("blue on the light blue selection")
            << 0xFF2E7DD2u << QList<QColor>{QColor(0x42A5F5)} << false;
        QTest::newRow("black on white is kept")
            << 0xFF000000u << QList<QColor>{QColor(Qt::white)} << true;
    }

    void iconsReadOnTheirRow() {
        QFETCH(quint32, tint);
        QFETCH(QList<QColor>, faces);
        QFETCH(bool, kept);
        QPixmap picture(20, 20);
        picture.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is read; a pixmap must not be used
            // elsewhere while it is still being painted on.
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor::fromRgba(tint), 2));
            // A ring around (10, 10) with radius 7 and a pen of 2 covers radii 6 to 8. Pixel (10,
            // 3) therefore lies within the stroke, and (10, 10) in the empty middle.
            painter.drawEllipse(QRectF(3, 3, 14, 14));
        }
        const QImage shown = readable_icon::on(picture, faces).toImage();
        QCOMPARE(shown.size(), picture.size());
        // The stroke's core, and the transparent middle left transparent.
        QCOMPARE(qAlpha(shown.pixel(10, 10)), 0);
        const QColor core = QColor::fromRgb(shown.pixel(10, 3) | 0xFF000000u);
        // Only the colour may move: the pixel's alpha must match the source, which keeps the shape
        // and its smooth edges.
        QCOMPARE(qAlpha(shown.pixel(10, 3)), qAlpha(picture.toImage().pixel(10, 3)));
        for (const QColor &face : faces)
            QVERIFY2(readable_color::contrast(core, face) >= 3.0,
                     qPrintable(core.name() + QStringLiteral(" on ") + face.name()));
        // Works both ways: a tint that already reads must come back exactly, and one that does not
        // must have changed.
        QCOMPARE(core == QColor::fromRgba(tint | 0xFF000000u), kept);
    }

    // The colours the theme deepens read on both surfaces they are painted on, in both themes;
    // the deepening keeps a colour that reads as it is.
    void themeTextColoursRead_data() {
        QTest::addColumn<int>("brightness");
        QTest::newRow("light") << int(Brightness::light);
        QTest::newRow("dark") << int(Brightness::dark);
    }

    // Yellow is a hard accent for text: 0xFFFFEB3B on white gives only about 1.2:1, so accentText
    // cannot simply be the accent in the light theme.
    void themeTextColoursRead() {
        QFETCH(int, brightness);
        const ThemeData theme =
            createTheme(QColor::fromRgba(0xFFFFEB3B), Brightness(brightness), QLocale());
        for (const QColor &text : {theme.hintText, theme.errorText, theme.accentText}) {
            QVERIFY(readable_color::contrast(text, theme.colors.surface) >= 4.5);
            QVERIFY(readable_color::contrast(text, theme.colors.background) >= 4.5);
        }
        const QColor onSurface = theme.colors.onSurface;
        // The background is the first argument and the wanted colour the second; a wanted colour
        // that reads is returned untouched.
        QCOMPARE(readable_color::on(theme.colors.surface, onSurface), onSurface);
        // Even black asked for on a black page comes out readable.
        QVERIFY(readable_color::contrast(readable_color::on(Qt::black, Qt::black), Qt::black) >=
                4.6);
        // The opposite end: from a ratio of 1:1 on white the only way to go is darker, on black
        // only lighter.
        QVERIFY(readable_color::contrast(readable_color::on(Qt::white, Qt::white), Qt::white) >=
                4.6);
    }

    void systemModeFollowsTheDesktopPalette() {
        // The offscreen platform's palette is light.
        Theme::instance()->apply(ThemeMode::system, QColor::fromRgba(0xFF2196F3));
        // brightness() gives the resolved result, while mode() still says system; storing light as
        // the mode would lose the user's choice to follow the desktop.
        QCOMPARE(Theme::instance()->brightness(), Brightness::light);
        QCOMPARE(Theme::instance()->mode(), ThemeMode::system);
    }
};

NIMBARA_TEST_GUI_MAIN(TestTheme)
#include "test_theme.moc"
