/*
 * Reads a table of mounts from a file and keeps the network shares in it. findAllMounts loads the
 * text, parseTable cuts it into lines and parseLine takes each line apart, using isShareType to
 * choose. A file that does not open throws, while a line that does not read is left out and the
 * rest goes on.
 */
#include "core/mounts/smb_mount_finder.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The kernel writes blanks, tabs, line breaks and backslashes of a field as three octal digits.
QString unescapeMountField(const QString &field) {
    QString result;
    result.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash. "\040" is octal for 32, a blank,
        // and the index then jumps over its digits; a backslash without a valid number is kept as
        // it stands.
        if (field.at(i) == QLatin1Char('\\') && i + 3 < field.size()) {
            const QString digits = field.mid(i + 1, 3);
            bool ok = false;
            const int code = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                result.append(QChar(code));
                i += 3;
                continue;
            }
        }
        result.append(field.at(i));
    }
    return result;
}

} // namespace

bool SmbMountFinder::isShareType(const QString &type) {
    static const QStringList types{QStringLiteral("cifs"), QStringLiteral("smb3"),
                                   QStringLiteral("smbfs"), QStringLiteral("nfs"),
                                   QStringLiteral("nfs4")};
    return types.contains(type);
}

std::optional<SmbMount> SmbMountFinder::parseLine(const QString &line) {
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    // The split comes before the unescaping: a blank inside a folder name is still "\040" here and
    // does not cut the field in two.
    const QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (fields.size() < 4 || !isShareType(fields.at(2)))
        return std::nullopt;
    SmbMount mount;
    mount.remote = unescapeMountField(fields.at(0));
    mount.local = unescapeMountField(fields.at(1));
    mount.options.append(fields.at(2));
    // Commas are split first for the same reason, so an escaped one stays inside its option.
    for (const QString &option : fields.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString value = unescapeMountField(option);
        if (value.startsWith(QLatin1String("username=")))
            mount.mountedBy = value.mid(9);
        else
            mount.options.append(value);
    }
    if (mount.remote.isEmpty() || mount.local.isEmpty())
        return std::nullopt;
    return mount;
}

QList<SmbMount> SmbMountFinder::parseTable(const QString &text) {
    QList<SmbMount> mounts;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<SmbMount> mount = parseLine(line))
            mounts.append(*mount);
    }
    return mounts;
}

QList<SmbMount> SmbMountFinder::findAllMounts(const QString &tablePath) {
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        throw SmbMountError(("Error finding SMB mounts: " + table.errorString()).toStdString());
    // Files under /proc report a size of 0, so the text is read to its end, not by size.
    return parseTable(QString::fromUtf8(table.readAll()));
}
