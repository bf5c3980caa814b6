#pragma once

#include <QString>

class QWidget;

// The sheet at the bottom of the window that tells why a transfer failed or was cancelled, with
// "Copy error" (the three lines on the clipboard) and "Close". Its texts are fixed English.
class TransferErrorSheet {
public:
    static void show(QWidget *context, const QString &details, const QString &file,
                     const QString &message);
};
