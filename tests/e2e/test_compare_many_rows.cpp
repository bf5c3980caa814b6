#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace nimbara::test;

namespace {

constexpr int kCopies = 8;
constexpr int kDeletes = 400;

QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QString copyName(int i) {
    return QStringLiteral("b%1.bin").arg(i, 2, 10, QLatin1Char('0'));
}
QString deleteName(int i) {
    return QStringLiteral("e%1.txt").arg(i, 3, 10, QLatin1Char('0'));
}

} // namespace

// Folder compare at 1024×768 on a fresh HOME, in German and dark after a live switch, with many
// rows: a copy whose first row is refused (a name that is not UTF-8) still copies every other
// row, counts them all and marks each; a delete of 400 files stopped with the progress box's ×
// sends no more and says how many went and how many are left, as the disk has them.
class TestCompareManyRows : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    const QString m_lookAlike = QString::fromUtf8("a\uFFFD.bin");

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    QList<ProbeRow> compareRowList() {
        if (const std::optional<ProbeWidget> list = m_session.named(QStringLiteral("compareList")))
            return m_session.rows(*list);
        return {};
    }

    QStringList compareRows() {
        QStringList texts;
        for (const ProbeRow &row : compareRowList())
            texts.append(row.texts.value(0));
        return texts;
    }

    std::optional<ProbeRow> compareRow(const QString &text) {
        for (const ProbeRow &row : compareRowList())
            if (row.texts.value(0) == text)
                return row;
        return std::nullopt;
    }

    bool selectedCount(int count) {
        return QTest::qWaitFor(
            [&] {
                return m_session.textOf(QStringLiteral("compareStatus")) ==
                       QStringLiteral("%1 Elemente ausgewählt.").arg(count);
            },
            10000);
    }

    // The status line's texts, as the probe reads them painted, that are cut or cut short.
    QStringList cutStatusTexts(const QString &shot) {
        const QString shotDir = QFileInfo(m_session.screenshot(shot)).absolutePath();
        const QJsonObject audit =
            m_session.audit(shotDir + QLatin1Char('/') + shot + QStringLiteral("-audit.png"));
        QStringList cut;
        for (const QJsonValue &value : audit.value(QStringLiteral("findings")).toArray()) {
            const QJsonObject finding = value.toObject();
            const QString text = finding.value(QStringLiteral("text")).toString();
            const QString kind = finding.value(QStringLiteral("kind")).toString();
            if ((kind == QStringLiteral("cut") || kind == QStringLiteral("elided")) &&
                (finding.value(QStringLiteral("where"))
                     .toString()
                     .contains(QStringLiteral("compareCopy")) ||
                 text.contains(QStringLiteral("Restzeit")) || text.contains(QLatin1Char('%'))))
                cut.append(
                    QString::fromUtf8(QJsonDocument(finding).toJson(QJsonDocument::Compact)));
        }
        return cut;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        // Sorted first: the refused row leads the selection.
        const QByteArray notUtf8 = QFile::encodeName(left()) + "a\xff.bin";
        QVERIFY(QDir().mkpath(left()));
        const int fd = ::open(notUtf8.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bad", 3), 3);
        ::close(fd);
        // At the bandwidth below the copies run for seconds: long enough to be seen running.
        for (int i = 1; i <= kCopies; ++i)
            RcloneServer::writeFile(left(copyName(i)), QByteArray(1024 * 1024, char('a' + i)));
        for (int i = 1; i <= kDeletes; ++i)
            RcloneServer::writeFile(right(deleteName(i)), "e");
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        qputenv("RCLONE_BWLIMIT", "2M");
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(m_session.switchLook(3, true));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000));
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), copyName(1)),
                 qPrintable(m_session.lastError()));
        if (!m_session.named(QStringLiteral("ribbonCompare")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonCompare")));
        const int rows = 1 + kCopies + kDeletes;
        QTRY_VERIFY2_WITH_TIMEOUT(
            compareRows().size() == rows && m_session.textOf(QStringLiteral("compareProgress"))
                                                .startsWith(QStringLiteral("Alle Daten")),
            qPrintable(m_session.textOf(QStringLiteral("compareProgress"))), 60000);
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.named(QStringLiteral("compareSummaryText")) &&
                (ok = m_session.widget(QStringLiteral("QAbstractButton"), QStringLiteral("OK"))),
            20000);
        QVERIFY(m_session.click(ok->center()));
        QTRY_VERIFY(!m_session.named(QStringLiteral("compareSummaryText")));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // The first selected row is refused at once; the other copies are followed to their ends:
    // the line counts all nine while they run, with Cancel, and never says completed before the
    // end; every good file lands, each row ends marked.
    void refusedFirstRowLeavesTheOthersCopied() {
        const QList<ProbeRow> rows = compareRowList();
        QCOMPARE(rows.value(0).texts.value(0), m_lookAlike + QStringLiteral("|copyToRight|"));
        QVERIFY(m_session.click(rows.at(0).pointAt()));
        for (int i = 1; i <= kCopies; ++i)
            QVERIFY(m_session.click(
                compareRow(copyName(i) + QStringLiteral("|copyToRight|"))->pointAt(),
                {QStringLiteral("ctrl")}));
        QVERIFY(selectedCount(kCopies + 1));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareCopyRight")));

        // Running: the refused row is marked, bytes arrive, the count is of all nine.
        static const QRegularExpression running(
            QStringLiteral("^(\\d+)/9 Elemente werden kopiert\\.$"));
        QString status;
        QString progress;
        QTRY_VERIFY2_WITH_TIMEOUT(
            compareRows().contains(m_lookAlike + QStringLiteral("|copyToRight!|")) &&
                running.match(status = m_session.textOf(QStringLiteral("compareCopyStatusText")))
                    .hasMatch() &&
                (progress = m_session.textOf(QStringLiteral("compareCopyProgressText")))
                    .contains(QLatin1Char('%')) &&
                m_session.named(QStringLiteral("compareCancelCopies")).has_value() &&
                m_session.named(QStringLiteral("compareCancelCopies"))->visible,
            qPrintable(status + QStringLiteral(" | ") + progress), 60000);
        QVERIFY2(!progress.contains(QStringLiteral("Abgeschlossen")), qPrintable(progress));
        const QStringList cutWhileRunning =
            cutStatusTexts(QStringLiteral("compare-many-copying-de-dark"));
        QVERIFY2(cutWhileRunning.isEmpty(), qPrintable(cutWhileRunning.join(QLatin1Char('\n'))));

        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareCopyStatusText")),
                                  QStringLiteral("8/9, 1 Fehler."), 60000);
        for (int i = 1; i <= kCopies; ++i)
            QCOMPARE(contentsOf(right(copyName(i))), QByteArray(1024 * 1024, char('a' + i)));
        QCOMPARE(QDir(right()).entryList({QStringLiteral("a*")}, QDir::Files), QStringList());
        for (int i = 1; i <= kCopies; ++i)
            QTRY_VERIFY(
                compareRows().contains(copyName(i) + QStringLiteral("|equal|") + copyName(i)));
        std::optional<ProbeRow> refused =
            compareRow(m_lookAlike + QStringLiteral("|copyToRight!|"));
        QVERIFY(refused);
        QVERIFY2(refused->toolTip.contains(QStringLiteral("UTF-8")), qPrintable(refused->toolTip));
        const QString ended = m_session.textOf(QStringLiteral("compareCopyProgressText"));
        QVERIFY2(!ended.contains(QStringLiteral("Abgeschlossen")), qPrintable(ended));
        const QStringList cutAtEnd = cutStatusTexts(QStringLiteral("compare-many-copied-de-dark"));
        QVERIFY2(cutAtEnd.isEmpty(), qPrintable(cutAtEnd.join(QLatin1Char('\n'))));
    }

    // 400 deletes, one server call each, stopped with the ×: what was sent ends, nothing more
    // is sent, and the count said is the disk's.
    void stoppedDeleteLeavesTheRest() {
        const QString first = QStringLiteral("|copyToLeft|") + deleteName(1);
        const QString last = QStringLiteral("|copyToLeft|") + deleteName(kDeletes);
        // The first click after the copies clears their line and picks the row.
        QVERIFY(m_session.click(compareRow(first)->pointAt()));
        QVERIFY(selectedCount(1));
        const std::optional<ProbeWidget> list = m_session.named(QStringLiteral("compareList"));
        QVERIFY(list);
        QVERIFY(m_session.moveTo(list->center()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::optional<ProbeRow> row = compareRow(last);
                if (row && list->rect.contains(row->rect))
                    return true;
                m_session.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"),
                                   QStringLiteral("20"), QStringLiteral("5")});
                return false;
            }(),
            30000);
        QVERIFY(m_session.click(compareRow(last)->pointAt(), {QStringLiteral("shift")}));
        QVERIFY(selectedCount(kDeletes));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareDeleteRight")));
        std::optional<ProbeWidget> proceed;
        QTRY_VERIFY_WITH_TIMEOUT(
            (proceed = m_session.widget(QStringLiteral("QAbstractButton"), "Weiter")), 10000);
        QVERIFY(m_session.click(proceed->center()));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareDeleteStop"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("compareDeletesStoppedText")),
                                 60000);
        const QString said = m_session.textOf(QStringLiteral("compareDeletesStoppedText"));
        m_session.screenshot(QStringLiteral("compare-many-delete-stopped-de-dark"));
        static const QRegularExpression counts(QStringLiteral(
            "^Löschen angehalten: (\\d+) von 400 gelöscht, (\\d+) nicht gelöscht\\.$"));
        const QRegularExpressionMatch match = counts.match(said);
        QVERIFY2(match.hasMatch(), qPrintable(said));
        const int onDisk =
            int(QDir(right()).entryList({QStringLiteral("e*.txt")}, QDir::Files).size());
        QCOMPARE(match.captured(2).toInt(), onDisk);
        QCOMPARE(match.captured(1).toInt(), kDeletes - onDisk);
        QVERIFY2(onDisk > 0, qPrintable(said));
        // The rows not deleted stay, unmarked; the deleted ones are gone from the list.
        int shown = 0;
        for (const QString &row : compareRows())
            if (row.startsWith(QStringLiteral("|copyToLeft|e")))
                ++shown;
        QCOMPARE(shown, onDisk);
    }
};

NIMBARA_TEST_MAIN(TestCompareManyRows)
#include "test_compare_many_rows.moc"
