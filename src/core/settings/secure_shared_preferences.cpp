/*
 * Keeps secret texts as encrypted entries of the settings store. Setting up an instance reads or
 * creates the salt and derives the key its later reads and writes share. A text is padded,
 * encrypted and wrapped in base64 on the way in; reading undoes this step by step and gives
 * nothing once a check fails. The remote-control credentials use the same path, with a copy in
 * memory behind a mutex, and an old configuration password is moved onto it.
 */
#include "core/settings/secure_shared_preferences.h"

#include "core/platform/protected_store.h"
#include "core/settings/settings_store.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QSysInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;
constexpr int kBlock = 16;
constexpr int kSaltLength = 32;
constexpr int kExtraHashRounds = 1000;

// The prefix lets an encrypted entry sit beside a plain one of the same name, which
// moveOldConfigPassword needs while it moves the password from one to the other.
QString valueKey(const QString &name) {
    return QLatin1String(SecureSharedPreferences::kValuePrefix) + name;
}

std::optional<QByteArray> randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1) {
        return std::nullopt;
    }
    return bytes;
}

// AES-256 in counter mode over whole blocks; the same call encrypts and decrypts.
std::optional<QByteArray> aesCtr(const QByteArray &key, const QByteArray &iv,
                                 const QByteArray &in) {
    // OpenSSL reads 32 and 16 bytes through the bare pointers whatever the arrays hold, and an IV
    // decoded from a stored entry can have any length.
    if (key.size() != kKeyLength || iv.size() != kIvLength) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char *>(key.constData()),
                                   reinterpret_cast<const unsigned char *>(iv.constData())) != 1) {
        return std::nullopt;
    }
    QByteArray out(in.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                          reinterpret_cast<const unsigned char *>(in.constData()),
                          int(in.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written,
                            &tail) != 1) {
        return std::nullopt;
    }
    // Counter mode adds no bytes of its own, so this drops the spare block: 32 bytes in, a 48-byte
    // buffer, 32 bytes out.
    out.truncate(written + tail);
    return out;
}

std::optional<QByteArray> strictBase64(const QByteArray &text) {
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return *result;
}

std::optional<QString> strictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // decode() works lazily and runs when its result becomes the QString, so the error can be
    // asked for only now; Stateless makes a sequence cut off at the end count as one.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> nonEmpty(const QString &text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

SecureSharedPreferences *SecureSharedPreferences::getInstance() {
    static SecureSharedPreferences *instance =
        new SecureSharedPreferences(SettingsStore::instance());
    return instance;
}

SecureSharedPreferences::SecureSharedPreferences(SettingsStore *store,
                                                 const std::optional<QString> &userName,
                                                 const std::optional<QString> &computerName)
    : m_store(store) {
    setUp(userName, computerName);
}

SecureSharedPreferences::SecureSharedPreferences(SettingsStore *store)
    : m_store(store) {
    setUp(systemUserName(), systemComputerName());
}

void SecureSharedPreferences::setUp(const std::optional<QString> &userName,
                                    const std::optional<QString> &computerName) {
    // The salt must be looked up in fresh data: a second salt written over one from another
    // process would change the key.
    m_store->sync();
    QString salt = m_store->getString(QLatin1String(kSaltKey)).value_or(QString());
    if (salt.isEmpty()) {
        if (const auto bytes = randomBytes(kSaltLength)) {
            salt = QString::fromLatin1(bytes->toBase64());
            m_store->setString(QLatin1String(kSaltKey), salt);
        }
    }
    m_key = deriveKey(deviceIdentifier(userName, computerName), salt);
}

