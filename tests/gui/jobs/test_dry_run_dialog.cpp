#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/app_database.h"
#include "core/server/connection_controller.h"
#include "gui/jobs/dry_run_dialog.h"
#include "gui/jobs/job_editor_dialog.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/jobs/storage_step.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using nimbara::test::RcloneServer;

namespace {

QString overlayName() {
    DialogOverlay *top = DialogOverlay::topmost();
    return top && top->content() ? top->content()->objectName() : QString();
}

QString overlayText() {
    DialogOverlay *top = DialogOverlay::topmost();
    QStringList texts;
    if (top && top->content())
        for (QLabel *label : top->content()->findChildren<QLabel *>())
            texts.append(label->text());
    return texts.join(QLatin1Char('\n'));
}

void saveShot(QWidget *window, const QString &name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
    QDir().mkpath(dir);
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The dry run as the job editor's Dry run button opens it through the program's wiring, against
// a real rclone: what would be copied is listed and nothing is written; failures show rclone's
// messages instead of an empty result.
class TestDryRunDialog : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    QWidget m_window;

    // Fills an editor with a job from src:<from> to dst:<to> and presses Dry run.
    void dryRunFromEditor(const QString &from, const QString &to, bool copy, bool twoWay = false) {
        auto *editor = openJobEditor(&m_window, JobDialogMode::add, JobDialogType::sync);
        QVERIFY(editor);
        QVERIFY(QTest::qWaitFor([editor] { return editor->isLoaded(); }, 10000));
        editor->storageStep()->applyPickedSource(QStringLiteral("src"), from);
        editor->storageStep()->applyPickedDestination(QStringLiteral("dst"), to);
        editor
            ->findChild<QAbstractButton *>(copy ? QStringLiteral("jobTypeCopy")
                                                : QStringLiteral("jobTypeSync"))
            ->click();
        if (twoWay)
            editor->findChild<QAbstractButton *>(QStringLiteral("jobDirectionTwoWay"))->click();
        editor->findChild<QPushButton *>(QStringLiteral("jobDryRun"))->click();
    }

private Q_SLOTS:
    void initTestCase() {
        installAppWiring();
        startupHooks().applicationCreated();
        QVERIFY(m_server.start());
        m_server.useForRequests();
        // core/command starts an rclone of its own: it reads the default configuration file.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/rclone/rclone.conf");
        QDir().mkpath(QFileInfo(config).path());
        QFile::remove(config);
        QVERIFY(QFile::copy(m_server.configPath(), config));
        ConnectionController::instance()->setSelectedConnection(m_server.connection());
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/three/") +
                                        QString::fromLatin1(name),
                                    "three files");
        m_window.resize(1280, 900);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() {
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
        m_server.stop();
    }

    void cleanup() {
        while (DialogOverlay *top = DialogOverlay::topmost()) {
            top->close();
            QTRY_VERIFY(DialogOverlay::topmost() != top);
        }
    }

    void copyOfThreeFilesListsThemAndWritesNothing() {
        dryRunFromEditor(QStringLiteral("three"), QStringLiteral("out"), true);
        QTRY_COMPARE(overlayName(), QStringLiteral("dryRunDialog"));
        auto *dialog = DialogOverlay::topmost()->findChild<JobDryRunDialog *>();
        QVERIFY(dialog);
        QVERIFY(DialogOverlay::topmost()
                    ->findChild<QPushButton *>(QStringLiteral("dryRunCancel"))
                    ->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 30000);
        QCOMPARE(overlayName(), QStringLiteral("dryRunDialog"));
        const QString text = overlayText();
        QVERIFY2(text.contains(QStringLiteral("On the 'dst:out'")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("3/3(100.0%) files will be transferred")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("0 files, 0 dirs will be deleted")),
                 qPrintable(text));
        saveShot(&m_window, QStringLiteral("dry-run-results"));
        QVERIFY(QDir(m_server.dstDir() + QStringLiteral("/out"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

        // The details name each of the three files.
        DialogOverlay *results = DialogOverlay::topmost();
        results->findChild<QPushButton *>(QStringLiteral("dryRunSeeDetails"))->click();
        QTRY_COMPARE(overlayName(), QStringLiteral("dryRunDetailsDialog"));
        auto *table =
            DialogOverlay::topmost()->findChild<QTableView *>(QStringLiteral("dryRunDetailsTable"));
        QVERIFY(table);
        QStringList paths;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            paths.append(table->model()->index(row, 0).data().toString());
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            QVERIFY2(paths.contains(QLatin1String(name)), qPrintable(paths.join(", ")));
        saveShot(&m_window, QStringLiteral("dry-run-details"));
    }

    // Failures show rclone's messages in the Notice, never a summary of zeros.
    void failuresShowTheNotice_data() {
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
        QTRY_COMPARE_WITH_TIMEOUT(overlayName(), QStringLiteral("richTextDialog"), 30000);
        const QString text = overlayText();
        QVERIFY2(text.contains(says, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("files will be transferred")));
        for (DialogOverlay *open : DialogOverlay::openOverlays())
            QVERIFY(open->content()->objectName() != QLatin1String("dryRunDialog"));
        saveShot(&m_window, QStringLiteral("dry-run-error-") + QTest::currentDataTag());
    }

    void cancelClosesAtOnce() {
        dryRunFromEditor(QStringLiteral("three"), QStringLiteral("cancelled"), true);
        QTRY_COMPARE(overlayName(), QStringLiteral("dryRunDialog"));
        DialogOverlay *dialog = DialogOverlay::topmost();
        dialog->findChild<QPushButton *>(QStringLiteral("dryRunCancel"))->click();
        QTRY_VERIFY(DialogOverlay::topmost() != dialog);
        QVERIFY(overlayName() != QLatin1String("richTextDialog"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestDryRunDialog)
#include "test_dry_run_dialog.moc"
