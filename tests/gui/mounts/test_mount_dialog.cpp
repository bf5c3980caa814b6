/*
 * Exercises the mount dialog against a live rclone server and, where that cannot supply the case,
 * against canned HTTP answers. Tests open the dialog, edit its fields and save, then compare the
 * alerts, the saved rows and the folders on disk. The selected connection, the remote list, the
 * saved rows and the open overlays are shared by the whole process. So cleanup() closes the
 * layers, unmounts and empties the rows after each test, and a test that selects another
 * connection has to go back to the internal one itself.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/mounts/mount_runtime.h"
#include "core/mounts/mount_status.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "core/server/windows_drive.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/mounts/mount_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace nimbara::test;

namespace {

// Blocks on the coroutine in a nested event loop, so a test can read the rows in line.
QList<Mount> savedRows() {
    return QCoro::waitFor(Mount::getAll());
}

// Removes rows of every connection, since savedRows() does not filter; the Windows test stores its
// rows under another key. It relies on rows read back from storage having an id.
void removeAllRows() {
    for (const Mount &mount : savedRows())
        QCoro::waitFor(Mount::remove(*mount.id.value()));
}

// The texts of every open dialog layer except the mount dialog itself.
QStringList alertTexts() {
    // The texts keep the order of the layers and, within a layer, of its labels. For a single
    // alert that is the title first and the message second, which is why tests read value(1) for
    // the message.
    QStringList texts;
    for (DialogOverlay *layer : DialogOverlay::openOverlays()) {
        if (qobject_cast<MountDialog *>(layer->content()))
            continue;
        for (QLabel *label : layer->content()->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
    }
    return texts;
}

// Leaves the mount dialog open, so a test can correct a field and save again in the same dialog.
void closeAlerts() {
    for (DialogOverlay *layer : DialogOverlay::openOverlays())
        if (!qobject_cast<MountDialog *>(layer->content()))
            layer->close();
}

// A mount needs both the device and the helper program, so saveAndMount() is skipped when either
// is absent.
bool fuseHere() {
    return QFileInfo::exists(QStringLiteral("/dev/fuse")) &&
           QFileInfo(QStringLiteral("/usr/bin/fusermount3")).isExecutable();
}

} // namespace

// The mount dialog through the program's own wiring: how it fills itself, the target rules of
// a Linux and of a (faked) Windows server, and what a save writes and mounts.
class TestMountDialog : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;
    // Holds the mount targets and is deleted recursively with the test object, so nothing may
    // still be mounted below it by then.
    QTemporaryDir m_root;
    QWidget *m_host = nullptr;
    // Kept so that selectInternal() can return to the live server after a test has selected a fake
    // one.
    ConnectionInfo m_internal;

    // Gives the remote and path directly, with -1 as the panel. The result is null when show()
    // refuses, as it does while another mount dialog is open. As the wait's outcome is dropped, a
    // dialog that never became ready is returned as well.
    MountDialog *openFor(const QString &remote, const QString &path) {
        MountDialog *dialog = MountDialog::show(m_host, -1, QPair<QString, QString>(remote, path));
        if (dialog)
            QTest::qWaitFor([dialog] { return dialog->isReady(); }, 10000);
        return dialog;
    }

    // A save runs on after the click, so this waits for the overlay to close. The spy is attached
    // before the action so that an immediate close is caught too. A dialog still open after 15
    // seconds answers "(open)".
    static QVariant closeResult(MountDialog *dialog, const std::function<void()> &action) {
        QSignalSpy closed(dialog->overlay(), &DialogOverlay::closed);
        action();
        QTest::qWaitFor([&] { return !closed.isEmpty(); }, 15000);
        return closed.isEmpty() ? QVariant(QStringLiteral("(open)")) : closed.first().first();
    }

    // Calls the save without the button and returns once it has finished, so the alerts of a
    // refused save can be read on the next line.
    static void save(MountDialog *dialog, bool andMount = false) {
        QCoro::waitFor(dialog->save(andMount));
    }

    // Returns after the remote list reports success, because the dialog fills its remote box from
    // that list.
    void selectInternal() {
        auto *connections = ConnectionController::instance();
        connections->setSelectedConnection(m_internal);
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance()->state(), RemoteListState::success,
                                  15000);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_rclone.start());
        installAppWiring();
        startupHooks().applicationCreated();
        // Rows saved under this connection are keyed by the server's URL and its system, here
        // url() + "_(linux)", which the later tests compare or write themselves.
        m_internal =
            ConnectionInfo(true, false, QStringLiteral("Embedded Rclone"), m_rclone.url(),
                           m_rclone.user(), m_rclone.password(), true, QStringLiteral("linux"));
        selectInternal();
        RcloneServer::writeFile(m_rclone.srcDir() + "/docs/readme.txt", "readme");
        m_host = new QWidget;
        m_host->resize(1100, 760);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }

    void cleanup() {
        // Dialogs go first and are waited for, so that none is still at work while mounts and rows
        // are being removed.
        for (DialogOverlay *layer : DialogOverlay::openOverlays())
            layer->close();
        QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
        QCoro::waitFor(API::unmountAllActiveMounts());
        // A lazy unmount for a mount point that is still held after the request above. Its exit
        // code is ignored, because after most tests nothing is mounted there.
        QProcess::execute(QStringLiteral("/usr/bin/fusermount3"),
                          {"-u", "-z", m_root.filePath("mnt/mem")});
        removeAllRows();
        // Both hooks are static and would carry over into the next test. The disk usage query also
        // refers to a local list of the Windows test, so it must not stay installed.
        WindowsDrive::setDiskUsageQuery({});
        WindowsDrive::setServerIsWindows({});
    }

    void cleanupTestCase() {
        // Closes the layers before the host window they were opened on is deleted.
        cleanup();
        delete m_host;
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
    }

    void fillsANewMount() {
        // The remote is passed with its colon, and the checks below expect the bare name "mem".
        MountDialog *dialog = openFor(QStringLiteral("mem:"), QStringLiteral("bucket/films"));
        QVERIFY(dialog);
        QVERIFY(!dialog->isWindowsServer());
        // One at a time from the explorer and the tray.
        QVERIFY(!MountDialog::show(m_host, -1));
        // Every remote is offered, aliases too, in the explorer's order.
        QCOMPARE(dialog->remoteNames(), QStringList({"dst", "src", "local", "mem"}));
        QCOMPARE(dialog->selectedRemote().value_or(QString()), QStringLiteral("mem"));
        QCOMPARE(dialog->remoteBox()->currentText(), QStringLiteral("mem"));
        // The path as listed, without a "/" put in front.
        QCOMPARE(dialog->remotePath(), QStringLiteral("bucket/films"));
        // Target path and folder name together make the mount point, here /mnt/mem.
        QCOMPARE(dialog->targetPath(), QStringLiteral("/mnt"));
        QCOMPARE(dialog->folderName(), QStringLiteral("mem"));
        QCOMPARE(dialog->options().selectedCacheMode, QStringLiteral("writes"));
        // The mount types depend on the server the test runs with, so only membership is checked
        // and no fixed name.
        QVERIFY(dialog->options().mountTypes.contains(dialog->options().selectedMountType));
        QCOMPARE(dialog->cacheMaxAgeField()->text(), QStringLiteral("1h"));
        QCOMPARE(dialog->dirPermsField()->text(), QStringLiteral("777"));
        QCOMPARE(dialog->filePermsField()->text(), QStringLiteral("666"));
        QVERIFY(dialog->saveAndMountButton());
        QVERIFY(!dialog->advancedShown());

        // Another remote: its top, and its name as folder name until the user typed one.
        dialog->selectRemote(QStringLiteral("local"));
        QCOMPARE(dialog->remotePath(), QString());
        QCOMPARE(dialog->folderName(), QStringLiteral("local"));
        // Real key presses are used because QLineEdit emits textEdited for them but not for
        // setText(). Selecting everything first makes "mine" replace "local" instead of being
        // added to it.
        dialog->folderNameField()->setFocus();
        dialog->folderNameField()->selectAll();
        QTest::keyClicks(dialog->folderNameField(), "mine");
        dialog->selectRemote(QStringLiteral("mem"));
        QCOMPARE(dialog->folderName(), QStringLiteral("mine"));
    }

    void aliasAndLocalRootsFromTheExplorer() {
        // rclone mounts an alias: it is offered like any remote. A local root is no remote.
        MountDialog *dialog = openFor(QStringLiteral("src"), QString());
        QCOMPARE(dialog->selectedRemote().value_or(QString()), QStringLiteral("src"));
        QVERIFY(dialog->remoteBox()->currentIndex() >= 0);
        QCOMPARE(dialog->remoteBox()->currentText(), QStringLiteral("src"));
        QVERIFY(dialog->remoteBox()->findText(QStringLiteral("dst")) >= 0);
        QVERIFY(!dialog->noRemoteHint()->isVisibleTo(dialog));
        // show() refuses a second dialog, so the first must be gone before the next openFor().
        dialog->overlay()->close();
        QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
        // "/" matches none of the offered remotes, so the dialog falls back to local. The path
        // "home" belonged to that root and is dropped with it.
        dialog = openFor(QStringLiteral("/"), QStringLiteral("home"));
        QCOMPARE(dialog->selectedRemote().value_or(QString()), QStringLiteral("local"));
        QCOMPARE(dialog->remotePath(), QString());
    }

    void panelsFillInTheirTab() {
        QWidget holder;
        auto *first = new ExplorerPanelView(true, 0, &holder, false);
        auto *second = new ExplorerPanelView(false, 1, &holder, false);
        // Only the second panel gets a tab on mem, so the selected remote tells whether that panel
        // was read.
        second->addTab(QStringLiteral("mem"), QStringLiteral("memory"), QString(), false);
        explorerPanelKeys()[0].attach(first);
        explorerPanelKeys()[1].attach(second);

        // With one active panel, a request for panel 1 must not read the second panel although it
        // is attached: the result is local, not mem.
        setActivePanelCount(1);
        MountDialog *dialog = MountDialog::show(m_host, 1);
        QTRY_VERIFY(dialog->isReady());
        QCOMPARE(dialog->selectedRemote().value_or(QString()), QStringLiteral("local"));
        dialog->overlay()->close();
        QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());

        // The same request with two active panels now takes the remote from the second panel's
        // tab.
        setActivePanelCount(2);
        dialog = MountDialog::show(m_host, 1);
        QTRY_VERIFY(dialog->isReady());
        QCOMPARE(dialog->selectedRemote().value_or(QString()), QStringLiteral("mem"));
        dialog->overlay()->close();
        // The keys outlive this test while the panels die with holder, so they are detached before
        // it goes out of scope.
        explorerPanelKeys()[0].detach();
        explorerPanelKeys()[1].detach();
    }

    void advancedHints() {
        MountDialog *dialog = openFor(QStringLiteral("mem"), QString());
        dialog->setAdvancedShown(true);
        QVERIFY(dialog->volumeNameField()->isVisibleTo(dialog));
        // Sizes are counted in steps of 1024: 1073741824 is 1024 * 1024 * 1024 and shows as 1.00
        // GB, and 1048576 is 1024 * 1024 and shows as 1.00 MB.
        dialog->cacheMaxSizeField()->setText(QStringLiteral("1073741824"));
        QVERIFY(dialog->cacheMaxSizeHint().endsWith(QStringLiteral("(1.00 GB)")));
        dialog->cacheMaxSizeField()->setText(QStringLiteral("1048576"));
        QVERIFY(dialog->cacheMaxSizeHint().endsWith(QStringLiteral("(1.00 MB)")));
        // A negative size has no readable form, so the hint carries no bracket at all.
        dialog->cacheMaxSizeField()->setText(QStringLiteral("-1"));
        QVERIFY(!dialog->cacheMaxSizeHint().contains(QLatin1Char('(')));
        dialog->dirCacheTimeField()->setText(QStringLiteral("5m"));
        QVERIFY(dialog->dirCacheTimeHint().endsWith(QStringLiteral("(5.00 minutes)")));
        // This field was not touched: its default of 1h is shown as 60.00 minutes.
        QVERIFY(dialog->cacheMaxAgeHint().endsWith(QStringLiteral("(60.00 minutes)")));
        // A text that is no duration keeps a whole hint, never "( minutes)".
        dialog->dirCacheTimeField()->setText(QStringLiteral("5 parsecs"));
        QVERIFY2(dialog->dirCacheTimeHint().endsWith(QStringLiteral("(not a duration)")),
                 qPrintable(dialog->dirCacheTimeHint()));
    }

    // Every field stays clear of the form's scroll bar, in German and the dark theme after a live
    // switch, with the advanced options shown.
    void fieldsStayClearOfTheScrollBar_data() {
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "de", "es", "fr", "ja", "ko", "zh", "zh_TW"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void fieldsStayClearOfTheScrollBar() {
        QFETCH(QString, language);
        // Read before the switch, so that changing the mode, here and when restoring, keeps the
        // same accent.
        const QColor accent = Theme::instance()->accent();
        InterfaceLanguage::set(QLocale(language));
        Theme::instance()->apply(ThemeMode::dark, accent);
        // Language and theme belong to the whole process. A failing check returns from the
        // function at once, so the way back has to be a guard and not a last statement.
        const auto restore = qScopeGuard([accent] {
            InterfaceLanguage::set(QLocale(QLocale::English));
            Theme::instance()->apply(ThemeMode::light, accent);
        });
        MountDialog *dialog = openFor(QStringLiteral("mem"), QString());
        QVERIFY(dialog);
        dialog->setAdvancedShown(true);
        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("mountFormScroll"));
        QVERIFY(scroll);
        // The bar shows only when the form is taller than its viewport; without it the comparison
        // below would prove nothing.
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        // Layout changes are posted events. Delivering them now gives the fields their final
        // positions before they are measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The program's scroll bars lie over the content's right edge while shown.
        const int barLeft = scroll->viewport()->width() - scroll->verticalScrollBar()->width();
        for (QLineEdit *field : scroll->widget()->findChildren<QLineEdit *>()) {
            // Fields hidden for this server or mount type may have no valid geometry, so they are
            // left out.
            if (!field->isVisibleTo(scroll->widget()))
                continue;
            // Maps the field's right edge into viewport coordinates, the same ones barLeft uses.
            // With a viewport 600 wide and a bar of 12, barLeft is 588 and a field may end at 588
            // but not at 589.
            const int right = field->mapTo(scroll->viewport(), QPoint(field->width(), 0)).x();
            QVERIFY2(right <= barLeft,
                     qPrintable(QStringLiteral("%1 ends at %2, the bar begins at %3")
                                    .arg(field->objectName())
                                    .arg(right)
                                    .arg(barLeft)));
        }
        // The picture is for looking at only: neither making the folder nor saving the file is
        // checked.
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
        QDir().mkpath(dir);
        dialog->window()->grab().save(
            dir + QStringLiteral("/mount-dialog-advanced-dark-%1.png").arg(language));
        dialog->overlay()->close();
    }

    void refusedSavesWriteNothing() {
        const AppLocalizations texts = AppLocalizations::of();
        const QString full = m_root.filePath("full");
        // The folder name defaults to the remote's name, so the mount point becomes full/mem,
        // which this file makes non-empty.
        RcloneServer::writeFile(full + "/mem/keep.txt", "keep");
        MountDialog *dialog = openFor(QStringLiteral("mem"), QString());
        dialog->targetPathField()->setText(full);
        save(dialog);
        QCOMPARE(alertTexts(), QStringList({texts.error(), texts.mountFolderExistsAndNotEmpty()}));
        QVERIFY(savedRows().isEmpty());
        closeAlerts();

        // A relative target is made absolute before the check, not read from the working folder.
        dialog->targetPathField()->setText(QDir(full).path().mid(1));
        save(dialog);
        QCOMPARE(alertTexts().value(1), texts.mountFolderExistsAndNotEmpty());
        closeAlerts();

        // The target is now acceptable, which leaves the duration as the only reason to refuse. It
        // is a bare number without a unit.
        dialog->targetPathField()->setText(m_root.filePath("mnt"));
        dialog->cacheMaxAgeField()->setText(QStringLiteral("3600000000000"));
        save(dialog);
        QCOMPARE(alertTexts(),
                 QStringList({texts.validationError(),
                              texts.invalidCacheDuration(QStringLiteral("3600000000000"))}));
        // The rejected field is one of the advanced options, so the refused save opens them to
        // bring it into view.
        QVERIFY(dialog->advancedShown());
        QVERIFY(savedRows().isEmpty());
        // Durations are checked before the mount folder is created, so a refused save leaves
        // nothing on disk.
        QVERIFY(!QFileInfo::exists(m_root.filePath("mnt/mem")));
        QVERIFY(!dialog->overlay()->isFinished());
    }

    void saveWritesOneRow() {
        MountDialog *dialog = openFor(QStringLiteral("mem"), QStringLiteral("bucket"));
        dialog->targetPathField()->setText(m_root.filePath("mnt"));
        dialog->autoMountBox()->setChecked(true);
        // Clicks the real button, unlike save(), so the button's connection is tested too. An
        // answer of true means saved.
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveButton()->click(); }), QVariant(true));
        // The folder was made and waited for.
        QVERIFY(QFileInfo(m_root.filePath("mnt/mem")).isDir());
        const QList<Mount> rows = savedRows();
        QCOMPARE(rows.size(), 1);
        const Mount &row = rows.first();
        QCOMPARE(row.rcloneInfo.valueOr(QString()), m_rclone.url() + "_(linux)");
        QCOMPARE(row.remoteName.valueOr(QString()), QStringLiteral("mem"));
        QCOMPARE(row.remotePath.valueOr(QString()), QStringLiteral("bucket"));
        QCOMPARE(row.mountPoint.valueOr(QString()), m_root.filePath("mnt/mem"));
        // The fallback of -1 tells an unset column apart from a stored 0. A Linux target is saved
        // with 1, a drive letter in windowsServerTargets() with 0.
        QCOMPARE(row.allowNonEmpty.valueOr(-1), 1);
        QCOMPARE(row.autoMount.valueOr(-1), 1);
        QCOMPARE(row.vfsFilePerms.valueOr(QString()), QStringLiteral("666"));
        QCOMPARE(row.vfsCacheMaxAge.valueOr(QString()), QStringLiteral("1h"));
        QCOMPARE(row.status.valueOr(QString()), MountStatus::configured);

        // The same mount saved again: still one row, and the dialog closes as saved.
        dialog = openFor(QStringLiteral("mem"), QStringLiteral("bucket"));
        // The folder exists by now but is empty, so it passes the check for non-empty targets.
        dialog->targetPathField()->setText(m_root.filePath("mnt"));
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveButton()->click(); }), QVariant(true));
        QCOMPARE(savedRows().size(), 1);
    }

    void saveAndMount() {
        if (!fuseHere())
            QSKIP("no FUSE here");
        const AppLocalizations texts = AppLocalizations::of();
        // Gives the memory remote a folder "box" at its top. Finding it below the mount point
        // later proves that the remote is mounted there, not just that an empty folder was made.
        m_rclone.call(QStringLiteral("operations/mkdir"), {{"fs", "mem:"}, {"remote", "box/in"}});
        MountDialog *dialog = openFor(QStringLiteral("mem"), QString());
        dialog->targetPathField()->setText(m_root.filePath("mnt"));
        const QString point = m_root.filePath("mnt/mem");
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveAndMountButton()->click(); }),
                 QVariant(true));
        // The success message may come after the dialog has closed, so it is polled for. Its title
        // names the mount point.
        QTRY_COMPARE(alertTexts(),
                     QStringList({texts.mount() + " (" + point + ")", texts.mountSuccess()}));
        QVERIFY(QFileInfo(point + "/box").isDir());
        const QList<Mount> rows = savedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().status.valueOr(QString()), MountStatus::mounted);
    }

    void editKeepsStatusAndError() {
        // The row is inserted directly, because a failed mount with an error text cannot be made
        // through the dialog.
        Mount failed;
        failed.rcloneInfo = m_rclone.url() + "_(linux)";
        failed.remoteName = QStringLiteral("mem");
        failed.remotePath = QStringLiteral("box");
        failed.mountPoint = m_root.filePath("edit/point");
        failed.mountCmdType = QStringLiteral("mount");
        failed.vfsCacheMaxAge = QStringLiteral("2h");
        failed.status = MountStatus::error;
        failed.lastError = QStringLiteral("mount point busy");
        const qint64 id = QCoro::waitFor(Mount::insert(failed));
        QDir().mkpath(failed.mountPoint.valueOr(QString()));

        MountDialog::Arguments arguments;
        arguments.panelIndex = -2;
        arguments.mountId = id;
        MountDialog *dialog = MountDialog::open(m_host, arguments, false);
        // Becoming ready and loading the saved row are separate states; the fields hold the row's
        // values only when both are done.
        QTRY_VERIFY(dialog->isReady() && !dialog->isLoading());
        QVERIFY(!dialog->saveAndMountButton());
        // The saved mount point is split at its last slash: "edit/point" gives the target path
        // "edit" and the folder name "point".
        QCOMPARE(dialog->targetPath(), m_root.filePath("edit"));
        QCOMPARE(dialog->folderName(), QStringLiteral("point"));
        QCOMPARE(dialog->remotePath(), QStringLiteral("box"));
        QCOMPARE(dialog->cacheMaxAgeField()->text(), QStringLiteral("2h"));
        // Only the volume name changes, so any difference in status or error afterwards would come
        // from the save itself.
        dialog->volumeNameField()->setText(QStringLiteral("Boxes"));
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveButton()->click(); }), QVariant(true));
        const std::optional<Mount> stored = QCoro::waitFor(Mount::getMount(id));
        QCOMPARE(stored->volumeName.valueOr(QString()), QStringLiteral("Boxes"));
        QCOMPARE(stored->status.valueOr(QString()), MountStatus::error);
        QCOMPARE(stored->lastError.valueOr(QString()), QStringLiteral("mount point busy"));
        // Editing updates the row under its id instead of adding a second one.
        QCOMPARE(savedRows().size(), 1);

        // A saved mount that is gone: the dialog closes and says so on the main window.
        arguments.mountId = id + 1000;
        dialog = MountDialog::open(m_host, arguments, false);
        // The row is looked up asynchronously, so a spy attached after open() is still in time for
        // the close.
        QSignalSpy closed(dialog->overlay(), &DialogOverlay::closed);
        QTRY_VERIFY(!closed.isEmpty());
        QTRY_VERIFY(alertTexts().contains(AppLocalizations::of().failedToLoadMountConfig()));
    }

    // A server without remotes: the empty box says why, and Browse is not offered.
    void noRemoteToMountIsExplained() {
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        fake.setResponse("core/version", FakeHttpServer::json(200, R"({"os":"linux"})"));
        fake.setResponse("config/listremotes", FakeHttpServer::json(200, R"({"remotes":[]})"));
        // The server's options cannot be fetched here, and the dialog must become ready without
        // them.
        fake.setResponse("options/get", FakeHttpServer::json(500, "{}"));
        fake.setResponse("mount/listmounts", FakeHttpServer::json(200, R"({"mountPoints":[]})"));
        const ConnectionInfo empty(false, false, QStringLiteral("Empty box"), fake.url(), "u", "p",
                                   true, QStringLiteral("linux"));
        ConnectionController::instance()->setSelectedConnection(empty);
        // Success alone could still stem from the previous connection's list, so the list must be
        // empty as well.
        QTRY_VERIFY_WITH_TIMEOUT(FetchRemoteList::instance()->state() == RemoteListState::success &&
                                     FetchRemoteList::instance()->remoteItemList().isEmpty(),
                                 15000);
        MountDialog *dialog = openFor(QString(), QString());
        QCOMPARE(dialog->remoteBox()->count(), 0);
        QVERIFY(dialog->noRemoteHint()->isVisibleTo(dialog));
        QCOMPARE(dialog->noRemoteHint()->text(), AppLocalizations::of().noRemoteToMount());
        // The button has no accessor used here and is found by its object name. It stays in the
        // form but is disabled.
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("browseRemoteButton"))->isEnabled());
        dialog->overlay()->close();
        // Goes back to the live server while the fake one still exists, as it is destroyed on
        // leaving this function.
        selectInternal();
    }

    void windowsServerTargets() {
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        fake.setResponse("core/version", FakeHttpServer::json(200, R"({"os":"windows"})"));
        fake.setResponse("config/listremotes",
                         FakeHttpServer::json(200, R"({"remotes":["gdrive"]})"));
        fake.setResponse("config/get", FakeHttpServer::json(200, R"({"type":"drive"})"));
        fake.setResponse("options/get", FakeHttpServer::json(500, "{}"));
        fake.setResponse("mount/listmounts", FakeHttpServer::json(200, R"({"mountPoints":[]})"));
        WindowsDrive::setServerIsWindows([] { return true; });
        // The query captures this list by reference, so assigning a new list later in the test
        // changes which drives the server appears to have.
        QStringList drives = {"C:", "D:"};
        WindowsDrive::setDiskUsageQuery(
            [&drives](QString dir) -> QCoro::Task<std::optional<qint64>> {
                // An answer with a size marks the letter as an existing local drive, and no value
                // marks it as absent. The number itself does not matter.
                co_return drives.contains(dir) ? std::optional<qint64>(100) : std::nullopt;
            });
        const ConnectionInfo windows(false, false, QStringLiteral("Windows box"), fake.url(), "u",
                                     "p", true, QStringLiteral("windows"));
        ConnectionController::instance()->setSelectedConnection(windows);
        QTRY_VERIFY_WITH_TIMEOUT(FetchRemoteList::instance()->getRemoteItem("gdrive"), 15000);
        const QString key = fake.url() + "_(windows)";
        // Saved rows reserve their letters even when nothing is mounted. Taking X: and Z: leaves
        // Y: as the free letter closest to the end.
        for (const QString &letter : {QStringLiteral("X:"), QStringLiteral("Z:")}) {
            Mount taken;
            taken.rcloneInfo = key;
            taken.remoteName = QStringLiteral("gdrive");
            taken.mountPoint = letter;
            QCoro::waitFor(Mount::insert(taken));
        }

        MountDialog *dialog = openFor(QStringLiteral("gdrive"), QString());
        QVERIFY(dialog->isWindowsServer());
        // The 26 letters and "Auto:", which is also the choice a new mount starts with.
        QCOMPARE(dialog->letterChoices().size(), 27);
        QCOMPARE(dialog->selectedDrive().value_or(QString()), QStringLiteral("Auto:"));
        QCOMPARE(dialog->localDrives(), QStringList({"C:", "D:"}));
        QCOMPARE(dialog->driveLabels().value("C:"), QStringLiteral("local drive"));
        QCOMPARE(dialog->driveLabels().value("X:"), QStringLiteral("gdrive"));
        QCOMPARE(dialog->driveBox()->count(), 27);
        // "Auto:" has index 0 and A: index 1, so C: is at index 3.
        QVERIFY(dialog->driveBox()->itemText(3).startsWith(QStringLiteral("C: local drive")));
        QVERIFY(!dialog->dirPermsField()->isVisibleTo(dialog));

        // "Auto:" takes the free letter nearest to Z:.
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveButton()->click(); }), QVariant(true));
        Mount automatic;
        // Finds the row just saved by leaving out the two inserted above, whose letters are X: and
        // Z:.
        for (const Mount &row : savedRows())
            if (row.remoteName.valueOr(QString()) == QLatin1String("gdrive") &&
                !row.mountPoint.valueOr(QString()).startsWith(QLatin1Char('X')) &&
                !row.mountPoint.valueOr(QString()).startsWith(QLatin1Char('Z')))
                automatic = row;
        QCOMPARE(automatic.mountPoint.valueOr(QString()), QStringLiteral("Y:"));
        QCOMPARE(automatic.allowNonEmpty.valueOr(-1), 0);
        // The permissions fields are hidden for Windows, and the row stores an empty text. The
        // fallback "x" would show up if the column were unset.
        QCOMPARE(automatic.vfsFilePerms.valueOr(QStringLiteral("x")), QString());

        // A folder of a drive: a name is required, then drive, path and name make the point.
        dialog = openFor(QStringLiteral("gdrive"), QString());
        dialog->setFolderTarget(true);
        // A folder needs a real drive, so "Auto:" gives way to C: when the target kind changes.
        QCOMPARE(dialog->selectedDrive().value_or(QString()), QStringLiteral("C:"));
        dialog->selectDrive(QStringLiteral("D:"));
        dialog->targetPathField()->setText(QStringLiteral("/data/"));
        // A name of nothing but blanks counts as missing.
        dialog->folderNameField()->setText(QStringLiteral("  "));
        save(dialog);
        QCOMPARE(alertTexts(), QStringList({AppLocalizations::of().validationError(),
                                            AppLocalizations::of().mountFolderNameRequired()}));
        closeAlerts();
        dialog->folderNameField()->setText(QStringLiteral("films"));
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveButton()->click(); }), QVariant(true));
        bool folderSaved = false;
        // D:, "/data/" and "films" are joined to "D:/data/films", without a doubled slash from the
        // trailing one.
        for (const Mount &row : savedRows())
            folderSaved = folderSaved || row.mountPoint.valueOr(QString()) == "D:/data/films";
        QVERIFY(folderSaved);

        // Only one letter left: "Auto:" is refused, the letter chosen by hand is not.
        drives = {"A:", "B:", "C:", "D:", "E:", "F:", "G:", "H:", "I:", "J:", "K:",
                  "L:", "M:", "N:", "O:", "P:", "Q:", "R:", "S:", "T:", "U:", "V:"};
        dialog = openFor(QStringLiteral("gdrive"), QStringLiteral("music"));
        QCOMPARE(dialog->freeLetters(), QStringList({"W:"}));
        save(dialog);
        QCOMPARE(alertTexts().value(1), AppLocalizations::of().noAvailableDriveLetterForMount());
        closeAlerts();
        // The refusal left the dialog open, so the same one is saved again with the letter picked
        // by hand.
        dialog->selectDrive(QStringLiteral("W:"));
        QCOMPARE(closeResult(dialog, [dialog] { dialog->saveButton()->click(); }), QVariant(true));
        // As in the test before, the live connection is selected again before the fake server goes
        // out of scope.
        selectInternal();
    }
};

NIMBARA_TEST_GUI_MAIN(TestMountDialog)
#include "test_mount_dialog.moc"
