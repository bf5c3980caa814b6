#pragma once

#include <QString>

class DialogOverlay;
class QWidget;

// A failed run's details: one row per "name : message" line, or "No details available".
DialogOverlay *showFailureDetailsDialog(QWidget *context, const QString &failureDetails);