std::optional<QString> SecureSharedPreferences::systemUserName() {
    // The account's own name, not an environment variable a launcher may or may not set: the key
    // must come out the same however the program was started.
    if (const passwd *entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return nonEmpty(qEnvironmentVariable("USER"));
}

std::optional<QString> SecureSharedPreferences::systemComputerName() {
    return nonEmpty(QSysInfo::machineHostName());
}

QString SecureSharedPreferences::deviceIdentifier(const std::optional<QString> &userName,
                                                  const std::optional<QString> &computerName) {
    const QString placeholder = QLatin1String(kDevicePlaceholder);
    return QLatin1String(kDevicePrefix) + userName.value_or(placeholder) +
           QLatin1Char(kDeviceSeparator) + computerName.value_or(placeholder);
}

QByteArray SecureSharedPreferences::deriveKey(const QString &deviceIdentifier,
                                              const QString &salt) {
    QByteArray digest =
        QCryptographicHash::hash((deviceIdentifier + salt).toUtf8(), QCryptographicHash::Sha256);
    for (int i = 0; i < kExtraHashRounds; ++i) {
        digest = QCryptographicHash::hash(digest, QCryptographicHash::Sha256);
    }
    return digest;
}

// An empty result means failure. It cannot be mistaken for an encrypted empty text, since padding
// turns that into a full block first.
QString SecureSharedPreferences::encrypt(const QByteArray &key, const QByteArray &iv,
                                         const QString &text) {
    QByteArray plain = text.toUtf8();
    // Padding is added even to a full block, so decrypt can always read its length from the last
    // byte: 5 bytes get 11 bytes of value 11, 16 bytes get 16 of value 16.
    const int pad = kBlock - int(plain.size() % kBlock);
    plain.append(pad, char(pad));
    const auto cipher = aesCtr(key, iv, plain);
    if (!cipher) {
        return QString();
    }
    // The colon is not a base64 character, so decrypt can split on it. A 5-byte text gives 24 + 1
    // + 24 = 49 characters here and 68 after the outer base64.
    const QByteArray inner = iv.toBase64() + ':' + cipher->toBase64();
    return QString::fromLatin1(inner.toBase64());
}

std::optional<QString> SecureSharedPreferences::decrypt(const QByteArray &key,
                                                        const QString &stored) {
    const auto innerBytes = strictBase64(stored.toLatin1());
    if (!innerBytes) {
        return std::nullopt;
    }
    const auto inner = strictUtf8(*innerBytes);
    if (!inner) {
        return std::nullopt;
    }
    const QStringList parts = inner->split(QLatin1Char(':'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const auto iv = strictBase64(parts.at(0).toLatin1());
    const auto cipher = strictBase64(parts.at(1).toLatin1());
    // With at least one whole block, back() below has a byte to read and a pad of up to 16 never
    // reaches before the start. The IV's length is left to aesCtr.
    if (!iv || !cipher || cipher->isEmpty() || cipher->size() % kBlock != 0) {
        return std::nullopt;
    }
    auto plain = aesCtr(key, *iv, *cipher);
    if (!plain) {
        return std::nullopt;
    }
    const int pad = static_cast<unsigned char>(plain->back());
    if (pad < 1 || pad > kBlock) {
        return std::nullopt;
    }
    // Counter mode raises no error under another key, so these padding bytes and the UTF-8 check
    // are what can show that the text did not come out right.
    for (qsizetype i = plain->size() - pad; i < plain->size(); ++i) {
        if (static_cast<unsigned char>(plain->at(i)) != pad) {
            return std::nullopt;
        }
    }
    plain->chop(pad);
    return strictUtf8(*plain);
}

std::optional<QString> SecureSharedPreferences::getString(const QString &name) const {
    // Another window process may have written the value.
    m_store->sync();
    const auto stored = m_store->getString(valueKey(name));
    if (!stored) {
        return std::nullopt;
    }
    return decrypt(m_key, *stored);
}

bool SecureSharedPreferences::setString(const QString &name, const QString &text) {
    // Under one key, a repeated IV repeats the key stream, and two texts encrypted with it could
    // be compared byte by byte; hence new bytes for each write.
    const auto iv = randomBytes(kIvLength);
    if (!iv) {
        return false;
    }
    const QString stored = encrypt(m_key, *iv, text);
    if (stored.isEmpty()) {
        return false;
    }
    return m_store->setString(valueKey(name), stored);
}

bool SecureSharedPreferences::remove(const QString &name) {
    return m_store->remove(valueKey(name));
}

bool SecureSharedPreferences::contains(const QString &name) const {
    m_store->sync();
    return m_store->contains(valueKey(name));
}

// Looks in the protected store, then under the plain key, then at the encrypted value, and the
// first hit wins. The old copy goes only after the encrypted write succeeded; otherwise it stays,
// is returned all the same and is tried again at the next call.
QString SecureSharedPreferences::moveOldConfigPassword(ProtectedStore *protectedStore) {
    ProtectedStore *vault = protectedStore ? protectedStore : ProtectedStore::platformStore();
    const QString name = QLatin1String(kConfigPasswordName);

    if (const auto old = vault->read(name)) {
        if (setString(name, *old)) {
            vault->remove(name);
            // A plain copy left here would be found at a later call and overwrite the password
            // just moved.
            m_store->remove(name);
        }
        return *old;
    }
    const QString plain = m_store->getString(name).value_or(QString());
    if (!plain.isEmpty()) {
        if (setString(name, plain)) {
            m_store->remove(name);
        }
        return plain;
    }
    return getString(name).value_or(QString());
}

// The lock spans lookup and creation, so two threads cannot each make a value of their own. The
// mutex is not recursive: renewRcCredentials, which holds it too, must not call this method.
QString SecureSharedPreferences::credential(const char *name, int randomBytesCount) {
    QMutexLocker lock(&m_credentialMutex);
    const QString key = QLatin1String(name);
    // Read anew every time: each server gets credentials of its own, which another window
    // process may have written since.
    QString value = getString(key).value_or(QString());
    if (!value.isEmpty())
        return value;
    if (const auto kept = m_credentials.constFind(key); kept != m_credentials.constEnd())
        return kept.value(); // the store could not keep it; this run still works
    value = randomCredential(randomBytesCount);
    // A failed draw is not remembered, so the next call tries again.
    if (value.isEmpty())
        return value;
    setString(key, value);
    m_credentials.insert(key, value);
    return value;
}

// 9 random bytes become 12 characters, 32 become 43.
QString SecureSharedPreferences::randomCredential(int randomBytesCount) {
    const auto bytes = randomBytes(randomBytesCount);
    if (!bytes)
        return QString();
    // URL-safe base64 without padding: safe in an environment variable and in basic auth.
    return QString::fromLatin1(
        bytes->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QPair<QString, QString>> SecureSharedPreferences::renewRcCredentials() {
    QMutexLocker lock(&m_credentialMutex);
    // Both texts are drawn before either is stored, so a failure leaves the earlier pair in force.
    const QString user = randomCredential(kRcUserBytes);
    const QString password = randomCredential(kRcPasswordBytes);
    if (user.isEmpty() || password.isEmpty())
        return std::nullopt;
    const QString userKey = QLatin1String(kRcUserName);
    const QString passwordKey = QLatin1String(kRcPasswordName);
    // Kept for a later run, which may take the server over; without them it starts its own.
    setString(userKey, user);
    setString(passwordKey, password);
    m_credentials.insert(userKey, user);
    m_credentials.insert(passwordKey, password);
    // The prefix is not part of the stored user; rcUser adds the same one on reading, and the two
    // must stay alike.
    return QPair<QString, QString>(QStringLiteral("nimbara-") + user, password);
}

QString SecureSharedPreferences::rcUser() {
    return QStringLiteral("nimbara-") + credential(kRcUserName, kRcUserBytes);
}

QString SecureSharedPreferences::rcPassword() {
    return credential(kRcPasswordName, kRcPasswordBytes);
}
