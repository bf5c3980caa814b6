/*
 * Checks the information panel against services that are started once for the whole run. Most
 * tests build a panel in a fresh window, act on it or on a notification, and then poll with the
 * QTRY macros, because results arrive through the event loop; a few drive a single widget or
 * helper alone. After each test the dialogs, the window, the forum setting and the recorded links
 * are reset. The stored groups, the call log and the interface language are shared by the tests,
 * so a test that depends on them clears or sets them itself, and counts of stored groups allow for
 * leftovers.
 */
#include "app/app_wiring.h"
#include "core/base/global.h"
#include "core/db/db_job_group_info.h"
#include "core/db/db_transferred_item.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/model/job_group_info.h"
#include "core/rc/api_call_log.h"
#include "core/rc/app_context.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/info_panel/call_log_table_model.h"
#include "gui/shell/info_panel/info_view.h"
#include "gui/shell/info_panel/info_view_features_tab.h"
#include "gui/shell/info_panel/info_view_jobs_tab_view.h"
#include "gui/shell/info_panel/info_view_log_tab_view.h"
#include "gui/shell/info_panel/job_group_details_dialog.h"
#include "gui/shell/info_panel/rebuild_limiter.h"
#include "gui/shell/info_panel/transfer_table_model.h"
#include "gui/shell/info_panel/upcoming_feature_tile.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using nimbara::test::FakeHttpServer;

namespace {

const QString kForumKey = QString::fromLatin1(PreferenceKeys::forumBaseUrl);

// Searches all levels below each open overlay and includes labels that are hidden. Tests look for
// a whole label text in this list, so a value that is only part of a longer label does not match.
QStringList overlayLabels() {
    QStringList texts;
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        for (QLabel *label : overlay->findChildren<QLabel *>())
            texts.append(label->text());
    return texts;
}

// Deletes directly instead of with deleteLater(), so the overlays are gone when this returns and
// not at some later turn of the event loop.
void closeAllDialogs() {
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        delete overlay;
}

// Saves a finished group with its files under the current session and returns its database id. The
// total stays at 1536 bytes whatever the number of files; it equals the sum of the file sizes for
// three files (3 * 512). The tests of the details dialog look for the texts that these values lead
// to, so a change here has to be made there too.
QCoro::Task<qint64> storeGroup(QString name, int files) {
    DbJobGroupInfo group;
    group.sessionId = Global::sessionId();
    group.jobGroupIdString = name;
    group.srcRemote = QStringLiteral("src:photos");
    group.dstRemote = QStringLiteral("dst:backup");
    group.setStartTimeAsDateTime(QDateTime::currentDateTime());
    group.totalBytes = qint64(1536);
    group.transfers = qint64(files);
    group.totalTransfers = qint64(files);
    // The error count and its text give the details dialog a reason to show, which
    // notificationBodyOpensTheDetails() looks for.
    group.errors = qint64(1);
    group.lastError = QStringLiteral("operation not permitted");
    group.visible = true;
    QList<DbTransferredItem> items;
    for (int i = 0; i < files; ++i) {
        DbTransferredItem item;
        item.name = QStringLiteral("file-%1.jpg").arg(i);
        item.size = qint64(512);
        item.bytes = qint64(512);
        items.append(item);
    }
    auto save = DbJobGroupInfo::saveFinishedGroup(group, items);
    const std::optional<qint64> id = co_await std::move(save);
    // value() throws when the save gave no id, so a failed save stops the test here instead of
    // causing a puzzling mismatch later.
    co_return id.value();
}

// Reads the store anew on each call, which lets QTRY_COMPARE poll it while a deletion is still
// under way.
int storedGroupCount() {
    return int(QCoro::waitFor(DbJobGroupInfo::getAll()).size());
}

// Where screenshots of screens shown in tests go, beside the end-to-end ones.
void saveShot(QWidget *widget, const QString &name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
    // save() does not create folders, so the path is made first; mkpath() also succeeds when it
    // already exists.
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The information panel's parts through the program's own wiring: the rebuild limit with its
// trailing rebuild, the features tab against a small forum, clearing the stored groups, and the
// job group details that a notification's "See details" opens.
class TestInfoPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Filled by the launcher set in initTestCase() and emptied after each test, so a test can
    // count the links it opened without a browser starting.
    QList<QUrl> m_launched;

    // Makes a new window and registers it as the main page before the panel is built. The window
    // owns the panel, so the returned pointer is valid until cleanup() resets the window or the
    // next call replaces it. Tests that need just the main page for a dialog ignore the result.
    InfoView *makePanel() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 700);
        DialogHost::setMainPage(m_window.get());
        auto *panel = new InfoView([](QString, QString) {}, m_window.get());
        panel->setGeometry(0, 300, 1200, 400);
        m_window->show();
        return panel;
    }

