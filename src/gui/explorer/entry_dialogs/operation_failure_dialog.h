#pragma once

#include "core/files/file_operation_failures.h"

class DialogOverlay;
class QWidget;

// Tells the user that a file operation failed and why (the server's error text). Failures that
// arrive while the dialog is open are added to it, so a batch of failed copies is one dialog.
class OperationFailureDialog {
public:
    static DialogOverlay *show(const FileOperationFailure &failure);
    // The dialog open now, or null.
    static DialogOverlay *current();
    // Shows every failure the file operations report from now on.
    static void install();
    // The lines a failure adds to the dialog.
    static QString describe(const FileOperationFailure &failure);
};
