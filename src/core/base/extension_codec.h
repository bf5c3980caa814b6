#pragma once

#include <QString>

// The compact code of a file extension in the usage statistics: the first four characters, lower
// case, padded on the left with blanks, read as a base-37 number over
// " 0123456789abcdefghijklmnopqrstuvwxyz" (0 .. 37^4 - 1).
class ExtensionCodec {
public:
    // Throws std::invalid_argument("Invalid character in extension: <c>") for a character outside
    // the alphabet among the first four.
    static int extToId(const QString &extension);
    static QString extToIdString(const QString &extension);
};
