#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The two notices the about dialog links to: rclone's (with its MIT licence) and the toolkit's.
// Each opens on top of whatever is shown and a click outside closes only it.
class LicenceNoticeDialog {
public:
    static constexpr const char *kToolkitName = "Qt";
    static constexpr const char *kRcloneDownloadPage = "https://rclone.org/downloads/";
    static constexpr const char *kRcloneAuthorPage = "https://www.craig-wood.com/nick/";
    static constexpr const char *kRcloneAuthor = "Copyright (C) 2012 by Nick Craig-Wood";
    static constexpr const char *kToolkitDocs = "https://doc.qt.io/qt-6/";
    static constexpr const char *kToolkitLicences = "https://doc.qt.io/qt-6/licensing.html";

    // The MIT License's permission notice and warranty disclaimer.
    static QString mitLicenceText();

    static void showRcloneNotice(QWidget *context);
    static void showToolkitNotice(QWidget *context);
};
