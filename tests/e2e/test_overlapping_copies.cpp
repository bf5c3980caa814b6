#include "core/base/file_size_formatter.h"
#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/settings/settings_store.h"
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

constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 3;
// Long enough at 1 MB/s that the short copy starts and ends while it is written.
constexpr qint64 kBigSize = 12 * 1024 * 1024;
constexpr qint64 kSmallSize = 3000;

} // namespace

// The built program at 1024x768 on a fresh HOME, in German and dark after a live switch, its
// rclone held to 1 MB/s: a large file and then a small one are pasted into the folder the right
// panel shows. The small copy ends while the large one is still written; once both ended, every
// file of the list reads the size the disk holds.
class TestOverlappingCopies : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    bool waitWhileAlive(const std::function<bool()> &condition, int timeoutMs) {
        return m_session.waitWhileRunning(condition, timeoutMs);
    }

    // Each file row of the right list against the disk: "name: shown / on disk" for every one
    // that differs, and the rows read.
    QString sizesAgainstDisk(QStringList *seen = nullptr) {
        QStringList differing;
        const std::optional<ProbeWidget> list = m_session.panelList(1);
        if (!list)
            return QStringLiteral("no list");
        for (const ProbeRow &row : m_session.rows(*list)) {
            const QString name = row.texts.value(kNameColumn);
            const QFileInfo onDisk(right(name));
            if (seen)
                seen->append(name + QStringLiteral(" ") + row.texts.value(kSizeColumn));
            if (!onDisk.isFile())
                continue;
            const QString expected = FileSizeFormatter::readableFileSize(onDisk.size());
            if (row.texts.value(kSizeColumn) != expected)
                differing.append(name + QStringLiteral(": ") + row.texts.value(kSizeColumn) +
                                 QStringLiteral(" / ") + expected);
        }
        return differing.join(QStringLiteral(", "));
    }

    static int storedCopies() {
        int copies = 0;
        for (const DbJobGroupInfo &group : awaitTask(DbJobGroupInfo::getAll()))
            if (group.jobGroupType.valueOr(QString()) == QLatin1String("Copy"))
                ++copies;
        return copies;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(left("big.bin"), QByteArray(kBigSize, 'b'));
        RcloneServer::writeFile(left("small.txt"), QByteArray(kSmallSize, 's'));
        RcloneServer::writeFile(right("stay.txt"), "stays");
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        {
            SettingsStore store(DesktopSession::settingsPath());
            store.setString(QStringLiteral("zeltra.rcloneGlobalFlags"),
                            QStringLiteral("--bwlimit=1M"));
            store.sync();
        }
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            QFAIL("the remote cards were not shown");
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("big.bin"),
                                              120000),
                 qPrintable(m_session.lastError()));
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("stay.txt")));
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // The short copy ends first and the list is reloaded with the long one's file half written;
    // the long one's end reloads it again, and the list shows the file whole.
    void theListReadsEveryCopiedFileWholeOnceBothEnded() {
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("big.bin")}),
                 qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive([&] { return QFileInfo(right("big.bin")).size() > 0; }, 45000));
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("small.txt")}),
                 qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive([&] { return QFileInfo(right("small.txt")).size() == kSmallSize; },
                               45000));
        // The short copy's end reloaded the list while the long one still runs.
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("small.txt")));
        m_session.screenshot(QStringLiteral("overlapping-copies-short-ended-german-dark"));

        QVERIFY(
            waitWhileAlive([&] { return QFileInfo(right("big.bin")).size() == kBigSize; }, 120000));
        QVERIFY(waitWhileAlive([&] { return storedCopies() == 2; }, 60000));
        QString differing;
        QStringList seen;
        const bool whole = waitWhileAlive(
            [&] {
                seen.clear();
                differing = sizesAgainstDisk(&seen);
                return differing.isEmpty() && seen.size() >= 3;
            },
            30000);
        m_session.screenshot(QStringLiteral("overlapping-copies-both-ended-german-dark"));
        QVERIFY2(whole, qPrintable(differing + QStringLiteral(" | rows: ") +
                                   seen.join(QStringLiteral(", "))));
        QVERIFY(seen.contains(QStringLiteral("big.bin ") +
                              FileSizeFormatter::readableFileSize(kBigSize)));
        QVERIFY(seen.contains(QStringLiteral("small.txt ") +
                              FileSizeFormatter::readableFileSize(kSmallSize)));
    }
};

NIMBARA_TEST_MAIN(TestOverlappingCopies)
#include "test_overlapping_copies.moc"
