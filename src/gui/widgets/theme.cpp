#include "gui/widgets/theme.h"

#include "gui/widgets/readable_color.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTextEdit>

namespace {

// Fusion with overlay scroll bars that show only while scrolling.
class NimbaraStyle : public QProxyStyle {
public:
    NimbaraStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_ScrollBar_Transient) {
            // A page that must show that more lies below (a fixed-size dialog's page) keeps
            // its scroll bar in view.
            for (const QWidget *up = widget; up; up = up->parentWidget())
                if (up->property(kPersistentScrollBar).toBool())
                    return 0;
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QString rgba(const QColor &c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

QColor mix(const QColor &a, const QColor &b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

// The style sheet draws a field's placeholder as its text colour at half strength, under 4.5:1 on
// the fields of either theme, and puts that back whenever it polishes a field (shown, restyled, a
// live switch). Placeholders are read ("Search Provider", "Path"), so every field, wherever it
// is, gets the least muted grey that reads on its own background each time that happens.
class PlaceholderKeeper : public QObject {
public:
    using QObject::QObject;

    // Installed on the application, so it sees every event of the program: anything but the
    // three events that can reset a placeholder's colour leaves on the type alone, before any
    // cast or lookup.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!resetsPlaceholder(event->type()))
            return false;
        if (watched->isWidgetType() && hasPlaceholder(watched))
            keepReadable(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static constexpr bool resetsPlaceholder(QEvent::Type type) {
        return type == QEvent::Polish || type == QEvent::StyleChange ||
               type == QEvent::PaletteChange;
    }

    static bool hasPlaceholder(QObject *object) {
        return qobject_cast<QLineEdit *>(object) || qobject_cast<QTextEdit *>(object) ||
               qobject_cast<QPlainTextEdit *>(object) || qobject_cast<QComboBox *>(object);
    }

    static void keepReadable(QWidget *field) {
        QPalette palette = field->palette();
        // A field drawn through (a path typed over a bar) shows the page behind it.
        const QColor base = readable_color::over(palette.color(QPalette::Active, QPalette::Base),
                                                 Theme::instance()->colors().background);
        const QColor placeholder = readable_color::on(
            base, ColorScheme::withAlpha(palette.color(QPalette::Active, QPalette::Text), 128));
        bool changed = false;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (palette.color(group, QPalette::PlaceholderText) != placeholder) {
                palette.setColor(group, QPalette::PlaceholderText, placeholder);
                changed = true;
            }
        }
        // Setting it sends another palette change, which finds the colour in place.
        if (changed)
            field->setPalette(palette);
    }
};

} // namespace

Theme *Theme::instance() {
    static Theme *theme = new Theme(qApp);
    return theme;
}

Theme::Theme(QObject *parent)
    : QObject(parent) {
    m_data = createTheme(m_accent, Brightness::light, QLocale());
}

Brightness Theme::resolve(ThemeMode mode) const {
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return m_systemIsDark ? Brightness::dark : Brightness::light;
}

void Theme::apply(ThemeMode mode, QColor accent, const QLocale &locale) {
    if (!m_systemPaletteKnown) {
        // Read before our own palette replaces the desktop's.
        const QPalette system = QGuiApplication::palette();
        m_systemIsDark = system.color(QPalette::Window).lightness() < 128;
        m_systemPaletteKnown = true;
    }
    m_mode = mode;
    m_accent = accent;
    m_locale = locale;
    m_data = createTheme(accent, resolve(mode), locale);

    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The application style is wrapped once a style sheet is set, so remember it instead.
        static bool styleSet = false;
        if (!styleSet) {
            QApplication::setStyle(new NimbaraStyle);
            styleSet = true;
        }
        if (!m_placeholderKeeper) {
            m_placeholderKeeper = new PlaceholderKeeper(this);
            app->installEventFilter(m_placeholderKeeper);
        }
        QFont font = m_data.text.bodyMedium;
        QApplication::setFont(font);
        QApplication::setPalette(paletteFor(m_data));
        app->setStyleSheet(styleSheetFor(m_data));
    }
    Q_EMIT changed();
}

QPalette Theme::paletteFor(const ThemeData &theme) {
    const ColorScheme &c = theme.colors;
    const bool dark = c.isDark();
    const QColor window = c.background;
    const QColor base = dark ? QColor::fromRgba(0xFF1E1E1E) : QColor::fromRgba(0xFFFFFFFF);
    const QColor button = dark ? c.surface : QColor::fromRgba(0xFFF5F5F5);
    const QColor link = theme.accentText;

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, c.onBackground);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, mix(base, c.surface, 0.5));
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, c.onSurface);
    p.setColor(QPalette::BrightText, c.error);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, link);
    p.setColor(QPalette::LinkVisited, link);
    p.setColor(QPalette::PlaceholderText, theme.inputLabelColor);
    p.setColor(QPalette::ToolTipBase,
               dark ? QColor::fromRgba(0xFFE0E0E0) : QColor::fromRgba(0xFF424242));
    p.setColor(QPalette::ToolTipText, dark ? QColor(Qt::black) : QColor(Qt::white));
    p.setColor(QPalette::Light, mix(button, Qt::white, 0.4));
    p.setColor(QPalette::Midlight, mix(button, Qt::white, 0.2));
    p.setColor(QPalette::Mid, theme.dividerColor);
    p.setColor(QPalette::Dark, mix(button, Qt::black, 0.35));
    p.setColor(QPalette::Shadow, Qt::black);

    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor faded = p.color(QPalette::Active, role);
        faded.setAlpha(97);
        p.setColor(QPalette::Disabled, role, faded);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(c.primary, window, 0.5));
    return p;
}

