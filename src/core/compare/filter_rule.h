#pragma once

#include <QRegularExpression>
#include <QString>

// One parsed rule line: the glob as written (sign and blanks removed) and its expression.
struct FilterRule {
    QString pattern;
    QRegularExpression regex;
    bool isInclude = false;
    // For the common "*.ext" form: the file matches exactly when its path ends with this text,
    // which spares the expression (100,000 rows against 200 type patterns add up).
    QString literalSuffix;

    bool matches(const QString &relativePath) const {
        if (!literalSuffix.isEmpty())
            return relativePath.endsWith(literalSuffix);
        return regex.match(relativePath).hasMatch();
    }
};
