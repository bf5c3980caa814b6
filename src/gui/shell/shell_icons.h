#pragma once

#include <QIcon>
#include <QString>

// An icon of the main page's own set, by file name without ".svg".
inline QIcon mainPageIcon(const QString &name) {
    return QIcon(QStringLiteral(":/nimbara/main_page/icons/%1.svg").arg(name));
}
