#include "app/app_wiring.h"
#include "core/base/app_log.h"
#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/db_statement.h"
#include "core/db/db_transferred_item.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/info_panel/info_view.h"
#include "gui/shell/info_panel/info_view_jobs_tab_view.h"
#include "gui/shell/info_panel/transfer_table_model.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTest>

#include <memory>

namespace {

struct StoredFile {
    QString name;
    qint64 size = 0;
    QString error;
};

// One stored group of an earlier run, written before the program starts.
qint64 storeGroup(const QString &name, const QString &type, int minutesAgo, qint64 errors,
                  qint64 transfers, const QList<StoredFile> &files) {
    DbJobGroupInfo group;
    group.sessionId = QStringLiteral("an-earlier-run");
    group.jobGroupIdString = name;
    group.srcRemote = QStringLiteral("src:photos");
    // A delete names its folder there only when it removed that folder.
    group.srcPath =
        type == QLatin1String("Delete") && !files.isEmpty() ? QString() : QStringLiteral("photos");
    group.dstRemote = QStringLiteral("dst:backup");
    group.dstPath = QStringLiteral("backup");
    group.jobGroupType = type;
    group.setStartTimeAsDateTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo));
    group.totalBytes = qint64(4096);
    group.bytes = qint64(4096);
    group.transfers = transfers;
    group.totalTransfers = transfers;
    group.errors = errors;
    group.visible = true;
    QList<DbTransferredItem> items;
    int second = 0;
    for (const StoredFile &file : files) {
        DbTransferredItem item;
        item.name = file.name;
        item.size = file.size;
        item.bytes = file.size;
        item.error = file.error;
        item.checked = false;
        // Distinct start times: the stored order is earliest start first.
        item.started_at =
            QStringLiteral("2025-03-01T10:00:%1.000").arg(second++, 2, 10, QLatin1Char('0'));
        item.completed_at = item.started_at;
        item.original_group_field = name;
        items.append(item);
    }
    return QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(group, items)).value();
}

QStringList childNames(const QList<TransferJob> &rows, const JobGroupInfoPtr &group) {
    QStringList names;
    for (const TransferJob &row : rows) {
        if (row.isChild && row.group == group)
            names.append(row.name);
    }
    return names;
}

std::optional<TransferJob> groupRowOf(const QList<TransferJob> &rows,
                                      const JobGroupInfoPtr &group) {
    for (const TransferJob &row : rows) {
        if (!row.isChild && row.group == group)
            return row;
    }
    return std::nullopt;
}

int panelRowOf(TransferTableModel *model, const JobGroupInfoPtr &group) {
    for (int i = 0; i < model->rowCount(); ++i) {
        if (!model->rowAt(i).isChild && model->rowAt(i).group == group)
            return i;
    }
    return -1;
}

// Renames a table of the program's database on its own thread.
void renameTable(const QString &from, const QString &to) {
    auto work = [=](QSqlDatabase &c) {
        DbStatement::exec(c, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(from, to));
    };
    QCoro::waitFor(AppDatabase::instance()->run(std::move(work)));
}

bool logHas(const QString &text) {
    for (const AppLogEntry &entry : AppLogger::instance()->entries()) {
        if (entry.message.contains(text))
            return true;
    }
    return false;
}

} // namespace

// The run history of earlier runs as the program loads it at start: the groups are listed at
// once and their files are read from the database only when a group is expanded.
class TestStoredTransferGroups : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    InfoView *m_panel = nullptr;

    JobGroupInfoPtr listed(const QString &name) const {
        for (const JobGroupInfoPtr &group : CoreTransferredNotifier::instance()->state()) {
            if (group->jobGroupIdString == name)
                return group;
        }
        return nullptr;
    }

    TransferTableModel *model() const { return m_panel->jobsTab()->model(); }

    // Expands the group with the panel's own expand button path.
    void expand(const JobGroupInfoPtr &group) {
        QTRY_VERIFY(panelRowOf(model(), group) >= 0);
        QVERIFY(!group->isExpanded);
        m_panel->jobsTab()->toggleExpand(panelRowOf(model(), group));
        QVERIFY(group->isExpanded);
    }
    void collapse(const JobGroupInfoPtr &group) {
        QTRY_VERIFY(panelRowOf(model(), group) >= 0);
        QVERIFY(group->isExpanded);
        m_panel->jobsTab()->toggleExpand(panelRowOf(model(), group));
        QVERIFY(!group->isExpanded);
    }

