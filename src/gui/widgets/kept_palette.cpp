/*
 * Puts chosen palette colours back on a widget after a style sheet or a theme change has
 * overwritten them. A keeper object listens to the widget's events and to the theme's signal, and
 * defers the work to the event loop, when the restyling in progress is done. The colours are
 * functions called anew on each pass, so they can follow the theme.
 */
#include "gui/widgets/kept_palette.h"

#include "gui/widgets/theme.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class PaletteKeeper : public QObject {
public:
    PaletteKeeper(QWidget *widget, QList<KeptPalette::Entry> entries)
        : QObject(widget)
        , m_widget(widget)
        , m_entries(std::move(entries)) {
        widget->installEventFilter(this);
        // After the theme has restyled everything.
        connect(Theme::instance(), &Theme::changed, this,
                [this] { QTimer::singleShot(0, this, [this] { apply(); }); });
        apply();
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        // Events sent from within the setPalette call in apply() are skipped, so that a pass does
        // not schedule another one.
        if (watched == m_widget && !m_applying &&
            (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange))
            QTimer::singleShot(0, this, [this] { apply(); });
        return false;
    }

private:
    void apply() {
        if (!m_widget)
            return;
        QPalette palette = m_widget->palette();
        bool changed = false;
        for (const KeptPalette::Entry &entry : std::as_const(m_entries)) {
            const QColor color = entry.color();
            // All is not a group whose colour can be read back for the comparison below, so it is
            // spelled out as the three real ones.
            const QList<QPalette::ColorGroup> groups =
                entry.group == QPalette::All
                    ? QList<QPalette::ColorGroup>{QPalette::Active, QPalette::Inactive,
                                                  QPalette::Disabled}
                    : QList<QPalette::ColorGroup>{entry.group};
            for (const QPalette::ColorGroup group : groups) {
                if (palette.color(group, entry.role) != color) {
                    palette.setColor(group, entry.role, color);
                    changed = true;
                }
            }
        }
        if (!changed)
            return;
        m_applying = true;
        m_widget->setPalette(palette);
        m_applying = false;
    }

    QPointer<QWidget> m_widget;
    QList<KeptPalette::Entry> m_entries;
    bool m_applying = false;
};

} // namespace

void KeptPalette::keep(QWidget *widget, QList<Entry> entries) {
    // The widget is the keeper's parent and deletes it. A second call for the same widget adds
    // another keeper and does not replace the first.
    new PaletteKeeper(widget, std::move(entries));
}
