#include "core/compare/compare_name_key.h"

namespace {

// Nothing below the first combining mark changes under NFC: most names skip the normaliser.
bool plainlyComposed(const QString &name) {
    for (const QChar c : name)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

// Each code point on its own, as Go's strings.ToLower does (no special casing).
QString lowered(const QString &name) {
    qsizetype first = 0;
    for (; first < name.size(); ++first) {
        const QChar c = name.at(first);
        if (c.isSurrogate() || c.toLower() != c)
            break;
    }
    if (first == name.size())
        return name;
    QString out;
    out.reserve(name.size());
    out.append(QStringView(name).first(first));
    const QStringView rest = QStringView(name).mid(first);
    for (const char32_t codePoint : rest.toUcs4()) {
        const auto lower = QChar::fromUcs4(QChar::toLower(codePoint));
        out.append(QStringView(lower));
    }
    return out;
}

} // namespace

QString CompareNameKey::of(const QString &name, bool foldCase) {
    QString key = plainlyComposed(name) ? name : name.normalized(QString::NormalizationForm_C);
    return foldCase ? lowered(key) : key;
}

bool CompareNameKey::same(const QString &a, const QString &b, bool foldCase) {
    return a == b || of(a, foldCase) == of(b, foldCase);
}

bool CompareNameKey::lessInListingOrder(QStringView a, QStringView b) {
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // UTF-16 orders surrogates (code points above U+FFFF) before U+E000..U+FFFF; code points
        // do not.
        const bool xHigh = x >= 0xD800 && x <= 0xDFFF;
        const bool yHigh = y >= 0xD800 && y <= 0xDFFF;
        if (xHigh != yHigh)
            return yHigh;
        return x < y;
    }
    return a.size() < b.size();
}
