#include "app/app_wiring.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language_settings.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/server/rclone_flag_support.h"
#include "core/settings/rclone_restart_state.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/connections/connection_manager_dialog.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/main_page.h"
#include "gui/shell/settings/dense_checkbox_tile.h"
#include "gui/shell/settings/location_row.h"
#include "gui/shell/settings/settings_dialog.h"
#include "gui/shell/settings/settings_dropdown.h"
#include "gui/shell/settings/settings_embedded_rclone_tab.h"
#include "gui/shell/settings/settings_general_tab.h"
#include "gui/shell/settings/settings_interface_tab.h"
#include "gui/shell/settings/text_input_row.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "support/isolated_environment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

QList<DialogOverlay *> guardsOpen() {
    QList<DialogOverlay *> found;
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        for (QLabel *label : overlay->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Unsaved Changes to Rclone Settings"))
                found.append(overlay);
    return found;
}

QAbstractButton *buttonIn(DialogOverlay *overlay, const QString &text) {
    for (QAbstractButton *button : overlay->findChildren<QAbstractButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Types into a row's field and leaves the edit waiting for its 500 ms.
void typeInto(QLineEdit *field, const QString &text) {
    field->selectAll();
    QTest::keyClicks(field, text);
}

QStringList queuedEventNames() {
    QStringList names;
    for (const auto &event : UsageDataCollector::instance()->queuedEvents())
        names.append(QString::fromStdString(event.value("event", std::string())));
    return names;
}

bool overlayShowsLabel(const QString &text) {
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        for (QLabel *label : overlay->findChildren<QLabel *>())
            if (label->text() == text)
                return true;
    return false;
}

struct Delivered {
    QStringList values;
    std::function<void(const QString &)> callback() {
        return [this](const QString &value) { values.append(value); };
    }
};

} // namespace

// The settings rows and pages in the program's own wiring: what is stored when, what is never
// refilled, the restart guard on leaving the embedded-rclone tab, and the refused flags.
class TestSettingsPages : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_host;
    QPointer<DialogOverlay> m_dialog;

    SettingsDialog *openDialog(int tab) {
        m_dialog = openSettingsDialog(m_host.get(), tab);
        auto *dialog = m_dialog->findChild<SettingsDialog *>();
        return dialog;
    }

    SettingsController *settings() { return SettingsController::instance(); }

    // Until rclone has told which flags take a value, a word after a flag reads as its value:
    // the checks that refuse such a word wait for the learning the tab started (joined, never
    // run twice), however long rclone takes on a busy machine.
    bool flagsLearned() {
        const QString executable =
            EmbeddedRcloneManager::getRcloneExecutablePath(settings()->state().localRcloneLocation);
        return QCoro::waitFor(RcloneFlagSupport::knownFlags(executable)).has_value();
    }

private Q_SLOTS:
    void initTestCase() {
        installAppWiring();
        startServices();
        settings()->loadSettings();
        // What the root screen does as it starts: the interface follows the language setting.
        applyInterfaceLanguageFromSettings();
    }

    void init() {
        m_host = std::make_unique<QWidget>();
        m_host->resize(1200, 950);
        m_host->show();
        DialogHost::setMainPage(m_host.get());
        LocationRow::setPicker({});
    }

    void cleanup() {
        for (DialogOverlay *overlay : DialogOverlay::openOverlays())
            delete overlay;
        m_host.reset();
        RcloneRestartState::instance().clear();
        settings()->updateRcloneGlobalFlags(QStringLiteral("--s3-directory-markers"));
        settings()->updateUILanguage(UILanguage::english);
    }

    // Quick typing is reported once, with everything typed, after the pause.
    // After a live switch to each language, in a 1024 x 768 window, every line of the General
    // tab is whole: either its body fits the tab or it scrolls to show the rest.
    void generalTabIsWholeInEveryLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("Korean") << int(UILanguage::korean);
        QTest::newRow("Japanese") << int(UILanguage::japanese);
        QTest::newRow("German") << int(UILanguage::german);
        QTest::newRow("French") << int(UILanguage::french);
    }

    void generalTabIsWholeInEveryLanguage() {
        QFETCH(int, language);
        // The program's own style: scroll bars that show only while scrolling.
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(kDefaultThemeColor));
        m_host->resize(1024, 768);
        SettingsDialog *dialog = openDialog(SettingsDialog::general);
        QVERIFY(dialog);
        settings()->updateUILanguage(UILanguage(language));
        const auto restore =
            qScopeGuard([this] { settings()->updateUILanguage(UILanguage::english); });
        QTRY_VERIFY(AppLocalizations::of().language() != QLatin1String("Language"));
        // The tab has taken the new language (the dialog may make its page again for it).
        QTRY_VERIFY([&] {
            auto *page = m_dialog ? m_dialog->findChild<SettingsGeneralTab *>() : nullptr;
            if (!page)
                return false;
            for (QLabel *label : page->findChildren<QLabel *>())
                if (label->text() == AppLocalizations::of().launchAtLogin())
                    return true;
            return false;
        }());
        QVERIFY(m_dialog);
        QPointer<SettingsGeneralTab> tab = m_dialog->findChild<SettingsGeneralTab *>();
        QVERIFY(tab);
        QPointer<QScrollArea> scroll = tab->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QPointer<QWidget> body = scroll->widget();
        QTRY_VERIFY([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (!body || !scroll)
                return false;
            // The body is as tall as its lines need; what the tab cannot show scrolls.
            const int needed = body->layout()->totalHeightForWidth(body->width()) > 0
                                   ? body->layout()->totalHeightForWidth(body->width())
                                   : body->layout()->totalMinimumSize().height();
            if (body->height() < needed) {
                qWarning("body %d high, needs %d", body->height(), needed);
                return false;
            }
            // Whole, or a scroll bar in view says that more follows: the program's scroll bars
            // otherwise show only while scrolling, and a line cut at the edge gives no sign.
            const int hidden = body->height() - scroll->viewport()->height();
            QScrollBar *bar = scroll->verticalScrollBar();
            const bool barShown =
                bar->isVisible() && bar->maximum() >= hidden &&
                !bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar);
            if (hidden > 0 && !barShown) {
                qWarning("%d px below the tab and no scroll bar in view", hidden);
                return false;
            }
            return true;
        }());
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/e2e-shots");
        QDir().mkpath(dir);
        m_host->grab().save(dir + QStringLiteral("/settings-general-%1.png")
                                      .arg(QString::fromLatin1(QTest::currentDataTag())));
    }

    void textRowsReportOnceAfterThePause_data() {
        QTest::addColumn<bool>("location");
        QTest::newRow("location row") << true;
        QTest::newRow("text row") << false;
    }
    void textRowsReportOnceAfterThePause() {
        QFETCH(bool, location);
        Delivered delivered;
        std::unique_ptr<QWidget> row;
        QLineEdit *field = nullptr;
        if (location) {
            auto *r = new LocationRow("Folder", "", "/a", LocationRow::PickerKind::folder, true,
                                      delivered.callback());
            field = r->field();
            row.reset(r);
        } else {
            auto *r = new TextInputRow("Flags", "", "", false, delivered.callback());
            field = r->field();
            row.reset(r);
        }
        QTest::keyClicks(field, QStringLiteral("xyz"));
        QVERIFY(delivered.values.isEmpty());
        QTRY_COMPARE(delivered.values.size(), 1);
        QCOMPARE(delivered.values.first(),
                 location ? QStringLiteral("/axyz") : QStringLiteral("xyz"));
        // Nothing more arrives later: the next report is of the next edit.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_COMPARE(delivered.values.size(), 2);
        QCOMPARE(delivered.values.last(), location ? QStringLiteral("/axy") : QStringLiteral("xy"));
    }

    // A row going away (tab switch, dialog closed) reports what still waits instead of losing it.
    void waitingEditIsReportedWhenTheRowGoes() {
        Delivered delivered;
        auto *row = new TextInputRow("Flags", "", "", false, delivered.callback());
        QTest::keyClicks(row->field(), QStringLiteral("--fast-list"));
        QVERIFY(row->hasPendingEdit());
        delete row;
        QCOMPARE(delivered.values, QStringList{QStringLiteral("--fast-list")});
    }

    // A picked path is shown and reported at once with "/" for "\", and only once.
    void pickedPathIsReportedAtOnce() {
        Delivered delivered;
        int asked = 0;
        std::optional<QString> answer = QStringLiteral("C:\\Users\\me\\rclone.conf");
        LocationRow::setPicker([&](QWidget *, LocationRow::PickerKind kind) {
            ++asked;
            [&] { QCOMPARE(kind, LocationRow::PickerKind::file); }();
            return answer;
        });
        LocationRow row("Config", "", "/old", LocationRow::PickerKind::file, true,
                        delivered.callback());
        row.browseButton()->click();
        QCOMPARE(row.field()->text(), QStringLiteral("C:/Users/me/rclone.conf"));
        QCOMPARE(delivered.values, QStringList{QStringLiteral("C:/Users/me/rclone.conf")});
        QVERIFY(!row.hasPendingEdit());

        // Cancelled: nothing changes.
        answer.reset();
        row.browseButton()->click();
        QCOMPARE(asked, 2);
        QCOMPARE(row.field()->text(), QStringLiteral("C:/Users/me/rclone.conf"));
        QCOMPARE(delivered.values.size(), 1);

        // Disabled: the field takes nothing and the picker is not asked.
        row.setRowEnabled(false);
        QVERIFY(!row.field()->isEnabled());
        row.browse();
        QCOMPARE(asked, 2);
    }

    void passwordRowStartsHidden() {
        TextInputRow row("Password", "", "secret", true, {});
        QCOMPARE(row.field()->echoMode(), QLineEdit::Password);
        QVERIFY(!row.visibilityToggle()->property("showsOpenEye").toBool());
        row.visibilityToggle()->trigger();
        QCOMPARE(row.field()->echoMode(), QLineEdit::Normal);
        QVERIFY(row.visibilityToggle()->property("showsOpenEye").toBool());
        TextInputRow plain("Flags", "", "x", false, {});
        QCOMPARE(plain.field()->echoMode(), QLineEdit::Normal);
        QVERIFY(!plain.visibilityToggle());
    }

    // What the user is typing is not overwritten by the stored value.
    void fieldBeingEditedIsNotRefilled() {
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(tab);
        typeInto(tab->globalFlagsRow()->field(), QStringLiteral("--fast"));
        settings()->updateRcloneGlobalFlags(QStringLiteral("--checkers=2"));
        QCOMPARE(tab->globalFlagsRow()->field()->text(), QStringLiteral("--fast"));
        QTest::keyClick(tab->globalFlagsRow()->field(), Qt::Key_Return);
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--fast"));
        // Not being edited: it shows what is stored.
        settings()->updateRcloneGlobalFlags(QStringLiteral("--checkers=2"));
        QCOMPARE(tab->globalFlagsRow()->field()->text(), QStringLiteral("--checkers=2"));
    }

    // Flags are stored only once the user finishes the edit, and only when accepted: a prefix
    // that reads as valid while typing ("--fast-list" on the way to more) is never stored, and a
    // refused text leaves the last accepted value stored, also when the dialog is closed on it.
    void flagsAreStoredOnlyWhenTheEditIsFinished() {
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        TextInputRow *row = tab->globalFlagsRow();
        const QString before = settings()->state().rcloneGlobalFlags;
        QVERIFY(flagsLearned());
        typeInto(row->field(), QStringLiteral("--fast-list x"));
        QTRY_VERIFY(!row->problem().isEmpty());
        // The pause after a text that reads as valid: judged, not stored.
        QTest::keyClick(row->field(), Qt::Key_Backspace);
        QTest::keyClick(row->field(), Qt::Key_Backspace);
        QTRY_VERIFY2(row->problem().isEmpty(), qPrintable(row->problem()));
        QCOMPARE(settings()->state().rcloneGlobalFlags, before);
        QVERIFY(!tab->isRestartRequired());

        QTest::keyClick(row->field(), Qt::Key_Return);
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        QVERIFY(tab->isRestartRequired());

        QTest::keyClicks(row->field(), QStringLiteral(" --exclude \"a b"));
        QTRY_VERIFY(row->problem().startsWith(QStringLiteral("A quote is not closed")));
        QTest::keyClick(row->field(), Qt::Key_Return);
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        // The refused text stays for the user to mend, also across a change elsewhere.
        settings()->updateRcloneLogFileName(QStringLiteral("other.log"));
        QCOMPARE(row->field()->text(), QStringLiteral("--fast-list --exclude \"a b"));
        settings()->updateRcloneLogFileName(QStringLiteral("rclone.log"));

        // As after a restart with the stored flags: the close below asks nothing.
        RcloneRestartState::instance().takeSnapshot(settings()->state());
        dialog->findChild<QAbstractButton *>(QStringLiteral("settingsCloseButton"))->click();
        QTRY_VERIFY(!m_dialog);
        QVERIFY(guardsOpen().isEmpty());
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        dialog = openDialog(SettingsDialog::embeddedRclone);
        tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QCOMPARE(tab->globalFlagsRow()->field()->text(), QStringLiteral("--fast-list"));
    }

    void protectionFlagsAreRefused() {
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        typeInto(tab->globalFlagsRow()->field(), QStringLiteral("--fast-list --rc-addr=0.0.0.0:1"));
        tab->globalFlagsRow()->flush();
        QVERIFY2(tab->globalFlagsRow()->problem().startsWith(QStringLiteral("--rc-addr is not")),
                 qPrintable(tab->globalFlagsRow()->problem()));
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--s3-directory-markers"));
        QVERIFY(!tab->isRestartRequired());
        typeInto(tab->globalFlagsRow()->field(), QStringLiteral("--fast-list"));
        tab->globalFlagsRow()->flush();
        QVERIFY(tab->globalFlagsRow()->problem().isEmpty());
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        QVERIFY(tab->isRestartRequired());
        QVERIFY(tab->restartWarning()->isVisibleTo(tab));
    }

    // A flag string that would leave rclone a word to serve as a folder, or that cannot be
    // read, is refused under the field and not stored; the tab asks rclone once which of its
    // flags take a value.
    void flagsLeavingAWordToServeAreRefused_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("problem");
        QTest::newRow("word after a switch")
            << "--fast-list served"
            << "\"served\": rclone would take this as a folder to serve";
        QTest::newRow("stray word of an unquoted value") << "--exclude a b --bwlimit 2M"
                                                         << "\"b\": rclone would take this";
        QTest::newRow("quote left open") << "--exclude \"a b"
                                         << "A quote is not closed";
        QTest::newRow("quoted value") << "--exclude \"a b\" --bwlimit 2M" << QString();
    }

    void flagsLeavingAWordToServeAreRefused() {
        QFETCH(QString, flags);
        QFETCH(QString, problem);
        QFile::remove(RcloneFlagSupport::cachePath());
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(flagsLearned());
        QVERIFY(RcloneFlagSupport::cachedFlags(EmbeddedRcloneManager::getRcloneExecutablePath(
            settings()->state().localRcloneLocation)));
        typeInto(tab->globalFlagsRow()->field(), flags);
        tab->globalFlagsRow()->flush();
        if (problem.isEmpty()) {
            QVERIFY2(tab->globalFlagsRow()->problem().isEmpty(),
                     qPrintable(tab->globalFlagsRow()->problem()));
            QCOMPARE(settings()->state().rcloneGlobalFlags, flags);
        } else {
            QVERIFY2(tab->globalFlagsRow()->problem().startsWith(problem),
                     qPrintable(tab->globalFlagsRow()->problem()));
            QCOMPARE(settings()->state().rcloneGlobalFlags,
                     QStringLiteral("--s3-directory-markers"));
            QVERIFY(!tab->isRestartRequired());
        }
    }

    // The DEBUG level says, while it is chosen, that its log holds secrets.
    void debugLevelSaysItsLogHoldsSecrets() {
        settings()->updateRcloneLogEnabled(true);
        settings()->updateRcloneLogLevel(RcloneLogLevel::debug);
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(tab->debugLogNote()->isVisibleTo(tab));
        QVERIFY(tab->debugLogNote()->text().contains(QStringLiteral("passwords of new remotes")));
        settings()->updateRcloneLogLevel(RcloneLogLevel::info);
        QVERIFY(!tab->debugLogNote()->isVisibleTo(tab));
        settings()->updateRcloneLogLevel(RcloneLogLevel::debug);
        QVERIFY(tab->debugLogNote()->isVisibleTo(tab));
        // Without a log there is nothing to warn about.
        settings()->updateRcloneLogEnabled(false);
        QVERIFY(!tab->debugLogNote()->isVisibleTo(tab));
        settings()->updateRcloneLogLevel(RcloneLogLevel::notice);
    }

    // Typed just before the tab is left: saved, so the guard asks; Go back shows the tab and its
    // warning without a second guard; Discard puts the value back.
    void leavingWithAPendingRestartAsks() {
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(!tab->isRestartRequired());
        typeInto(tab->globalFlagsRow()->field(), QStringLiteral("--fast-list"));
        dialog->clickTab(SettingsDialog::networkAndMisc);
        QCOMPARE(dialog->currentTab(), int(SettingsDialog::networkAndMisc));
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--fast-list"));
        QTRY_COMPARE(guardsOpen().size(), 1);

        buttonIn(guardsOpen().first(), QStringLiteral("Go back"))->click();
        QTRY_COMPARE(dialog->currentTab(), int(SettingsDialog::embeddedRclone));
        tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(tab->isRestartRequired());
        QVERIFY(guardsOpen().isEmpty());

        dialog->clickTab(SettingsDialog::general);
        QTRY_COMPARE(guardsOpen().size(), 1);
        buttonIn(guardsOpen().first(), QStringLiteral("Discard Changes"))->click();
        QTRY_COMPARE(settings()->state().rcloneGlobalFlags,
                     QStringLiteral("--s3-directory-markers"));
        QVERIFY(!RcloneRestartState::instance().isPending());
        QCOMPARE(dialog->currentTab(), int(SettingsDialog::general));
        dialog->clickTab(SettingsDialog::embeddedRclone);
        tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(!tab->isRestartRequired());
    }

    void otherTabsNeverAsk() {
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        // Leaving the rclone tab with nothing changed asks nothing.
        dialog->clickTab(SettingsDialog::general);
        QVERIFY(guardsOpen().isEmpty());
        // A change pending from an earlier visit: leaving the other tabs still asks nothing.
        settings()->updateRcloneLogFileName(QStringLiteral("other.log"));
        RcloneRestartState::instance().check(settings()->state());
        QVERIFY(RcloneRestartState::instance().isPending());
        for (int tab : {1, 3, 0})
            dialog->clickTab(tab);
        QCoreApplication::processEvents();
        QVERIFY(guardsOpen().isEmpty());
        settings()->updateRcloneLogFileName(QStringLiteral("rclone.log"));
    }

    // Closing with a change waiting for a restart asks as leaving the tab does, an edit typed
    // just now included: Go back keeps the dialog on the tab, Discard puts the value back and
    // closes it. With nothing waiting, Close closes at once.
    void closingWithAPendingRestartAsks() {
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("settingsCloseButton"));
        QVERIFY(close);
        typeInto(tab->globalFlagsRow()->field(),
                 QStringLiteral("--s3-directory-markers --fast-list"));
        close->click();
        QCOMPARE(settings()->state().rcloneGlobalFlags,
                 QStringLiteral("--s3-directory-markers --fast-list"));
        QTRY_COMPARE(guardsOpen().size(), 1);
        QVERIFY(m_dialog);

        buttonIn(guardsOpen().first(), QStringLiteral("Go back"))->click();
        QTRY_VERIFY(guardsOpen().isEmpty());
        QVERIFY(m_dialog);
        QCOMPARE(dialog->currentTab(), int(SettingsDialog::embeddedRclone));
        tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(tab->isRestartRequired());

        // Asked again at the next Close.
        close->click();
        QTRY_COMPARE(guardsOpen().size(), 1);
        buttonIn(guardsOpen().first(), QStringLiteral("Discard Changes"))->click();
        QTRY_VERIFY(!m_dialog);
        QVERIFY(guardsOpen().isEmpty());
        QCOMPARE(settings()->state().rcloneGlobalFlags, QStringLiteral("--s3-directory-markers"));
        QVERIFY(!RcloneRestartState::instance().isPending());

        dialog = openDialog(SettingsDialog::embeddedRclone);
        dialog->findChild<QAbstractButton *>(QStringLiteral("settingsCloseButton"))->click();
        QTRY_VERIFY(!m_dialog);
        QVERIFY(guardsOpen().isEmpty());
    }

    void loggingRowsFollowTheLoggingSwitch() {
        settings()->updateRcloneLogEnabled(false);
        int asked = 0;
        LocationRow::setPicker([&](QWidget *, LocationRow::PickerKind) {
            ++asked;
            return std::optional<QString>();
        });
        SettingsDialog *dialog = openDialog(SettingsDialog::embeddedRclone);
        auto *tab = qobject_cast<SettingsEmbeddedRcloneTab *>(dialog->currentPage());
        QVERIFY(!tab->logFolderRow()->field()->isEnabled());
        QVERIFY(!tab->logFileRow()->field()->isEnabled());
        QVERIFY(!tab->logLevelDropdown()->comboBox()->isEnabled());
        tab->logFolderRow()->browse();
        QCOMPARE(asked, 0);
        tab->logEnabledTile()->checkBox()->click();
        QVERIFY(settings()->state().rcloneLogEnabled);
        QVERIFY(tab->logFolderRow()->field()->isEnabled());
        QVERIFY(tab->logFileRow()->field()->isEnabled());
        QVERIFY(tab->logLevelDropdown()->comboBox()->isEnabled());
        tab->logFolderRow()->browse();
        QCOMPARE(asked, 1);
        settings()->updateRcloneLogEnabled(false);
    }

    // Dark mode stores dark or light, never system; a colour outside the list shows Blue.
    void themeRows() {
        settings()->updateThemeMode(ThemeMode::system);
        settings()->updateThemeColor(0xFF123456u);
        SettingsDialog *dialog = openDialog(SettingsDialog::interfaceAndNotifications);
        auto *tab = qobject_cast<SettingsInterfaceTab *>(dialog->currentPage());
        QVERIFY(!tab->darkModeTile()->isChecked());
        QCOMPARE(tab->accentDropdown()->comboBox()->currentText(), QStringLiteral("Blue"));
        QCOMPARE(settings()->state().themeColor, 0xFF123456u);
        tab->darkModeTile()->checkBox()->click();
        QCOMPARE(settings()->state().themeMode, ThemeMode::dark);
        tab->darkModeTile()->checkBox()->click();
        QCOMPARE(settings()->state().themeMode, ThemeMode::light);
        settings()->updateThemeColor(0xFF2196F3u);
    }

    // Each entry logs its events in order and opens its screen over the settings, which stay.
    void networkAndDiagnosticsEntries() {
        SettingsDialog *dialog = openDialog(SettingsDialog::networkAndMisc);
        QWidget *page = dialog->currentPage();

        qsizetype queued = queuedEventNames().size();
        page->findChild<QAbstractButton *>(QStringLiteral("proxySettingsButton"))->click();
        QCOMPARE(queuedEventNames().mid(queued),
                 (QStringList{QStringLiteral("click_proxy_settings"),
                              QStringLiteral("show_proxy_settings_dlg")}));
        QTRY_VERIFY(overlayShowsLabel(QStringLiteral("Feature Coming Soon")));
        DialogOverlay::topmost()->close();
        QTRY_VERIFY(!overlayShowsLabel(QStringLiteral("Feature Coming Soon")));

        queued = queuedEventNames().size();
        page->findChild<QAbstractButton *>(QStringLiteral("connectionManagerButton"))->click();
        QCOMPARE(queuedEventNames().mid(queued),
                 (QStringList{QStringLiteral("click_rclone_connection_manager"),
                              QStringLiteral("show_connection_manager_dlg")}));
        DialogOverlay *manager = DialogOverlay::topmost();
        QVERIFY(manager && qobject_cast<ConnectionManagerDialog *>(manager->content()));
        QCOMPARE(manager->window(), dialog->window());
        manager->close();
        QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);

        queued = queuedEventNames().size();
        page->findChild<QAbstractButton *>(QStringLiteral("applicationLogButton"))->click();
        QCOMPARE(queuedEventNames().mid(queued),
                 QStringList{QStringLiteral("click_application_log")});
        QTRY_COMPARE(DialogOverlay::openOverlays().size(), 2);
        QVERIFY(m_dialog);
        QCOMPARE(dialog->currentTab(), int(SettingsDialog::networkAndMisc));
    }

    // The open dialog changes language at once and still shows the chosen language.
    void languageSwitchesTheOpenDialog() {
        SettingsDialog *dialog = openDialog(SettingsDialog::general);
        QCOMPARE(dialog->tabButton(0)->text(), QStringLiteral("General"));
        auto *general = qobject_cast<SettingsGeneralTab *>(dialog->currentPage());
        QComboBox *combo = general->languageDropdown()->comboBox();
        combo->setCurrentIndex(int(UILanguage::korean));
        Q_EMIT combo->activated(int(UILanguage::korean));
        QCOMPARE(settings()->state().uiLanguage, UILanguage::korean);
        QTRY_VERIFY(dialog->tabButton(0)->text() != QStringLiteral("General"));
        general = qobject_cast<SettingsGeneralTab *>(dialog->currentPage());
        QTRY_VERIFY(general);
        QCOMPARE(general->languageDropdown()->comboBox()->currentText(), QStringLiteral("Korean"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestSettingsPages)
#include "test_settings_pages.moc"
