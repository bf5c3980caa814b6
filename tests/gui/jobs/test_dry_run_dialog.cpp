/*
 * Fills a job editor, presses its dry run button and checks the dialog that comes up: a summary
 * with details, a notice on failure, or nothing after Cancel. One fixture provides the window and
 * the rclone server for the whole class; initTestCase starts it, puts the server's configuration
 * where a separately started rclone looks for it, and writes the three source files the cases
 * read. The helper returns right after the click, so each case first waits for the dialog it
 * expects on top. Closing dialogs after each case keeps the topmost overlay meaningful for the
 * next one.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/app_database.h"
#include "core/server/connection_controller.h"
#include "gui/jobs/dry_run_dialog.h"
#include "gui/jobs/job_editor_dialog.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/jobs/storage_step.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/gui/job_screens_fixture.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using nimbara::test::JobScreensFixture;
using nimbara::test::RcloneServer;

namespace {

// Collects label texts only, so the captions of buttons are not part of it. The line breaks keep a
// searched phrase from matching across two labels. Without an overlay, or with one that has no
// content, the result is empty.
QString overlayText() {
    DialogOverlay *top = DialogOverlay::topmost();
    QStringList texts;
    if (top && top->content())
        for (QLabel *label : top->content()->findChildren<QLabel *>())
            texts.append(label->text());
    return texts.join(QLatin1Char('\n'));
}

} // namespace

// The dry run as the job editor's Dry run button opens it through the program's wiring, against
// a real rclone: what would be copied is listed and nothing is written; failures show rclone's
// messages instead of an empty result.
class TestDryRunDialog : public QObject {
    Q_OBJECT

    JobScreensFixture m_fixture;
    // Both references are bound while the test object is built. m_fixture therefore has to stay
    // declared above them, and its window must already exist before start() is called.
    RcloneServer &m_server = m_fixture.server();
    QWidget &m_window = *m_fixture.window();

    // Fills an editor with a job from src:<from> to dst:<to> and presses Dry run.
    void dryRunFromEditor(const QString &from, const QString &to, bool copy, bool twoWay = false) {
        auto *editor = openJobEditor(&m_window, JobDialogMode::add, JobDialogType::sync);
        QVERIFY(editor);
        // The editor loads its job asynchronously; the steps are filled only once it reports
        // itself loaded, with up to ten seconds allowed.
        QVERIFY(QTest::qWaitFor([editor] { return editor->isLoaded(); }, 10000));
        editor->storageStep()->applyPickedSource(QStringLiteral("src"), from);
        editor->storageStep()->applyPickedDestination(QStringLiteral("dst"), to);
        editor
            ->findChild<QAbstractButton *>(copy ? QStringLiteral("jobTypeCopy")
                                                : QStringLiteral("jobTypeSync"))
            ->click();
        if (twoWay)
            editor->findChild<QAbstractButton *>(QStringLiteral("jobDirectionTwoWay"))->click();
        // Only starts the dry run. The outcome arrives on later turns of the event loop, so the
        // caller has to wait for it.
        editor->findChild<QPushButton *>(QStringLiteral("jobDryRun"))->click();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_fixture.start(QSize(1280, 900)));
        // core/command starts an rclone of its own: it reads the default configuration file.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/rclone/rclone.conf");
        // QFile::copy neither creates folders nor overwrites a file, so the folder is made first
        // and an earlier configuration is removed. The result of the removal is ignored because
        // there may be nothing to remove.
        QDir().mkpath(QFileInfo(config).path());
        QFile::remove(config);
        QVERIFY(QFile::copy(m_server.configPath(), config));
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/three/") +
                                        QString::fromLatin1(name),
                                    "three files");
    }

    void cleanupTestCase() { m_fixture.stop(); }

    // Runs after every test function and every data row, also after a failed one, so a dialog left
    // open does not leak into the next case.
    void cleanup() { QVERIFY(JobScreensFixture::closeDialogs()); }

    void copyOfThreeFilesListsThemAndWritesNothing() {
        dryRunFromEditor(QStringLiteral("three"), QStringLiteral("out"), true);
        QTRY_COMPARE(JobScreensFixture::topDialogName(), QStringLiteral("dryRunDialog"));
        auto *dialog = DialogOverlay::topmost()->findChild<JobDryRunDialog *>();
        QVERIFY(dialog);
        // Checked before waiting for the results: Cancel has to be there while the dry run is
        // still going.
        QVERIFY(DialogOverlay::topmost()
                    ->findChild<QPushButton *>(QStringLiteral("dryRunCancel"))
                    ->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 30000);
        // The name is checked again after loading because a failed run ends with a different
        // dialog on top, as failuresShowTheNotice expects.
        QCOMPARE(JobScreensFixture::topDialogName(), QStringLiteral("dryRunDialog"));
        const QString text = overlayText();
        QVERIFY2(text.contains(QStringLiteral("On the 'dst:out'")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("3/3(100.0%) files will be transferred")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("0 files, 0 dirs will be deleted")),
                 qPrintable(text));
        JobScreensFixture::saveShot(&m_window, QStringLiteral("dry-run-results"));
        // A folder that does not exist also gives an empty entry list, so this passes both when
        // "out" was never made and when it was made but left empty.
        QVERIFY(QDir(m_server.dstDir() + QStringLiteral("/out"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

        // The details name each of the three files.
        DialogOverlay *results = DialogOverlay::topmost();
        results->findChild<QPushButton *>(QStringLiteral("dryRunSeeDetails"))->click();
        QTRY_COMPARE(JobScreensFixture::topDialogName(), QStringLiteral("dryRunDetailsDialog"));
        auto *table =
            DialogOverlay::topmost()->findChild<QTableView *>(QStringLiteral("dryRunDetailsTable"));
        QVERIFY(table);
        QStringList paths;
        // The first column of each row is expected to hold the file's name relative to the source,
        // "a.txt" and not "three/a.txt".
        for (int row = 0; row < table->model()->rowCount(); ++row)
            paths.append(table->model()->index(row, 0).data().toString());
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            QVERIFY2(paths.contains(QLatin1String(name)), qPrintable(paths.join(", ")));
        JobScreensFixture::saveShot(&m_window, QStringLiteral("dry-run-details"));
    }

    // The results sit above the OK button, inside the dialog, at the size it opens with and at
    // the smallest size it allows; at the opening size all of them are in view.
    void resultsFitTheDialog_data() {
        QTest::addColumn<bool>("smallest");
        QTest::newRow("opening size") << false;
        QTest::newRow("smallest size") << true;
    }

    void resultsFitTheDialog() {
        QFETCH(bool, smallest);
        dryRunFromEditor(QStringLiteral("three"), QStringLiteral("out"), true);
        QTRY_COMPARE(JobScreensFixture::topDialogName(), QStringLiteral("dryRunDialog"));
        DialogOverlay *overlay = DialogOverlay::topmost();
        auto *dialog = overlay->findChild<JobDryRunDialog *>();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 30000);
        QWidget *frame = overlay->content();
        auto *ok = frame->findChild<QPushButton *>(QStringLiteral("dryRunOk"));
        auto *results = frame->findChild<QScrollArea *>(QStringLiteral("dryRunResults"));
        auto *link = frame->findChild<QPushButton *>(QStringLiteral("dryRunSeeDetails"));
        QVERIFY(ok && results && link);
        if (smallest) {
            frame->resize(frame->minimumSizeHint());
            // The hint is read again on every try, so the check waits until the layout has settled
            // and both sizes agree.
            QTRY_COMPARE(frame->size(), frame->minimumSizeHint());
        }
        QTRY_VERIFY(ok->isVisible() && results->isVisible());
        // The widgets have different parents, so their rectangles are mapped into the frame's
        // coordinates before they are compared.
        const auto inFrame = [frame](QWidget *widget) {
            return QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size());
        };
        JobScreensFixture::saveShot(&m_window, smallest ? QStringLiteral("dry-run-smallest")
                                                        : QStringLiteral("dry-run-opening"));
        QVERIFY(frame->size().height() >= frame->minimumSizeHint().height());
        // QRect::bottom() is the last row inside the rectangle: top 10 and height 20 give 29. OK
        // may therefore start at 30, directly below the results, but not at 29.
        QVERIFY2(inFrame(results).bottom() < inFrame(ok).top(),
                 qPrintable(QStringLiteral("results end at %1, OK starts at %2")
                                .arg(inFrame(results).bottom())
                                .arg(inFrame(ok).top())));
        QVERIFY(frame->rect().contains(inFrame(ok)));
        QVERIFY(frame->rect().contains(inFrame(results)));
        // At the smallest size the results may need scrolling. At the opening size the details
        // link must lie wholly inside the viewport; mapping to the viewport takes the scroll
        // position into account, so a link below the visible part falls outside the rectangle.
        if (!smallest)
            QVERIFY(
                QRect(QPoint(0, 0), results->viewport()->size())
                    .contains(QRect(link->mapTo(results->viewport(), QPoint(0, 0)), link->size())));
    }

    // Failures show rclone's messages in the Notice, never a summary of zeros.
    void failuresShowTheNotice_data() {
        // "says" is searched without regard to case. The two-way row uses the existing source
        // folder, so its failure comes from the run itself and not from a missing source.
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("twoWay");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing source") << "not-there" << true << false << "not found";
        QTest::newRow("two-way, default options") << "three" << false << true << "Error";
    }

    void failuresShowTheNotice() {
        QFETCH(QString, from);
        QFETCH(bool, copy);
        QFETCH(bool, twoWay);
        QFETCH(QString, says);
        dryRunFromEditor(from, QStringLiteral("failed"), copy, twoWay);
        // Waits straight for the notice and not for the dry run dialog, which may be gone again
        // before a check could see it.
        QTRY_COMPARE_WITH_TIMEOUT(JobScreensFixture::topDialogName(),
                                  QStringLiteral("richTextDialog"), 30000);
        const QString text = overlayText();
        QVERIFY2(text.contains(says, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("files will be transferred")));
        // Looks at all open overlays, because the dry run dialog could still be open underneath
        // the notice.
        for (DialogOverlay *open : DialogOverlay::openOverlays())
            QVERIFY(open->content()->objectName() != QLatin1String("dryRunDialog"));
        // The row's tag is part of the name, so the two rows do not overwrite each other's
        // picture.
        JobScreensFixture::saveShot(&m_window,
                                    QStringLiteral("dry-run-error-") + QTest::currentDataTag());
    }

    void cancelClosesAtOnce() {
        dryRunFromEditor(QStringLiteral("three"), QStringLiteral("cancelled"), true);
        QTRY_COMPARE(JobScreensFixture::topDialogName(), QStringLiteral("dryRunDialog"));
        DialogOverlay *dialog = DialogOverlay::topmost();
        dialog->findChild<QPushButton *>(QStringLiteral("dryRunCancel"))->click();
        // Only the pointer's value is compared. The overlay may already be deleted by now, so it
        // must not be used after the click.
        QTRY_VERIFY(DialogOverlay::topmost() != dialog);
        // Cancelling must not be reported as a failed run.
        QVERIFY(JobScreensFixture::topDialogName() != QLatin1String("richTextDialog"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestDryRunDialog)
#include "test_dry_run_dialog.moc"
