#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AppDatabase;

// Tells the user, once per run and over the window, that transfers and jobs are not being
// recorded because the database cannot be written, and why. A report that arrives before the
// window exists waits for it.
class DatabaseNotice : public QObject {
    Q_OBJECT
public:
    static DatabaseNotice *instance();
    explicit DatabaseNotice(QObject *parent = nullptr);

    // Listens to the database's reports.
    void follow(AppDatabase *database);
    // The main page exists: a report that came before it is shown now.
    void windowReady();
    void report(const QString &path, const QString &reason);
    bool hasTold() const { return m_told; }

    static QString title();
    static QString text(const QString &path, const QString &reason);

private:
    void showIfPossible();

    struct Problem {
        QString path;
        QString reason;
    };
    std::optional<Problem> m_pending;
    bool m_told = false;
};
