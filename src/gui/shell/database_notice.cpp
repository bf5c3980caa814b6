/*
 * Turns three database reports into message dialogs, holding them back until the main page exists.
 * Each report slot builds its title and text at once and passes them to add, which drops a kind
 * already told or already waiting. Both add and windowReady lead to showIfPossible, which empties
 * the queue once there is a main page.
 */
#include "gui/shell/database_notice.h"

#include "core/db/app_database.h"
#include "core/l10n/app_localizations.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"

#include <QDir>

DatabaseNotice *DatabaseNotice::instance() {
    static DatabaseNotice *notice = new DatabaseNotice();
    return notice;
}

DatabaseNotice::DatabaseNotice(QObject *parent)
    : QObject(parent) {}

void DatabaseNotice::follow(AppDatabase *database) {
    // Qt::UniqueConnection keeps a second follow of the same database from doubling the reports;
    // it works with member function slots, not with lambdas.
    connect(database, &AppDatabase::cannotWrite, this, &DatabaseNotice::report,
            Qt::UniqueConnection);
    connect(database, &AppDatabase::heldByAnother, this, &DatabaseNotice::reportHeld,
            Qt::UniqueConnection);
    connect(database, &AppDatabase::partsMadeAgain, this, &DatabaseNotice::reportMadeAgain,
            Qt::UniqueConnection);
}

void DatabaseNotice::windowReady() {
    showIfPossible();
}

void DatabaseNotice::report(const QString &path, const QString &reason) {
    add(Kind::cannotWrite, title(), text(path, reason));
}

void DatabaseNotice::reportMadeAgain(const QString &path, const QStringList &parts) {
    add(Kind::madeAgain, madeAgainTitle(), madeAgainText(path, parts));
}

void DatabaseNotice::reportHeld(const QString &path, const QString &reason) {
    add(Kind::held, heldTitle(), heldText(path, reason));
}

QString DatabaseNotice::heldTitle() {
    return AppLocalizations::of().historyNotSavedYetTitle();
}

QString DatabaseNotice::heldText(const QString &path, const QString &reason) {
    return AppLocalizations::of().historyNotSavedYet(QDir::toNativeSeparators(path), reason);
}

QString DatabaseNotice::title() {
    return AppLocalizations::of().historyNotRecordedTitle();
}

QString DatabaseNotice::text(const QString &path, const QString &reason) {
    return AppLocalizations::of().historyNotRecorded(QDir::toNativeSeparators(path), reason);
}

QString DatabaseNotice::madeAgainTitle() {
    return AppLocalizations::of().historyPartsMadeAgainTitle();
}

QString DatabaseNotice::madeAgainText(const QString &path, const QStringList &parts) {
    return AppLocalizations::of().historyPartsMadeAgain(QDir::toNativeSeparators(path),
                                                        parts.join(QStringLiteral(", ")));
}

void DatabaseNotice::add(Kind kind, const QString &title, const QString &text) {
    // The kind alone decides, so a second cannotWrite with another path or reason is dropped,
    // whether the first was shown or still waits.
    if (m_told.contains(kind))
        return;
    for (const Problem &pending : std::as_const(m_pending))
        if (pending.kind == kind)
            return;
    m_pending.append({kind, title, text});
    showIfPossible();
}

void DatabaseNotice::showIfPossible() {
    if (m_pending.isEmpty() || !DialogHost::mainPage())
        return;
    // The queue is swapped for an empty one before the loop, so a report that comes in while a
    // dialog is up cannot change the list being walked. A kind counts as told before its dialog
    // opens.
    for (const Problem &problem : std::exchange(m_pending, {})) {
        m_told.append(problem.kind);
        showMessageDialog(problem.title, problem.text);
    }
}
