#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QHBoxLayout;
class QTableWidget;

// The picture of a schedule: month tabs for the first months with runs, a month calendar with
// the run days marked, and a table of the first ten run times. The job editor's scheduling step
// and the read-only schedule dialog show it.
class SchedulePreview : public QWidget {
    Q_OBJECT
public:
    explicit SchedulePreview(QWidget *parent = nullptr);

    // The first days of the current month and of the next two, nothing computed yet.
    void resetToStart(const QDate &today);
    // Shows computed run times: the tabs become their distinct months, the first selected.
    void setRunTimes(const QList<QDateTime> &runTimes);
    void selectMonth(int index);

    const QList<QDateTime> &runTimes() const { return m_runTimes; }
    const QList<QDate> &months() const { return m_months; }
    const QList<int> &years() const { return m_years; }
    int selectedIndex() const { return m_selectedIndex; }
    QDate selectedMonth() const { return m_selectedMonth; }
    // The month tabs' labels as shown.
    QStringList tabLabels() const;
    QCalendarWidget *calendar() const { return m_calendar; }
    QTableWidget *table() const { return m_table; }

Q_SIGNALS:
    void monthSelected(int index);

private:
    void restyle();
    void rebuildTabs();
    void markRunDays();
    void fillTable();

    QList<QDateTime> m_runTimes;
    QList<int> m_years;
    QList<QDate> m_months;
    int m_selectedIndex = 0;
    QDate m_selectedMonth;
    QHBoxLayout *m_tabs = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QTableWidget *m_table = nullptr;
    QList<QDate> m_marked;
};
