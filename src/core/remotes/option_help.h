#pragma once

#include <QString>

// rclone writes its option help in Markdown, with links such as
// "[encoding section in the overview](/overview/#encoding)". The form shows the words and makes
// each link one the user can follow; the rest stays plain text.
class OptionHelp {
public:
    // Rich text for a label: the help escaped, each Markdown link an anchor. Links into rclone's
    // documentation ("/overview/#encoding", or "#shortcuts" on the backend's own page) point at
    // its site; only http and https targets are links, any other keeps its words alone.
    static QString toRichText(const QString &help, const QString &backend);
    // The words alone, for places that show plain text.
    static QString toPlainText(const QString &help);
    // Where a link of the help leads; empty when it is not one to follow.
    static QString resolveTarget(const QString &target, const QString &backend);
};