private Q_SLOTS:
    void initTestCase() {
        // On disk before the program starts, as a user's history is.
        storeGroup(QStringLiteral("job/3"), QStringLiteral("Copy"), 50, 0, 3,
                   {{QStringLiteral("a.txt"), 100, {}},
                    {QStringLiteral("b.txt"), 200, {}},
                    {QStringLiteral("a.txt"), 900, {}},
                    {QStringLiteral("c.txt"), 300, {}}});
        storeGroup(QStringLiteral("job/4"), QStringLiteral("Copy"), 40, 0, 2,
                   {{QStringLiteral("ok.jpg"), 10, {}},
                    {QStringLiteral("bad.jpg"), 10, QStringLiteral("permission denied")}});
        storeGroup(QStringLiteral("job/5"), QStringLiteral("Delete"), 30, 0, 2,
                   {{QStringLiteral("old/x"), 0, {}}, {QStringLiteral("old/y"), 0, {}}});
        storeGroup(QStringLiteral("job/6"), QStringLiteral("Delete"), 20, 0, 0, {});
        storeGroup(QStringLiteral("job/7"), QStringLiteral("Copy"), 10, 0, 2,
                   {{QStringLiteral("one.bin"), 1, {}}, {QStringLiteral("two.bin"), 2, {}}});

        installAppWiring();
        startServices();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 700);
        DialogHost::setMainPage(m_window.get());
        m_panel = new InfoView([](QString, QString) {}, m_window.get());
        m_panel->setGeometry(0, 200, 1200, 500);
        m_window->show();
        QTRY_VERIFY(CoreTransferredNotifier::instance()->isHistoryLoaded());
    }

    void cleanupTestCase() { m_window.reset(); }

    // Listed newest first, with none of their files built yet.
    void groupsAreListedWithoutTheirFiles() {
        QStringList names;
        for (const JobGroupInfoPtr &group : CoreTransferredNotifier::instance()->state()) {
            names.append(group->jobGroupIdString);
            QVERIFY(group->fromHistory);
            QVERIFY(group->transferredByName.isEmpty());
        }
        QCOMPARE(names, (QStringList{"job/7", "job/6", "job/5", "job/4", "job/3"}));
        QTRY_COMPARE(model()->rowCount(), 5);
    }

    // A group's row reads the same before its files are read and after: its status comes from
    // them (a failed file fails a group that counted no error; a delete with files is not a
    // deleted folder).
    void groupRowIsTheSameBeforeAndAfterReading_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("destination");
        QTest::newRow("failed file") << "job/4" << int(TransferJobStatus::failed) << "dst:backup";
        QTest::newRow("delete with files")
            << "job/5" << int(TransferJobStatus::successOperated) << "(Delete)";
        QTest::newRow("delete without files")
            << "job/6" << int(TransferJobStatus::successOperated) << "(Folder deleted)";
        QTest::newRow("copy") << "job/7" << int(TransferJobStatus::successOperated) << "dst:backup";
    }
    void groupRowIsTheSameBeforeAndAfterReading() {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QString, destination);
        const JobGroupInfoPtr group = listed(name);
        QVERIFY(group);
        QVERIFY(group->transferredByName.isEmpty());
        const auto before = groupRowOf(JobTransferNotifier::instance()->rows(), group);
        QVERIFY(before);
        QCOMPARE(int(before->getStatusInfo().status), status);
        QCOMPARE(before->getDstRemotePath(), destination);

        auto read = CoreTransferredNotifier::instance()->readStoredFiles(group);
        QCoro::waitFor(std::move(read));
        QVERIFY(!group->storedFilesPending());
        const auto after = groupRowOf(JobTransferNotifier::instance()->rows(), group);
        QVERIFY(after);
        QCOMPARE(int(after->getStatusInfo().status), status);
        QCOMPARE(after->getDstRemotePath(), destination);
    }

    // Expanding in the panel reads the files: in stored order, a repeated name keeping its first
    // place with the later values.
    void expandingShowsTheStoredFiles() {
        const JobGroupInfoPtr group = listed(QStringLiteral("job/3"));
        QVERIFY(group);
        QVERIFY(group->storedFilesPending());
        expand(group);
        QTRY_COMPARE(childNames(model()->rows(), group), (QStringList{"a.txt", "b.txt", "c.txt"}));
        for (const TransferJob &row : model()->rows()) {
            if (row.isChild && row.group == group && row.name == QStringLiteral("a.txt"))
                QCOMPARE(row.totalBytes, qint64(900));
        }
        QVERIFY(!group->storedFilesPending());
        const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
        QDir().mkpath(shots);
        m_panel->grab().save(shots + QStringLiteral("/stored-group-expanded.png"));

        // Collapsed and expanded again: the same files, nothing read twice or doubled.
        collapse(group);
        QTRY_COMPARE(childNames(model()->rows(), group), QStringList());
        expand(group);
        QTRY_COMPARE(childNames(model()->rows(), group), (QStringList{"a.txt", "b.txt", "c.txt"}));
        collapse(group);
    }

    // A read that fails is logged and leaves the group without files; the next expansion reads
    // again.
    void failedReadLeavesTheGroupWithoutFiles() {
        const JobGroupInfoPtr group = listed(QStringLiteral("job/7"));
        QVERIFY(group);
        // Read by the row test above: make it stored-only again to read it afresh.
        group->transferredByName.clear();
        group->storedFiles = JobGroupInfo::StoredFiles::notRead;

        renameTable(QStringLiteral("TransferredItem"), QStringLiteral("TransferredItem_away"));
        expand(group);
        QTRY_VERIFY(group->storedFiles == JobGroupInfo::StoredFiles::notRead);
        QVERIFY(group->transferredByName.isEmpty());
        QVERIFY(group->hasTransferredFiles());
        QVERIFY(logHas(QStringLiteral("Error reading the stored files of job/7")));
        QTRY_COMPARE(model()->rowCount(), 5);
        QCOMPARE(childNames(model()->rows(), group), QStringList());

        renameTable(QStringLiteral("TransferredItem_away"), QStringLiteral("TransferredItem"));
        collapse(group);
        expand(group);
        QTRY_COMPARE(childNames(model()->rows(), group), (QStringList{"one.bin", "two.bin"}));
        collapse(group);
    }
};

NIMBARA_TEST_GUI_MAIN(TestStoredTransferGroups)
#include "test_stored_transfer_groups.moc"
