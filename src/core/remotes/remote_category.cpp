/*
 * Gives each kind of catalogue row its text name, with the prefixed form built on the plain one.
 */
#include "core/remotes/remote_category.h"

QString remoteCategoryName(RemoteCategory category) {
    switch (category) {
    case RemoteCategory::personal:
        return QStringLiteral("personal");
    case RemoteCategory::business:
        return QStringLiteral("business");
    case RemoteCategory::s3_compatible:
        return QStringLiteral("s3_compatible");
    case RemoteCategory::servers:
        return QStringLiteral("servers");
    case RemoteCategory::virtual_:
        return QStringLiteral("virtual");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enumerators.
    case RemoteCategory::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString remoteCategoryText(RemoteCategory category) {
    return QStringLiteral("RemoteCategory.") + remoteCategoryName(category);
}
