#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class AppDatabase;

// Tells the user, over the window, what went wrong with the database: that transfers and jobs
// are not being recorded because it cannot be written, that another process holds it (what
// cannot be stored yet is kept), and that parts of it were lost and made again. Each is told once
// per run; a report that arrives before the window exists waits for it.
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
    void reportMadeAgain(const QString &path, const QStringList &parts);
    void reportHeld(const QString &path, const QString &reason);
    bool hasTold() const { return m_told.contains(Kind::cannotWrite); }

    static QString title();
    static QString text(const QString &path, const QString &reason);
    static QString heldTitle();
    static QString heldText(const QString &path, const QString &reason);
    static QString madeAgainTitle();
    static QString madeAgainText(const QString &path, const QStringList &parts);

private:
    enum class Kind { cannotWrite, madeAgain, held };
    struct Problem {
        Kind kind;
        QString title;
        QString text;
    };
    void add(Kind kind, const QString &title, const QString &text);
    void showIfPossible();

    QList<Problem> m_pending;
    QList<Kind> m_told;
};
