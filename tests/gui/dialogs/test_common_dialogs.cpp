/*
 * Drives the common dialogs inside one real, shown window. A case opens a dialog through its
 * public function, takes the overlay from DialogOverlay::topmost(), clicks or types on the widgets
 * a user could see, then checks what closed, what was answered and what was stored. The window and
 * page are built once and shared, so cleanup() closes leftover overlays and resets the setting and
 * the URL launcher after each case. Cases that change the page registration or the window size put
 * them back themselves.
 */
#include "core/rc/app_context.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/alert_notifier.h"
#include "gui/dialogs/choice_dialog_frame.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"
#include "support/isolated_environment.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace {

// findChildren searches the whole subtree, and isVisibleTo asks whether a widget would show if the
// overlay did, so explicitly hidden children are left out. The result is in object-tree order, not
// screen order; a caller that cares about position has to sort.
template <typename T> QList<T *> visibleIn(DialogOverlay *overlay) {
    QList<T *> found;
    for (T *w : overlay->findChildren<T *>()) {
        if (w->isVisibleTo(overlay))
            found.append(w);
    }
    return found;
}

// Needs the exact text and returns null when no visible button has it. Check boxes are candidates
// too, because the search is over QAbstractButton.
QAbstractButton *buttonLabelled(DialogOverlay *overlay, const QString &label) {
    for (QAbstractButton *b : visibleIn<QAbstractButton>(overlay)) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

// Gives each label's text() as set, markup included. contains() on the resulting list matches a
// whole label, not a part of one.
QStringList labelTexts(DialogOverlay *overlay) {
    QStringList texts;
    for (QLabel *l : visibleIn<QLabel>(overlay))
        texts << l->text();
    return texts;
}

// The point lies by the overlay's top-left corner, clear of the content, which sits in the middle.
void clickBarrier(DialogOverlay *overlay) {
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
}

// Runs the event loop for up to two seconds until the task completes. The value is written only on
// success; after a timeout the function returns false and the caller's preset is still there.
bool waitForTask(QCoro::Task<bool> &task, bool &value) {
    bool done = false;
    // The lambda must outlive its coroutine, which refers to its captures.
    auto body = [&]() -> QCoro::Task<> {
        value = co_await task;
        done = true;
    };
    // QCoro tasks start eagerly, so the wait is under way when this call returns. If the task had
    // already finished, done is set before the polling starts.
    auto waiter = body();
    return QTest::qWaitFor([&] { return done; }, 2000);
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds a slot from the one named alike
// with _data, one run per row. cleanup() follows each run, rows included.
class TestCommonDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The page is registered with DialogHost once its window is on screen. Dialogs opened without
    // a parent of their own then land in this window, which choiceDialogAnswers checks through
    // parentWidget().
    void initTestCase() {
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
        m_window = new QWidget;
        m_window->resize(900, 640);
        auto *layout = new QVBoxLayout(m_window);
        m_page = new QWidget;
        m_pageEdit = new QLineEdit(m_page);
        layout->addWidget(m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        DialogHost::setMainPage(m_page);
    }

    // Adding the page to the window's layout made it a child of the window, and the line edit is a
    // child of the page, so this one delete frees all three.
    void cleanupTestCase() { delete m_window; }

    void cleanup() {
        // The loop ends because close() takes an overlay off the open list at once, not at some
        // later turn of the event loop.
        while (DialogOverlay *top = DialogOverlay::topmost())
            top->close();
        // Deferred deletions are posted events that ordinary processing can hold back, so they are
        // flushed by type. The short wait then lets other queued work run before the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
        // Some cases leave this setting off; with it off, a later network error dialog would not
        // open at all.
        SettingsController::instance()->updateShowNetworkErrorDialog(true);
        // The launcher set by the setup guide case captures that case's locals by reference, so it
        // must not stay installed once the case has returned.
        setUrlLauncher({});
    }

    // The third row presses a button that closes with no value; the task must then answer false,
    // the same as an explicit refusal.
    void choiceDialogAnswers_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << "Delete" << true;
        QTest::newRow("no") << "Cancel" << false;
        QTest::newRow("closed without a value") << "Later" << false;
    }

    void choiceDialogAnswers() {
        QFETCH(QString, press);
        QFETCH(bool, expected);
        auto task = showChoiceDialog(QStringLiteral("Delete"), QStringLiteral("Delete 3 items?"),
                                     {ButtonAction::closeWith(QStringLiteral("Delete"), true),
                                      ButtonAction::closeWith(QStringLiteral("Cancel"), false),
                                      ButtonAction::closeWithoutValue(QStringLiteral("Later"))});
        // The overlay is already there when showChoiceDialog returns: the dialog opens before its
        // task first suspends.
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(overlay);
        QCOMPARE(overlay->parentWidget(), m_window);
        QVERIFY(labelTexts(overlay).contains(QStringLiteral("Delete 3 items?")));
        // All of them the shared filled button; the ones that do not go ahead stand first,
        // in list order, whatever order the caller gave.
        auto buttons = visibleIn<CustomFilledButton>(overlay);
        // The search gives no screen order, so the buttons are sorted left to right before their
        // positions are checked.
        std::sort(buttons.begin(), buttons.end(),
                  [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Cancel"));
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("Later"));
        QCOMPARE(buttons.at(2)->text(), QStringLiteral("Delete"));

        // Not closed by a click outside or Escape.
        clickBarrier(overlay);
        QTest::keyClick(overlay->focusWidget() ? overlay->focusWidget() : overlay, Qt::Key_Escape);
        QCOMPARE(DialogOverlay::topmost(), overlay);

        QTest::mouseClick(buttonLabelled(overlay, press), Qt::LeftButton);
        // Starts as the opposite of what is expected, so a value that was never written cannot
        // pass. For "yes" it starts false and has to become true.
        bool value = !expected;
        QVERIFY(waitForTask(task, value));
        QCOMPARE(value, expected);
        QVERIFY(!DialogOverlay::topmost());
    }

    // A button built from a plain callback runs it and leaves the dialog open. The second click
    // proves that the button still works afterwards, and only the closeWith button ends the task.
    void choiceActionThatDoesNotCloseKeepsTheDialogOpen() {
        int runs = 0;
        auto task = showChoiceDialog(QStringLiteral("T"), QStringLiteral("M"),
                                     {ButtonAction(QStringLiteral("Count"), [&] { ++runs; }),
                                      ButtonAction::closeWith(QStringLiteral("Done"), true)});
        DialogOverlay *overlay = DialogOverlay::topmost();
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("Count")), Qt::LeftButton);
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("Count")), Qt::LeftButton);
        QCOMPARE(runs, 2);
        QCOMPARE(DialogOverlay::topmost(), overlay);
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("Done")), Qt::LeftButton);
        bool value = false;
        QVERIFY(waitForTask(task, value));
        QVERIFY(value);
    }

    void dialogWithNowhereToOpenCountsAsClosedWithoutValue() {
        // The overlay deletes itself once finished, even if it never opened; the QPointer turns
        // null when that happens.
        QPointer<DialogOverlay> overlay = new DialogOverlay(new QLabel, false);
        // Begins as a valid string, so it can only become invalid if the callback ran and was
        // handed an empty QVariant.
        QVariant seen = QStringLiteral("unset");
        overlay->whenFinished([&](const QVariant &v) { seen = v; });
        overlay->open(nullptr);
        QVERIFY(overlay->isFinished());
        QVERIFY(DialogOverlay::openOverlays().isEmpty());
        // isFinished() is true directly after open(), but the callback and the deletion may need a
        // turn of the event loop, hence the retrying checks.
        QTRY_VERIFY(!seen.isValid());
        QTRY_VERIFY(overlay.isNull());
    }

    void messageDialogHasOneOkButton() {
        showMessageDialog(QStringLiteral("Success"), QStringLiteral("Saved."));
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(overlay);
        QVERIFY(overlay->findChild<ChoiceDialogFrame *>());
        const auto buttons = visibleIn<CustomFilledButton>(overlay);
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("OK"));
        QVERIFY(labelTexts(overlay).contains(QStringLiteral("Success")));
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QVERIFY(!DialogOverlay::topmost());
    }

    void alertRunsCallbackBeforeClosing_data() {
        QTest::addColumn<bool>("withCallback");
        QTest::newRow("with callback") << true;
        QTest::newRow("without callback") << false;
    }

    // The callback looks for an open overlay while it runs, which fixes the order: callback first,
    // close second. Without a callback both counters stay at their start values, and the button
    // must still close the dialog.
    void alertRunsCallbackBeforeClosing() {
        QFETCH(bool, withCallback);
        bool openDuringCallback = false;
        int calls = 0;
        std::function<void()> callback;
        if (withCallback) {
            callback = [&] {
                ++calls;
                openDuringCallback = DialogOverlay::topmost() != nullptr;
            };
        }
        showAlertDialog(m_page, QStringLiteral("Error"), QStringLiteral("Failed."),
                        QStringLiteral("Got it"), callback);
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(overlay);
        QVERIFY(overlay->findChild<CustomDialog *>());
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("Got it")), Qt::LeftButton);
        QVERIFY(!DialogOverlay::topmost());
        QCOMPARE(calls, withCallback ? 1 : 0);
        QCOMPARE(openDuringCallback, withCallback);
    }

    void alertClosesOnClickOutsideAndEscape() {
        showAlertDialog(nullptr, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("OK"));
        clickBarrier(DialogOverlay::topmost());
        QVERIFY(!DialogOverlay::topmost());

        showAlertDialog(nullptr, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("OK"));
        DialogOverlay *overlay = DialogOverlay::topmost();
        // The key goes to whatever has the focus in the application, so this also needs the dialog
        // to have taken the focus on opening.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The pointer is only compared, not followed, as the overlay may be gone by now.
        QVERIFY(!DialogOverlay::openOverlays().contains(overlay));
    }

    // hideLoadingDialog() has to find the loading overlay itself. If it closed the topmost one,
    // the alert opened later would vanish and the loading dialog would stay.
    void loadingDialogClosesOnlyItself() {
        showLoadingDialog();
        DialogOverlay *loading = DialogOverlay::topmost();
        QVERIFY(loading);
        // The user cannot close it.
        clickBarrier(loading);
        QCOMPARE(DialogOverlay::topmost(), loading);

        // Something else opened over it stays when the loading dialog is hidden.
        showAlertDialog(nullptr, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("OK"));
        DialogOverlay *alert = DialogOverlay::topmost();
        hideLoadingDialog();
        QCOMPARE(DialogOverlay::openOverlays(), QList<DialogOverlay *>{alert});
        // With no loading dialog left, hiding closes nothing.
        hideLoadingDialog();
        QCOMPARE(DialogOverlay::openOverlays(), QList<DialogOverlay *>{alert});
    }

    void nestedLoadingDialogsCloseNewestFirst() {
        showLoadingDialog();
        DialogOverlay *first = DialogOverlay::topmost();
        showLoadingDialog();
        DialogOverlay *second = DialogOverlay::topmost();
        QVERIFY(first != second);
        hideLoadingDialog();
        QCOMPARE(DialogOverlay::openOverlays(), QList<DialogOverlay *>{first});
        hideLoadingDialog();
        QVERIFY(DialogOverlay::openOverlays().isEmpty());
    }

    // A request made while the dialog is open is dropped, not queued: the first text stays and
    // nothing follows it. Closing clears the open flag, so the third request gets through, this
    // time with its own title in place of the default one.
    void networkErrorOpensOnceAtATime() {
        showNetworkErrorDialog(nullptr, QStringLiteral("first"));
        showNetworkErrorDialog(nullptr, QStringLiteral("second"));
        QCOMPARE(DialogOverlay::openOverlays().size(), 1);
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(isNetworkErrorDialogOpen());
        QVERIFY(labelTexts(overlay).contains(QStringLiteral("first")));
        QVERIFY(labelTexts(overlay).contains(QStringLiteral("Network Error")));
        QCOMPARE(overlay->findChild<QCheckBox *>()->text(),
                 QStringLiteral("Don't show this message again"));
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("OK")), Qt::LeftButton);
        QVERIFY(!isNetworkErrorDialogOpen());
        QVERIFY(SettingsController::instance()->state().showNetworkErrorDialog);

        showNetworkErrorDialog(nullptr, QStringLiteral("third"), QStringLiteral("Copy failed"));
        QVERIFY(isNetworkErrorDialogOpen());
        QVERIFY(labelTexts(DialogOverlay::topmost()).contains(QStringLiteral("Copy failed")));
    }

    // The setting goes off only when the box is ticked and OK is pressed. Ticking the box and then
    // clicking outside discards the choice.
    void networkErrorDontShowAgain_data() {
        QTest::addColumn<bool>("check");
        QTest::addColumn<bool>("pressOk");
        QTest::addColumn<bool>("settingAfter");
        QTest::newRow("checked, OK") << true << true << false;
        QTest::newRow("checked, click outside") << true << false << true;
        QTest::newRow("unchecked, OK") << false << true << true;
    }

    void networkErrorDontShowAgain() {
        QFETCH(bool, check);
        QFETCH(bool, pressOk);
        QFETCH(bool, settingAfter);
        showNetworkErrorDialog(m_page, QStringLiteral("boom"));
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(overlay);
        auto *box = overlay->findChild<QCheckBox *>();
        QVERIFY(!box->isChecked());
        if (check)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(box->isChecked(), check);
        if (pressOk)
            QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("OK")), Qt::LeftButton);
        else
            clickBarrier(overlay);
        QVERIFY(!isNetworkErrorDialogOpen());
        QCOMPARE(SettingsController::instance()->state().showNetworkErrorDialog, settingAfter);

        // Once switched off, no further dialog opens and the open flag stays clear.
        showNetworkErrorDialog(m_page, QStringLiteral("again"));
        // The first row ends with the setting off, so this expects a clear flag and no overlay;
        // the other two rows expect a fresh dialog and one overlay.
        QCOMPARE(isNetworkErrorDialogOpen(), settingAfter);
        QCOMPARE(DialogOverlay::openOverlays().size(), settingAfter ? 1 : 0);
    }

    // With no page to open on, the task comes back already complete and the open flag is not left
    // set, which would block later calls.
    void tooManyOpenFilesNeedsTheMainPage() {
        DialogHost::setMainPage(nullptr);
        auto task = showTooManyOpenFilesDialog();
        QVERIFY(task.isReady());
        QVERIFY(!isTooManyOpenFilesDialogOpen());
        QVERIFY(DialogOverlay::openOverlays().isEmpty());
        // cleanup() does not restore the page, and the cases that follow depend on it.
        DialogHost::setMainPage(m_page);
    }

    // The second call returns a finished task and opens nothing, while the first task stays
    // pending until OK is pressed. A click outside neither closes the dialog nor completes the
    // task.
    void tooManyOpenFilesOpensOnceAndCompletesOnClose() {
        auto task = showTooManyOpenFilesDialog();
        auto again = showTooManyOpenFilesDialog();
        QVERIFY(again.isReady());
        QCOMPARE(DialogOverlay::openOverlays().size(), 1);
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(isTooManyOpenFilesDialogOpen());
        const QStringList texts = labelTexts(overlay);
        QVERIFY(texts.contains(QStringLiteral("Too many open files")));
        QVERIFY(texts.contains(QStringLiteral("🔧 View Setup Guide")));
        // Joining the texts allows a search for part of a label, where contains() on the list
        // would need the whole text.
        QVERIFY(texts.join('\n').contains(
            QStringLiteral("Nimbara couldn't continue because your system's file handle limit "
                           "was reached.")));
        QVERIFY(texts.join('\n').contains(QStringLiteral("ulimit -n")));
        clickBarrier(overlay);
        QVERIFY(!task.isReady());
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("OK")), Qt::LeftButton);
        QVERIFY(!isTooManyOpenFilesDialogOpen());
        QTRY_VERIFY(task.isReady());
    }

    void setupGuideLinkOpensTheGuideOrSaysItCouldNot_data() {
        QTest::addColumn<bool>("canOpen");
        QTest::newRow("opens") << true;
        QTest::newRow("cannot open") << false;
    }

    void setupGuideLinkOpensTheGuideOrSaysItCouldNot() {
        QFETCH(bool, canOpen);
        QList<QUrl> opened;
        // Replaces the real launch, so no browser is started. It records the address and reports
        // the row's outcome, and a toast is expected only when that outcome is false.
        setUrlLauncher([&](const QUrl &url) {
            opened << url;
            return canOpen;
        });
        auto task = showTooManyOpenFilesDialog();
        DialogOverlay *overlay = DialogOverlay::topmost();
        auto *link = overlay->findChild<QLabel *>(QStringLiteral("setupGuideLink"));
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{fileHandleLimitGuideUrl()});
        QVERIFY(fileHandleLimitGuideUrl().path().startsWith(QStringLiteral("/support/howto/FAQ/")));
        Toast *toast = Toast::current(m_window);
        QCOMPARE(toast != nullptr, !canOpen);
        if (toast) {
            QCOMPARE(toast->text(),
                     QStringLiteral("Could not launch ") + fileHandleLimitGuideUrl().toString());
            // The toast belongs to the shared window, so it is taken down before the next case.
            toast->dismiss();
        }
    }

    void featureComingSoonTexts() {
        showFeatureComingSoonDialog(m_page);
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(overlay);
        const QStringList texts = labelTexts(overlay);
        QVERIFY(texts.contains(QStringLiteral("Feature Coming Soon")));
        QVERIFY(texts.contains(QStringLiteral("This feature is coming soon. Please stay tuned!")));
        clickBarrier(overlay);
        QCOMPARE(DialogOverlay::topmost(), overlay);
        QTest::mouseClick(buttonLabelled(overlay, QStringLiteral("OK")), Qt::LeftButton);
        QVERIFY(!DialogOverlay::topmost());
    }

    // Span text is escaped before it goes into the label's HTML: "<b>" must come out as
    // "&lt;b&gt;", a line break as "<br/>", and red as "#ff0000". No title is passed, so "Notice"
    // is the default.
    void richTextShowsEscapedColouredSpans() {
        showRichTextDialog(m_page, {{QStringLiteral("Error: <b>"), QColor(Qt::red), {}, true},
                                    {QStringLiteral("line\nnext"), {}, {}}});
        DialogOverlay *overlay = DialogOverlay::topmost();
        QVERIFY(labelTexts(overlay).contains(QStringLiteral("Notice")));
        auto *label = overlay->findChild<QLabel *>(QStringLiteral("richText"));
        QVERIFY(label->text().contains(QStringLiteral("color: #ff0000")));
        QVERIFY(label->text().contains(QStringLiteral("Error: &lt;b&gt;")));
        QVERIFY(label->text().contains(QStringLiteral("line<br/>next")));
        clickBarrier(overlay);
        QVERIFY(!DialogOverlay::topmost());
    }

    void dialogKeepsKeysAndFocusToItself() {
        int shortcutFired = 0;
        // Lives on the stack, so the key binding leaves the shared window when the case ends.
        QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), m_window);
        connect(&shortcut, &QShortcut::activated, this, [&] { ++shortcutFired; });
        m_pageEdit->setFocus();
        QTest::keyClick(m_pageEdit, Qt::Key_R, Qt::ControlModifier);
        // Shows that the shortcut works from the page; otherwise the unchanged count inside the
        // dialog would prove nothing.
        QCOMPARE(shortcutFired, 1);

        showAlertDialog(nullptr, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("OK"));
        DialogOverlay *overlay = DialogOverlay::topmost();
        QWidget *inside = QApplication::focusWidget();
        QVERIFY(inside && overlay->isAncestorOf(inside));
        QTest::keyClick(inside, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(shortcutFired, 1);
        // Focus sent back to the page returns to the dialog.
        m_pageEdit->setFocus();
        QTRY_VERIFY(overlay->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(overlay->isAncestorOf(QApplication::focusWidget()));

        overlay->close();
        // Closing hands the focus back to the widget that had it before the dialog opened.
        QCOMPARE(QApplication::focusWidget(), m_pageEdit);
    }

    // The overlay must cover the window before and after a resize, with its content centred. At
    // 1000 by 700 both centres are (499, 349), since QRect halves the last pixel's coordinates,
    // 999 and 699, and rounds down.
    void overlayFollowsWindowSize() {
        showAlertDialog(nullptr, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("OK"));
        DialogOverlay *overlay = DialogOverlay::topmost();
        QCOMPARE(overlay->geometry(), m_window->rect());
        m_window->resize(1000, 700);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 1000, 700));
        QCOMPARE(overlay->content()->geometry().center(), overlay->rect().center());
        // Back to the size from initTestCase, as the window is shared.
        m_window->resize(900, 640);
    }

    // The signals are handled directly, so a dialog is open as soon as the emit returns.
    // Connecting twice must still give one dialog per request. Switching network errors off
    // silences only those: the open-files request still gets through.
    void coreRequestsReachTheDialogs() {
        connectCommonDialogRequests();
        connectCommonDialogRequests();
        Q_EMIT AppContext::instance()->networkErrorDialogRequested(QStringLiteral("from core"));
        QCOMPARE(DialogOverlay::openOverlays().size(), 1);
        QVERIFY(labelTexts(DialogOverlay::topmost()).contains(QStringLiteral("from core")));
        DialogOverlay::topmost()->close();

        SettingsController::instance()->updateShowNetworkErrorDialog(false);
        Q_EMIT AppContext::instance()->networkErrorDialogRequested(QStringLiteral("quiet"));
        QVERIFY(DialogOverlay::openOverlays().isEmpty());

        Q_EMIT AppContext::instance()->tooManyOpenFilesRequested();
        QVERIFY(isTooManyOpenFilesDialogOpen());
    }

    // The notifier is a singleton that cleanup() does not reset, so the case expects it empty and
    // clears it again. Two alerts and one clear make three changes, the second alert replacing the
    // first.
    void globalAlertKeepsOnlyTheLatestMessage() {
        AlertNotifier *alerts = AlertNotifier::instance();
        QSignalSpy changed(alerts, &AlertNotifier::changed);
        QCOMPARE(alerts->state(), AlertState{});
        alerts->showAlert(QStringLiteral("Error: first"));
        alerts->showAlert(QStringLiteral("Error: second"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(alerts->state(), (AlertState{QStringLiteral("Error: second"), true}));
        alerts->clearAlert();
        QCOMPARE(alerts->state(), AlertState{});
        QCOMPARE(changed.count(), 3);
    }

private:
    // Owns the page and the line edit through Qt's parent links.
    QWidget *m_window = nullptr;
    QWidget *m_page = nullptr;
    QLineEdit *m_pageEdit = nullptr;
};

// The class is defined in a .cpp file, so the moc output has to be included after it; without that
// its meta-object would be undefined at link time.
NIMBARA_TEST_GUI_MAIN(TestCommonDialogs)
#include "test_common_dialogs.moc"
