/*
 * Calls the text function at once and at each language change; the connection has the widget as
 * context and ends with it.
 */
#include "gui/widgets/localized_tool_tip.h"

#include "core/l10n/interface_language.h"

#include <QWidget>

void setLocalizedToolTip(QWidget *widget, std::function<QString()> text) {
    widget->setToolTip(text());
    QObject::connect(InterfaceLanguage::instance(), &InterfaceLanguage::changed, widget,
                     [widget, text] { widget->setToolTip(text()); });
}
