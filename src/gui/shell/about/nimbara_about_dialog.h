#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The Help menu's about dialog: the banner of the current theme, the version, the maker's line,
// and the notices of rclone (with its licence) and of Qt, plus the maker's licence agreement.
// A click outside closes it; each notice opens on top of it and closes alone.
class NimbaraAboutDialog {
public:
    static constexpr int kWidth = 450;
    static constexpr const char *kMakerNotice =
        "Nimbara is made by Orvatek. rclone and Qt belong to their own authors.";

    // The banner of the theme: the light form on a light theme, the dark form on a dark one.
    static QString bannerResource(bool dark);
    // "Version " and the version read at start.
    static QString versionText();

    void showAboutDialog(QWidget *context);
};
