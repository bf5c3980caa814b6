/*
 * Drives the remote dialogs with simulated clicks, key presses and direct calls, against an rclone
 * server started for the run, and checks the outcome both in the widgets and in the config file
 * that rclone writes. The setup installs the program's hooks, starts the server, selects it as the
 * embedded connection and waits for the provider catalogue and the remote list, which the cases
 * then rely on. Qt Test runs the cases in declaration order, and they share the server, its
 * config, the selected connection and the application's singletons, so what one case leaves behind
 * is what the next one starts with. Dialogs are found by the type of their content among the open
 * overlays and are closed after each case.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/nas/synology_discovery_service.h"
#include "core/remotes/providers.h"
#include "core/remotes/remote_controller.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/explorer/explorer_services.h"
#include "gui/remotes/new_remote_dialog.h"
#include "gui/remotes/provider_tile.h"
#include "gui/remotes/remote_add_dialog.h"
#include "gui/remotes/remote_dialogs.h"
#include "gui/remotes/remote_manager_dialog.h"
#include "gui/remotes/synology_nas_detection_dialog.h"
#include "gui/shell/main_page.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"
#include "support/gui/ink_contrast.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUdpSocket>
#include <QtTest>

using nimbara::test::RcloneServer;

namespace {

// Finds a dialog by the type of its overlay's content, so a picker and the form opened from it can
// be told apart while both are open. Gives null when no open overlay holds a T, which the cases
// also use to check that a dialog has closed.
template <typename T> T *openDialog() {
    for (DialogOverlay *layer : DialogOverlay::openOverlays())
        if (auto *dialog = qobject_cast<T *>(layer->content()))
            return dialog;
    return nullptr;
}

void closeAllDialogs() {
    for (DialogOverlay *layer : DialogOverlay::openOverlays())
        layer->close();
    // Waits for the overlays to be gone instead of assuming that close() removes them at once. A
    // failure here records the error and returns from this helper only; the calling case goes on.
    QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
}

QAbstractButton *button(QWidget *in, const QString &name) {
    return in->findChild<QAbstractButton *>(name);
}

// Replaces the field's text the way a user would. Key events make the line edit emit textEdited as
// well as textChanged, which setText() would not do, and the Backspace after selecting all empties
// the field even when the new text is empty.
void typeInto(QLineEdit *field, const QString &text) {
    QVERIFY(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// The remote dialogs as the program opens them (its own wiring): the picker's tabs and search
// over Debian's rclone, the form's checks, saving and editing, the remote manager, the console
// configuration, and the NAS offer.
class TestRemoteDialogs : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;
    // Parent for most dialogs here. It is made in initTestCase, once the application exists, and
    // released in cleanupTestCase before the server stops.
    std::unique_ptr<QWidget> m_window;
    QTemporaryDir m_bin;

    // Reads the stored configuration with a separate rclone process working on the server's own
    // config file, so a check against it does not depend on what the application has in memory.
    // The object is keyed by remote name. Output that is not JSON gives an empty object, and
    // looking up a remote in it then yields empty values.
    QJsonObject dump() {
        QProcess rclone;
        rclone.start(QStringLiteral("rclone"), {QStringLiteral("config"), QStringLiteral("dump"),
                                                QStringLiteral("--config"), m_rclone.configPath()});
        rclone.waitForFinished(20000);
        return QJsonDocument::fromJson(rclone.readAllStandardOutput()).object();
    }

    // Opens the picker through the installed hook, so it works only after installAppWiring() has
    // run.
    NewRemoteDialog *openPicker() {
        explorerServices().showNewRemoteDialog(m_window.get());
        NewRemoteDialog *picker = openDialog<NewRemoteDialog>();
        return picker;
    }

    // Clicks the tile whose provider name equals the key and returns the form that this opens.
    // Tiles follow the picker's current tab and search, so a provider filtered out at the moment
    // gives null, as does an unknown key.
    RemoteAddDialog *chooseTile(NewRemoteDialog *picker, const QString &key) {
        for (ProviderTile *tile : picker->tiles())
            if (tile->item().providerInfo.name == key) {
                // The form is looked up directly after the click with no waiting, so the tile has
                // to open it while the click is being handled.
                QTest::mouseClick(tile, Qt::LeftButton);
                return openDialog<RemoteAddDialog>();
            }
        return nullptr;
    }

    // The test server presented as the program's own. The flag is what sets it apart: the console
    // case passes the same server without it to play a remote machine.
    ConnectionInfo embedded() const {
        ConnectionInfo connection = m_rclone.connection(QStringLiteral("Embedded Rclone"));
        connection.isInternal = true;
        return connection;
    }

    // The WebDAV remote the tile's case makes, made as rclone's own config command would where
    // that case has not run: a case that edits or deletes it runs alone too.
    bool haveDav() {
        // An existing "dav" is taken as it stands, whatever an earlier case did to its values. The
        // editor case changes its user, for example, so callers should not count on the values
        // below.
        FetchRemoteList *list = FetchRemoteList::instance();
        if (list->getRemoteItem(QStringLiteral("dav")))
            return true;
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["name"] = "dav";
        body["type"] = "webdav";
        // Each inner pair starts with a string, so nlohmann builds a JSON object from these
        // braces, not an array of arrays.
        body["parameters"] = {{"url", "http://dav.invalid/x"},
                              {"user", "form-user-3391"},
                              {"pass", " spaced secret "}};
        // Tells rclone that the password is plain text and has to be obscured before it is
        // written, which is the form the config file must hold.
        body["opt"] = {{"obscure", true}};
        API::RequestOptions options;
        options.connection = embedded();
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("config/create"), body, options));
        if (!reply.isOk())
            return false;
        // The post goes straight to the server, past the application's list, so the list has to be
        // reloaded before "dav" can be found in it.
        return QCoro::waitFor(list->reload()) && list->getRemoteItem(QStringLiteral("dav"));
    }

    // Looks for the text anywhere inside a logged message, so a value buried in a longer line,
    // such as a dumped request body, is found too.
    static bool logHolds(const QString &text) {
        for (const AppLogEntry &entry : AppLogger::instance()->entries())
            if (entry.message.contains(text))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        // The hooks have to be in place first: the line after calls one of them, and openPicker()
        // below goes through another.
        installAppWiring();
        startupHooks().applicationCreated();
        QVERIFY(m_rclone.start());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Selecting the connection is what sets the catalogue and the list loading. The check that
        // follows holds because no event loop has run since, so no reply can have been handled
        // yet.
        ConnectionController::instance()->setSelectedConnection(embedded());
        // A picker opened before the catalogue has come fills when it comes, under its search.
        QVERIFY(Providers::instance()->providers().isEmpty());
        NewRemoteDialog *early = openPicker();
        QVERIFY(early);
        QCOMPARE(early->tiles().size(), 0);
        early->setSearchText(QStringLiteral("webdav"));
        // The search was set while there were no tiles, so ending up with exactly one shows that
        // the filter is applied again when the catalogue arrives. Without that, the whole
        // catalogue would appear.
        QTRY_COMPARE_WITH_TIMEOUT(early->tiles().size(), 1, 15000);
        QCOMPARE(early->tiles().constFirst()->item().name, QStringLiteral("webdav"));
        closeAllDialogs();
        // Later cases read the remote list without waiting for it, for instance to refuse the
        // taken name "src", so the setup does not end until it has loaded.
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance()->state(), RemoteListState::success,
                                  15000);
        QTRY_VERIFY_WITH_TIMEOUT(!Providers::instance()->providers().isEmpty(), 15000);
    }

    // Qt Test calls this after each case and each data row, also after a failed one, so a dialog
    // left open by an early return is not found by the next case.
    void cleanup() { closeAllDialogs(); }

    // The connection is deselected while the server still answers, and the server stops last, so
    // the application is not left pointing at a process that has ended.
    void cleanupTestCase() {
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
        m_window.reset();
        m_rclone.stop();
    }

    // Checks that each hook has been set. Two of them, startNasDiscovery and createRemoteCard, are
    // not called directly by any case below, so this is where a missing one shows up by name.
    void wiringFillsTheEntryPoints() {
        QVERIFY(explorerServices().showNewRemoteDialog);
        QVERIFY(explorerServices().showRemoteEditor);
        QVERIFY(mainPageHooks().offerNasSetup);
        QVERIFY(startupHooks().startNasDiscovery);
        QVERIFY(remoteDialogHooks().createRemoteCard);
    }

    // The five category tabs add up to 31 + 34 + 5 + 9 + 3 = 82, one less than the 83 under "all".
    // The odd one out is "amazon cloud drive", which belongs to no category; the search case
    // checks that it is missing under servers.
    void pickerTabsMatchTheServer_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("count");
        // Debian's rclone 1.60: 82 catalogue rows it serves and "amazon cloud drive".
        QTest::newRow("all") << 0 << "all" << 83;
        QTest::newRow("personal") << 1 << "personal" << 31;
        QTest::newRow("s3_compatible") << 2 << "s3_compatible" << 34;
        QTest::newRow("servers") << 3 << "servers" << 5;
        QTest::newRow("virtual") << 4 << "virtual" << 9;
        QTest::newRow("business") << 5 << "business" << 3;
    }

    void pickerTabsMatchTheServer() {
        QFETCH(int, tab);
        QFETCH(QString, label);
        QFETCH(int, count);
        NewRemoteDialog *picker = openPicker();
        QVERIFY(picker);
        auto *tabs = picker->findChild<QTabBar *>(QStringLiteral("providerTabs"));
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabText(tab), label);
        tabs->setCurrentIndex(tab);
        QCOMPARE(picker->tiles().size(), count);
        // Holds as long as no NAS has been discovered. The case that discovers one comes last and
        // clears the devices when it is done.
        QVERIFY(!picker->showsNasButton());
    }

    // The second number is the count under the servers tab with the same search still in place, so
    // "s3" gives 34 in total and 0 there, while both "ftp" matches are servers.
    void pickerSearch_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("all");
        QTest::addColumn<int>("servers");
        QTest::newRow("s3") << "s3" << 34 << 0;
        QTest::newRow("aws matches neither backend nor name") << "aws" << 0 << 0;
        QTest::newRow("case is ignored") << "WEBDAV" << 1 << 1;
        QTest::newRow("ftp") << "ftp" << 2 << 2;
        QTest::newRow("backend only under all") << "amazon cloud" << 1 << 0;
    }

    void pickerSearch() {
        QFETCH(QString, search);
        QFETCH(int, all);
        QFETCH(int, servers);
        NewRemoteDialog *picker = openPicker();
        auto *field = picker->findChild<QLineEdit *>(QStringLiteral("providerSearch"));
        QTest::keyClicks(field, search);
        QCOMPARE(picker->tiles().size(), all);
        // Changing the tab keeps the search text, so both filters apply together. Clearing the
        // text afterwards brings back all 5 servers, the number the tab case expects.
        picker->selectTab(NewRemoteDialog::RemoteTabCategory::servers);
        QCOMPARE(picker->tiles().size(), servers);
        picker->setSearchText(QString());
        QCOMPARE(picker->tiles().size(), 5);
        // Lines break after 65 characters and each line, the last one too, ends in a newline: 65
        // letters give one line, 66 give a line of 65 and a line of 1. Empty text stays empty and
        // gets no newline.
        QCOMPARE(ProviderTile::wrapDescription(QString(65, 'a')), QString(65, 'a') + "\n");
        QCOMPARE(ProviderTile::wrapDescription(QString(66, 'a')), QString(65, 'a') + "\na\n");
        QCOMPARE(ProviderTile::wrapDescription(QString()), QString());
    }

    // Walks through the whole creation of a remote: the name check, the required url, the save,
    // and then what was stored, announced and logged.
    void webdavCreatedFromTheTile() {
        NewRemoteDialog *picker = openPicker();
        RemoteAddDialog *form = chooseTile(picker, QStringLiteral("webdav"));
        QVERIFY(form);
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("remoteFormProvider"))->text(),
                 QStringLiteral("WebDAV"));
        const AppLocalizations texts = AppLocalizations::of();
        auto *nameError = form->findChild<QLabel *>(QStringLiteral("remoteNameError"));
        // Nothing is called missing before the user could have given it.
        QCOMPARE(nameError->text(), QString());
        // A name that is taken is refused with its message.
        typeInto(form->nameField(), QStringLiteral("src"));
        QCOMPARE(nameError->text(), texts.createAsAliasFailedAlreadyExists());
        typeInto(form->nameField(), QStringLiteral("dav"));
        QCOMPARE(nameError->text(), QString());
        // The url is required: said at the first save, and the rows below it stay where they
        // were, so the next click lands where it was aimed.
        auto *urlError = form->findChild<QLabel *>(QStringLiteral("optionError_url"));
        QVERIFY(urlError);
        QCOMPARE(urlError->text(), QString());
        // Layout changes are posted, not done at once. Handling them here gives the user field its
        // final place before it is measured, and the same is done before each later comparison;
        // otherwise a shift could go unnoticed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QLineEdit *user = form->optionField(QStringLiteral("user"));
        const QPoint userAt = user->mapTo(form, QPoint());
        // With the url empty the save has to stop at the check: the form does not turn busy, stays
        // open and sends nothing off.
        form->save();
        QVERIFY(!form->isBusy());
        QVERIFY(openDialog<RemoteAddDialog>());
        QCOMPARE(urlError->text(), texts.thisFieldIsRequired());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(user->mapTo(form, QPoint()), userAt);
        typeInto(form->optionField(QStringLiteral("url")), QStringLiteral("http://dav.invalid/x"));
        QCOMPARE(urlError->text(), QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(user->mapTo(form, QPoint()), userAt);
        typeInto(form->optionField(QStringLiteral("user")), QStringLiteral("form-user-3391"));
        QLineEdit *pass = form->optionField(QStringLiteral("pass"));
        QCOMPARE(pass->echoMode(), QLineEdit::Password);
        // The spaces at both ends belong to the password. The log check further down searches for
        // the text without them, so it would catch a trimmed copy as well.
        typeInto(pass, QStringLiteral(" spaced secret "));
        QTest::mouseClick(button(form, QStringLiteral("saveRemoteButton")), Qt::LeftButton);
        // Saving goes through the server, and the form closes only once that has succeeded, so the
        // wait is on its disappearance.
        QTRY_VERIFY_WITH_TIMEOUT(!openDialog<RemoteAddDialog>(), 20000);
        // The picker stays for the next remote, and the user is told this one was added.
        QVERIFY(openDialog<NewRemoteDialog>());
        QVERIFY(Toast::current(m_window.get()));
        QCOMPARE(Toast::current(m_window.get())->text(), texts.remoteAdded(QStringLiteral("dav")));
        QVERIFY(FetchRemoteList::instance()->getRemoteItem(QStringLiteral("dav")).has_value());
        // Exactly these four keys may be stored. An option the user left alone must not be written
        // with its default, or the remote would stop following rclone's own defaults.
        QStringList keys = dump().value("dav").toObject().keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"pass", "type", "url", "user"}));
        QVERIFY(!logHolds(QStringLiteral("form-user-3391")));
        QVERIFY(!logHolds(QStringLiteral("spaced secret")));
    }

    // Edits one field of an existing remote and checks that the others reach the config file
    // unchanged, the password above all.
    void editorChangesOnlyWhatChanged() {
        QVERIFY(haveDav());
        // Kept in its obscured form. Rclone obscures with a random start value, so writing the
        // same password again would give a different string; finding this very string after the
        // save shows that the password was left alone.
        const QString storedPass = dump().value("dav").toObject().value("pass").toString();
        bool saved = false;
        explorerServices().showRemoteEditor(m_window.get(), QStringLiteral("dav"),
                                            [&saved] { saved = true; });
        RemoteAddDialog *form = openDialog<RemoteAddDialog>();
        QVERIFY(form);
        // The editor fills its fields from the stored remote after it has opened, so they can be
        // read only once it reports being ready.
        QTRY_VERIFY_WITH_TIMEOUT(form->isReady(), 15000);
        QVERIFY(form->nameField()->isReadOnly());
        QCOMPARE(form->nameField()->text(), QStringLiteral("dav"));
        QCOMPARE(form->optionField(QStringLiteral("url"))->text(),
                 QStringLiteral("http://dav.invalid/x"));
        // The stored password is not put in its field.
        QCOMPARE(form->optionField(QStringLiteral("pass"))->text(), QString());
        typeInto(form->optionField(QStringLiteral("user")), QStringLiteral("edited-user-3391"));
        form->save();
        QTRY_VERIFY_WITH_TIMEOUT(saved, 20000);
        QVERIFY(!openDialog<RemoteAddDialog>());
        const QJsonObject dav = dump().value("dav").toObject();
        QCOMPARE(dav.value("user").toString(), QStringLiteral("edited-user-3391"));
        QCOMPARE(dav.value("pass").toString(), storedPass);
        // Still pass, type, url and user: the edit added no key and dropped none.
        QCOMPARE(dav.keys().size(), 4);
        QVERIFY(!logHolds(QStringLiteral("edited-user-3391")));
    }

    void advancedOptionsAndConsoleOnly() {
        NewRemoteDialog *picker = openPicker();
        RemoteAddDialog *form = chooseTile(picker, QStringLiteral("drive"));
        QVERIFY(form);
        // An advanced option has no field to be found until the advanced options are shown, so
        // optionField() gives null here and a field after the click.
        QVERIFY(!form->optionField(QStringLiteral("client_id")));
        QTest::mouseClick(button(form, QStringLiteral("advancedOptionsButton")), Qt::LeftButton);
        QVERIFY(form->optionField(QStringLiteral("client_id")));
        QCOMPARE(button(form, QStringLiteral("advancedOptionsButton"))->text(),
                 AppLocalizations::of().hideAdvancedOptions());
        // Closes the form but leaves the picker under it open, so the next tile can be chosen from
        // the same picker.
        form->overlay()->close();
        RemoteAddDialog *console = chooseTile(picker, QStringLiteral("jottacloud"));
        QVERIFY(console && console->showsConsoleScreen());
    }

    // The form is centred over the window it opens on and its buttons stay inside it, whatever
    // that window's size.
    void formFitsTheWindowItOpensOver_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("small laptop") << QSize(1024, 768);
        QTest::newRow("large") << QSize(1600, 1000);
        QTest::newRow("smaller than the form") << QSize(640, 480);
    }
    void formFitsTheWindowItOpensOver() {
        QFETCH(QSize, windowSize);
        QWidget window;
        window.resize(windowSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Takes the first provider on offer, since only the size and place of the form matter
        // here.
        openRemoteForm(&window, getNewRemoteProviderItems().first(), {});
        RemoteAddDialog *form = openDialog<RemoteAddDialog>();
        QVERIFY(form);
        QCOMPARE(form->window(), &window);
        const QRect inWindow(form->mapTo(&window, QPoint()), form->size());
        QVERIFY2(window.rect().contains(inWindow), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(inWindow.x())
                                                                  .arg(inWindow.y())
                                                                  .arg(inWindow.width())
                                                                  .arg(inWindow.height())));
        // One pixel of tolerance covers rounding: when the space left over is odd, say 323 pixels,
        // it cannot be split evenly, and the centre lands half a pixel to one side.
        QVERIFY(qAbs(inWindow.center().x() - window.rect().center().x()) <= 1);
        QVERIFY(qAbs(inWindow.center().y() - window.rect().center().y()) <= 1);
        for (const char *name : {"saveRemoteButton", "cancelButton"}) {
            QAbstractButton *action = button(form, QLatin1String(name));
            // The name is passed as the message so that a failure tells which of the two buttons
            // was missing or cut off.
            QVERIFY2(action && action->isVisible(), name);
            QVERIFY2(
                window.rect().contains(QRect(action->mapTo(&window, QPoint()), action->size())),
                name);
        }
        // The window is a local and goes at the end of this function, before cleanup() runs, so
        // its overlay has to be closed here.
        closeAllDialogs();
    }

    void consoleRunsOnlyForTheEmbeddedServer() {
        // A stand-in terminal records its arguments; the record appears whole (written aside,
        // then renamed), so the test never reads a file the shell has only just created.
        const QString record = m_bin.filePath(QStringLiteral("args"));
        QFile script(m_bin.filePath(QStringLiteral("x-terminal-emulator")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its arguments one per line, which is why the checks below can read
        // them by line number. The rename happens only if the writing succeeded.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' "
                                    "'%1'\n")
                         .arg(record)
                         .toUtf8());
        // Closing flushes the script to disk and ends the write access; Linux refuses to run a
        // file that is still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
        qputenv("PATH", m_bin.path().toLocal8Bit() + ":" + qgetenv("PATH"));

        NewRemoteDialog *picker = openPicker();
        RemoteAddDialog *form = chooseTile(picker, QStringLiteral("jottacloud"));
        QTest::mouseClick(button(form, QStringLiteral("useCliButton")), Qt::LeftButton);
        // A terminal started on a loaded machine may take longer than the default five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
        // value() gives an empty string for a line that is not there, so a short record fails the
        // comparison instead of stopping the program.
        QCOMPARE(lines.value(0), QStringLiteral("-e"));
        QVERIFY(lines.value(1).endsWith(QStringLiteral("rclone")));
        QCOMPARE(lines.value(2), QStringLiteral("config"));
        // The second half checks that no record appears, which means something only if the one
        // from the first half is gone.
        QFile::remove(record);
        closeAllDialogs();

        // Another server's configuration is not on this machine.
        ConnectionController::instance()->setSelectedConnection(
            m_rclone.connection(QStringLiteral("Remote box")));
        picker = openPicker();
        form = chooseTile(picker, QStringLiteral("jottacloud"));
        QTest::mouseClick(button(form, QStringLiteral("useCliButton")), Qt::LeftButton);
        // One list of the layers: the begin of one temporary list and the end of another bound
        // no range, and the search then reads as "not found" wherever the two lie in memory.
        const auto noticeShown = [] {
            const QList<DialogOverlay *> layers = DialogOverlay::openOverlays();
            return std::any_of(layers.cbegin(), layers.cend(), [](DialogOverlay *layer) {
                for (QLabel *label : layer->findChildren<QLabel *>())
                    if (label->text() ==
                        AppLocalizations::of().consoleConfigurationNeedsEmbeddedRclone())
                        return true;
                return false;
            });
        };
        // The refusal is shown at once: the click is handled before it returns.
        QVERIFY(noticeShown());
        QVERIFY(!QFile::exists(record));
        // Puts the embedded server back for the cases that follow. Changing the connection loads
        // the list again, so its success is awaited as well.
        ConnectionController::instance()->setSelectedConnection(embedded());
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance()->state(), RemoteListState::success,
                                  15000);
    }

    // Deletes "dav" while the manager is open and expects the card to go without reopening it.
    // Later cases that need the remote have to call haveDav() again.
    void managerShowsCardsAndFollowsTheList() {
        QVERIFY(haveDav());
        openRemoteManager(m_window.get());
        RemoteManagerDialog *manager = openDialog<RemoteManagerDialog>();
        QVERIFY(manager);
        QVERIFY(!manager->showsNasButton());
        const int remotes = int(FetchRemoteList::instance()->remoteItemList().size());
        QTRY_COMPARE(manager->cards().size(), remotes);
        // The deletion is awaited, but the cards follow the list in their own time, so their
        // number is polled. The config file is checked as well, to show that the remote is really
        // gone.
        QVERIFY(QCoro::waitFor(RemoteController::instance()->deleteRemote(QStringLiteral("dav"))));
        QTRY_COMPARE(manager->cards().size(), remotes - 1);
        QVERIFY(!dump().contains("dav"));
        QTest::mouseClick(button(manager, QStringLiteral("newRemoteButton")), Qt::LeftButton);
        QVERIFY(openDialog<NewRemoteDialog>());
    }

    // Leaving a required field empty points it out; a field the user has not reached yet
    // stays quiet.
    void aFieldLeftEmptyIsPointedOut() {
        NewRemoteDialog *picker = openPicker();
        RemoteAddDialog *form = chooseTile(picker, QStringLiteral("webdav"));
        QVERIFY(form);
        auto *urlError = form->findChild<QLabel *>(QStringLiteral("optionError_url"));
        QLineEdit *url = form->optionField(QStringLiteral("url"));
        // Focus moves only in the active window.
        form->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form->window()));
        url->setFocus();
        QTRY_VERIFY(url->hasFocus());
        QCOMPARE(urlError->text(), QString());
        // Moving the focus on to the user field is what makes the url field report that it was
        // left empty. The name field was not left by this step, so it stays quiet although it is
        // empty too.
        form->optionField(QStringLiteral("user"))->setFocus();
        QTRY_COMPARE(urlError->text(), AppLocalizations::of().thisFieldIsRequired());
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("remoteNameError"))->text(), QString());
        closeAllDialogs();
    }

    // The form's error line and the arrow that opens a field's choices read on the form in both
    // themes, also after a live switch; the arrow says what it does.
    void formErrorsAndChoiceArrowsRead_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(ThemeMode::light);
        QTest::newRow("dark") << int(ThemeMode::dark);
    }

    void formErrorsAndChoiceArrowsRead() {
        QFETCH(int, mode);
        const QColor accent = Theme::instance()->accent();
        // The form is built in the light theme and switched only afterwards, so the dark row tests
        // a form that changes while open, not one made dark from the start.
        Theme::instance()->apply(ThemeMode::light, accent);
        RemoteAddDialog *form = chooseTile(openPicker(), QStringLiteral("webdav"));
        QVERIFY(form);
        Theme::instance()->apply(ThemeMode(mode), accent);
        // Runs however the function ends, also when a check returns early, so a failed dark row
        // does not leave the dark theme to the next case.
        const auto restore =
            qScopeGuard([accent] { Theme::instance()->apply(ThemeMode::light, accent); });
        auto *urlError = form->findChild<QLabel *>(QStringLiteral("optionError_url"));
        form->save();
        QCOMPARE(urlError->text(), AppLocalizations::of().thisFieldIsRequired());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const InkMeasure error = measureInk(urlError);
        // The error is text and is held to a contrast of 4.5; the arrow further down is a symbol
        // and needs only 3.0.
        QVERIFY2(error.contrast >= 4.5, describe(error));
        QTest::mouseClick(button(form, QStringLiteral("advancedOptionsButton")), Qt::LeftButton);
        // Finds the first choice arrow that is shown. Fields without a visible arrow are passed
        // over, and null means none is there yet, which the wait below polls for.
        const auto shownChoices = [form]() -> QToolButton * {
            for (QToolButton *button : form->findChildren<QToolButton *>())
                if (button->objectName().startsWith(QLatin1String("optionChoices_")) &&
                    button->isVisible())
                    return button;
            return nullptr;
        };
        QTRY_VERIFY(shownChoices());
        QToolButton *choices = shownChoices();
        QCOMPARE(choices->toolTip(), AppLocalizations::of().chooseAValue());
        // A widget counts as visible even when scrolled out of view. Each scroll area around the
        // arrow, from the innermost outwards, is moved to bring it into view before its ink is
        // measured.
        for (QWidget *up = choices->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up))
                area->ensureWidgetVisible(choices);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const InkMeasure arrow = measureInk(choices);
        QVERIFY2(arrow.contrast >= 3.0, describe(arrow));
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
        QDir().mkpath(dir);
        // Leaves one picture per theme for looking at, for example remote-form-required-light.png.
        // The picture is not compared with anything.
        form->window()->grab().save(dir + QStringLiteral("/remote-form-required-%1.png")
                                              .arg(QLatin1String(QTest::currentDataTag())));
        closeAllDialogs();
    }

    // Help texts are rclone's Markdown: a link shows its words and can be followed.
    void optionHelpShowsLinksAsLinks() {
        NewRemoteDialog *picker = openPicker();
        RemoteAddDialog *form = chooseTile(picker, QStringLiteral("webdav"));
        form->setShowAdvanced(true);
        auto *help = form->findChild<QLabel *>(QStringLiteral("optionHelp_encoding"));
        QVERIFY(help);
        // In Markdown these two characters join a link's words to its target, so finding them
        // would mean that the source is shown instead of a link.
        QVERIFY(!help->text().contains(QStringLiteral("](")));
        QVERIFY(help->text().contains(
            QStringLiteral("<a href=\"https://rclone.org/overview/#encoding\">")));
        QVERIFY(help->openExternalLinks());
        closeAllDialogs();
    }

    // Three cards of 200 take 600 pixels, and at 624 the remaining 24 are just enough for the
    // spacing; at 623 one is missing, so only two fit. A view narrower than a card still gets one
    // column, and a minimum of 0 gives three.
    void managerColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cardMinimum");
        QTest::addColumn<int>("columns");
        QTest::newRow("three fit") << 800 << 200 << 3;
        QTest::newRow("exactly three") << 624 << 200 << 3;
        QTest::newRow("one pixel short of three") << 623 << 200 << 2;
        QTest::newRow("one wide card") << 300 << 260 << 1;
        QTest::newRow("narrower than one card") << 120 << 200 << 1;
        QTest::newRow("no minimum known") << 500 << 0 << 3;
    }

    void managerColumns() {
        QFETCH(int, width);
        QFETCH(int, cardMinimum);
        QFETCH(int, columns);
        QCOMPARE(RemoteManagerDialog::columnsFor(width, cardMinimum), columns);
    }

    // At the default window size, in the languages with the longest button texts, every
    // card shows its buttons whole (fewer columns where three would cut them).
    void managerCardsAreWholeInEveryLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("mode");
        // Four languages in two themes make eight rows, tagged "en light", "en dark" and so on.
        for (const char *locale : {"en", "fr", "de", "es"}) {
            QTest::addRow("%s light", locale)
                << QString::fromLatin1(locale) << int(ThemeMode::light);
            QTest::addRow("%s dark", locale) << QString::fromLatin1(locale) << int(ThemeMode::dark);
        }
    }

    void managerCardsAreWholeInEveryLanguage() {
        QFETCH(QString, locale);
        QFETCH(int, mode);
        // Set before the manager opens, so its cards are built with the texts of this language.
        InterfaceLanguage::set(QLocale(locale));
        // The program's own style, whose scroll bars lie over the content's right edge.
        const QColor accent = Theme::instance()->accent();
        Theme::instance()->apply(ThemeMode(mode), accent);
        const auto restore =
            qScopeGuard([accent] { Theme::instance()->apply(ThemeMode::light, accent); });
        QWidget window;
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        openRemoteManager(&window);
        RemoteManagerDialog *manager = openDialog<RemoteManagerDialog>();
        QVERIFY(manager);
        const int remotes = int(FetchRemoteList::instance()->remoteItemList().size());
        QTRY_COMPARE(manager->cards().size(), remotes);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *scroll = manager->findChild<QWidget *>(QStringLiteral("remoteCardScroll"));
        QVERIFY(scroll);
        // The area the cards are seen through, in window coordinates, so that it can be compared
        // with buttons that sit several parents deep.
        QRect visible(scroll->mapTo(&window, QPoint()), scroll->size());
        // A scroll bar that lies over the cards while shown takes its width from the view.
        if (auto *area = qobject_cast<QScrollArea *>(scroll);
            area && area->verticalScrollBar()->maximum() > 0 &&
            area->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr,
                                     area->verticalScrollBar()))
            visible.setRight(visible.right() - area->verticalScrollBar()->sizeHint().width());
        QVERIFY(window.rect().contains(QRect(manager->mapTo(&window, QPoint()), manager->size())));
        for (QWidget *card : manager->cards()) {
            for (const char *name :
                 {"editRemoteButton", "deleteRemoteButton", "openRemoteButton"}) {
                QAbstractButton *action = button(card, QLatin1String(name));
                QVERIFY2(action, name);
                const QRect at(action->mapTo(&window, QPoint()), action->size());
                // Only left and right are compared. Cards further down may lie below the visible
                // part, since the list scrolls vertically.
                QVERIFY2(at.left() >= visible.left() && at.right() <= visible.right(),
                         qPrintable(QStringLiteral("%1 of %2 at %3..%4, view %5..%6")
                                        .arg(QLatin1String(name), card->objectName())
                                        .arg(at.left())
                                        .arg(at.right())
                                        .arg(visible.left())
                                        .arg(visible.right())));
                // A button narrower than its size hint would have its text cut, even if it lies
                // wholly inside the view.
                QVERIFY2(action->width() >= action->sizeHint().width(), name);
            }
        }
        // As above, the window is a local, so the manager has to be closed before the function
        // ends.
        closeAllDialogs();
        InterfaceLanguage::set(QLocale(QStringLiteral("en")));
    }

    // Open takes the user to the remote's tab: the manager closes so that it is seen.
    void managerOpenClosesIt() {
        openRemoteManager(m_window.get());
        RemoteManagerDialog *manager = openDialog<RemoteManagerDialog>();
        QVERIFY(manager);
        QTRY_VERIFY(!manager->cards().isEmpty());
        QAbstractButton *open =
            button(manager->cards().first(), QStringLiteral("openRemoteButton"));
        QVERIFY(open);
        open->click();
        QTRY_VERIFY(!openDialog<RemoteManagerDialog>());
    }

    // With nothing discovered the dialog still has one entry, a placeholder that is selected like
    // a device. Closing it must return no choice and leave the settings alone.
    void nasOfferWithoutDevices() {
        // The task runs up to its first wait when it is called, so the dialog is already open on
        // the next line. Its result comes only after the dialog has closed.
        auto task = showSynologyNASDialog(m_window.get());
        SynologyNASDetectionDialog *dialog = openDialog<SynologyNASDetectionDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->devices().size(), 1);
        QCOMPARE(dialog->devices().first()->name, QStringLiteral("No NAS found"));
        QCOMPARE(dialog->devices().first()->ipAddress, QStringLiteral("N/A"));
        QCOMPARE(dialog->selectedRow(), 0);
        // A click outside does not close it, nor does the opt-out box alone change anything.
        QVERIFY(!dialog->overlay()->isDismissible());
        const bool before = SettingsController::instance()->state().autoDetectSynologyNAS;
        // Sets the box to the value that would flip the setting if closing stored it: with
        // detection on, the box asks to turn it off. The setting being the same afterwards shows
        // that closing stores nothing.
        dialog->setDisableAutoDetection(before);
        QTest::mouseClick(button(dialog, QStringLiteral("closeButton")), Qt::LeftButton);
        QVERIFY(!QCoro::waitFor(std::move(task)).has_value());
        QCOMPARE(SettingsController::instance()->state().autoDetectSynologyNAS, before);
    }

    // Plays a whole discovery over loopback sockets, then follows the offer from the found device
    // to the prefilled form.
    void nasOfferOpensTheFormWithTheHost() {
        // A device answers on the loopback range.
        QUdpSocket responder;
        // Port 0 lets the system pick a free one, so the case does not depend on a fixed port.
        // This socket only receives the probe; the answer comes from another one.
        QVERIFY(responder.bind(QHostAddress::LocalHost, 0));
        QUdpSocket free;
        QVERIFY(free.bind(QHostAddress::LocalHost, 0));
        // The socket is bound just to learn a free port number and is closed again so that the
        // service can listen on that port.
        const quint16 listenPort = free.localPort();
        free.close();
        SynologyDiscoveryService *service = SynologyDiscoveryService::instance();
        SynologyDiscoveryConfig config;
        config.target = QHostAddress::LocalHost;
        config.targetPort = responder.localPort();
        config.listenPort = listenPort;
        config.listenTime = std::chrono::milliseconds(1500);
        // Both ends of this exchange are on this machine, so senders with a local address have to
        // be let in.
        config.acceptLocalSenders = true;
        service->setConfig(config);
        auto run = service->startDiscovery();
        // The probe having arrived shows that the run is under way, so the answer is not sent
        // before anybody asked.
        QTRY_VERIFY(responder.hasPendingDatagrams());
        QUdpSocket device;
        QVERIFY(device.bind(QHostAddress(QStringLiteral("127.0.0.7")), 0));
        device.writeDatagram(QByteArray::fromHex("123455665359"
                                                 "4e4f"),
                             QHostAddress::LocalHost, listenPort);
        // Waits for the run to end before the devices are counted.
        QCoro::waitFor(std::move(run));
        QCOMPARE(service->discoveredDevices().size(), 1);

        // The picker and the manager offer it now.
        QVERIFY(openPicker()->showsNasButton());
        closeAllDialogs();

        QList<QUrl> opened;
        // Catches the address instead of starting a browser. The launcher refers to a local list,
        // so it is reset below, before that list goes out of scope.
        setUrlLauncher([&opened](const QUrl &url) {
            opened.append(url);
            return true;
        });
        auto offer = mainPageHooks().offerNasSetup(m_window.get());
        SynologyNASDetectionDialog *dialog = openDialog<SynologyNASDetectionDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->devices().first()->ipAddress, QStringLiteral("127.0.0.7"));
        auto *port = dialog->findChild<QLineEdit *>(QStringLiteral("nasPort_0"));
        typeInto(port, QStringLiteral("5002"));
        // The dialog writes the typed port into the service's own device entry, not into a copy,
        // and the address opened next is built with it.
        QCOMPARE(service->discoveredDevices().first()->port, 5002);
        QTest::mouseClick(button(dialog, QStringLiteral("openDsm_0")), Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.7:5002"))});
        setUrlLauncher({});

        // Turned on first, so that finding it off at the end can only come from the box ticked in
        // the dialog. Unlike closing, connecting does store that choice.
        SettingsController::instance()->updateAutoDetectSynologyNAS(true);
        dialog->setConnectionMethod(QStringLiteral("SFTP"));
        dialog->setDisableAutoDetection(true);
        QTest::mouseClick(button(dialog, QStringLiteral("connectWithNimbara")), Qt::LeftButton);
        // When the offer has finished the form is already open, filled from the device and the
        // chosen method: SFTP as the provider and the device's address as the host.
        QCoro::waitFor(std::move(offer));
        QVERIFY(!SettingsController::instance()->state().autoDetectSynologyNAS);
        RemoteAddDialog *form = openDialog<RemoteAddDialog>();
        QVERIFY(form);
        QTRY_VERIFY(form->isReady());
        QCOMPARE(form->nameField()->text(), QStringLiteral("Synology-7"));
        QCOMPARE(form->optionField(QStringLiteral("host"))->text(), QStringLiteral("127.0.0.7"));
        QCOMPARE(form->findChild<QLabel *>(QStringLiteral("remoteFormProvider"))->text(),
                 QStringLiteral("SFTP"));
        // Discovered devices live in a shared service. Clearing them keeps the NAS button out of
        // pickers and managers opened after this case.
        service->clearDiscoveredDevices();
    }
};

// The moc output is included after this line because the class with Q_OBJECT is defined in a
// source file, not in a header.
NIMBARA_TEST_GUI_MAIN(TestRemoteDialogs)
#include "test_remote_dialogs.moc"
