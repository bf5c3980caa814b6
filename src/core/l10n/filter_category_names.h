#pragma once

#include <QString>

// The exclusion filters' built-in categories are stored and matched under their English names
// ("Music", "Video", "Image", "Document", "Others"); the trees show them in the interface
// language. Any other name (a pattern, a user's rule) is shown as it is.
QString filterCategoryDisplayName(const QString &name);
