#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QString>
#include <QStringList>

// Tells whether the text of a settings file is one this program wrote: a single [General]
// section of key=value lines. A stray line is not harmless there: a line read as a section header
// moves every later key out of [General], where nobody looks for it.
class SettingsFileCheck {
public:
    // What is wrong, one entry per bad line ("line 7: ..."), for the log; empty when nothing is.
    static QStringList problems(const QByteArray &content);
    // The text without the lines that start a join (a quote left open, a backslash at the end),
    // so that the lines they would swallow are read on their own; the content itself when none.
    static QByteArray withoutJoiningLines(const QByteArray &content);
    // Whether a key read from the file can be one of ours: printable, with no stand-in for bytes
    // that were not text.
    static bool isCleanKey(const QString &key);
    // The keys written more than once in one section (the reader silently takes one of them),
    // each with the raw value text of every line that sets it, in file order. A key under a
    // section other than [General] is named "section/key".
    static QMap<QString, QByteArrayList> repeatedKeys(const QByteArray &content);
};
