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

    // The picture at size×size logical pixels; `dimmed` draws the "off" form of a toggle.
    static QPixmap pixmap(Kind kind, int size, bool dimmed = false, qreal devicePixelRatio = 1.0);
    static QColor colorOf(Kind kind);
};
