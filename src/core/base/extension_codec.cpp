/*
 * Packs the start of a file extension into one integer, one base-37 digit for each character.
 */
#include "core/base/extension_codec.h"

#include <stdexcept>

namespace {
constexpr QLatin1String kAlphabet(" 0123456789abcdefghijklmnopqrstuvwxyz");
constexpr int kWidth = 4;
} // namespace

int ExtensionCodec::extToId(const QString &extension) {
    const QString padded =
        extension.toLower().left(kWidth).rightJustified(kWidth, QLatin1Char(' '));
    int code = 0;
    for (const QChar c : padded) {
        const qsizetype position = kAlphabet.indexOf(c);
        if (position < 0) {
            throw std::invalid_argument(
                (QStringLiteral("Invalid character in extension: ") + c).toStdString());
        }
        // "pdf" is padded to " pdf", digits 0, 26, 14, 16, and gives 26, then 976, then 36128. The
        // largest result is 1874160, well inside an int.
        code = code * 37 + int(position);
    }
    return code;
}

QString ExtensionCodec::extToIdString(const QString &extension) {
    return QString::number(extToId(extension));
}
