#pragma once

#include "core/compare/filter_rule.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Decides inside the program whether a file found by a folder comparison is left out, from rules
// in rclone's filter syntax ("-*.iso", "+keep.txt", "/.git/", "{{regex}}"). Paths are tested
// relative to the compared root; nothing is sent to the server.
//
//     RcloneFilter filter;
//     filter.addRules({"-*.iso", "-/.git/"}); // throws FilterFormatError on a bad pattern
//     filter.shouldExclude("docs/a.iso", "docs", false); // true
class RcloneFilter {
public:
    RcloneFilter() = default;

    const QList<FilterRule> &rules() const { return m_rules; }
    bool hasIncludeRules() const { return m_hasIncludeRules; }

    // Parses the texts in order. A rejected pattern throws; rules before it stay added.
    void addRules(const QStringList &texts);
    // A blank line or a "#" comment adds nothing; "-" excludes, "+" or no sign includes.
    void addRule(const QString &text);
    void clearRules();

    // The expression of one glob; throws FilterFormatError.
    static QRegularExpression globToRegExp(const QString &glob);
    // The expression's source text, before it is compiled; throws FilterFormatError.
    static QString globToPattern(const QString &glob);

    // Folders are never left out. fullPath is cut to the part below basePath when it lies inside
    // that folder; the last matching rule decides.
    bool shouldExclude(const QString &fullPath, const QString &basePath, bool isDir) const;

    // The path a rule sees: below basePath (at a folder boundary), normalised, with a leading "/".
    static QString relativePath(const QString &fullPath, const QString &basePath);

private:
    QList<FilterRule> m_rules;
    bool m_hasIncludeRules = false;
};
