/*
 * Drives the connection manager and the connection editor as a user would, by filling fields and
 * pressing buttons, while real rclone servers answer. Outcomes are read from the dialogs' signals,
 * from the message layers on screen, and from what the controller and the job table hold
 * afterwards. Much of the work behind a button is asynchronous, so a spy is set up before the
 * click and the checks wait or poll. The controller, the job table and the list of open layers are
 * shared by the whole process; initTestCase sets them up once, and cleanup empties them after each
 * test so that the next one starts with the embedded server selected and nothing saved.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/job.h"
#include "core/l10n/interface_language.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_store.h"
#include "gui/connections/connection_card.h"
#include "gui/connections/connection_manager_dialog.h"
#include "gui/connections/new_connection_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace nimbara::test;

namespace {

const QString kSaveError = QStringLiteral("Save error");

// The labels of every open layer that is neither the manager nor the editor: the messages.
QStringList messageTexts() {
    QStringList texts;
    for (DialogOverlay *layer : DialogOverlay::openOverlays()) {
        QWidget *content = layer->content();
        if (qobject_cast<ConnectionManagerDialog *>(content) ||
            qobject_cast<NewConnectionDialog *>(content))
            continue;
        // Hidden labels are listed as well, since just the empty ones are skipped.
        for (QLabel *label : content->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
    }
    return texts;
}

bool messageShows(const QString &part) {
    // The line break between labels keeps a match from running from the end of one label into the
    // start of the next.
    return messageTexts().join(QLatin1Char('\n')).contains(part);
}

// Presses the button of this text in the topmost message layer.
bool pressInMessage(const QString &text) {
    const QList<DialogOverlay *> layers = DialogOverlay::openOverlays();
    // Read from the end of the list, so later layers are tried first. If the topmost message has
    // no such button, the search goes on in the messages below it.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        QWidget *content = (*it)->content();
        if (qobject_cast<ConnectionManagerDialog *>(content) ||
            qobject_cast<NewConnectionDialog *>(content))
            continue;
        for (QAbstractButton *button : content->findChildren<QAbstractButton *>())
            if (button->text() == text) {
                button->click();
                // Returns at once because the click may close the layer, and neither the button
                // nor the layer may be used after that.
                return true;
            }
    }
    // Callers wrap the call in QVERIFY, so a missing button fails the test at that place.
    return false;
}

// Leaves the manager and the editor open. Tests call it between steps so that an earlier message
// can't satisfy a later messageShows.
void closeMessages() {
    for (DialogOverlay *layer : DialogOverlay::openOverlays()) {
        QWidget *content = layer->content();
        if (!qobject_cast<ConnectionManagerDialog *>(content) &&
            !qobject_cast<NewConnectionDialog *>(content))
            layer->close();
    }
}

void runTask(QCoro::Task<void> task) {
    // Waits in an event loop, so network replies and window events are still handled until the
    // task ends.
    QCoro::waitFor(std::move(task));
}

// The save callback given to the editor, for new and for edited connections alike; the result
// tells the editor whether the connection was stored. The connection is taken by value so that it
// lives in the coroutine across the wait.
QCoro::Task<bool> storeWithController(ConnectionInfo connection) {
    auto task = ConnectionController::instance()->addConnection(connection);
    const bool stored = co_await std::move(task);
    co_return stored;
}

// Inserts a job that belongs to a connection through its name alone, which is why renaming or
// deleting a connection has to deal with its jobs. Returns the value from Job::insert, which
// managerDeletes expects to be above zero.
qint64 insertJob(const QString &title, const QString &connection, bool child = false) {
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("src");
    job.srcPath = QString();
    job.dstRemote = QStringLiteral("dst");
    job.dstPath = QString();
    job.configJson = QStringLiteral("{}");
    job.anotherAddTargetList = QStringLiteral("[]");
    // The child mark is stored as text, not as a boolean. managerDeletes relies on it: child jobs
    // are deleted with the rest but not counted in the question.
    job.isChildJob = child ? QStringLiteral("true") : QStringLiteral("false");
    job.parentId = QString();
    job.connectionName = connection;
    return QCoro::waitFor(Job::insert(job));
}

QStringList jobTitlesOf(const QString &connection) {
    QStringList titles;
    // Reads the whole table and filters here. A job without a connection name is treated as having
    // an empty one.
    for (const Job &job : QCoro::waitFor(Job::getAll()))
        if (job.connectionName.valueOr(QString()) == connection)
            titles.append(job.title.valueOr(QString()));
    // Sorted so that the comparisons don't depend on the order of the table.
    titles.sort();
    return titles;
}

} // namespace

// The connection manager and editor through the program's own wiring, against two real rclone
// servers: one that stands for the embedded server and one with an account of its own.
class TestConnectionManager : public QObject {
    Q_OBJECT

    RcloneServer m_embedded;
    RcloneServer m_external;
    // The window the dialogs are shown over. It is made once in initTestCase and shared, so a test
    // that changes its size has to put the size back.
    QWidget *m_host = nullptr;

    ConnectionController *controller() { return ConnectionController::instance(); }

    ConnectionInfo externalConnection(const QString &name) {
        // Connections of different names made here all lead to the same server and account, so the
        // tests tell them apart by name alone.
        return ConnectionInfo(false, false, name, m_external.url(), m_external.user(),
                              m_external.password());
    }

    NewConnectionDialog *openEditor(std::optional<ConnectionInfo> edited = std::nullopt) {
        // Without a connection the editor starts a new one; with one it edits that saved entry.
        return NewConnectionDialog::show(m_host, &storeWithController, std::move(edited));
    }

    // Fills the editor with the external server and an account.
    void fillEditor(NewConnectionDialog *editor, const QString &name,
                    const QString &password = {}) {
        editor->displayNameField()->setText(name);
        editor->remoteAddressField()->setText(m_external.url());
        editor->useAccountBox()->setChecked(true);
        editor->userNameField()->setText(m_external.user());
        // A null password, the default, means the server's own. An empty string that is not null
        // would be typed as it is.
        editor->passwordField()->setText(password.isNull() ? m_external.password() : password);
    }

    void testEditor(NewConnectionDialog *editor) {
        // The spy must exist before the click, or a quick answer could be missed.
        QSignalSpy tested(editor, &NewConnectionDialog::tested);
        editor->testButton()->click();
        // Waits for an answer, good or bad, and does not check which. A failed QVERIFY leaves just
        // this helper, and the calling test goes on.
        QVERIFY(tested.wait(20000));
        // Removes the message with the result, so that later checks see just the messages of the
        // save.
        closeMessages();
    }

    void removeAllSaved() {
        for (const ConnectionInfo &saved : controller()->connections())
            runTask(controller()->removeConnection(saved));
    }

    ConnectionManagerDialog *openManager() { return ConnectionManagerDialog::show(m_host); }

private Q_SLOTS:
    void initTestCase() {
        // Both servers must run first: the internal connection below is built from the port and
        // account of one, and the tests take the address and account of the other.
        QVERIFY(m_embedded.start());
        QVERIFY(m_external.start());
        installAppWiring();
        startupHooks().applicationCreated();
        runTask(
            controller()->init(SettingsStore::instance(), SecureSharedPreferences::getInstance()));
        // Makes m_embedded take the place of the embedded server, so the program's internal
        // connection leads to it.
        runTask(controller()->setInternalConnection(ConnectionController::makeInternalConnection(
            m_embedded.port(), m_embedded.user(), m_embedded.password())));
        // The selection and its state arrive some time after the call. Tests such as
        // managerShowsTheServers count on the embedded server being selected and connected from
        // the start.
        QTRY_VERIFY_WITH_TIMEOUT(controller()->selectedConnection() &&
                                     controller()->selectedConnection()->isConnected,
                                 20000);
        m_host = new QWidget;
        m_host->resize(1100, 900);
        m_host->show();
        // The visibility and focus checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }

    // Qt Test calls this after each test and each data row, failed ones included. The order
    // matters: layers go first, then the selection, then the connections and jobs they refer to.
    void cleanup() {
        for (DialogOverlay *layer : DialogOverlay::openOverlays())
            layer->close();
        // A layer may need some time to close, so this waits until none is listed before the data
        // behind the dialogs is removed.
        QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
        // Returns to the embedded server first, so that no connection is removed while it is the
        // selected one.
        if (controller()->selectedConnection() && !controller()->selectedConnection()->isInternal)
            controller()->setSelectedConnection(*controller()->internalConnection());
        removeAllSaved();
        // Takes all jobs, whatever connection they name, because some tests also insert jobs for
        // the embedded server.
        for (const Job &job : QCoro::waitFor(Job::getAll()))
            QCoro::waitFor(Job::remove(*job.id.value()));
    }

    void cleanupTestCase() {
        // The self-update rows restart the embedded server through the program's wiring: it is
        // ours to end, as the program's quit would.
        runTask(EmbeddedRcloneManager::instance()->stop());
        delete m_host;
    }

    // In a window of the default size, in the languages with the longest words, the editor's
    // buttons are whole and inside the window, with or without the account rows.
    void editorButtonsAreWholeAtTheDefaultSize_data() {
        QTest::addColumn<QString>("locale");
        for (const char *locale : {"en", "fr", "de", "es"})
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }

    void editorButtonsAreWholeAtTheDefaultSize() {
        QFETCH(QString, locale);
        InterfaceLanguage::set(QLocale(locale));
        // The test's own window at that size (messages of later tests are shown over it).
        QWidget &window = *m_host;
        const QSize before = window.size();
        window.resize(1024, 768);
        // The window system may apply a new size later, and the measurements below are of use at
        // this size alone.
        QTRY_COMPARE(window.size(), QSize(1024, 768));
        for (const bool account : {true, false}) {
            NewConnectionDialog *editor =
                NewConnectionDialog::show(&window, &storeWithController, std::nullopt);
            QVERIFY(editor);
            editor->useAccountBox()->setChecked(account);
            // Showing or hiding the account rows asks for a new layout; delivering the request now
            // makes the positions below final.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The editor and its buttons are both mapped to the window's coordinates, so the
            // rectangles can be compared directly.
            const QRect inWindow(editor->mapTo(&window, QPoint()), editor->size());
            QVERIFY(window.rect().contains(inWindow));
            // The casts give the list one element type, the base class of both buttons.
            for (QAbstractButton *action : {static_cast<QAbstractButton *>(editor->testButton()),
                                            static_cast<QAbstractButton *>(editor->saveButton())}) {
                QVERIFY(action->isVisible());
                const QRect at(action->mapTo(&window, QPoint()), action->size());
                QVERIFY2(inWindow.contains(at), qPrintable(action->objectName()));
                // A button smaller than its size hint would cut off its text, even though it lies
                // inside the editor.
                QVERIFY2(action->width() >= action->sizeHint().width() &&
                             action->height() >= action->sizeHint().height(),
                         qPrintable(action->objectName()));
                // Not under the scrolling fields, whose view would clip it.
                auto *scroll =
                    editor->findChild<QWidget *>(QStringLiteral("connectionEditorScroll"));
                QVERIFY(scroll && !scroll->isAncestorOf(action));
            }
            editor->overlay()->close();
            // The next pass opens its own editor, so this one must be gone first.
            QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
        }
        // The window and the language are shared with the tests that follow, so both are put back.
        window.resize(before);
        InterfaceLanguage::set(QLocale(QStringLiteral("en")));
    }

    // Every way a save is refused or let through, with the message it shows.
    void editorSaveRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("test");
        QTest::addColumn<QString>("afterTest"); // "text": a field changed; "box": a box ticked
        QTest::addColumn<QString>("refusal");   // empty: saved
        QTest::newRow("no test") << "Lab" << false << ""
                                 << "Test connection must be successful";
        QTest::newRow("text changed after the test") << "Lab" << true << "text"
                                                     << "Test connection must be successful";
        // Unlike a changed text, a ticked box leaves the earlier test valid, so this save goes
        // through.
        QTest::newRow("box ticked after the test") << "Lab" << true << "box"
                                                   << "";
        // This row and the ones after it run the server test first, so a refusal can come from the
        // name alone.
        QTest::newRow("empty name") << "" << true << ""
                                    << "Display name cannot be empty";
        QTest::newRow("name taken") << "Taken" << true << ""
                                    << "Display name already exists";
        // Saved names are compared with their case, so "taken" may stand beside "Taken".
        QTest::newRow("name taken in another case") << "taken" << true << ""
                                                    << "";
        QTest::newRow("embedded name") << "Embedded Rclone" << true << ""
                                       << "is the name of the embedded server";
        // The embedded server's name is guarded more strictly than saved names: neither case nor
        // surrounding blanks get past the rule.
        QTest::newRow("embedded name, other case and blanks")
            << " embedded rclone " << true << ""
            << "is the name of the embedded server";
        // Three blanks are not an empty name. Nothing is trimmed, and the test finds the entry
        // again under the same three blanks.
        QTest::newRow("blanks only, kept as typed") << "   " << true << ""
                                                    << "";
    }
    void editorSaveRules() {
        QFETCH(QString, name);
        QFETCH(bool, test);
        QFETCH(QString, afterTest);
        QFETCH(QString, refusal);
        // Saved for each row: it is the rival for the taken names, and it is the one connection
        // that must be left after a refusal.
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Taken"))));

        NewConnectionDialog *editor = openEditor();
        QVERIFY(editor);
        QCOMPARE(editor->workingConnection().remoteAddress,
                 QStringLiteral("http://127.0.0.1:5572"));
        fillEditor(editor, name);
        if (test)
            testEditor(editor);
        // The added slash leads to the same server, yet any change of the text calls for a new
        // test.
        if (afterTest == QLatin1String("text"))
            editor->remoteAddressField()->setText(m_external.url() + QStringLiteral("/"));
        if (afterTest == QLatin1String("box"))
            editor->disableSslBox()->setChecked(true);

        // The layer may be deleted once it has closed. The QPointer then turns null, so both a
        // null and a finished layer count as closed.
        QPointer<DialogOverlay> layer(editor->overlay());
        QSignalSpy refused(editor, &NewConnectionDialog::saveRefused);
        editor->saveButton()->click();
        if (refusal.isEmpty()) {
            QTRY_VERIFY(!layer || layer->isFinished());
            QVERIFY(refused.isEmpty());
            // While the layer still exists its result must be true; if it is gone already, the
            // saved entry below is the proof.
            QVERIFY(layer.isNull() || layer->result().toBool());
            const auto saved = controller()->savedConnection(name);
            QVERIFY(saved);
            QCOMPARE(saved->displayName, name);
            QCOMPARE(saved->password, m_external.password());
            // The box was ticked after the test, so this shows that the save takes the current
            // state of the box and not the one that was tested.
            QCOMPARE(saved->disableSSLVerification, afterTest == QLatin1String("box"));
        } else {
            // The signal's first argument is the text of the refusal, which is compared in part
            // because it may hold more than the expected words.
            QTRY_COMPARE(refused.size(), 1);
            QVERIFY2(refused.first().first().toString().contains(refusal),
                     qPrintable(refused.first().first().toString()));
            QTRY_VERIFY(messageShows(kSaveError));
            // A refused save keeps the editor open with what was typed.
            QVERIFY(!editor->overlay()->isFinished());
            QCOMPARE(controller()->connections().size(), 1);
        }
    }

    // The test asks what the fields hold, never the selected server; a 401 offers the password.
    void editorTestAsksTheServerUnderTest_data() {
        QTest::addColumn<bool>("useAccount");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("passes");
        // A null password stands for the server's own, as fillEditor reads it.
        QTest::newRow("right password") << true << QString() << true;
        QTest::newRow("wrong password") << true << "wrong" << false;
        // The hidden fields hold the right account, but no account is sent.
        QTest::newRow("no account") << false << QString() << false;
        // Blanks are part of a password: sent as typed, so this one is wrong.
        QTest::newRow("password with a blank") << true << " " << false;
    }
    void editorTestAsksTheServerUnderTest() {
        QFETCH(bool, useAccount);
        QFETCH(QString, password);
        QFETCH(bool, passes);
        NewConnectionDialog *editor = openEditor();
        // The single blank is a mark for this row: it is added to the end of the right password,
        // so trimming it anywhere would make the test pass wrongly.
        fillEditor(editor, QStringLiteral("Lab"),
                   password == QLatin1String(" ") ? m_external.password() + " " : password);
        // Set after fillEditor, which ticks the box itself. Clearing it hides the account fields
        // but leaves their text in place.
        editor->useAccountBox()->setChecked(useAccount);
        QCOMPARE(editor->userNameField()->isVisibleTo(editor), useAccount);
        QSignalSpy tested(editor, &NewConnectionDialog::tested);
        editor->testButton()->click();
        QVERIFY(tested.wait(20000));
        const auto result = tested.first().first().value<GetVersionResult>();
        QCOMPARE(result.isWorking(), passes);
        // The editor remembers the outcome as well, because a later save depends on it.
        QCOMPARE(editor->connectionTested(), passes);
        if (passes) {
            QTRY_VERIFY(messageShows(QStringLiteral("Successfully connected to the server")));
            QVERIFY(!editor->workingConnection().rcloneVersion.isEmpty());
            // The rest deals with the refused account, so the passing row ends here.
            return;
        }
        // In the row without an account the box was cleared above, so finding it ticked below
        // shows that the editor did this itself after the refusal.
        QCOMPARE(result.statusCode, 401);
        QTRY_VERIFY(messageShows(QStringLiteral("Failed to getVersion. Response: ")));
        QVERIFY(messageShows(QStringLiteral("status 401")));
        // The account is switched on and the password field is where the cursor goes.
        QVERIFY(editor->useAccountBox()->isChecked());
        QVERIFY(editor->passwordField()->isVisibleTo(editor));
        // The message lies over the editor, so it has to be answered before the focus can reach
        // the password field.
        QVERIFY(pressInMessage(QStringLiteral("OK")));
        QTRY_VERIFY(editor->passwordField()->hasFocus());
    }

    void editorWarnsOfAnAccountInClear_data() {
        // A warning needs three things together: plain http, an account in use, and a host other
        // than this machine. Each row without a warning lacks one of them.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("useAccount");
        QTest::addColumn<bool>("warned");
        QTest::newRow("http to another host") << "http://192.0.2.7:5572" << true << true;
        QTest::newRow("http by name") << "http://nas.example:5572" << true << true;
        QTest::newRow("http without account") << "http://192.0.2.7:5572" << false << false;
        QTest::newRow("https") << "https://192.0.2.7:5572" << true << false;
        // Requests to a loopback address don't leave the machine, so the account isn't sent over a
        // network. The name and the IPv6 form must be recognised too.
        QTest::newRow("loopback") << "http://127.0.0.1:5572" << true << false;
        QTest::newRow("localhost") << "http://localhost:5572" << true << false;
        QTest::newRow("loopback v6") << "http://[::1]:5572" << true << false;
    }
    void editorWarnsOfAnAccountInClear() {
        QFETCH(QString, address);
        QFETCH(bool, useAccount);
        QFETCH(bool, warned);
        NewConnectionDialog *editor = openEditor();
        editor->useAccountBox()->setChecked(useAccount);
        // The text alone decides: no server is asked, so the hosts in the rows need not exist.
        editor->remoteAddressField()->setText(address);
        // isVisibleTo asks whether the label would show once the editor does, so the result
        // doesn't depend on the state of the window.
        QCOMPARE(editor->plainHttpWarning()->isVisibleTo(editor), warned);
    }

    // Editing keeps or moves the saved jobs with the name; the password stays out of the
    // settings file.
    void editorEditsInPlace() {
        // Saved before "Other", so it holds the first place, which the rename further down must
        // keep.
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Lab"))));
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Other"))));
        insertJob(QStringLiteral("nightly"), QStringLiteral("Lab"));

        // Same name: no uniqueness complaint.
        NewConnectionDialog *editor = openEditor(controller()->savedConnection("Lab"));
        QVERIFY(editor->isEditing());
        testEditor(editor);
        QPointer<DialogOverlay> layer(editor->overlay());
        editor->saveButton()->click();
        QTRY_VERIFY(!layer || layer->isFinished());

        // Another saved connection's name: refused.
        editor = openEditor(controller()->savedConnection("Lab"));
        editor->displayNameField()->setText(QStringLiteral("Other"));
        // Tested after the name was changed, so the refusal is about the name and not about a
        // missing test.
        testEditor(editor);
        QSignalSpy refused(editor, &NewConnectionDialog::saveRefused);
        editor->saveButton()->click();
        QTRY_COMPARE(refused.size(), 1);
        QVERIFY(refused.first().first().toString().contains("already exists"));
        // The refusal leaves both its message and the editor open, and both must go before the
        // next editor is opened.
        closeMessages();
        editor->close();

        // A new name and password: the jobs follow, the order stays.
        editor = openEditor(controller()->savedConnection("Lab"));
        editor->displayNameField()->setText(QStringLiteral("Lab 2"));
        testEditor(editor);
        // Points to the new editor's layer; otherwise the wait below would end at once on the old,
        // closed one.
        layer = editor->overlay();
        editor->saveButton()->click();
        QTRY_VERIFY(!layer || layer->isFinished());
        // The renamed entry takes the place of the old one in front of "Other" and is not added at
        // the end.
        QCOMPARE(controller()->connections().first().displayName, QStringLiteral("Lab 2"));
        QCOMPARE(jobTitlesOf(QStringLiteral("Lab 2")), QStringList{"nightly"});
        QVERIFY(jobTitlesOf(QStringLiteral("Lab")).isEmpty());

        // Writes pending changes to disk, as the file is read directly below.
        SettingsStore::instance()->sync();
        QFile file(SettingsStore::instance()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        // Finding the name shows that the file really holds this connection; without that, a
        // missing password would prove nothing.
        QVERIFY(stored.contains("Lab 2"));
        QVERIFY(!stored.contains(m_external.password().toUtf8()));
        // Read back from the store, the password is there again.
        controller()->reloadSavedConnections();
        // Initialises the controller again from the two stores, so the password checked below has
        // to come from them and not from the editor's copy.
        runTask(
            controller()->init(SettingsStore::instance(), SecureSharedPreferences::getInstance()));
        QCOMPARE(controller()->savedConnection("Lab 2")->password, m_external.password());
    }

    // The cards: the embedded server, then every saved server in order, the selection named.
    void managerShowsTheServers() {
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("First"))));
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Second"))));
        ConnectionManagerDialog *manager = openManager();
        QVERIFY(manager);
        QVERIFY(manager->embeddedCard());
        QTRY_COMPARE(manager->embeddedCard()->connectButton()->text(), QStringLiteral("Connected"));
        QCOMPARE(manager->selectedLabel()->text(), QStringLiteral("Selected: Embedded Rclone"));
        QCOMPARE(manager->externalCards().size(), 2);
        QCOMPARE(manager->externalCards().at(0)->connection().displayName, QStringLiteral("First"));
        ConnectionCard *second = manager->externalCards().at(1);
        // Collects the texts of all labels on the card, so the test doesn't depend on which label
        // holds which line.
        QStringList lines;
        for (QLabel *label : second->findChildren<QLabel *>())
            lines.append(label->text());
        QVERIFY2(lines.contains(QStringLiteral("Address : ") + m_external.url()),
                 qPrintable(lines.join('|')));
        QVERIFY(lines.contains(QStringLiteral("User name: ") + m_external.user()));
        QCOMPARE(second->connectButton()->text(), QStringLiteral("Connect"));

        // Pressing Connected on the embedded card asks nothing.
        QSignalSpy finished(manager, &ConnectionManagerDialog::connectFinished);
        manager->embeddedCard()->connectButton()->click();
        // Handles the events already pending, so that a connection attempt wrongly started by the
        // click would have a chance to show.
        QTest::qWait(0);
        QVERIFY(finished.isEmpty());
        QVERIFY(!manager->isBusy());
    }

    // Connect: the right account selects the server; a refused one keeps the selection and
    // offers the password.
    void managerConnectsToAnExternalServer() {
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Lab"))));
        // The address is right and just the password is wrong, so the server answers with 401 and
        // is not merely out of reach.
        ConnectionInfo wrong = externalConnection("Wrong");
        wrong.password = QStringLiteral("nope");
        QVERIFY(QCoro::waitFor(controller()->addConnection(wrong)));
        ConnectionManagerDialog *manager = openManager();
        QSignalSpy finished(manager, &ConnectionManagerDialog::connectFinished);

        manager->cardOf("Wrong")->connectButton()->click();
        QVERIFY(finished.wait(20000));
        // Taking the entry out empties the spy, so the next wait and the next read belong to the
        // next attempt.
        QCOMPARE(finished.takeFirst().first().toBool(), false);
        QVERIFY(controller()->selectedConnection()->isInternal);
        QTRY_VERIFY(messageShows(QStringLiteral("Connection failed")));
        QVERIFY(messageShows(QStringLiteral("status 401")));
        QVERIFY(pressInMessage(QStringLiteral("Edit")));
        NewConnectionDialog *editor = nullptr;
        // The assignment sits in the polled condition: each try searches again until the editor
        // has been opened by the message.
        QTRY_VERIFY((editor = manager->window()->findChild<NewConnectionDialog *>()));
        QCOMPARE(editor->workingConnection().displayName, QStringLiteral("Wrong"));
        QTRY_VERIFY(editor->passwordField()->hasFocus());
        editor->close();

        // The card is looked up by name again at each use, so the test holds no pointer to a card
        // that may be replaced.
        QTRY_VERIFY(manager->cardOf("Lab"));
        manager->cardOf("Lab")->connectButton()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().first().toBool(), true);
        QCOMPARE(controller()->selectedConnection()->displayName, QStringLiteral("Lab"));
        QTRY_COMPARE(manager->cardOf("Lab")->connectButton()->text(), QStringLiteral("Connected"));
        // externalConnection sets no version, so one that is filled in here was learnt from the
        // server while connecting.
        QVERIFY(!controller()->savedConnection("Lab")->rcloneVersion.isEmpty());
        // The embedded card has to give up "Connected" when another server is selected.
        QTRY_COMPARE(manager->embeddedCard()->connectButton()->text(), QStringLiteral("Connect"));

        // Back to the embedded server.
        manager->embeddedCard()->connectButton()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().first().toBool(), true);
        QVERIFY(controller()->selectedConnection()->isInternal);
    }

    // A selected server that goes away while nothing else asks it: the manager asks it while
    // its cards are shown, and the card stops saying "Connected".
    void cardFollowsItsServersLiveness() {
        // A server of its own, because this one is stopped during the test while m_external is
        // still needed by the others.
        RcloneServer leaving;
        QVERIFY(leaving.start());
        QVERIFY(QCoro::waitFor(controller()->addConnection(
            ConnectionInfo(false, false, QStringLiteral("Leaving"), leaving.url(), leaving.user(),
                           leaving.password()))));
        ConnectionManagerDialog *manager = openManager();
        QSignalSpy finished(manager, &ConnectionManagerDialog::connectFinished);
        manager->cardOf("Leaving")->connectButton()->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.takeFirst().first().toBool(), true);
        QTRY_COMPARE(manager->cardOf("Leaving")->connectButton()->text(),
                     QStringLiteral("Connected"));

        // From here on the test itself sends no request, so the change on the card must come from
        // the manager's own asking. It may take up to 30 seconds.
        leaving.stop();
        QTRY_COMPARE_WITH_TIMEOUT(manager->cardOf("Leaving")->connectButton()->text(),
                                  QStringLiteral("Connect"), 30000);
        // Losing the server changes what the card says but not the selection; cleanup goes back to
        // the embedded server afterwards.
        QCOMPARE(controller()->selectedConnection()->displayName, QStringLiteral("Leaving"));
    }

    // Delete: never the selection; with saved jobs only after a question that counts them,
    // and then exactly its jobs go.
    void managerDeletes() {
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Lab"))));
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Spare"))));
        // The name begins with "Lab", so deleting jobs by a partial match of the name would take
        // this connection's job too and fail below.
        QVERIFY(QCoro::waitFor(controller()->addConnection(externalConnection("Lab-2"))));
        const qint64 parent = insertJob(QStringLiteral("nightly"), QStringLiteral("Lab"));
        // A child job. "Lab" now has three jobs, but the question must speak of 2, and the
        // deletion must take all 3.
        insertJob(QStringLiteral("nightly/2"), QStringLiteral("Lab"), true);
        insertJob(QStringLiteral("weekly"), QStringLiteral("Lab"));
        insertJob(QStringLiteral("theirs"), QStringLiteral("Lab-2"));
        insertJob(QStringLiteral("embedded"), QStringLiteral("Embedded Rclone"));
        QVERIFY(parent > 0);
        // Selected straight in the controller, without connecting, because the refusal depends
        // just on which connection is selected.
        controller()->setSelectedConnection(*controller()->savedConnection("Spare"));

        ConnectionManagerDialog *manager = openManager();
        QSignalSpy deleted(manager, &ConnectionManagerDialog::deleteFinished);

        // The selected one: refused, nothing goes.
        manager->cardOf("Spare")->deleteButton()->click();
        // deleteFinished comes after a refusal, a cancelled question and a real deletion alike, so
        // the count rises by one per attempt, from 1 here to 4 at the end.
        QTRY_COMPARE(deleted.size(), 1);
        QTRY_VERIFY(messageShows(QStringLiteral("Cannot delete selected connection")));
        QVERIFY(pressInMessage(QStringLiteral("OK")));
        QCOMPARE(controller()->connections().size(), 3);
        // Frees "Spare" from being selected, so that it can be deleted in the last step.
        controller()->setSelectedConnection(*controller()->internalConnection());

        // With jobs: the question counts the two jobs the user sees; Cancel keeps everything.
        QTRY_VERIFY(manager->cardOf("Lab"));
        manager->cardOf("Lab")->deleteButton()->click();
        QTRY_VERIFY(messageShows(QStringLiteral("Its saved jobs (2) will be deleted with it")));
        QVERIFY(messageShows(QStringLiteral("\"Lab\"")));
        QVERIFY(pressInMessage(QStringLiteral("Cancel")));
        QTRY_COMPARE(deleted.size(), 2);
        QCOMPARE(controller()->connections().size(), 3);
        // Counts the child job as well: cancelling must leave all three.
        QCOMPARE(jobTitlesOf(QStringLiteral("Lab")).size(), 3);

        manager->cardOf("Lab")->deleteButton()->click();
        QTRY_VERIFY(messageShows(QStringLiteral("Its saved jobs (2)")));
        QVERIFY(pressInMessage(QStringLiteral("Delete")));
        QTRY_COMPARE(deleted.size(), 3);
        QVERIFY(!controller()->savedConnection("Lab"));
        QVERIFY(jobTitlesOf(QStringLiteral("Lab")).isEmpty());
        QCOMPARE(jobTitlesOf(QStringLiteral("Lab-2")), QStringList{"theirs"});
        // Jobs of the embedded server hang on its name in the same way and must not be touched.
        QCOMPARE(jobTitlesOf(QStringLiteral("Embedded Rclone")), QStringList{"embedded"});
        QTRY_VERIFY(!manager->cardOf("Lab"));

        // Without jobs: gone at once, no question.
        manager->cardOf("Spare")->deleteButton()->click();
        QTRY_COMPARE(deleted.size(), 4);
        QVERIFY(messageTexts().isEmpty());
        // "Lab" and "Spare" are gone, which leaves "Lab-2".
        QTRY_COMPARE(manager->externalCards().size(), 1);
    }

    // Self update: refused for the package manager's rclone; a failed code is shown as it is.
    void managerSelfUpdate_data() {
        // An empty executable stands for the file the test creates in its own home; the codes are
        // what the replaced update returns.
        QTest::addColumn<QString>("executable");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("package-managed")
            << "/usr/bin/rclone" << 0 << "installed by the system's package manager";
        QTest::newRow("succeeded") << "" << 0 << "Rclone selfupdate succeeded";
        QTest::newRow("command failed") << "" << 1 << "Rclone selfupdate failed: 1";
        QTest::newRow("no restart") << "" << -3 << "Rclone selfupdate failed: -3";
    }
    void managerSelfUpdate() {
        QFETCH(QString, executable);
        QFETCH(int, code);
        QFETCH(QString, shown);
        const QString own = QDir(testHome()).filePath(QStringLiteral("bin/rclone"));
        QDir().mkpath(QFileInfo(own).absolutePath());
        // Creates an empty file, so that the path exists. It is never run, because the update
        // itself is replaced below.
        QFile(own).open(QIODevice::WriteOnly);
        auto &hooks = connectionManagerHooks();
        // The hooks belong to the whole process, so a copy is kept and put back at both ends of
        // the test.
        const auto saved = hooks;
        int updates = 0;
        // The new hooks refer to local variables of this test, so they must not stay in place
        // after it.
        hooks.rcloneExecutable = [&] { return executable.isEmpty() ? own : executable; };
        // Counts the calls and returns the row's code, so no real update takes place.
        hooks.selfUpdate = [&, code]() -> QCoro::Task<int> {
            ++updates;
            co_return code;
        };
        ConnectionManagerDialog *manager = openManager();
        manager->embeddedCard()->selfUpdateButton()->click();
        if (!executable.isEmpty()) {
            QTRY_VERIFY(messageShows(shown));
            QVERIFY(messageShows(executable));
            // The refusal comes before any question, and the update must not have been started.
            QCOMPARE(updates, 0);
            hooks = saved;
            return;
        }
        QTRY_VERIFY(messageShows(QStringLiteral("Are you sure you want to update rclone?")));
        // The question names the very file that would be updated.
        QVERIFY(messageShows(own));
        QSignalSpy finished(manager, &ConnectionManagerDialog::selfUpdateFinished);
        QVERIFY(pressInMessage(QStringLiteral("Proceed")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), code);
        QCOMPARE(updates, 1);
        QTRY_VERIFY(messageShows(shown));
        // Waits until the embedded card stands there with its button again, before the hooks are
        // put back.
        QTRY_VERIFY(manager->embeddedCard() && manager->embeddedCard()->selfUpdateButton());
        hooks = saved;
    }
};

NIMBARA_TEST_GUI_MAIN(TestConnectionManager)
#include "test_connection_manager.moc"
