#pragma once

#include "gui/widgets/theme_data.h"

#include <QObject>
#include <QPalette>

// The theme in use by the whole application: one palette, one style sheet and the colour scheme
// that the custom-painted controls read. Controls repaint on changed().
// A scroll area with this property set to true shows its scroll bar whenever its content does
// not fit, instead of only while it is scrolled.
inline constexpr char kPersistentScrollBar[] = "persistentScrollBar";

class Theme : public QObject {
    Q_OBJECT
public:
    static Theme *instance();

    // Restyles the running application at once. The accent is an ARGB value as stored in the
    // settings; the system mode follows the desktop's palette as it was before the first apply.
    void apply(ThemeMode mode, QColor accent, const QLocale &locale = QLocale());

    ThemeMode mode() const { return m_mode; }
    QColor accent() const { return m_accent; }
    // The interface locale the fonts were chosen for (CJK glyph shapes follow the language).
    QLocale locale() const { return m_locale; }
    Brightness brightness() const { return m_data.colors.brightness; }
    const ThemeData &data() const { return m_data; }
    const ColorScheme &colors() const { return m_data.colors; }

    static QPalette paletteFor(const ThemeData &theme);
    static QString styleSheetFor(const ThemeData &theme);

Q_SIGNALS:
    void changed();

private:
    explicit Theme(QObject *parent = nullptr);
    Brightness resolve(ThemeMode mode) const;

    ThemeMode m_mode = ThemeMode::system;
    QColor m_accent = QColor::fromRgba(kDefaultThemeColor);
    QLocale m_locale;
    ThemeData m_data;
    bool m_systemPaletteKnown = false;
    bool m_systemIsDark = false;
    // Keeps every field's placeholder readable across the style sheet's polishes.
    QObject *m_placeholderKeeper = nullptr;
};
