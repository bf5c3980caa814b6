#pragma once

#include <QColor>
#include <QPixmap>

// The compare window's pictures, drawn rather than loaded so they follow the theme and scale
// cleanly.
class CompareIcons {
public:
    enum class Kind {
        copyToRight,
        copyToLeft,
        equal,
        notEqual,
        error,
        folder,
        folderUpper,
        folderLower,
        findSmallest,
        findSmaller,
        findLarger,
        findLargest,
        filter,
        reload,
        stop,
        remove,
    };

    // The picture at size×size logical pixels; `dimmed` draws the "off" form of a toggle. Its
    // colours are moved until they read on `background` (a row's colour), or, without one, on the
    // window and a button's hover face.
    static QPixmap pixmap(Kind kind, int size, bool dimmed = false, qreal devicePixelRatio = 1.0,
                          const QColor &background = QColor());
    static QColor colorOf(Kind kind);
};
