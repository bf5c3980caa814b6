/*
 * Turns each menu action into a fixed, untranslated string, and builds the prefixed form from that
 * same string so the two cannot drift apart.
 */
#include "gui/explorer/file_list/menu_action.h"

QString menuActionName(MenuAction action) {
    switch (action) {
    case MenuAction::cut:
        return QStringLiteral("cut");
    case MenuAction::copy:
        return QStringLiteral("copy");
    case MenuAction::paste:
        return QStringLiteral("paste");
    case MenuAction::download:
        return QStringLiteral("download");
    case MenuAction::delete_:
        return QStringLiteral("delete");
    case MenuAction::info:
        return QStringLiteral("info");
    case MenuAction::sync:
        return QStringLiteral("sync");
    case MenuAction::mount:
        return QStringLiteral("mount");
    case MenuAction::newFolder:
        return QStringLiteral("newFolder");
    case MenuAction::rename:
        return QStringLiteral("rename");
    case MenuAction::reload:
        return QStringLiteral("reload");
    case MenuAction::upload:
        return QStringLiteral("upload");
    case MenuAction::openInExplorer:
        return QStringLiteral("openInExplorer");
    case MenuAction::publicLink:
        return QStringLiteral("publicLink");
    case MenuAction::getSize:
        return QStringLiteral("getSize");
    }
    // Reached only by a value from outside the enumerators, which yields a null string. Leaving
    // out a default label lets the compiler warn when a new enumerator has no case.
    return QString();
}

// delete_ becomes "MenuAction.delete", without the underscore.
QString toString(MenuAction action) {
    return QStringLiteral("MenuAction.") + menuActionName(action);
}
