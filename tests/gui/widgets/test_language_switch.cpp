/*
 * Switches the interface language while widgets are alive and checks that the catalogue, the
 * default QLocale, Qt's own texts and the labels all follow. A switch starts in
 * InterfaceLanguage::set(), called directly or through the language setting, shows at once in the
 * catalogue and the changed signal, and reaches a MountLabel as a LanguageChange event, on which
 * it reads its text again. The language is shared by the whole process, so init() puts it back to
 * US English before each test.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/l10n/interface_language_settings.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// Reads its text the way every screen does: anew on each LanguageChange.
class MountLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Tells an event that never came from one that set the same text again.
    int languageChanges = 0;

protected:
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::LanguageChange) {
            ++languageChanges;
            setText(AppLocalizations::of().mount());
        }
        // Other changes, such as a new font, come through here too, so the base class has to get
        // each event.
        QLabel::changeEvent(event);
    }
};

QLocale localeOf(const char *name) {
    return QLocale(QString::fromLatin1(name));
}

} // namespace

class TestLanguageSwitch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row as well, so a row that fails halfway does not hand its language to
    // the next.
    void init() { InterfaceLanguage::set(localeOf("en_US")); }

    void liveWidgetIsRetranslated_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("mountText");
        QTest::addColumn<QString>("localeName");
        QTest::newRow("german") << "de_DE"
                                << "Einbinden"
                                << "de";
        QTest::newRow("korean") << "ko_KR"
                                << "마운트"
                                << "ko";
        // The catalogue keeps the region here, as plain "zh" is Simplified Chinese, while "de_DE"
        // comes down to "de".
        QTest::newRow("traditional Chinese") << "zh_TW"
                                             << "掛載"
                                             << "zh_TW";
    }

    // A child widget inside a shown window picks up the new language without being rebuilt.
    void liveWidgetIsRetranslated() {
        QFETCH(QString, locale);
        QFETCH(QString, mountText);
        QFETCH(QString, localeName);

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new MountLabel(AppLocalizations::of().mount());
        layout->addWidget(label);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(label->text(), QStringLiteral("Mount"));

        QSignalSpy changed(InterfaceLanguage::instance(), &InterfaceLanguage::changed);
        InterfaceLanguage::set(QLocale(locale));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppLocalizations::of().localeName(), localeName);
        // The catalogue has changed when set() returns, but the label may get its event later,
        // hence the wait.
        QTRY_COMPARE(label->text(), mountText);
        QCOMPARE(QLocale().name(), QLocale(locale).name());

        InterfaceLanguage::set(localeOf("en_US"));
        QTRY_COMPARE(label->text(), QStringLiteral("Mount"));
    }

    // Standard controls take Qt's own texts from its translation for the language.
    void qtOwnTextsFollow() {
        InterfaceLanguage::set(localeOf("de_DE"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 QStringLiteral("Abbrechen"));
        InterfaceLanguage::set(localeOf("en_US"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void sameLanguageChangesNothing() {
        MountLabel label;
        // Delivers what init() may have left pending, so that it is not counted as a result of the
        // repeated set().
        QCoreApplication::processEvents();
        const int before = label.languageChanges;
        QSignalSpy changed(InterfaceLanguage::instance(), &InterfaceLanguage::changed);
        InterfaceLanguage::set(localeOf("en_US"));
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(label.languageChanges, before);
    }

    // The language setting drives the switch, from the settings dialog or a restore of all.
    void followsTheLanguageSetting() {
        SettingsStore store(nimbara::test::testHome() + QStringLiteral("/language-settings.ini"));
        SettingsController settings(&store, nullptr);
        applyInterfaceLanguageFromSettings(&settings);
        // The second call must not double the switch: one change of the setting still gives one
        // changed signal below.
        applyInterfaceLanguageFromSettings(&settings);
        QCOMPARE(AppLocalizations::of().localeName(), QStringLiteral("en"));

        // Starts without a text, so whatever it shows later came through a LanguageChange event.
        MountLabel label;
        QSignalSpy changed(InterfaceLanguage::instance(), &InterfaceLanguage::changed);
        settings.updateUILanguage(UILanguage::chineseTraditional);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(InterfaceLanguage::locale(), localeOf("zh_TW"));
        QTRY_COMPARE(label.text(), QStringLiteral("掛載"));

        settings.updateUILanguage(UILanguage::english);
        QTRY_COMPARE(label.text(), QStringLiteral("Mount"));
    }

    // An unsupported locale never reaches the lookup, which would throw.
    void unsupportedLocaleFallsBackToEnglish() {
        // German first, so that reaching English takes a real switch; from the English of init()
        // an ignored call would pass too.
        InterfaceLanguage::set(localeOf("de_DE"));
        InterfaceLanguage::set(localeOf("it_IT"));
        QCOMPARE(InterfaceLanguage::locale(), localeOf("en_US"));
        QCOMPARE(AppLocalizations::of().localeName(), QStringLiteral("en"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestLanguageSwitch)

#include "test_language_switch.moc"
