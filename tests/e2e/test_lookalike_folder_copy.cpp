#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace nimbara::test;

namespace {

constexpr int kJobColumn = 1;
constexpr int kSourceColumn = 2;
constexpr int kStatusColumn = 4;

const QString kComposed = QStringLiteral("caf\u00e9");
const QString kDecomposed = QStringLiteral("cafe\u0301");

} // namespace

// The built program at 1024x768, in German and dark after a live switch: a folder holding two
// folders whose names differ only in their Unicode form is copied to another remote in the
// explorer. rclone copies one of the two and passes over the other without an error; the user is
// told which one was left out, and neither the row nor the stored group reads as a success.
class TestLookalikeFolderCopy : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    bool waitWhileAlive(const std::function<bool()> &condition, int timeoutMs) {
        return m_session.waitWhileRunning(condition, timeoutMs);
    }

    // The status shown in the transfers list for the copy of that source; empty while none.
    QString copyStatus(const QString &source) {
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        if (!table)
            return {};
        for (const ProbeRow &row : m_session.rows(*table))
            if (!row.texts.value(kJobColumn).isEmpty() && row.texts.value(kSourceColumn) == source)
                return row.texts.value(kStatusColumn);
        return {};
    }

    static std::optional<DbJobGroupInfo> stored(const QString &source) {
        for (const DbJobGroupInfo &group : awaitTask(DbJobGroupInfo::getAll()))
            if (group.srcRemote.valueOr(QString()) == source)
                return group;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(left("pair/" + kComposed + "/a.txt"), "composed");
        RcloneServer::writeFile(left("pair/" + kDecomposed + "/b.txt"), "decomposed");
        RcloneServer::writeFile(left("pair/one.txt"), "1");
        RcloneServer::writeFile(left("pair/two.txt"), "2");
        RcloneServer::writeFile(left("other.txt"), "x");
        RcloneServer::writeFile(right("stay.txt"), "stays");
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             60000)) {
            m_session.screenshot(QStringLiteral("lookalike-folder-copy-no-cards"));
            QFAIL("the remote cards were not shown");
        }
        QVERIFY2(
            m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("pair"), 120000),
            qPrintable(m_session.lastError()));
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("stay.txt")));
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void theFolderLeftOutIsNamedAndTheCopyIsNoSuccess() {
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("pair")}),
                 qPrintable(m_session.lastError()));

        // What the user is told once the copy ended.
        QString told;
        QVERIFY(waitWhileAlive(
            [&] {
                return !(told = m_session.textOf(QStringLiteral("operationFailureText"))).isEmpty();
            },
            60000));
        m_session.screenshot(QStringLiteral("lookalike-folder-copy-told-german-dark"));
        QVERIFY2(told.contains(QStringLiteral("Nicht übertragen")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("pair/") + kComposed + QStringLiteral("/")),
                 qPrintable(told));

        // The disk: three of the four files, one of the two look-alike folders.
        const QStringList arrived =
            QDir(right("pair")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(arrived.size(), 3);
        QVERIFY(QFileInfo::exists(right("pair/one.txt")));
        QVERIFY(QFileInfo::exists(right("pair/two.txt")));
        QVERIFY(arrived.contains(kComposed) != arrived.contains(kDecomposed));

        QVERIFY(m_session.clickNamed(QStringLiteral("okButton")));
        QVERIFY(waitWhileAlive(
            [&] { return !m_session.named(QStringLiteral("operationFailureDialog")); }, 10000));

        // The row, as the transfers list shows it.
        const QString source = QStringLiteral("left:pair");
        QString status;
        QVERIFY(waitWhileAlive([&] { return !(status = copyStatus(source)).isEmpty(); }, 30000));
        QVERIFY2(status != QStringLiteral("Success") && status != QStringLiteral("Erfolgreich"),
                 qPrintable(status));
        // The target's list shows what arrived.
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("pair"), 30000));
        m_session.screenshot(QStringLiteral("lookalike-folder-copy-row-german-dark"));

        // The stored group.
        std::optional<DbJobGroupInfo> group;
        QVERIFY(waitWhileAlive([&] { return (group = stored(source)).has_value(); }, 30000));
        QVERIFY(group->errors.valueOr(0) > 0);
        QVERIFY2(group->lastError.valueOr(QString()).contains(kComposed),
                 qPrintable(group->lastError.valueOr(QString())));
    }
};

NIMBARA_TEST_MAIN(TestLookalikeFolderCopy)
#include "test_lookalike_folder_copy.moc"
