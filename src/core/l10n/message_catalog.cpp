/*
 * Loads the message file of a locale into a table indexed by key number and answers text and
 * plural lookups from it. load() builds each catalogue under the cache mutex and shares it by
 * locale name. A lookup goes through entry(), which walks from the catalogue along its fallbacks
 * until one has the key; pluralText() then picks a form and fills in the count with format().
 */
#include "core/l10n/message_catalog.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

namespace {

QMutex &cacheMutex() {
    static QMutex mutex;
    return mutex;
}

QHash<QString, std::shared_ptr<const MessageCatalog>> &cache() {
    static QHash<QString, std::shared_ptr<const MessageCatalog>> catalogs;
    return catalogs;
}

} // namespace

// Outside any namespace, as Q_INIT_RESOURCE needs. A static link would drop the resource's
// self-registration; in the shared library this only repeats it.
static void initResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(l10n);
        return true;
    }();
    Q_UNUSED(done);
}

std::shared_ptr<const MessageCatalog>
MessageCatalog::load(const QString &localeName, const char *const *keyNames, int keyCount,
                     std::shared_ptr<const MessageCatalog> fallback) {
    initResources();
    // Held until the catalogue is in the cache, so two threads asking for the same locale cannot
    // both build it.
    QMutexLocker locker(&cacheMutex());
    // The locale name alone is the cache key: for a name already loaded, the keys and the fallback
    // passed in have no effect.
    if (auto found = cache().value(localeName))
        return found;

    std::shared_ptr<MessageCatalog> catalog(new MessageCatalog);
    catalog->m_localeName = localeName;
    catalog->m_fallback = std::move(fallback);
    // Every key gets a slot with present false, so index i means the same key in each catalogue
    // built from the same key list.
    catalog->m_entries.resize(keyCount);

    // The files are compiled in and checked at build time; a missing one means a broken build,
    // and the fallback keeps the texts readable.
    QFile file(QStringLiteral(":/l10n/messages/%1.json").arg(localeName));
    if (!file.open(QIODevice::ReadOnly))
        qWarning("message table: no message file for %s", qPrintable(localeName));
    // A file that did not open or does not parse gives an empty object here; all entries then stay
    // absent and lookups go to the fallback.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (int i = 0; i < keyCount; ++i) {
        const auto value = object.value(QLatin1String(keyNames[i]));
        Entry &entry = catalog->m_entries[i];
        if (value.isString()) {
            entry.present = true;
            entry.text = value.toString();
        } else if (value.isObject()) {
            const QJsonObject forms = value.toObject();
            entry.present = true;
            // An object with "zero" is a plural and its "other" form goes into text; an object
            // without it is a single message whose words are under "text".
            if (forms.contains(QLatin1String("zero"))) {
                entry.zero = forms.value(QLatin1String("zero")).toString();
                entry.one = forms.value(QLatin1String("one")).toString();
                entry.text = forms.value(QLatin1String("other")).toString();
            } else {
                entry.text = forms.value(QLatin1String("text")).toString();
            }
        }
    }
    cache().insert(localeName, catalog);
    return catalog;
}

QString MessageCatalog::format(const QString &pattern, const QStringList &arguments) {
    QString result;
    result.reserve(pattern.size() + 16 * arguments.size());
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = pattern.at(i);
        // With two arguments, "{2}" gives n = 1, the second argument is added, and i skips the
        // digit and the closing brace. With one argument, n is out of range, so the brace is
        // copied and the rest follows as ordinary characters.
        if (c == QLatin1Char('{') && i + 2 < size && pattern.at(i + 2) == QLatin1Char('}') &&
            pattern.at(i + 1) >= QLatin1Char('1') && pattern.at(i + 1) <= QLatin1Char('9')) {
            const int n = pattern.at(i + 1).unicode() - '1';
            if (n < arguments.size()) {
                result += arguments.at(n);
                i += 2;
                continue;
            }
        }
        result += c;
    }
    return result;
}

MessageCatalog::PluralForm MessageCatalog::pluralForm(const QString &localeName, qint64 count) {
    if (count == 0)
        return PluralForm::zero;
    if (count == 1)
        return PluralForm::one;
    // The plural operands are taken from the absolute value; only -1 is left with a "one"
    // category among the languages we ship (fr would add 0, which is already handled).
    const QString language = localeName.section(QLatin1Char('_'), 0, 0);
    static const QStringList oneForOne = {QStringLiteral("en"), QStringLiteral("de"),
                                          QStringLiteral("es"), QStringLiteral("fr")};
    // Only the part before the underscore counts: "de_AT" becomes "de", so -1 gives one there,
    // while -5 gives other.
    if (count == -1 && oneForOne.contains(language))
        return PluralForm::one;
    return PluralForm::other;
}

const MessageCatalog::Entry *MessageCatalog::entry(int index) const {
    // The bounds are checked for each catalogue in turn, so an index outside all of them ends in
    // nullptr rather than an invalid access.
    for (const MessageCatalog *catalog = this; catalog; catalog = catalog->m_fallback.get()) {
        if (index >= 0 && index < static_cast<int>(catalog->m_entries.size()) &&
            catalog->m_entries[index].present)
            return &catalog->m_entries[index];
    }
    return nullptr;
}

bool MessageCatalog::definesKey(int index) const {
    return index >= 0 && index < static_cast<int>(m_entries.size()) && m_entries[index].present;
}

QString MessageCatalog::text(int index) const {
    const Entry *found = entry(index);
    return found ? found->text : QString();
}

QString MessageCatalog::pluralText(int index, qint64 count) const {
    const Entry *found = entry(index);
    if (!found)
        return QString();
    // The form follows this catalogue's own locale, even when the entry came from a fallback. The
    // zero and one forms are returned as written; only the other form has {1} replaced by the
    // count.
    switch (pluralForm(m_localeName, count)) {
    case PluralForm::zero:
        return found->zero;
    case PluralForm::one:
        return found->one;
    case PluralForm::other:
        break;
    }
    return format(found->text, {QString::number(count)});
}
