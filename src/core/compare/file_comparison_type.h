#pragma once

#include <QString>

// The verdict of a compare row: a file only on the left (copy it right), only on the right, on
// both sides alike, on both sides different, or a folder row.
enum class FileComparisonType { copyToRight, copyToLeft, equal, notEqual, none };

// "FileComparisonType." and the value's name.
QString fileComparisonTypeText(FileComparisonType type);
