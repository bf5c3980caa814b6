/*
 * Keeps a running total of file counts in one process-wide object and announces the new value
 * through changed() after both an addition and a reset.
 */
#include "core/compare/compare_retrieving_notifier.h"

CompareRetrievingNotifier::CompareRetrievingNotifier(QObject *parent)
    : QObject(parent) {}

CompareRetrievingNotifier *CompareRetrievingNotifier::instance() {
    static CompareRetrievingNotifier *notifier = new CompareRetrievingNotifier();
    return notifier;
}

void CompareRetrievingNotifier::addFileCount(qint64 count) {
    m_value += count;
    Q_EMIT changed(m_value);
}

void CompareRetrievingNotifier::clearValue() {
    m_value = 0;
    Q_EMIT changed(m_value);
}
