#pragma once

#include <QString>
#include <QUrl>

class SettingsStore;

// The maker's addresses that the Help menu and the about dialog open: its web site's support
// and licence-agreement pages and the feedback mailbox. Each is a setting; a missing or unusable
// value falls back to the built-in one.
class MakerAddresses {
public:
    static constexpr const char *kDefaultWebsite = "https://www.orvatek.com";
    static constexpr const char *kDefaultFeedbackMailbox = "feedback@orvatek.com";
    // The program's name as the support page's utm_source.
    static constexpr const char *kProgramName = "nimbara";

    explicit MakerAddresses(SettingsStore *store);

    // The web site's base address, without a trailing slash.
    QString website() const;
    // "<site>/support/?utm_source=nimbara".
    QUrl supportPage() const;
    // "<site>/eula/".
    QUrl licenceAgreementPage() const;
    // "mailto:" and the feedback mailbox.
    QUrl feedbackMail() const;

private:
    SettingsStore *m_store;
};
