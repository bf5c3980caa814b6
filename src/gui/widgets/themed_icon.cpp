#include "gui/widgets/themed_icon.h"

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
    if (pixmap.width() != device)
        pixmap = pixmap.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (color.isValid()) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
