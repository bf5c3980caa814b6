#pragma once

#include <QString>

// The entries of the explorer's context menus, in their declared order.
enum class MenuAction {
    cut,
    copy,
    paste,
    download,
    delete_,
    info,
    sync,
    mount,
    newFolder,
    rename,
    reload,
    upload,
    openInExplorer,
    publicLink,
    getSize,
};

// The value's name ("delete" for delete_), also the object name of its menu entry.
QString menuActionName(MenuAction action);
// "MenuAction." followed by the name.
QString toString(MenuAction action);
