#pragma once

#include "core/server/rclone_flag_support.h"

#include <QString>
#include <QStringList>

#include <optional>

// The user's extra flags for the embedded server, kept as one line of text and split the way a
// shell splits a command line, so that a value with blanks ("--exclude "a b"") stays one
// argument. rclone takes every word that is neither a flag nor a flag's value as a folder to
// serve over the remote control, so such words never reach it.
class GlobalFlags {
public:
    struct Reading {
        // What may reach rclone, in the order written.
        QStringList arguments;
        // Flags that would open the remote control to others, by name ("--rc-addr").
        QStringList refused;
        // Words rclone would take as a folder to serve, as written.
        QStringList bareWords;
        // A quote left open or a lone backslash at the end: nothing of the text is used.
        bool unreadable = false;

        bool isClean() const { return refused.isEmpty() && bareWords.isEmpty() && !unreadable; }
    };

    // Blanks, tabs, line breaks and ";" outside quotes separate arguments. Single quotes keep
    // everything up to the next single quote; double quotes keep everything but \" \\ \$ and \`,
    // which stand for the character after the backslash; outside quotes a backslash keeps the
    // next character as it is. Quoted and unquoted parts next to each other form one argument;
    // "" is an empty argument. nullopt when a quote is left open or the text ends in a lone
    // backslash.
    static std::optional<QStringList> split(const QString &text);

    // The text as a start of the server uses it. `known` tells which flags take a value; without
    // it every flag is taken to take the word after it (what rclone makes of it then is its
    // business, and it never opens a browser).
    static Reading read(const QString &text, const std::optional<RcloneFlagTable> &known);
};
