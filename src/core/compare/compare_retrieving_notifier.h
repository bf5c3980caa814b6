#pragma once

#include <QObject>

// The number of files the server reported under the two compared roots, so the compare window
// can show how far its walk has come. One per process; it outlives the window.
class CompareRetrievingNotifier : public QObject {
    Q_OBJECT
public:
    explicit CompareRetrievingNotifier(QObject *parent = nullptr);

    static CompareRetrievingNotifier *instance();

    qint64 value() const { return m_value; }
    void addFileCount(qint64 count);
    void clearValue();

Q_SIGNALS:
    void changed(qint64 value);

private:
    qint64 m_value = 0;
};