private Q_SLOTS:
    void initTestCase() {
        installAppWiring();
        startServices();
        // Returning true reports the link as opened. The lambda holds this, which is fine as the
        // test object lives for the whole run.
        setUrlLauncher([this](const QUrl &url) {
            m_launched.append(url);
            return true;
        });
    }

    // Runs after each test function and after each data row. Dialogs are deleted while their
    // window still exists. Removing the forum address lets the next test start unconfigured;
    // stored groups and call log entries are left as they are.
    void cleanup() {
        closeAllDialogs();
        m_window.reset();
        SettingsStore::instance()->remove(kForumKey);
        m_launched.clear();
    }

    // Requests inside the interval are served by one trailing rebuild, never dropped.
    void rebuildLimitEndsWithATrailingRebuild() {
        int rebuilds = 0;
        // The callback counts rebuilds. The first request runs it inside the call, and the five
        // that follow within 400 ms merge into one pending rebuild, so six requests give two
        // rebuilds.
        RebuildLimiter limiter(std::chrono::milliseconds(400), [&] { ++rebuilds; });
        QElapsedTimer clock;
        clock.start();
        limiter.request();
        QCOMPARE(rebuilds, 1);
        for (int i = 0; i < 5; ++i)
            limiter.request();
        QCOMPARE(rebuilds, 1);
        QVERIFY(limiter.hasPendingRebuild());
        QTRY_COMPARE(rebuilds, 2);
        // The clock started just before the first request, so it covers the whole interval; 380
        // instead of 400 leaves 20 ms for timer rounding.
        QVERIFY2(clock.elapsed() >= 380, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!limiter.hasPendingRebuild());
        // A request after a quiet interval is served at once.
        QTRY_VERIFY(clock.elapsed() >= 900);
        // The second rebuild is due about 400 ms after the start and its own interval ends at
        // about 800 ms. At 900 ms the limiter is idle again, so the count rises within the call
        // and a plain QCOMPARE is enough.
        limiter.request();
        QCOMPARE(rebuilds, 3);
    }

    // The transfer filters speak the interface language, switched live and back.
    void filtersFollowTheInterfaceLanguage() {
        InfoView *panel = makePanel();
        // Reads the buttons again on each call, so one panel shows both languages without being
        // rebuilt. A button that is not found is left out, which makes the list too short and the
        // comparison fail.
        const auto labels = [panel] {
            QStringList texts;
            for (int i = 0; i < 4; ++i)
                if (auto *button =
                        panel->findChild<QPushButton *>(QStringLiteral("filterButton%1").arg(i)))
                    texts.append(button->text());
            return texts;
        };
        QCOMPARE(labels(), (QStringList{"All", "Running", "Failed/Stopped", "Success"}));
        InterfaceLanguage::set(QLocale(QStringLiteral("de")));
        QTRY_COMPARE(labels(),
                     (QStringList{"Alle", "L\u00e4uft", "Fehlgeschlagen/Gestoppt", "Erfolg"}));
        // The language holds for the whole process, so going back to English also matters for the
        // tests that follow.
        InterfaceLanguage::set(QLocale(QStringLiteral("en_US")));
        QTRY_COMPARE(labels(), (QStringList{"All", "Running", "Failed/Stopped", "Success"}));
    }

    // Without a forum address the tab says so and fetches nothing.
    void featuresWithoutForum() {
        InfoView *panel = makePanel();
        InfoViewFeaturesTab *features = panel->featuresTab();
        // The cast to int lets a failed comparison print the state as a number.
        QTRY_COMPARE(int(features->state()), int(InfoViewFeaturesTab::State::notConfigured));
        const auto *message = features->findChild<QLabel *>(QStringLiteral("featuresMessage"));
        QVERIFY(message);
        // Just the presence of a text is checked, so the wording can change without breaking the
        // test.
        QVERIFY(!message->text().isEmpty());
    }

    // Topics come as plain text, most votes first; only https links on the forum's host open.
    void featuresFromTheForum() {
        FakeHttpServer forum;
        QVERIFY(forum.listen());
        // The answer lists the topic with 2 votes before the one with 9, the reverse of the order
        // expected below, so the check fails if the tab keeps the order of the answer.
        forum.setResponse(
            QStringLiteral("c/feature/5.json"),
            FakeHttpServer::json(
                200,
                R"({"topic_list":{"topics":[{"id":4,"title":"<b>Faster</b> <script>x</script>lists","slug":"fast","vote_count":2,"posts_count":3},{"id":5,"title":"Dark mode","slug":"dark","vote_count":9,"posts_count":1}]}})"));
        // The text of a topic comes from an address of its own, t/ followed by the id, so the list
        // and the bodies are separate requests.
        forum.setResponse(
            QStringLiteral("t/4.json"),
            FakeHttpServer::json(
                200,
                R"({"post_stream":{"posts":[{"cooked":"<p>Lists <a href='x'>load</a> faster</p>"}]}})"));
        forum.setResponse(
            QStringLiteral("t/5.json"),
            FakeHttpServer::json(
                200, R"({"post_stream":{"posts":[{"cooked":"<p>A darker theme</p>"}]}})"));
        // Stored before the panel is made, so the address is there when the features tab first
        // looks for it.
        SettingsStore::instance()->setString(kForumKey, forum.url());
        InfoView *panel = makePanel();
        // The position is looked up in the shown tabs, so the test does not depend on their order.
        panel->selectTab(int(panel->shownTabs().indexOf(InfoView::Tab::features)));
        InfoViewFeaturesTab *features = panel->featuresTab();
        QTRY_COMPARE(int(features->state()), int(InfoViewFeaturesTab::State::list));
        QCOMPARE(features->rows().size(), 2);
        QCOMPARE(features->rows().at(0).title, QStringLiteral("Dark mode"));
        // Row 1 is topic 4, whose title arrives with tags in it. No angle bracket may be left,
        // while the word inside the bold tag must survive.
        QVERIFY(!features->rows().at(1).title.contains(QLatin1Char('<')));
        QVERIFY(features->rows().at(1).title.contains(QStringLiteral("Faster")));
        QTRY_VERIFY(features->requestedIds().contains(4) && features->requestedIds().contains(5));
        saveShot(m_window.get(), QStringLiteral("info-panel-features-list"));

        // The test forum is plain http: none of its links open, nor another host's.
        features->openFeatureUrl(forum.url() + QStringLiteral("/t/dark/5"));
        features->openFeatureUrl(QStringLiteral("https://elsewhere.test/t/dark/5"));
        QCOMPARE(m_launched.size(), 0);
    }

    // A topic whose body is one long unbroken word (401 characters) wraps inside its row: the row
    // never asks for more than the list's width, and its counters stay in view.
    void longUnbrokenTopicWrapsInItsRow() {
        // The tile is tested in a bare column layout, without forum or panel. Title and body
        // contain no space, so wrapping at words alone could not break them.
        UpcomingFeature feature;
        feature.id = 7;
        feature.title = QString(120, QLatin1Char('T'));
        feature.body = QString(401, QLatin1Char('x'));
        feature.bodyLoaded = true;
        QWidget list;
        auto *column = new QVBoxLayout(&list);
        auto *tile = new UpcomingFeatureTile(feature);
        column->addWidget(tile);
        list.resize(900, 400);
        list.show();
        // Sizes are settled once the window is exposed; geometry read before that could be that of
        // an unlaid widget.
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // A layout does not shrink a widget below its minimum, so a hint of 900 or more would push
        // the row past the edge of the list.
        QVERIFY2(tile->minimumSizeHint().width() < 900,
                 qPrintable(QString::number(tile->minimumSizeHint().width())));
        // The tile fills the column exactly: with margins of 9 px on each side, 900 px leave 882.
        QCOMPARE(tile->width(), list.width() - column->contentsMargins().left() -
                                    column->contentsMargins().right());
        // Maps the right edge of the votes label into the list's coordinates, since its own
        // position is relative to its parent.
        QVERIFY(tile->votesLabel()->mapTo(&list, QPoint(tile->votesLabel()->width(), 0)).x() <=
                list.width());
        // The body takes several lines instead of one line that is cut.
        QVERIFY(tile->descriptionLabel()->height() >
                2 * tile->descriptionLabel()->fontMetrics().lineSpacing());
    }

    // The live values a transfer row shows fit their columns in both languages at 1024 px: a
    // four-digit speed, a progress line with totals in GB, a files count with its German word;
    // the call log's details keep a fair share of a 1024 px window.
    void liveValuesFitTheirColumns_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("German") << QStringLiteral("de");
    }

    void liveValuesFitTheirColumns() {
        QFETCH(QString, language);
        // Set before the panel is built, so that its columns are laid out with the texts of this
        // language.
        InterfaceLanguage::set(QLocale(language));
        // A failed check returns from the function at once; the guard still switches back to
        // English then, so later tests are not affected.
        const auto restore = qScopeGuard([] { InterfaceLanguage::set(QLocale(QLocale::English)); });
        InfoView *panel = makePanel();
        m_window->resize(1024, 700);
        panel->setGeometry(0, 300, 1024, 400);
        QTableView *table = panel->jobsTab()->table();
        // A copy towards a total in GB at a four-digit speed, beside a finished one.
        TransferJob live;
        // The rows are made by hand, so the widths are tested without any job running. Sizes are
        // in bytes and the speed in bytes per second, hence the factors of 1024.
        live.jobId = 7;
        live.jobType = QStringLiteral("Copy");
        live.srcRemotePath = QStringLiteral("photos:");
        live.dstRemotePath = QStringLiteral("docs:backup");
        live.bytes = qint64(29.5 * 1024 * 1024);
        live.totalBytes = qint64(57.2 * 1024 * 1024 * 1024);
        live.speed = 1021.53 * 1024;
        live.receivedFiles = 121;
        live.totalFiles = 12345;
        live.startTime = QDateTime::currentDateTime();
        live.group = std::make_shared<JobGroupInfo>(
            QStringLiteral("job/7"), QStringLiteral("photos:"), QString(), QStringLiteral("docs:"),
            QStringLiteral("backup"), JobGroupType::copy, live.startTime, true, live.totalBytes);
        // Copying the job copies the shared pointer too, so both would point to one group. The new
        // JobGroupInfo below must come before the changes to it, or the running copy would be
        // marked finished as well.
        TransferJob done = live;
        done.jobId = 6;
        done.bytes = done.totalBytes = 402;
        done.receivedFiles = done.totalFiles = 134;
        done.speed = 0;
        done.isFinish = true;
        done.group = std::make_shared<JobGroupInfo>(*live.group);
        done.group->jobGroupIdString = QStringLiteral("job/6");
        done.group->isFinished = true;
        done.group->totalBytes = done.group->bytes = 402;
        // One as slow that its time left runs to four-digit hours.
        TransferJob slow = live;
        slow.jobId = 8;
        // About 59.9 million KiB are left, which at 10 KiB/s takes some 5.99 million seconds or
        // 1665 hours: the four digits checked below.
        slow.speed = 10 * 1024;
        slow.group = std::make_shared<JobGroupInfo>(*live.group);
        slow.group->jobGroupIdString = QStringLiteral("job/8");
        panel->jobsTab()->model()->setRows({done, live, slow});
        {
            QFont timeFont = table->font();
            timeFont.setPixelSize(13);
            // The hours are the part before the first colon. Checking their length first proves
            // that the sample is as wide as intended before the column is judged by it.
            const QString left = slow.getRemainingTime();
            QVERIFY2(left.section(QLatin1Char(':'), 0, 0).size() == 4, qPrintable(left));
            QVERIFY2(QFontMetrics(timeFont).horizontalAdvance(left) + 16 <=
                         table->columnWidth(TransferTableModel::TimeLeftColumn),
                     qPrintable(QStringLiteral("%1 in %2")
                                    .arg(left)
                                    .arg(table->columnWidth(TransferTableModel::TimeLeftColumn))));
        }
        QFont font = table->font();
        // The speed is measured at 13 px with an 8 in each digit place, so a font with uneven
        // digits is not measured at its narrowest.
        font.setPixelSize(13);
        // Speed: any value up to four digits in any unit while the copy runs.
        const int speed = QFontMetrics(font).horizontalAdvance(QStringLiteral("8888.88 MB/s"));
        QVERIFY2(table->columnWidth(TransferTableModel::SpeedColumn) >= speed + 16,
                 qPrintable(QString::number(table->columnWidth(TransferTableModel::SpeedColumn))));
        font.setPixelSize(12);
        // The metrics keep the font as it is at this moment, so they are made after the size is
        // set to 12 px.
        const QFontMetrics small(font);
        // Takes 12 px off the column width; the lines below have to fit into what remains.
        const int progress = table->columnWidth(TransferTableModel::ProgressColumn) - 12;
        // Progress: the line as it reads, and every line the copy reaches before its end.
        for (const char *line :
             {"29.5 MB / 57.2 GB", "1023.9 MB / 57.2 GB", "56.9 GB / 57.2 GB", "57.2 GB / 57.2 GB"})
            QVERIFY2(small.horizontalAdvance(QLatin1String(line)) <= progress,
                     qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(line)).arg(progress)));
        // The word comes from the current language, so the German row of the data measures the
        // German text.
        QVERIFY(small.horizontalAdvance(AppLocalizations::of().files() +
                                        QStringLiteral(" ~12345/12345")) <= progress);
        // The paths still get room.
        QVERIFY(table->columnWidth(TransferTableModel::SourceColumn) >= 80);

        // Cleared first, so entries from earlier tests do not take part in sizing the columns. The
        // 300 characters of details are far longer than the message.
        apiCallLogProvider()->clear();
        addAPICallLog(AppContext::instance(), QStringLiteral("ERROR"), QStringLiteral("Copy"),
                      OperationStatus::failed, QString(300, QLatin1Char('d')));
        panel->selectTab(int(panel->shownTabs().indexOf(InfoView::Tab::log)));
        QTableView *log = panel->logTab()->table();
        // The columns are measured after the tab is shown, as a hidden table may not have its
        // final size yet.
        QTRY_VERIFY(log->isVisible());
        QVERIFY2(log->viewport()->width() <= 1024,
                 qPrintable(QString::number(log->viewport()->width())));
        // The details, longer than the message, are cut no narrower than the message column,
        // and get at least half of what the first columns leave.
        int firstColumns = 0;
        for (int i = 0; i < CallLogTableModel::MessageColumn; ++i)
            firstColumns += log->columnWidth(i);
        // Reads the width anew on each poll, since the columns may settle after the tab is shown.
        const auto details = [&] { return log->columnWidth(CallLogTableModel::DetailsColumn); };
        // With a viewport of 1000 px and 400 px for the columns before the message, the details
        // need at least 300 px and at least the width of the message.
        QTRY_VERIFY2(details() >= log->columnWidth(CallLogTableModel::MessageColumn) &&
                         details() >= (log->viewport()->width() - firstColumns) / 2,
                     qPrintable(QStringLiteral("details %1, message %2 of %3")
                                    .arg(details())
                                    .arg(log->columnWidth(CallLogTableModel::MessageColumn))
                                    .arg(log->viewport()->width())));
        apiCallLogProvider()->clear();
    }

    // Clear completed removes the stored groups.
    void clearCompletedEmptiesTheStore() {
        QCoro::waitFor(storeGroup(QStringLiteral("job/41"), 2));
        QCoro::waitFor(storeGroup(QStringLiteral("job/42"), 1));
        // At least 2, not exactly 2, because groups from other tests can still be in the store.
        QVERIFY(storedGroupCount() >= 2);
        InfoView *panel = makePanel();
        panel->clearCompleted();
        // Polled because the store may be emptied after clearCompleted() has returned. The
        // expected 0 covers leftover groups as well as the two saved here.
        QTRY_COMPARE(storedGroupCount(), 0);
    }

    // "See details" of a notification opens the stored group with its files; a group that is
    // gone says so.
    void seeDetailsOpensTheGroup_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored group") << true;
        QTest::newRow("unknown group") << false;
    }
    // Both rows go through the same activation and expect the same dialog; the difference is
    // whether the group was saved before.
    void seeDetailsOpensTheGroup() {
        QFETCH(bool, stored);
        makePanel();
        // job/78 is not saved by any test here, so the second row stays an unknown group whatever
        // order the tests run in.
        const QString name = QStringLiteral("job/%1").arg(stored ? 77 : 78);
        if (stored)
            QCoro::waitFor(storeGroup(name, 3));
        // Built by hand in place of a real click; the payload carries the name by which the group
        // is looked up.
        NotificationActivation activation;
        activation.id = 1;
        activation.actionId = QStringLiteral("syncDetails");
        activation.payload = name;
        handleNotificationActivation(activation);
        QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
        DialogOverlay *overlay = DialogOverlay::openOverlays().first();
        // Waits for the dialog itself and not just for the overlay around it, so the searches
        // below find its content.
        QTRY_VERIFY(overlay->findChild<QWidget *>(QStringLiteral("jobDetailsDialog")));
        // The message for an unknown group sits in the same dialog, and the table checks below do
        // not apply to it.
        if (!stored) {
            QVERIFY(overlay->findChild<QLabel *>(QStringLiteral("jobGroupNotFound")));
            return;
        }
        const QStringList texts = overlayLabels();
        QVERIFY2(texts.contains(name), qPrintable(texts.join('|')));
        // 1536 bytes / 1024 = 1.50 KB, and the next check reads the files done and in total; both
        // come from storeGroup() with three files.
        QVERIFY(texts.contains(QStringLiteral("1.50 KB")));
        QVERIFY(texts.contains(QStringLiteral("3 / 3")));
        auto *table = overlay->findChild<QTableView *>(QStringLiteral("transferredItemsTable"));
        QVERIFY(table);
        QCOMPARE(table->model()->rowCount(), 3);
        saveShot(m_window.get(), QStringLiteral("job-group-details"));
    }

    // A started job's entry says it runs, then how it ended (the newest such entry of that
    // server, as ids restart with the server); the Time header flips between oldest and newest
    // first on every click.
    void logTabSaysHowJobsEndedAndSortsBothWays() {
        apiCallLogProvider()->clear();
        const QString server = QStringLiteral("http://127.0.0.1:5572");
        AppContext *context = AppContext::instance();
        // Two servers each get a job with id 5, so the outcome below can reach the right entry
        // only if the server is compared too.
        addAPICallLogJobStarted(context, QStringLiteral("Copy"), 5, server,
                                QStringLiteral("{\"jobid\":5}"));
        addAPICallLogJobStarted(context, QStringLiteral("Move"), 5, QStringLiteral("http://other"),
                                QStringLiteral("{\"jobid\":5}"));
        addAPICallLog(context, QStringLiteral("INFO"), QStringLiteral("Mkdir"),
                      OperationStatus::success, QString());
        InfoViewLogTabView view;
        view.resize(900, 300);
        view.show();
        // Reads the message column from top to bottom. The newest entry comes first, so the list
        // expected below runs opposite to the order of the calls above.
        const auto sentences = [&] {
            QStringList texts;
            for (int row = 0; row < view.table()->model()->rowCount(); ++row)
                texts.append(view.table()
                                 ->model()
                                 ->index(row, CallLogTableModel::MessageColumn)
                                 .data()
                                 .toString());
            return texts;
        };
        QTRY_COMPARE(sentences(), (QStringList{"Mkdir request completed successfully.",
                                               "Move request started; the job is running.",
                                               "Copy request started; the job is running."}));

        // True means that an entry for this server and id was found. Id 6 was not started, so the
        // next call has to return false.
        QVERIFY(apiCallLogProvider()->endJob(server, 5, OperationStatus::failed,
                                             QStringLiteral("Job 5: operation not permitted")));
        QVERIFY(!apiCallLogProvider()->endJob(server, 6, OperationStatus::success, QString()));
        // Copy stood at index 2 before; its outcome is now on top, with the level and message
        // given by endJob(). The Move entry is expected at index 2, still running, as its server
        // is a different one.
        QTRY_COMPARE(sentences().first(), QStringLiteral("Failed to complete Copy request."));
        const APICallLog ended = apiCallLogProvider()->state().first();
        QCOMPARE(ended.level, QStringLiteral("ERROR"));
        QCOMPARE(ended.message, QStringLiteral("Job 5: operation not permitted"));
        QCOMPARE(sentences().at(2), QStringLiteral("Move request started; the job is running."));

        QHeaderView *header = view.table()->horizontalHeader();
        // 10 px in from the left edge and at half the height, so the click lands inside the Time
        // section and not on its border, where a press can start a resize.
        const QPoint time(header->sectionViewportPosition(CallLogTableModel::TimeColumn) + 10,
                          header->height() / 2);
        const auto firstTimes = [&] {
            return view.table()->model()->index(0, CallLogTableModel::TimeColumn).data().toString();
        };
        // Taken before the first click, while the newest entry is on top, to prove later that the
        // rows really return to this order.
        const QString newest = firstTimes();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, time);
        // timeOrder() gives an optional, and QCOMPARE wants both sides to be of one type, so the
        // expected order is wrapped as well.
        QCOMPARE(view.timeOrder(), std::optional<Qt::SortOrder>(Qt::AscendingOrder));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, time);
        QCOMPARE(view.timeOrder(), std::optional<Qt::SortOrder>(Qt::DescendingOrder));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(firstTimes(), newest);
        // A third click goes back to oldest first, which shows that two orders alternate and no
        // unsorted state comes between them.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, time);
        QCOMPARE(view.timeOrder(), std::optional<Qt::SortOrder>(Qt::AscendingOrder));
        apiCallLogProvider()->clear();
    }

    // A click on the notification itself opens the details as its button does; the source and
    // destination read as paths and the reason the group failed is shown.
    void notificationBodyOpensTheDetails() {
        makePanel();
        QCoro::waitFor(storeGroup(QStringLiteral("job/79"), 1));
        NotificationActivation activation;
        activation.id = 1;
        // This is the action id of a click on the body, in place of the syncDetails id that the
        // button sends.
        activation.actionId = QString::fromLatin1(NotificationActivation::kDefaultAction);
        activation.payload = QStringLiteral("job/79");
        handleNotificationActivation(activation);
        QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
        QTRY_VERIFY(DialogOverlay::openOverlays().first()->findChild<QWidget *>(
            QStringLiteral("jobDetailsDialog")));
        const QStringList texts = overlayLabels();
        // storeGroup() sets no separate paths, so the remotes are expected as they were stored.
        QVERIFY2(texts.contains(QStringLiteral("src:photos")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("dst:backup")));
        QVERIFY(texts.contains(QStringLiteral("operation not permitted")));
    }

    // An empty path leaves the remote as it is. Otherwise the two are joined by a slash, except
    // directly after a colon, and a name that the remote already ends with is not added twice.
    void detailsPaths_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("remote root") << "dst:"
                                     << ""
                                     << "dst:";
        QTest::newRow("local folder") << "/home/me/photos"
                                      << ""
                                      << "/home/me/photos";
        // Neither a colon nor a leading slash marks this as a bare remote name, so the colon is
        // put in: gdrive and docs give gdrive:docs.
        QTest::newRow("bare remote name") << "gdrive"
                                          << "docs"
                                          << "gdrive:docs";
        QTest::newRow("item in a folder") << "gdrive:docs"
                                          << "a.txt"
                                          << "gdrive:docs/a.txt";
        QTest::newRow("item at a root") << "gdrive:"
                                        << "a.txt"
                                        << "gdrive:a.txt";
        QTest::newRow("item already named") << "gdrive:docs/a.txt"
                                            << "a.txt"
                                            << "gdrive:docs/a.txt";
        QTest::newRow("local item") << "/home/me"
                                    << "a.txt"
                                    << "/home/me/a.txt";
    }

    // Source and destination get the same input, so one expected text checks both. rowsFor() is
    // called directly, without opening a dialog.
    void detailsPaths() {
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, shown);
        DbJobGroupInfo group;
        group.srcRemote = remote;
        group.srcPath = path;
        group.dstRemote = remote;
        group.dstPath = path;
        const QList<JobGroupDetailsDialog::Row> rows = JobGroupDetailsDialog::rowsFor(group);
        // The rows are picked by position: 2 is the source and 3 the destination, so a row
        // inserted before them shifts these checks.
        QCOMPARE(rows.at(2).value, shown);
        QCOMPARE(rows.at(3).value, shown);
    }

    // The widest size ("1023.99 KB") fits its column.
    void detailsSizeIsNeverCut() {
        makePanel();
        DbJobGroupInfo group;
        group.jobGroupIdString = QStringLiteral("job/80");
        DbTransferredItem item;
        item.name = QStringLiteral("a.bin");
        // One byte below 1 MB: 1048575 / 1024 is 1023.999, still counted in KB but rounded to two
        // decimals as 1024.00, which gives the longest KB text.
        item.size = qint64(1048575);
        // The group and its file are handed over directly, so nothing has to be stored for this
        // test.
        showJobGroupInfoDialog(m_window.get(), group, QList<DbTransferredItem>{item});
        QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
        auto *table = DialogOverlay::openOverlays().first()->findChild<QTableView *>(
            QStringLiteral("transferredItemsTable"));
        QVERIFY(table);
        const QString size = table->model()->index(0, 1).data().toString();
        QCOMPARE(size, QStringLiteral("1024.00 KB"));
        // The text is measured with the table's own font, and the column must be more than 8 px
        // wider than it.
        QVERIFY(table->columnWidth(1) > table->fontMetrics().horizontalAdvance(size) + 8);
    }
};

NIMBARA_TEST_GUI_MAIN(TestInfoPanel)
#include "test_info_panel.moc"
