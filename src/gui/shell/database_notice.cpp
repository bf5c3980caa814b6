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
    connect(database, &AppDatabase::cannotWrite, this, &DatabaseNotice::report,
            Qt::UniqueConnection);
}

void DatabaseNotice::windowReady() {
    showIfPossible();
}

void DatabaseNotice::report(const QString &path, const QString &reason) {
    if (m_told || m_pending)
        return;
    m_pending = Problem{path, reason};
    showIfPossible();
}

QString DatabaseNotice::title() {
    return AppLocalizations::of().historyNotRecordedTitle();
}

QString DatabaseNotice::text(const QString &path, const QString &reason) {
    return AppLocalizations::of().historyNotRecorded(QDir::toNativeSeparators(path), reason);
}

void DatabaseNotice::showIfPossible() {
    if (m_told || !m_pending || !DialogHost::mainPage())
        return;
    m_told = true;
    const Problem problem = *m_pending;
    m_pending.reset();
    showMessageDialog(title(), text(problem.path, problem.reason));
}
