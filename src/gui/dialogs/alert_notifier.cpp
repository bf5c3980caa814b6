/*
 * Holds the single current alert of the process: showing or clearing replaces the whole state and
 * then signals changed, even when the new state equals the old.
 */
#include "gui/dialogs/alert_notifier.h"

#include <QCoreApplication>

AlertNotifier *AlertNotifier::instance() {
    static AlertNotifier *notifier = new AlertNotifier(QCoreApplication::instance());
    return notifier;
}

AlertNotifier::AlertNotifier(QObject *parent)
    : QObject(parent) {}

void AlertNotifier::showAlert(const QString &message) {
    setState(AlertState{message, true});
}

void AlertNotifier::clearAlert() {
    setState(AlertState{});
}

void AlertNotifier::setState(const AlertState &state) {
    m_state = state;
    Q_EMIT changed();
}
