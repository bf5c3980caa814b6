#include "support/desktop_session.h"
#include "support/file_contents.h"
#include "support/isolated_environment.h"
#include "support/private_mounts.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

namespace {

constexpr int kJobColumn = 1;
constexpr int kPercentageColumn = 6;
constexpr int kStatusColumn = 4;
constexpr int kProgressColumn = 5;
constexpr int kCancelColumn = 9;

// The first column of a query on the program's database, read beside the program; empty when
// the file or the query fails.
QStringList storedColumn(const QString &sql) {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                             .filePath(QStringLiteral("nimbara.db"));
    if (!QFile::exists(path))
        return {};
    QStringList values;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2eReader"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql))
                while (query.next())
                    values.append(query.value(0).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2eReader"));
    return values;
}

// A rectangle as the probe writes it, [x, y, w, h].
QRect jsonRect(const QJsonValue &value) {
    const QJsonArray r = value.toArray();
    return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
}

// Rows of the stored transfer groups in the program's database.
int storedGroupCount() {
    const QStringList count = storedColumn(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo"));
    return count.isEmpty() ? -1 : count.first().toInt();
}

} // namespace

// The built program on a fresh HOME under Xvfb with its embedded rclone held to a slow
// bandwidth: a copy made in the explorer shows in the transfers tab with a rising percentage,
// Cancel stops it, a copy onto a read-only disk fails with its reason, the filters show and hide
// rows at once, the call log says how each job ended, a restart lists the failures as they
// were, clear completed empties the stored groups, and the features tab says what it holds.
class TestShellInfoPanel : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    QString m_mountError;
    bool m_lockedMounted = false;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }
    QString locked(const QString &name = {}) const { return m_trees.filePath("locked/" + name); }

