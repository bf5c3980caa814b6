/*
 * Tallies file names by extension in one pass; the map's keys come out sorted.
 */
#include "core/jobs/transferred_extension_stats.h"

QMap<QString, int> countTransferredExtensions(const QList<TransferredItem> &files) {
    QMap<QString, int> counts;
    for (const TransferredItem &file : files) {
        const QString name = file.name.value_or(QString());
        if (name.isEmpty())
            continue;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // "a.tar.GZ" counts under "gz" and ".profile" under "profile", while "notes." has no
        // extension.
        if (dot < 0 || dot == name.size() - 1)
            ++counts[QStringLiteral("(no ext)")];
        else
            ++counts[name.mid(dot + 1).toLower()];
    }
    return counts;
}
