/*
 * Finds line icons, recolours them into pixmaps and keeps button icons in step with the theme. A
 * name is first resolved to an icon, and both forms of follow() end in the same rendering through
 * tinted(). That rendering runs once at the call and again on each Theme::changed.
 */
#include "gui/widgets/themed_icon.h"

#include "gui/widgets/theme.h"

#include <QAbstractButton>

#include <QFile>
#include <QPainter>

QIcon ThemedIcon::icon(const QString &name) {
    const QString path = QStringLiteral(":/nimbara/icons/%1.svg").arg(name);
    if (!QFile::exists(path))
        return QIcon::fromTheme(name);
    return QIcon(path);
}

QPixmap ThemedIcon::tinted(const QIcon &icon, const QColor &color, int size,
                           qreal devicePixelRatio) {
    if (icon.isNull() || size <= 0)
        return {};
    const int device = qRound(size * devicePixelRatio);
    QPixmap pixmap = icon.pixmap(QSize(device, device));
    if (pixmap.isNull())
        return {};
    // QIcon does not enlarge bitmap sources, so the width can differ from the one asked for.
    if (pixmap.width() != device)
        pixmap = pixmap.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (color.isValid()) {
        QPainter painter(&pixmap);
        // SourceIn keeps the alpha already in the pixmap and replaces only the colour, so smooth
        // edges stay smooth.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void ThemedIcon::follow(QAbstractButton *button, const QString &name) {
    follow(button, icon(name));
}

void ThemedIcon::follow(QAbstractButton *button, const QIcon &source) {
    const auto apply = [button, source] {
        const int size = std::max(16, button->iconSize().width());
        QIcon themed;
        for (const qreal ratio : {1.0, 2.0})
            themed.addPixmap(tinted(source, Theme::instance()->colors().onSurface, size, ratio));
        button->setIcon(themed);
    };
    apply();
    // With the button as context, the connection ends with it and the captured pointer is not used
    // afterwards.
    QObject::connect(Theme::instance(), &Theme::changed, button, apply);
}
