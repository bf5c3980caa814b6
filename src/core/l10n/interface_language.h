#pragma once

#include <QLocale>
#include <QObject>

class QTranslator;

// The process's interface language. Switching takes effect at once: the application's default
// locale, Qt's own texts for standard controls, and a QEvent::LanguageChange to every widget,
// whose changeEvent() then reads its texts anew from AppLocalizations::of().
class InterfaceLanguage : public QObject {
    Q_OBJECT
public:
    static InterfaceLanguage *instance();

    // The locale of the interface (en_US until set); readable from any thread.
    static QLocale locale();
    // Takes a locale the message table supports (see AppLocalizations::isSupported); any other
    // falls back to en_US. Setting the locale already in use changes nothing.
    static void set(const QLocale &locale);

Q_SIGNALS:
    // After the switch, for holders of texts that are not widgets.
    void changed(const QLocale &locale);

private:
    explicit InterfaceLanguage(QObject *parent = nullptr);
    void apply(const QLocale &locale);

    QTranslator *m_qtTranslator = nullptr;
    bool m_applied = false;
};
