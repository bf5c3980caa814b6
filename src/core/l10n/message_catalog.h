#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The texts of one language, read once from the compiled-in message file and never changed.
// Entries are indexed like the template's keys; a key the file lacks is taken from the
// fallback catalogue, so a regional variant only holds the texts where it differs.
class MessageCatalog {
public:
    enum class PluralForm { zero, one, other };

    // The catalogue for localeName (":/l10n/messages/<localeName>.json"), made once per process.
    static std::shared_ptr<const MessageCatalog>
    load(const QString &localeName, const char *const *keyNames, int keyCount,
         std::shared_ptr<const MessageCatalog> fallback);

    // Puts the arguments in for {1}..{9} in one pass, so an argument that itself holds "{2}"
    // is never expanded. A placeholder without an argument stays as it is.
    static QString format(const QString &pattern, const QStringList &arguments);

    // Zero and one by the count itself; any other count by the language's plural rules.
    static PluralForm pluralForm(const QString &localeName, qint64 count);

    QString localeName() const { return m_localeName; }
    QString text(int index) const;
    QString pluralText(int index, qint64 count) const;
    // True when this catalogue's own file defines the key (not through the fallback).
    bool definesKey(int index) const;

private:
    struct Entry {
        bool present = false;
        QString text; // plain and parameter keys; the other form of a plural
        QString zero;
        QString one;
    };

    MessageCatalog() = default;
    const Entry *entry(int index) const;

    QString m_localeName;
    std::vector<Entry> m_entries;
    std::shared_ptr<const MessageCatalog> m_fallback;
};
