/*
 * Runs the mount manager dialog against a real rclone server and checks each claim twice where it
 * can: on the row the user sees, and in the stored record or the kernel's mount table. The tests
 * store mounts first, then open the manager and wait for its load, then click row buttons and
 * answer the alerts that appear. The server, the host widget and the selected connection are
 * shared by the tests. Stored mounts and live mounts are not, because cleanup() unmounts and
 * deletes them after each test, so row counts can be exact.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/mounts/mount_status.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "gui/mounts/mount_manager_dlg.h"
#include "gui/mounts/mount_manager_row.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace nimbara::test;

namespace {

QList<Mount> managerRows() {
    return QCoro::waitFor(Mount::getAll());
}

// Gives nullopt once the record is deleted, which is how the delete test proves its result.
// Callers that dereference it do so while their row is still stored.
std::optional<Mount> storedMount(qint64 id) {
    return QCoro::waitFor(Mount::getMount(id));
}

// The texts of every open dialog layer except the manager itself.
QStringList openAlertTexts() {
    QStringList texts;
    for (DialogOverlay *layer : DialogOverlay::openOverlays()) {
        // The manager is itself the content of an overlay. If its labels counted, a test could not
        // wait for the list to become empty as proof that an alert is gone.
        if (qobject_cast<MountManagerDlg *>(layer->content()))
            continue;
        for (QLabel *label : layer->content()->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
    }
    return texts;
}

// Closes the topmost alert with its button of this text.
bool pressInAlert(const QString &text) {
    const QList<DialogOverlay *> layers = DialogOverlay::openOverlays();
    // Walks the layers from last to first, so with stacked alerts the newest one that has the
    // button gets the click.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if (qobject_cast<MountManagerDlg *>((*it)->content()))
            continue;
        for (QAbstractButton *button : (*it)->content()->findChildren<QAbstractButton *>())
            if (button->text() == text) {
                button->click();
                // True tells that a button was found and clicked, not that the alert has closed;
                // callers wait for the state that follows.
                return true;
            }
    }
    return false;
}

// Asks the kernel's mount table instead of rclone, so the answer does not depend on the server
// under test. A findmnt that cannot start or takes over 10 seconds counts as not mounted.
bool mountedHere(const QString &folder) {
    QProcess findmnt;
    // With --mountpoint only the folder itself counts: a plain folder that merely lies inside some
    // other mounted file system gives a non-zero exit code.
    findmnt.start(QStringLiteral("findmnt"), {"-n", "--mountpoint", folder});
    return findmnt.waitForFinished(10000) && findmnt.exitCode() == 0;
}

bool fuseAvailable() {
    return QFileInfo::exists(QStringLiteral("/dev/fuse")) &&
           QFileInfo(QStringLiteral("/usr/bin/fusermount3")).isExecutable();
}

} // namespace

// The mount manager through the program's own wiring and a real server: which rows it shows,
// what each row offers in each state, and mount, unmount, delete and unmount all on real FUSE
// mounts.
class TestMountManager : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;
    // Holds the mount points. Its folder is removed on destruction, so live mounts below it must
    // be gone by then; cleanup() sees to that.
    QTemporaryDir m_root;
    QWidget *m_host = nullptr;

    // Only fills in a record; the caller inserts it and gets the id. The status is taken as given,
    // so a test can store "mounted" without a mount behind it.
    Mount savedMount(const QString &folder, const QString &status,
                     const QString &connectionKey = {}) {
        Mount mount;
        // The default key is the server's url plus "_(linux)", matching the url and platform
        // selected in initTestCase(). A record with a different key belongs to another server and
        // must stay out of the list.
        mount.rcloneInfo = connectionKey.isEmpty() ? m_rclone.url() + "_(linux)" : connectionKey;
        mount.remoteName = QStringLiteral("mem");
        mount.remotePath = QStringLiteral("shelf");
        mount.mountPoint = m_root.filePath(folder);
        mount.mountCmdType = QStringLiteral("mount");
        mount.vfsCacheMode = QStringLiteral("writes");
        mount.status = status;
        return mount;
    }

    // Call it after the mounts are stored. The result is null when the load takes longer than 15
    // seconds, so callers check it before use.
    MountManagerDlg *openManager() {
        MountManagerDlg *manager = MountManagerDlg::show(m_host);
        if (manager && !QTest::qWaitFor([manager] { return !manager->isLoading(); }, 15000))
            return nullptr;
        return manager;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_rclone.start());
        installAppWiring();
        startupHooks().applicationCreated();
        ConnectionController::instance()->setSelectedConnection(
            ConnectionInfo(true, false, QStringLiteral("Embedded Rclone"), m_rclone.url(),
                           m_rclone.user(), m_rclone.password(), true, QStringLiteral("linux")));
        // Nothing in this function requests the remote list, so reaching success also shows that
        // the wiring reacts to the chosen connection.
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance()->state(), RemoteListState::success,
                                  15000);
        // A bucket-based remote keeps no empty folder: a file makes the folder.
        RcloneServer::writeFile(m_rclone.srcDir() + "/a.txt", "on the shelf");
        // Puts a.txt into mem:shelf, the path savedMount() uses. Finding it later under the mount
        // point proves that the mount serves this remote.
        m_rclone.call(QStringLiteral("operations/copyfile"), {{"srcFs", "src:"},
                                                              {"srcRemote", "a.txt"},
                                                              {"dstFs", "mem:shelf"},
                                                              {"dstRemote", "a.txt"}});
        m_host = new QWidget;
        m_host->resize(1000, 760);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }

    // Order matters: dialogs go first so none reacts to the teardown, then live mounts, then their
    // records. It runs after each data row too, and after a failed test.
    void cleanup() {
        for (DialogOverlay *layer : DialogOverlay::openOverlays())
            layer->close();
        QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
        QCoro::waitFor(API::unmountAllActiveMounts());
        for (const Mount &mount : managerRows())
            QCoro::waitFor(Mount::remove(*mount.id.value()));
    }

    // The explicit cleanup() closes the overlays before the host widget they were opened on is
    // deleted.
    void cleanupTestCase() {
        cleanup();
        delete m_host;
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
    }

    // Covers the states without a live mount, hence mounted is false throughout. In the last row
    // the stored and the shown status differ.
    void rowsAndTheirButtons_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("configured") << MountStatus::configured << false << "configured";
        QTest::newRow("error") << MountStatus::error << false << "error";
        QTest::newRow("unmounted") << MountStatus::unmounted << false << "unmounted";
        // Not mounted on the server: the load sets it back.
        QTest::newRow("stale mounted") << MountStatus::mounted << false << "unmounted";
    }

    void rowsAndTheirButtons() {
        QFETCH(QString, status);
        QFETCH(bool, mounted);
        QFETCH(QString, shown);
        const qint64 id = QCoro::waitFor(Mount::insert(savedMount("row", status)));
        // Another server's mount is not listed.
        QCoro::waitFor(Mount::insert(savedMount("other", status, "http://10.0.0.9:5572_(linux)")));
        MountManagerDlg *manager = openManager();
        QVERIFY(manager);
        // Two mounts are stored, so a count of 1 shows that the one with the foreign key was
        // filtered out.
        QCOMPARE(manager->rows().size(), 1);
        MountManagerRow *row = manager->rowOf(id);
        QVERIFY(row);
        QCOMPARE(MountManagerRow::titleOf(row->mount()), "mem:shelf -> " + m_root.filePath("row"));
        QCOMPARE(row->subtitle(), "Status: " + shown);
        QCOMPARE(row->isMounted(), mounted);
        QVERIFY(row->mountButton() && row->mountButton()->isVisible());
        QVERIFY(!row->editButton()->isDisabled());
        QVERIFY(!row->deleteButton()->isDisabled());
        QVERIFY(row->openButton()->isDisabled());
        QVERIFY(manager->emptyLabel()->isHidden() || !manager->emptyLabel()->isVisible());
    }

    // The row's status line follows the interface language, also after a live switch.
    void statusReadsInTheInterfaceLanguage() {
        const qint64 id = QCoro::waitFor(Mount::insert(savedMount("row", MountStatus::unmounted)));
        MountManagerDlg *manager = openManager();
        QVERIFY(manager);
        MountManagerRow *row = manager->rowOf(id);
        QVERIFY(row);
        QCOMPARE(row->subtitle(), QStringLiteral("Status: unmounted"));
        InterfaceLanguage::set(QLocale(QStringLiteral("de")));
        // rowOf() is called again on each retry, so the check does not lean on the row pointer
        // taken before the switch.
        QTRY_COMPARE(manager->rowOf(id)->subtitle(), QStringLiteral("Status: nicht eingebunden"));
        // The language is set for the whole program, and other tests compare English status lines,
        // so it has to go back to English.
        InterfaceLanguage::set(QLocale(QStringLiteral("en")));
        QTRY_COMPARE(manager->rowOf(id)->subtitle(), QStringLiteral("Status: unmounted"));
    }

    void emptyList() {
        MountManagerDlg *manager = openManager();
        QVERIFY(manager);
        QVERIFY(manager->rows().isEmpty());
        QVERIFY(manager->emptyLabel()->isVisible());
        QCOMPARE(manager->emptyLabel()->text(), AppLocalizations::of().noSavedMounts());
    }

    void mountUnmountAndDelete() {
        if (!fuseAvailable())
            QSKIP("no FUSE here");
        const AppLocalizations texts = AppLocalizations::of();
        const QString point = m_root.filePath("live");
        const qint64 id =
            QCoro::waitFor(Mount::insert(savedMount("live", MountStatus::configured)));
        MountManagerDlg *manager = openManager();
        QVERIFY(manager);

        manager->rowOf(id)->mountButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(openAlertTexts().contains(texts.mountSuccess()), 30000);
        // Checked once, without retrying: the mount must already be in place when the success
        // alert appears.
        QVERIFY(mountedHere(point));
        QVERIFY(QFileInfo(point + "/a.txt").isFile());
        QVERIFY(pressInAlert(texts.ok()));
        // The null check lets the retry survive a moment in which the list has no row for this id.
        // The row pointer used below is fetched only afterwards.
        QTRY_VERIFY(manager->rowOf(id) && manager->rowOf(id)->isMounted());
        MountManagerRow *row = manager->rowOf(id);
        QCOMPARE(row->subtitle(), QStringLiteral("Status: mounted"));
        QVERIFY(row->unmountButton() && row->unmountButton()->isVisible());
        // The reverse of an unmounted row: edit and delete are locked while the mount is live, and
        // open becomes available.
        QVERIFY(row->editButton()->isDisabled());
        QVERIFY(row->deleteButton()->isDisabled());
        QCOMPARE(row->deleteButton()->toolTip(), texts.cannotDeleteMounted());
        QVERIFY(!row->openButton()->isDisabled());

        row->unmountButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(openAlertTexts().contains(texts.unmountSuccess()), 30000);
        QVERIFY(!mountedHere(point));
        QCOMPARE(storedMount(id)->status.valueOr(QString()), MountStatus::unmounted);
        QVERIFY(pressInAlert(texts.ok()));
        QTRY_VERIFY(manager->rowOf(id) && !manager->rowOf(id)->isMounted());

        // Delete asks first, naming the saved mount; Cancel keeps it.
        manager->rowOf(id)->deleteButton()->click();
        QTRY_VERIFY(openAlertTexts().contains(texts.deleteMountConfig()));
        // The list's contains() matches whole label texts only. Joining them finds the mount point
        // inside a longer sentence.
        QVERIFY(openAlertTexts().join('\n').contains(point));
        QVERIFY(pressInAlert(texts.cancel()));
        QTRY_VERIFY(openAlertTexts().isEmpty());
        QVERIFY(storedMount(id));
        manager->rowOf(id)->deleteButton()->click();
        QTRY_VERIFY(openAlertTexts().contains(texts.deleteMountConfig()));
        QVERIFY(pressInAlert(texts.delete_()));
        QTRY_VERIFY(openAlertTexts().contains(texts.mountConfigDeleted()));
        QVERIFY(!storedMount(id));
        QVERIFY(pressInAlert(texts.ok()));
        QTRY_VERIFY(manager->rows().isEmpty());
    }

    void aFailedMountSaysWhy() {
        const AppLocalizations texts = AppLocalizations::of();
        const QString point = m_root.filePath("busy");
        QVERIFY(QDir().mkpath(point));
        // One file is enough to make the folder non-empty, which is what gets the mount refused.
        // There is no FUSE guard here, so this reason must be given on machines without FUSE as
        // well.
        QFile keep(point + "/keep.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const qint64 id =
            QCoro::waitFor(Mount::insert(savedMount("busy", MountStatus::configured)));
        MountManagerDlg *manager = openManager();
        QVERIFY(manager);
        manager->rowOf(id)->mountButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            openAlertTexts().join('\n').contains(texts.mountFolderExistsAndNotEmpty()), 30000);
        QVERIFY(!mountedHere(point));
        QVERIFY(pressInAlert(texts.ok()));
        QTRY_VERIFY(manager->rowOf(id) &&
                    manager->rowOf(id)->subtitle() == QStringLiteral("Status: error"));
        QCOMPARE(storedMount(id)->status.valueOr(QString()), MountStatus::error);
        // The reason must outlive the alert, so it is stored with the record and not only shown.
        QVERIFY(!storedMount(id)->lastError.valueOr(QString()).isEmpty());
    }

    void dismissedManagerOpensNoAlert() {
        const qint64 id =
            QCoro::waitFor(Mount::insert(savedMount("gone", MountStatus::configured)));
        MountManagerDlg *manager = openManager();
        QVERIFY(manager);
        // Becomes null when the dialog is destroyed. After the overlay closes, the raw pointer
        // must not be used any more.
        QPointer<MountManagerDlg> guard(manager);
        manager->rowOf(id)->unmountButton() ? void() : manager->rowOf(id)->mountButton()->click();
        // A click beside it dismisses it while the mount runs.
        manager->overlay()->close();
        // Any status other than configured will do: it shows that the run went on to its end
        // without the dialog, whether the mount worked or failed.
        QTRY_VERIFY_WITH_TIMEOUT(
            storedMount(id)->status.valueOr(QString()) != MountStatus::configured, 30000);
        QTRY_VERIFY(!guard);
        QVERIFY(openAlertTexts().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated .moc has to be included after it
// for the test to link.
NIMBARA_TEST_GUI_MAIN(TestMountManager)
#include "test_mount_manager.moc"
