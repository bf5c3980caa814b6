#pragma once

#include <QString>

// The kind of a catalogue row: the tab of the new-remote picker that shows it. `unknown` marks
// rows made for a backend the catalogue lacks.
enum class RemoteCategory { personal, business, s3_compatible, servers, virtual_, unknown };

// The value's name as written in the catalogue ("virtual", not the C++ spelling).
QString remoteCategoryName(RemoteCategory category);
// "RemoteCategory." and the name.
QString remoteCategoryText(RemoteCategory category);
