#pragma once

#include "core/settings/settings_state.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>

#include <optional>

class ProtectedStore;
class SettingsStore;

// The encrypted values: secret texts (the configuration password, connection passwords, the
// embedded server's remote-control credentials) kept encrypted inside the settings store, each
// under "secure_" + its name, next to the plain settings. Secrets never reach a log line.
//
// Stored form of one value: base64(utf8(base64(IV) ":" base64(AES-256-CTR(PKCS#7(utf8(text)))))),
// a fresh 16-byte IV per write. The key is never stored: SHA-256 of the device identifier followed
// by the salt text of "secure_salt", then SHA-256 1,000 more times over the digest. The device
// identifier is kDevicePrefix + user name + kDeviceSeparator + computer name, a missing name being
// kDevicePlaceholder. These three constants must never change: values written by an earlier
// release would become unreadable.
class SecureSharedPreferences {
public:
    static constexpr const char *kDevicePrefix = "NMB_";
    static constexpr char kDeviceSeparator = '|';
    static constexpr const char *kDevicePlaceholder = "UNKNOWN";
    static constexpr const char *kSaltKey = PreferenceKeys::secureSalt;
    static constexpr const char *kValuePrefix = "secure_";
    // The name of the configuration password's encrypted value, and its old plain key.
    static constexpr const char *kConfigPasswordName = "zeltra.rcloneConfigPassword";
    static constexpr const char *kRcUserName = PreferenceKeys::rcUser;
    static constexpr const char *kRcPasswordName = PreferenceKeys::rcPassword;

    // The process-wide instance over SettingsStore::instance() and this machine's identity; made
    // (and its salt created when missing) on the first call.
    static SecureSharedPreferences *getInstance();

    // An instance over the given store with the given identity (nullopt: the placeholder).
    SecureSharedPreferences(SettingsStore *store, const std::optional<QString> &userName,
                            const std::optional<QString> &computerName);
    // An instance over the given store with this machine's identity.
    explicit SecureSharedPreferences(SettingsStore *store);

    SecureSharedPreferences(const SecureSharedPreferences &) = delete;
    SecureSharedPreferences &operator=(const SecureSharedPreferences &) = delete;

    // The decrypted text, or nothing when there is no entry or it cannot be decrypted.
    std::optional<QString> getString(const QString &name) const;
    // Encrypts with a new IV and stores; true when the store reports success.
    bool setString(const QString &name, const QString &text);
    // Removes the entry; true when the store reports success.
    bool remove(const QString &name);
    bool contains(const QString &name) const;

    // Moves an old configuration password out of the protected store or the plain key into the
    // encrypted values and returns the password now in force (the empty text when there is none).
    // protectedStore nullptr: the platform's store. Runs at every load of the settings.
    QString moveOldConfigPassword(ProtectedStore *protectedStore = nullptr);

    // The remote-control credentials of the embedded server last started (or to be started),
    // kept as encrypted values so that a later run or another window can take that server over;
    // created on first use.
    QString rcUser();
    QString rcPassword();
    // New random credentials for a server about to start, stored in place of the earlier ones:
    // (user, password); nullopt when no random bytes could be had.
    std::optional<QPair<QString, QString>> renewRcCredentials();

    SettingsStore *store() const { return m_store; }

    // Building blocks, public for the fixed test vector.
    static QString deviceIdentifier(const std::optional<QString> &userName,
                                    const std::optional<QString> &computerName);
    static QByteArray deriveKey(const QString &deviceIdentifier, const QString &salt);
    static QString encrypt(const QByteArray &key, const QByteArray &iv, const QString &text);
    static std::optional<QString> decrypt(const QByteArray &key, const QString &stored);
    // This machine: the login name and the host name.
    static std::optional<QString> systemUserName();
    static std::optional<QString> systemComputerName();

private:
    void setUp(const std::optional<QString> &userName, const std::optional<QString> &computerName);
    QString credential(const char *name, int randomBytes);
    static QString randomCredential(int randomBytes);
    static constexpr int kRcUserBytes = 9;
    static constexpr int kRcPasswordBytes = 32;

    SettingsStore *m_store;
    QByteArray m_key;
    QMutex m_credentialMutex;
    QHash<QString, QString> m_credentials;
};