QString Theme::styleSheetFor(const ThemeData &theme) {
    const ColorScheme &c = theme.colors;
    const bool dark = c.isDark();
    const QColor fieldBorder = ColorScheme::withAlpha(c.onSurface, dark ? 90 : 70);
    const QColor fieldBackground =
        dark ? QColor::fromRgba(0xFF2C2C2C) : QColor::fromRgba(0xFFFFFFFF);
    const QColor menuBackground = dark ? QColor::fromRgba(0xFF333333) : QColor(Qt::white);

    QString css;
    // A tooltip rule that styles the box must name its colours too: without them the box is
    // painted plain white while the text keeps the palette's white.
    css += QStringLiteral("QToolTip { background: %1; color: %2; border: none;"
                          " border-radius: 4px; padding: 4px 8px; }\n")
               .arg(rgba(dark ? QColor::fromRgba(0xFFE0E0E0) : QColor::fromRgba(0xFF424242)),
                    rgba(dark ? QColor(Qt::black) : QColor(Qt::white)));
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {"
                          " background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                          " padding: 5px 8px; selection-background-color: %4;"
                          " selection-color: %5; }\n")
               .arg(rgba(fieldBackground), rgba(c.onSurface), rgba(fieldBorder), rgba(c.primary),
                    rgba(c.onPrimary));
    css += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus,"
                          " QSpinBox:focus, QComboBox:focus { border: 1px solid %1; }\n")
               .arg(rgba(theme.inputFocusColor));
    // A styled drop-down loses Fusion's arrow, so it draws one of its own, in a grey that reads
    // on the field of either theme (the field's colour does not follow the accent).
    css += QStringLiteral("QComboBox::drop-down { border: none; width: 22px; }\n"
                          "QComboBox::down-arrow { image: url(%1); width: 12px; height: 12px; }\n")
               .arg(dark ? QStringLiteral(":/nimbara/icons/arrow_down_dark.svg")
                         : QStringLiteral(":/nimbara/icons/arrow_down_light.svg"));
    css +=
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 6px 0; }\n"
                       "QMenu::item { padding: 6px 22px 6px 16px; border-radius: 4px;"
                       " margin: 0 6px; }\n"
                       "QMenu::item:selected { background: %4; color: %5; }\n"
                       "QMenu::item:disabled { color: %6; }\n"
                       "QMenu::separator { height: 1px; background: %3; margin: 5px 10px; }\n")
            .arg(rgba(menuBackground), rgba(c.onSurface),
                 rgba(ColorScheme::withAlpha(theme.dividerColor, dark ? 80 : 255)), rgba(c.primary),
                 rgba(c.onPrimary), rgba(ColorScheme::withAlpha(c.onSurface, 97)));
    css += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px;"
                          " max-height: 6px; text-align: center; }\n"
                          "QProgressBar::chunk { background: %2; border-radius: 3px; }\n")
               .arg(rgba(ColorScheme::withAlpha(c.onSurface, 30)), rgba(c.primary));
    css += QStringLiteral("QCheckBox { spacing: 8px; }\n"
                          "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px;"
                          " border: 1px solid %1; background: %2; }\n"
                          "QCheckBox::indicator:hover { border: 1px solid %3; }\n"
                          "QCheckBox::indicator:checked { border: 1px solid %3; background: %3;"
                          " image: url(:/nimbara/icons/check_on.svg); }\n"
                          "QCheckBox::indicator:disabled { border: 1px solid %4; }\n")
               .arg(rgba(ColorScheme::withAlpha(c.onSurface, 140)), rgba(fieldBackground),
                    // The white check mark needs a deep fill to be seen.
                    rgba(dark ? c.primary : theme.accentText),
                    rgba(ColorScheme::withAlpha(c.onSurface, 60)));
    // The check boxes of checkable trees (the exclusion lists) look like the dialogs' own: Fusion
    // draws an empty one in shades of the row, which the dark theme all but hides.
    css += QStringLiteral("QTreeView::indicator { width: 14px; height: 14px; border-radius: 3px;"
                          " border: 1px solid %1; background: %2; }\n"
                          "QTreeView::indicator:checked { border: 1px solid %3; background: %3;"
                          " image: url(:/nimbara/icons/check_on.svg); }\n"
                          "QTreeView::indicator:indeterminate { border: 1px solid %3;"
                          " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2,"
                          " stop:0.4 %2, stop:0.41 %3, stop:0.59 %3, stop:0.6 %2, stop:1 %2); }\n"
                          "QTreeView::indicator:disabled { border: 1px solid %4; }\n")
               .arg(rgba(ColorScheme::withAlpha(c.onSurface, 140)), rgba(fieldBackground),
                    rgba(dark ? c.primary : theme.accentText),
                    rgba(ColorScheme::withAlpha(c.onSurface, 60)));
    // A disabled field differs from an enabled one at a glance: no field fill, a faint border and
    // faded text (the dark theme's fields otherwise kept their enabled look).
    css += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled,"
                          " QSpinBox:disabled, QComboBox:disabled { background: transparent;"
                          " color: %1; border: 1px dashed %2; }\n")
               .arg(rgba(ColorScheme::withAlpha(c.onSurface, 97)),
                    rgba(ColorScheme::withAlpha(c.onSurface, 50)));
    // Fusion's radio ring is drawn in a shade of the window, near invisible on the dark theme:
    // the ring takes the check box's border, the choice a dot in the accent.
    css += QStringLiteral("QRadioButton { spacing: 8px; }\n"
                          "QRadioButton::indicator { width: 16px; height: 16px; border-radius: 9px;"
                          " border: 1px solid %1; background: %2; }\n"
                          "QRadioButton::indicator:hover { border: 1px solid %3; }\n"
                          "QRadioButton::indicator:checked { border: 1px solid %3; background:"
                          " qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
                          " stop:0 %3, stop:0.5 %3, stop:0.56 %2, stop:1 %2); }\n"
                          "QRadioButton::indicator:disabled { border: 1px solid %4; }\n")
               .arg(rgba(ColorScheme::withAlpha(c.onSurface, 140)), rgba(fieldBackground),
                    rgba(dark ? c.primary : theme.accentText),
                    rgba(ColorScheme::withAlpha(c.onSurface, 60)));
    // accentText is chosen to read on the 28-alpha tint of a focused or hovered button too.
    const QColor action = theme.accentText;
    // A button whose object name is taken (tests find it by name) opts in by the property.
    css += QStringLiteral("QPushButton#textButton, QPushButton[textButton=\"true\"] {"
                          " background: transparent; color: %1;"
                          " border: none; border-radius: 17px; padding: 8px 18px;"
                          " font-weight: 600; min-height: 18px; }\n"
                          "QPushButton#textButton:hover, QPushButton[textButton=\"true\"]:hover"
                          " { background: %2; }\n"
                          "QPushButton#textButton:pressed,"
                          " QPushButton[textButton=\"true\"]:pressed { background: %3; }\n"
                          "QPushButton#textButton:focus, QPushButton[textButton=\"true\"]:focus"
                          " { background: %2; }\n")
               .arg(rgba(action), rgba(ColorScheme::withAlpha(action, 28)),
                    rgba(ColorScheme::withAlpha(action, 60)));
    css += QStringLiteral("QPushButton#raisedButton { background: %1; color: %2; border: none;"
                          " border-radius: 17px; padding: 8px 22px; font-weight: 600;"
                          " min-height: 18px; }\n"
                          "QPushButton#raisedButton:hover { background: %3; }\n"
                          "QPushButton#raisedButton:pressed { background: %4; }\n")
               .arg(rgba(c.primary), rgba(c.onPrimary), rgba(c.primary.lighter(110)),
                    rgba(c.primary.darker(115)));
    return css;
}