    QList<ProbeWidget> fileLists() {
        QList<ProbeWidget> lists;
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("FileListTable")))
            if (w.visible)
                lists.append(w);
        std::sort(lists.begin(), lists.end(), [](const ProbeWidget &a, const ProbeWidget &b) {
            return a.rect.x() < b.rect.x();
        });
        return lists;
    }

    // Copies one file of the left panel into the right one with the clipboard keys.
    bool copyToRight(const QString &name) {
        // A panel shows its list only once its listing is in, and on a busy machine the right
        // one may still be listing after the left one is shown.
        QList<ProbeWidget> lists;
        std::optional<ProbeRow> row;
        const bool shown = QTest::qWaitFor(
            [&] {
                lists = fileLists();
                row = lists.size() == 2 ? m_session.row(lists.at(0), name) : std::nullopt;
                return row.has_value();
            },
            20000);
        if (!shown) {
            qWarning("%lld file lists, %s not listed on the left", qint64(lists.size()),
                     qPrintable(name));
            m_session.screenshot(QStringLiteral("info-panel-nothing-to-copy"));
            return false;
        }
        if (!m_session.click(row->pointAt(name)) || !m_session.key(QStringLiteral("ctrl+c")) ||
            !m_session.moveTo(lists.at(1).rect.center()) ||
            !m_session.key(QStringLiteral("ctrl+v")))
            return false;
        // A new profile confirms pastes with the list of what is copied.
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] {
                    return (ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK"))
                        .has_value();
                },
                10000)) {
            m_session.screenshot(QStringLiteral("info-panel-paste-not-confirmed"));
            return false;
        }
        return m_session.click(ok->center());
    }

    // Brings a panel's tab of that title to the front.
    bool showTab(int panel, const QString &title) {
        const QList<ProbeWidget> bars = m_session.tabBars();
        if (bars.size() <= panel)
            return false;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.visible && w.text == title && bars.at(panel).rect.contains(w.rect.center()))
                return m_session.click(w.rect.center());
        return false;
    }

    std::optional<ProbeWidget> transfersTable() {
        return m_session.named(QStringLiteral("transfersTable"));
    }

    QList<ProbeRow> transferRows() {
        const std::optional<ProbeWidget> table = transfersTable();
        return table ? m_session.rows(*table) : QList<ProbeRow>();
    }

    // The first group row (a file row has no job column) with this status.
    std::optional<ProbeRow> groupRowWithStatus(const QString &status) {
        for (const ProbeRow &row : transferRows())
            if (!row.texts.value(kJobColumn).isEmpty() && row.texts.value(kStatusColumn) == status)
                return row;
        return std::nullopt;
    }

    QStringList shownStatuses() {
        QStringList statuses;
        for (const ProbeRow &row : transferRows())
            statuses.append(row.texts.value(kStatusColumn));
        return statuses;
    }

    static int percentOf(const ProbeRow &row) {
        QString text = row.texts.value(kPercentageColumn);
        text.remove(QLatin1Char('%'));
        return text.trimmed().toInt();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(left(QStringLiteral("small.txt")), "small");
        for (int i = 1; i <= 121; ++i)
            RcloneServer::writeFile(
                left(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0'))), "f");
        // 6 MB at 32 KiB/s, over three minutes: still running when it is cancelled, however
        // long a busy machine takes over the steps in between.
        RcloneServer::writeFile(left(QStringLiteral("big.bin")), QByteArray(6 * 1024 * 1024, 'x'));
        QDir().mkpath(right());
        // A folder on a read-only disk of its own, which even root cannot write; its remote
        // sorts last so that the cards of the other two stay in the first row.
        if (enterPrivateMountNamespace(&m_mountError) &&
            mountSmallDisk(locked(), 256, &m_mountError)) {
            RcloneServer::writeFile(locked(QStringLiteral("existing.txt")), "kept");
            m_lockedMounted = remountReadOnly(locked(), &m_mountError);
        }
        DesktopSession::writeRcloneConfig(
            {{"left", left()}, {"right", right()}, {"sealed", locked()}});
        // The embedded rclone takes its flags from the environment as well.
        qputenv("RCLONE_BWLIMIT", "32k");
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("infoPanel")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("noJobs")), 20000);
        m_session.screenshot(QStringLiteral("info-panel-empty"));
    }

    void cleanupTestCase() {
        QVERIFY(m_session.terminate());
        if (m_lockedMounted)
            unmount(locked());
    }

    void copiesShowInTheTransfersTab() {
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            QFAIL("the remote cards were not shown");
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("big.bin")),
                 qPrintable(m_session.lastError()));
        E2E_TRY_VERIFY(m_session.row(fileLists().at(0), QStringLiteral("big.bin")), 20000);

        // A single file's job ends as a success and stays one: once its row says so, it never
        // goes back to queued or running while the program completes the job.
        QVERIFY(copyToRight(QStringLiteral("small.txt")));
        QStringList afterSuccess;
        // The job row follows its file row at once: never "Queued" beside a file that is done.
        QStringList besideDoneFile;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QString jobStatus;
                for (const ProbeRow &shown : transferRows()) {
                    const QString status = shown.texts.value(kStatusColumn);
                    if (!shown.texts.value(kJobColumn).isEmpty()) {
                        jobStatus = status;
                        if (!afterSuccess.isEmpty() || status == QStringLiteral("Success"))
                            afterSuccess.append(status);
                    } else if (status == QStringLiteral("Success")) {
                        besideDoneFile.append(jobStatus);
                    }
                }
                // Until its completion step has stored it.
                return !afterSuccess.isEmpty() && storedGroupCount() > 0;
            }(),
            30000);
        QVERIFY2(!afterSuccess.contains(QStringLiteral("Queued")) &&
                     !afterSuccess.contains(QStringLiteral("Running")),
                 qPrintable(afterSuccess.join(QLatin1Char(','))));
        QVERIFY2(!besideDoneFile.contains(QStringLiteral("Queued")),
                 qPrintable(besideDoneFile.join(QLatin1Char(','))));
        QCOMPARE(groupRowWithStatus(QStringLiteral("Success")).has_value(), true);
        QTRY_COMPARE_WITH_TIMEOUT(fileContents(right(QStringLiteral("small.txt"))),
                                  QByteArray("small"), 30000);

        QVERIFY(copyToRight(QStringLiteral("big.bin")));
        std::optional<ProbeRow> row;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = groupRowWithStatus(QStringLiteral("Running"))) && percentOf(*row) > 0, 30000);
        const int first = percentOf(*row);
        QTRY_VERIFY_WITH_TIMEOUT((row = groupRowWithStatus(QStringLiteral("Running"))) &&
                                     percentOf(*row) > first,
                                 30000);
        m_session.screenshot(QStringLiteral("info-panel-transfers-running"));
    }

    // A filter click shows its rows at once; a second click within the rebuild interval is
    // shown too.
    void filtersShowAndHideRows() {
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton1"))); // Running
        QTRY_COMPARE_WITH_TIMEOUT(shownStatuses(), QStringList{"Running"}, 5000);
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton3"))); // Success
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton1")));
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton3")));
        QTRY_COMPARE_WITH_TIMEOUT(shownStatuses(), QStringList{"Success"}, 5000);
        m_session.screenshot(QStringLiteral("info-panel-filter-success"));
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton0"))); // All
        QTRY_COMPARE_WITH_TIMEOUT(shownStatuses().size(), 2, 5000);
    }

    // The row of that job, scrolled so that its cancel cell is in view as a user would.
    std::optional<ProbeRow> jobRowInView(const QString &job) {
        const std::optional<ProbeWidget> table = transfersTable();
        if (!table || !m_session.moveTo(table->rect.center()))
            return std::nullopt;
        for (int i = 0; i < 10; ++i)
            m_session.xdotool({QStringLiteral("click"), QStringLiteral("7")});
        std::optional<ProbeRow> found;
        QTest::qWaitFor(
            [&] {
                found.reset();
                for (const ProbeRow &row : transferRows())
                    if (row.texts.value(kJobColumn) == job &&
                        table->rect.contains(row.cells.value(kCancelColumn).center()))
                        found = row;
                return found.has_value();
            },
            10000);
        return found;
    }

    // Asks to stop the job from its row; the question's two buttons, the one that keeps the job
    // running first.
    bool askToStop(const QString &job, const QString &keepText, const QString &stopText,
                   std::optional<ProbeWidget> *keep, std::optional<ProbeWidget> *stop) {
        const std::optional<ProbeRow> row = jobRowInView(job);
        if (!row || !m_session.click(row->cells.value(kCancelColumn).center()))
            return false;
        return QTest::qWaitFor(
            [&] {
                *keep = m_session.widget(QStringLiteral("QAbstractButton"), keepText);
                *stop = m_session.widget(QStringLiteral("QAbstractButton"), stopText);
                return keep->has_value() && stop->has_value();
            },
            10000);
    }

    // The question before a stop names what each button does, in every language: "Keep
    // running" leaves the job going, "Stop the job" stops it; French and German (dark, after a
    // live switch) read the same way.
    void cancelStopsTheJob() {
        std::optional<ProbeRow> running;
        QTRY_VERIFY_WITH_TIMEOUT((running = groupRowWithStatus(QStringLiteral("Running"))), 10000);
        const QString job = running->texts.value(kJobColumn);
        std::optional<ProbeWidget> keep;
        std::optional<ProbeWidget> stop;
        QVERIFY(askToStop(job, QStringLiteral("Keep running"), QStringLiteral("Stop the job"),
                          &keep, &stop));
        QVERIFY(keep->rect.center().x() < stop->rect.center().x());
        // The safe one has the keys.
        QTRY_COMPARE_WITH_TIMEOUT(m_session.focusWidget().value_or(ProbeWidget()).text,
                                  QStringLiteral("Keep running"), 10000);
        m_session.screenshot(QStringLiteral("info-panel-cancel-question"));
        std::optional<ProbeRow> row = jobRowInView(job);
        QVERIFY(row);
        const int before = percentOf(*row);
        QVERIFY(m_session.click(keep->center()));
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_session.widget(QStringLiteral("QAbstractButton"), "Stop the job"), 10000);
        // Kept: it goes on moving bytes.
        QTRY_VERIFY_WITH_TIMEOUT((row = groupRowWithStatus(QStringLiteral("Running"))) &&
                                     row->texts.value(kJobColumn) == job &&
                                     percentOf(*row) > before,
                                 60000);

        QVERIFY(m_session.switchLook(2, false));
        QVERIFY(askToStop(job, QStringLiteral("Laisser continuer"),
                          QStringLiteral("Arr\u00eater la t\u00e2che"), &keep, &stop));
        QVERIFY(keep->rect.center().x() < stop->rect.center().x());
        m_session.screenshot(QStringLiteral("info-panel-cancel-question-fr"));
        QVERIFY(m_session.click(keep->center()));
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_session.widget(QStringLiteral("QAbstractButton"), "Laisser continuer"), 10000);

        QVERIFY(m_session.switchLook(3, true));
        QVERIFY(askToStop(job, QStringLiteral("Weiterlaufen lassen"), QStringLiteral("Job stoppen"),
                          &keep, &stop));
        QVERIFY(keep->rect.center().x() < stop->rect.center().x());
        m_session.screenshot(QStringLiteral("info-panel-cancel-question-de-dark"));
        QVERIFY(m_session.click(stop->center()));
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_session.widget(QStringLiteral("QAbstractButton"), "Job stoppen"), 10000);
        // The rest reads the English words.
        QVERIFY(m_session.switchLook(0, false));
        // Stopped by the user, whatever rclone answers after the stop: the row goes from
        // running to canceled, never through a success.
        QStringList seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ProbeRow &shown : transferRows())
                    if (shown.texts.value(kJobColumn) == job)
                        seen.append(shown.texts.value(kStatusColumn));
                return !seen.isEmpty() && seen.last() == QStringLiteral("Stopped");
            }(),
            30000);
        QVERIFY2(!seen.contains(QStringLiteral("Success")),
                 qPrintable(seen.join(QLatin1Char(','))));
        QVERIFY(!groupRowWithStatus(QStringLiteral("Running")));
        m_session.screenshot(QStringLiteral("info-panel-transfers-canceled"));
        // Stopped: rclone took back the file it was writing, nothing sits under its name.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(right(QStringLiteral("big.bin"))), 10000);
        QVERIFY(!QDir(right()).entryList(QDir::Files).contains(QStringLiteral("big.bin")));
        // And it is on record as stopped, not as a success.
        QTRY_VERIFY_WITH_TIMEOUT(
            storedColumn(QStringLiteral("SELECT COUNT(*) FROM JobGroupInfo WHERE isCancelJob = 1"))
                    .value(0) == QStringLiteral("1"),
            20000);
    }

    // A copy onto the read-only disk fails: its row says so and keeps the share it moved.
    void failedCopyShowsItsReason() {
        if (!m_lockedMounted)
            QSKIP(qPrintable(m_mountError));
        QVERIFY2(m_session.openRemoteFromPlus(1, QStringLiteral("sealed"),
                                              QStringLiteral("existing.txt")),
                 qPrintable(m_session.lastError()));
        QVERIFY(copyToRight(QStringLiteral("small.txt")));
        std::optional<ProbeRow> row;
        QTRY_VERIFY_WITH_TIMEOUT((row = groupRowWithStatus(QStringLiteral("Failed"))), 30000);
        QCOMPARE(row->texts.value(kPercentageColumn), QStringLiteral("0%"));
        QVERIFY(!QFile::exists(locked(QStringLiteral("small.txt"))));
        // The failure is told at once, with rclone's reason.
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY_WITH_TIMEOUT((ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK")),
                                 10000);
        bool reasonShown = false;
        for (const ProbeWidget &widget : m_session.widgets())
            reasonShown =
                reasonShown ||
                (widget.visible && widget.text.contains(QStringLiteral("read-only file system")));
        QVERIFY(reasonShown);
        m_session.screenshot(QStringLiteral("info-panel-transfer-failed-told"));
        QVERIFY(m_session.click(ok->center()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.widget(QStringLiteral("QAbstractButton"), "OK"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((row = groupRowWithStatus(QStringLiteral("Failed"))), 10000);
        // Its reason is the status chip's tooltip.
        QVERIFY(m_session.moveTo(row->cells.value(kStatusColumn).center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.widget(QStringLiteral("QTipLabel")), 10000);
        QVERIFY2(m_session.widget(QStringLiteral("QTipLabel"))
                     ->text.contains(QStringLiteral("read-only"), Qt::CaseInsensitive),
                 qPrintable(m_session.widget(QStringLiteral("QTipLabel"))->text));
        m_session.screenshot(QStringLiteral("info-panel-transfer-failed"));
    }

    void callLogListsTheRequests() {
        QVERIFY(m_session.clickNamed(QStringLiteral("infoTabLog")));
        std::optional<ProbeWidget> table;
        QTRY_VERIFY_WITH_TIMEOUT((table = m_session.named(QStringLiteral("callLogTable"))), 10000);
        QStringList texts;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                texts.clear();
                for (const ProbeRow &row : m_session.rows(*table))
                    texts.append(row.texts.join(QLatin1Char(' ')));
                // Each copy's row says how its job ended: the small one copied, the big one
                // stopped, the one onto the read-only disk failed with rclone's reason.
                return texts.filter(QStringLiteral("Copy request completed successfully."))
                               .size() == 1 &&
                       texts.filter(QStringLiteral("Stopped by user.")).size() == 1 &&
                       (!m_lockedMounted ||
                        texts.filter(QStringLiteral("read-only file system"), Qt::CaseInsensitive)
                                .size() == 1);
            }(),
            20000);
        QCOMPARE(texts.filter(QStringLiteral("Failed to complete Copy request.")).size(),
                 m_lockedMounted ? 2 : 1);
        QVERIFY2(texts.filter(QStringLiteral("request started")).isEmpty(),
                 qPrintable(texts.join(QLatin1Char('\n'))));
        m_session.screenshot(QStringLiteral("info-panel-call-log"));
    }

    // After a restart the stopped and failed copies are listed as they ended: not complete,
    // the reason kept, each number with the time it ran.
    void restartKeepsHowTransfersEnded() {
        QTRY_VERIFY_WITH_TIMEOUT(
            storedColumn(QStringLiteral("SELECT jobGroupIdString FROM JobGroupInfo")).size() >=
                (m_lockedMounted ? 3 : 2),
            20000);
        QVERIFY(m_session.terminate());
        if (m_lockedMounted) {
            const QStringList reasons = storedColumn(
                QStringLiteral("SELECT lastError FROM JobGroupInfo WHERE errors > 0 AND "
                               "isCancelJob = 0"));
            QCOMPARE(reasons.size(), 1);
            QVERIFY2(reasons.first().contains(QStringLiteral("read-only"), Qt::CaseInsensitive),
                     qPrintable(reasons.first()));
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(transferRows().size() >= (m_lockedMounted ? 3 : 2), 30000);
        std::optional<ProbeRow> canceled = groupRowWithStatus(QStringLiteral("Stopped"));
        QVERIFY(canceled);
        QVERIFY(percentOf(*canceled) < 100);
        QVERIFY2(canceled->texts.value(kJobColumn).contains(QStringLiteral(" \u00b7 ")),
                 qPrintable(canceled->texts.value(kJobColumn)));
        if (m_lockedMounted) {
            const std::optional<ProbeRow> failed = groupRowWithStatus(QStringLiteral("Failed"));
            QVERIFY(failed);
            QCOMPARE(failed->texts.value(kPercentageColumn), QStringLiteral("0%"));
            QVERIFY(m_session.moveTo(failed->cells.value(kStatusColumn).center()));
            QTRY_VERIFY_WITH_TIMEOUT(m_session.widget(QStringLiteral("QTipLabel")), 10000);
            QVERIFY(m_session.widget(QStringLiteral("QTipLabel"))
                        ->text.contains(QStringLiteral("read-only"), Qt::CaseInsensitive));
        }
        m_session.screenshot(QStringLiteral("info-panel-after-restart"));
    }

    void featuresTabSaysNoForumIsSet() {
        QVERIFY(m_session.clickNamed(QStringLiteral("infoTabFeatures")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("featuresMessage")), 10000);
        QVERIFY(!m_session.named(QStringLiteral("featuresMessage"))->text.isEmpty());
        m_session.screenshot(QStringLiteral("info-panel-features"));
    }

    // Switched live to German: the transfer filters, a row's file count, a stopped row's error
    // sheet, the rename dialog's title and the new-folder dialog's hint are in German; the
    // folder is made on disk. The statuses rclone's states map to stay as they are.
    void transfersAndEntryDialogsInGerman() {
        QVERIFY(m_session.clickNamed(QStringLiteral("infoTabTransfer")));
        if (!m_session.named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(m_session.press(QStringLiteral("menuTabSettings")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonGeneralSettings")), 10000);
        QVERIFY(m_session.press(QStringLiteral("ribbonGeneralSettings")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("languageDropdown")), 10000);
        QVERIFY(m_session.choose(QStringLiteral("languageDropdown"), 3));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("settingsTitle")),
                                  QStringLiteral("Einstellungen"), 20000);
        QVERIFY(m_session.press(QStringLiteral("settingsCloseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("settingsDialog")), 10000);

        const QStringList filters = {QStringLiteral("Alle"), QStringLiteral("L\u00e4uft"),
                                     QStringLiteral("Fehlgeschlagen/Gestoppt"),
                                     QStringLiteral("Erfolg")};
        for (int i = 0; i < filters.size(); ++i)
            QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("filterButton%1").arg(i)),
                                      filters.at(i), 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton2")));
        std::optional<ProbeRow> canceled;
        QTRY_VERIFY_WITH_TIMEOUT((canceled = groupRowWithStatus(QStringLiteral("Stopped"))), 10000);
        QVERIFY2(canceled->texts.value(kProgressColumn).contains(QStringLiteral("Dateien ~")),
                 qPrintable(canceled->texts.value(kProgressColumn)));
        // The chip sits at the top of its cell.
        const QRect status = canceled->cells.value(kStatusColumn);
        QVERIFY(m_session.click(QPoint(status.center().x(), status.top() + 14)));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.widget(QStringLiteral("QLabel"), QStringLiteral("Fehlerdetails")), 10000);
        QVERIFY(
            m_session.widget(QStringLiteral("QAbstractButton"), QStringLiteral("Fehler kopieren")));
        m_session.screenshot(QStringLiteral("info-panel-german-error-sheet"));
        QVERIFY(m_session.clickNamed(QStringLiteral("closeErrorSheet")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("closeErrorSheet")), 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("filterButton0")));

        // A folder of 121 files: its count fits the Progress column in German, shortened to the
        // count where the word leaves no room, and the whole line is the cell's tooltip.
        QVERIFY(showTab(0, QStringLiteral("left")) && showTab(1, QStringLiteral("right")));
        E2E_TRY_VERIFY(m_session.row(fileLists().value(0), QStringLiteral("many")), 20000);
        QVERIFY(copyToRight(QStringLiteral("many")));
        std::optional<ProbeRow> many;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ProbeRow &row : transferRows())
                    if (!row.texts.value(kJobColumn).isEmpty() &&
                        row.texts.value(kProgressColumn).contains(QStringLiteral("~121/121")) &&
                        row.texts.value(kStatusColumn) == QStringLiteral("Success"))
                        return (many = row).has_value();
                return false;
            }(),
            60000);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(right(QStringLiteral("many"))).count(), uint(121 + 2),
                                  10000);
        const QString shotDir = QFileInfo(m_session.screenshot(QStringLiteral("info-panel-german-"
                                                                              "many-files")))
                                    .absolutePath();
        const QJsonObject audit =
            m_session.audit(shotDir + QStringLiteral("/info-panel-german-many-files-audit.png"));
        QStringList counts;
        for (const QJsonValue &value : audit.value(QStringLiteral("painted")).toArray()) {
            const QJsonObject painted = value.toObject();
            const QString text = painted.value(QStringLiteral("text")).toString();
            // The probe's rectangles are the window's, the rows' the screen's: sizes compare.
            if (text.contains(QStringLiteral("121/")) &&
                jsonRect(painted.value(QStringLiteral("rect"))).width() <=
                    many->cells.value(kProgressColumn).width())
                counts.append(text);
        }
        QVERIFY2(counts.size() == 1 && (counts.first() == QStringLiteral("Dateien ~121/121") ||
                                        counts.first() == QStringLiteral("~121/121")),
                 qPrintable(counts.join(QLatin1Char('|'))));
        for (const QJsonValue &value : audit.value(QStringLiteral("findings")).toArray())
            QVERIFY2(!value.toObject()
                          .value(QStringLiteral("text"))
                          .toString()
                          .contains(QStringLiteral("121/")),
                     qPrintable(QJsonDocument(value.toObject()).toJson()));

        // The rename dialog names the entry in German, in the right panel's "right" tab.
        std::optional<QRect> rightTab;
        const QList<ProbeWidget> bars = m_session.tabBars();
        QCOMPARE(bars.size(), 2);
        for (const ProbeWidget &w : m_session.widgets())
            if (w.visible && w.text == QStringLiteral("right") &&
                bars.at(1).rect.contains(w.rect.center()))
                rightTab = w.rect;
        QVERIFY(rightTab);
        QVERIFY(m_session.click(rightTab->center()));
        std::optional<ProbeRow> small;
        QTRY_VERIFY_WITH_TIMEOUT(
            (small = m_session.row(fileLists().value(1), QStringLiteral("small.txt"))), 20000);
        QVERIFY(m_session.click(small->pointAt(QStringLiteral("small.txt")), {}, 3));
        QVERIFY(m_session.chooseMenuAction(QStringLiteral("rename")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("renameButton")), 10000);
        QVERIFY(m_session.widget(QStringLiteral("QLabel"),
                                 QStringLiteral("\u201esmall.txt\u201c umbenennen")));
        m_session.screenshot(QStringLiteral("info-panel-german-rename"));
        QVERIFY(m_session.clickNamed(QStringLiteral("cancelButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("renameButton")), 10000);

        // The new-folder field's hint is painted in German; the folder is made.
        QVERIFY(m_session.click(small->pointAt(QStringLiteral("small.txt")), {}, 3));
        QVERIFY(m_session.chooseMenuAction(QStringLiteral("newFolder")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("createButton")), 10000);
        const QString shots = QFileInfo(m_session.screenshot(QStringLiteral("info-panel-german-"
                                                                            "new-folder")))
                                  .absolutePath();
        QStringList painted;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                painted.clear();
                const QJsonObject audit =
                    m_session.audit(shots + QStringLiteral("/info-panel-german-new-folder-"
                                                           "dialog.png"));
                for (const QJsonValue &text : audit.value(QStringLiteral("painted")).toArray())
                    painted.append(text.toObject().value(QStringLiteral("text")).toString());
                return painted.contains(QStringLiteral("Ordnername"));
            }(),
            10000);
        QVERIFY2(!painted.contains(QStringLiteral("Directory Name")),
                 qPrintable(painted.join(QLatin1Char('|'))));
        QVERIFY(m_session.type(QStringLiteral("belege")));
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(right(QStringLiteral("belege"))).isDir(), 30000);
        E2E_TRY_VERIFY(m_session.row(fileLists().value(1), QStringLiteral("belege")), 20000);
        m_session.screenshot(QStringLiteral("info-panel-german"));
    }

    void clearCompletedEmptiesTheStoredGroups() {
        QVERIFY(m_session.clickNamed(QStringLiteral("infoTabTransfer")));
        QTRY_VERIFY_WITH_TIMEOUT(storedGroupCount() > 0, 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("clearCompletedJobs")));
        QTRY_COMPARE_WITH_TIMEOUT(storedGroupCount(), 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("noJobs")), 10000);
        m_session.screenshot(QStringLiteral("info-panel-cleared"));
    }

    // Dragged to its largest height, the panel stays above the status line and inside the
    // window; a window made smaller (1024 x 768) takes the room back from it.
    void largestPanelStaysInTheWindow() {
        std::optional<ProbeWidget> handle;
        QTRY_VERIFY_WITH_TIMEOUT(
            (handle = m_session.named(QStringLiteral("InfoPanelResizeHandle"))) ||
                (handle = m_session.widget("InfoPanelResizeHandle")),
            20000);
        const QPoint from = handle->rect.center();
        QVERIFY(m_session.xdotool({"mousemove", QString::number(from.x()),
                                   QString::number(from.y()), "mousedown", "1", "mousemove",
                                   QString::number(from.x()), QString::number(from.y() - 200),
                                   "mousemove", QString::number(from.x()), "0", "mouseup", "1"}));
        const auto inside = [this](const char *when) {
            const std::optional<ProbeWidget> panel = m_session.named(QStringLiteral("infoPanel"));
            const std::optional<ProbeWidget> status = m_session.named(QStringLiteral("statusBar"));
            const std::optional<ProbeWidget> page = m_session.named(QStringLiteral("mainPage"));
            if (!panel || !status || !page)
                return false;
            if (panel->rect.bottom() >= status->rect.top() ||
                status->rect.bottom() > page->rect.bottom()) {
                qWarning("%s: panel ends at %d, status line %d-%d, page ends at %d", when,
                         panel->rect.bottom(), status->rect.top(), status->rect.bottom(),
                         page->rect.bottom());
                return false;
            }
            return true;
        };
        const bool largestInside = QTest::qWaitFor([&] { return inside("largest"); }, 15000);
        m_session.screenshot(QStringLiteral("info-panel-largest"));
        QVERIFY(largestInside);
        std::optional<ProbeWidget> page = m_session.named(QStringLiteral("mainPage"));
        QVERIFY(page);
        QString xid;
        for (const ProbeWidget &w : m_session.widgets())
            if (w.window && !w.xid.isEmpty() && w.rect.contains(page->rect.center()))
                xid = w.xid;
        QVERIFY(!xid.isEmpty());
        QVERIFY(m_session.xdotool({"windowsize", xid, "1024", "768"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("mainPage")) &&
                                     m_session.named(QStringLiteral("mainPage"))->rect.width() <=
                                         1024,
                                 15000);
        QTRY_VERIFY_WITH_TIMEOUT(inside("1024 x 768"), 15000);
        m_session.screenshot(QStringLiteral("info-panel-largest-1024"));
    }
};

NIMBARA_TEST_MAIN(TestShellInfoPanel)
#include "test_shell_info_panel.moc"
