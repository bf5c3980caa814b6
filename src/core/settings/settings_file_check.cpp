#include "core/settings/settings_file_check.h"

#include <QStringDecoder>

namespace {

bool holdsControlBytes(const QByteArray &line) {
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return true;
    }
    return false;
}

bool isUtf8(const QByteArray &line) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(line);
    return !decoder.hasError();
}

} // namespace

QStringList SettingsFileCheck::problems(const QByteArray &content) {
    QStringList found;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        if (holdsControlBytes(line) || !isUtf8(line)) {
            found.append(where + QStringLiteral("bytes that are not text"));
            continue;
        }
        if (trimmed.startsWith('[')) {
            if (trimmed != "[General]")
                found.append(where + QStringLiteral("a section of its own"));
            continue;
        }
        if (!trimmed.contains('='))
            found.append(where + QStringLiteral("not a setting"));
    }
    return found;
}

bool SettingsFileCheck::isCleanKey(const QString &key) {
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (!c.isPrint() || c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}
