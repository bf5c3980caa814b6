#pragma once

#include <QString>

#include <functional>

class QWidget;

// Gives a control whose face is only an icon the tooltip that names what it does, in the
// interface language: set now and again after every language switch, for as long as the control
// lives.
void setLocalizedToolTip(QWidget *widget, std::function<QString()> text);
