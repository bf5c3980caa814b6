/*
 * Holds the one interface locale of the process and carries out a switch to another. set()
 * replaces an unsupported locale by en_US and hands it to apply(), which stores it, makes it Qt's
 * default, exchanges the qtbase translator and emits changed() last. The mutex guards only the
 * stored locale, which is what lets locale() be read from any thread.
 */
#include "core/l10n/interface_language.h"

#include "core/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QMutex>
#include <QTranslator>

namespace {

QMutex &localeMutex() {
    static QMutex mutex;
    return mutex;
}

QLocale &currentLocale() {
    static QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

InterfaceLanguage::InterfaceLanguage(QObject *parent)
    : QObject(parent) {}

InterfaceLanguage *InterfaceLanguage::instance() {
    static InterfaceLanguage *language = [] {
        auto *created = new InterfaceLanguage;
        // Lives as long as the application, so its translator goes while Qt still runs.
        if (QCoreApplication::instance())
            created->setParent(QCoreApplication::instance());
        return created;
    }();
    return language;
}

QLocale InterfaceLanguage::locale() {
    QMutexLocker locker(&localeMutex());
    return currentLocale();
}

void InterfaceLanguage::set(const QLocale &locale) {
    instance()->apply(AppLocalizations::isSupported(locale)
                          ? locale
                          : QLocale(QLocale::English, QLocale::UnitedStates));
}

void InterfaceLanguage::apply(const QLocale &locale) {
    // The stored locale starts as en_US, so without m_applied a first request for en_US would
    // return here and QLocale::setDefault() would never run.
    if (m_applied && InterfaceLanguage::locale() == locale)
        return;
    m_applied = true;

    // The new catalogue must be in place before any widget hears of the change.
    {
        // The lock ends with this block because the handlers of the later event and signal may
        // call locale(), and this mutex is not recursive.
        QMutexLocker locker(&localeMutex());
        currentLocale() = locale;
    }
    QLocale::setDefault(locale);

    if (QCoreApplication::instance()) {
        bool notified = false;
        auto *translator = new QTranslator(this);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            // Installing or removing a translator makes Qt send LanguageChange itself; the result
            // says whether that happened, so the event below is needed only when both report
            // false.
            notified = QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
            translator = nullptr;
        }
        if (m_qtTranslator) {
            notified = QCoreApplication::removeTranslator(m_qtTranslator) || notified;
            delete m_qtTranslator;
        }
        m_qtTranslator = translator;

        // No translator changed hands: tell the widgets ourselves.
        if (!notified) {
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        }
    }
    Q_EMIT changed(locale);
}
