/*
 * Checks that secrets are stored encrypted in the settings file and that passwords from older
 * places are moved there. SecureSharedPreferences works on top of a SettingsStore: it derives a
 * key from user, machine and the salt in the store, and keeps each value under a name prefixed
 * with secure_. Fixed vectors pin the format, while round trips, reopened files and a second
 * process check that it can be read back. For the second process the executable starts itself with
 * a helper option, which main() handles before QtTest sees the arguments.
 */
#include "core/base/app_log.h"
#include "core/platform/protected_store_fake.h"
#include "core/platform/protected_store_linux.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
// These four constants and vectorIv() form one vector: the key comes from this salt and the
// identifier NMB_alice|WORKSTATION, the stored form from that key, the IV and the text. Changing
// an input means computing the results again; a mismatch after a code change means values already
// saved can no longer be read.
const QString kVectorSalt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdHNhbHRzYWx0c2FsdHNhbHQ=");
const QString kVectorText = QStringLiteral("hunter2 \u00fcn\u00efcode");
const QByteArray kVectorKeyHex = "d3393cb3d72e25bd32c1536338644acecabc2ba7850b0df5de893e693a5a9084";
const QString kVectorStored = QStringLiteral(
    "QUFFQ0F3UUZCZ2NJQ1FvTERBME9Edz09OjRBTi9LZHhLeXZEVTRLWkc4ellFbUFNcWJleEZzaEtMOHVFVjUwVVBSTGM9");
const QString kPasswordName = QLatin1String(SecureSharedPreferences::kConfigPasswordName);

QByteArray vectorIv() {
    QByteArray iv;
    for (int i = 0; i < 16; ++i) {
        iv.append(char(i));
    }
    return iv;
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Helper mode: another process of this executable writes or reads one value.
int runHelper(const QStringList &args) {
    // After the program name come the mode, the settings file, the value's name and, for writing,
    // its text. No user or machine is passed, as in the parent, so both processes must arrive at
    // the same key.
    SettingsStore store(args.at(2));
    SecureSharedPreferences secure(&store);
    if (args.at(1) == QLatin1String("--helper-write")) {
        return secure.setString(args.at(3), args.at(4)) ? 0 : 3;
    }
    const auto value = secure.getString(args.at(3));
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(value ? value->toUtf8() : QByteArray("<none>"));
    return 0;
}
} // namespace

class TestEncryptedValues : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_files = 0;
    QString newFile() { return m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)); }

    // Runs this executable in helper mode and returns what it printed. A timeout of 30 seconds or
    // a nonzero exit code becomes text such as <failed 3>, so the caller's comparison fails and
    // shows the code.
    QString runSelf(const QStringList &args) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), args);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            return QStringLiteral("<failed %1>").arg(process.exitCode());
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void frozenDeviceIdentifier() {
        QCOMPARE(SecureSharedPreferences::deviceIdentifier(QStringLiteral("alice"),
                                                           QStringLiteral("WORKSTATION")),
                 QStringLiteral("NMB_alice|WORKSTATION"));
        QCOMPARE(SecureSharedPreferences::deviceIdentifier(std::nullopt, std::nullopt),
                 QStringLiteral("NMB_UNKNOWN|UNKNOWN"));
        QCOMPARE(QString::fromLatin1(SecureSharedPreferences::kDevicePrefix).size(), 4);
        QCOMPARE(QString::fromLatin1(SecureSharedPreferences::kDevicePlaceholder).size(), 7);
    }

    // Checked independently against `openssl enc -aes-256-ctr -nopad` on the padded text.
    void frozenTestVector() {
        const QByteArray key = SecureSharedPreferences::deriveKey(
            QStringLiteral("NMB_alice|WORKSTATION"), kVectorSalt);
        QCOMPARE(key.toHex(), kVectorKeyHex);
        QCOMPARE(SecureSharedPreferences::encrypt(key, vectorIv(), kVectorText), kVectorStored);
        QCOMPARE(SecureSharedPreferences::decrypt(key, kVectorStored), kVectorText);
    }

    void vectorReadsThroughTheStore() {
        SettingsStore store(newFile());
        // The salt has to be in the store before the object is made, since the constructor creates
        // one when it finds none. The test then asks for vector, which is looked up as
        // secure_vector.
        store.setString(QStringLiteral("secure_salt"), kVectorSalt);
        store.setString(QStringLiteral("secure_vector"), kVectorStored);
        SecureSharedPreferences secure(&store, QStringLiteral("alice"),
                                       QStringLiteral("WORKSTATION"));
        QCOMPARE(secure.getString(QStringLiteral("vector")), kVectorText);
        // Another user or machine cannot read it.
        SecureSharedPreferences other(&store, QStringLiteral("bob"), QStringLiteral("WORKSTATION"));
        QCOMPARE(other.getString(QStringLiteral("vector")), std::nullopt);
    }

    // The stored form is base64 around iv:ciphertext, with both parts in base64 again. The rows
    // break one layer or another of that, and decrypt() must answer std::nullopt instead of
    // returning partial text.
    void unreadableFormsAreMissing_data() {
        QTest::addColumn<QString>("stored");
        const QByteArray iv = vectorIv().toBase64();
        QTest::newRow("three parts") << QString::fromLatin1(
            (iv + ":" + QByteArray(16, 'a').toBase64() + ":" + iv).toBase64());
        QTest::newRow("one part") << QString::fromLatin1(iv.toBase64());
        QTest::newRow("not base64") << QStringLiteral("***");
        QTest::newRow("inner not base64") << QString::fromLatin1(QByteArray("%%:%%").toBase64());
        QTest::newRow("inner not utf-8") << QString::fromLatin1(QByteArray("\xff\xfe:").toBase64());
        QTest::newRow("ciphertext not whole blocks")
            << QString::fromLatin1((iv + ":" + QByteArray(5, 'a').toBase64()).toBase64());
        QTest::newRow("empty") << QString();
    }
    void unreadableFormsAreMissing() {
        QFETCH(QString, stored);
        const QByteArray key = SecureSharedPreferences::deriveKey(
            QStringLiteral("NMB_alice|WORKSTATION"), kVectorSalt);
        QCOMPARE(SecureSharedPreferences::decrypt(key, stored), std::nullopt);
    }

    // AES in counter mode yields bytes for any key, so a wrong key shows only in the result, here
    // in its padding. The last check shows that the same stored text is fine with the right key.
    void wrongPaddingIsMissing() {
        const QByteArray key = SecureSharedPreferences::deriveKey(
            QStringLiteral("NMB_alice|WORKSTATION"), kVectorSalt);
        const QByteArray otherKey = SecureSharedPreferences::deriveKey(
            QStringLiteral("NMB_mallory|WORKSTATION"), kVectorSalt);
        QCOMPARE(SecureSharedPreferences::decrypt(otherKey, kVectorStored), std::nullopt);
        QVERIFY(SecureSharedPreferences::decrypt(key, kVectorStored).has_value());
    }

    void roundTripAndFreshIv() {
        const QString path = newFile();
        SettingsStore store(path);
        SecureSharedPreferences secure(&store, QStringLiteral("u"), QStringLiteral("c"));
        const QString secret = QStringLiteral("s3cr3t-pa55word, with; INI = specials");
        QVERIFY(secure.setString(QStringLiteral("a"), secret));
        const QString first = store.getString(QStringLiteral("secure_a")).value_or(QString());
        QVERIFY(secure.setString(QStringLiteral("a"), secret));
        const QString second = store.getString(QStringLiteral("secure_a")).value_or(QString());
        QVERIFY(!first.isEmpty());
        // The same text stored twice must differ, because each write takes a new IV. In counter
        // mode a repeated IV with the same key would reveal how two texts differ.
        QVERIFY(first != second);
        QCOMPARE(secure.getString(QStringLiteral("a")), secret);
        QVERIFY(secure.setString(QStringLiteral("empty"), QString()));
        // An empty value is stored and read back as empty; only a name without an entry gives
        // std::nullopt.
        QCOMPARE(secure.getString(QStringLiteral("empty")), QString());
        QCOMPARE(secure.getString(QStringLiteral("never written")), std::nullopt);
        QVERIFY(secure.remove(QStringLiteral("a")));
        QCOMPARE(secure.getString(QStringLiteral("a")), std::nullopt);
        QVERIFY(!fileBytes(path).contains(secret.toUtf8()));
    }

    void laterRunReadsTheValue() {
        const QString path = newFile();
        {
            SettingsStore store(path);
            SecureSharedPreferences secure(&store);
            QVERIFY(secure.setString(QStringLiteral("conn"), QStringLiteral("pw")));
        }
        SettingsStore store(path);
        SecureSharedPreferences secure(&store);
        QCOMPARE(secure.getString(QStringLiteral("conn")), QStringLiteral("pw"));
    }

    void saltMadeOnceAndKept() {
        SettingsStore store(newFile());
        QVERIFY(!store.contains(QStringLiteral("secure_salt")));
        SecureSharedPreferences first(&store);
        const QString salt = store.getString(QStringLiteral("secure_salt")).value_or(QString());
        // 32 salt bytes are ten groups of three and two left over: 11 groups of four characters,
        // 44 in all, with a single = at the end.
        QCOMPARE(salt.size(), 44);
        QVERIFY(salt.endsWith(QLatin1Char('=')) && !salt.endsWith(QStringLiteral("==")));
        QCOMPARE(QByteArray::fromBase64(salt.toLatin1()).size(), 32);
        // A second object must take the salt it finds. A new one would change the key and make the
        // values already stored unreadable.
        SecureSharedPreferences second(&store);
        QCOMPARE(store.getString(QStringLiteral("secure_salt")), salt);
    }

    void twoProcessesShareOneFile() {
        const QString path = newFile();
        const QString secret = QStringLiteral("cross-process \u00e9t\u00e9");
        QCOMPARE(
            runSelf({QStringLiteral("--helper-write"), path, QStringLiteral("shared"), secret}),
            QString());
        // This process opened the file before the other one wrote: the read syncs first.
        SettingsStore store(path);
        SecureSharedPreferences secure(&store);
        QCOMPARE(secure.getString(QStringLiteral("shared")), secret);
        QVERIFY(secure.setString(QStringLiteral("back"), QStringLiteral("from the test")));
        // The helper reads while this store is still open, so setString() must have reached the
        // file before it returned.
        QCOMPARE(runSelf({QStringLiteral("--helper-read"), path, QStringLiteral("back")}),
                 QStringLiteral("from the test"));
        QVERIFY(!fileBytes(path).contains(secret.toUtf8()));
    }

    // With both old copies present the protected store wins over the plain key, and both are
    // removed once the value is encrypted. vault-old is therefore the result, and plain-old is
    // dropped.
    void protectedStoreEntryMoved() {
        SettingsStore store(newFile());
        store.setString(kPasswordName, QStringLiteral("plain-old"));
        SecureSharedPreferences secure(&store);
        FakeProtectedStore vault;
        vault.write(kPasswordName, QStringLiteral("vault-old"));
        QCOMPARE(secure.moveOldConfigPassword(&vault), QStringLiteral("vault-old"));
        QVERIFY(!vault.contains(kPasswordName));
        QVERIFY(!store.contains(kPasswordName));
        QCOMPARE(secure.getString(kPasswordName), QStringLiteral("vault-old"));
        // The next load finds nothing to move and reads the encrypted value.
        QCOMPARE(secure.moveOldConfigPassword(&vault), QStringLiteral("vault-old"));
        QVERIFY(!fileBytes(store.fileName()).contains("vault-old"));
    }

    // An entry that exists but is empty counts as a password: it replaces the earlier encrypted
    // one. Treating it as missing would bring back a password that was cleared.
    void emptyProtectedEntryMovedToo() {
        SettingsStore store(newFile());
        SecureSharedPreferences secure(&store);
        secure.setString(kPasswordName, QStringLiteral("earlier"));
        FakeProtectedStore vault;
        vault.write(kPasswordName, QString());
        QCOMPARE(secure.moveOldConfigPassword(&vault), QString());
        QVERIFY(!vault.contains(kPasswordName));
        QCOMPARE(secure.getString(kPasswordName), QString());
    }

    void plainKeyMoved() {
        SettingsStore store(newFile());
        store.setString(kPasswordName, QStringLiteral("plain-old"));
        SecureSharedPreferences secure(&store);
        LinuxProtectedStore vault;
        QCOMPARE(secure.moveOldConfigPassword(&vault), QStringLiteral("plain-old"));
        QVERIFY(!store.contains(kPasswordName));
        QCOMPARE(secure.getString(kPasswordName), QStringLiteral("plain-old"));
    }

    // Unlike an empty protected entry, an empty plain key is no password to move: the encrypted
    // value is returned and the key stays.
    void emptyPlainKeyLeftInPlace() {
        SettingsStore store(newFile());
        store.setString(kPasswordName, QString());
        SecureSharedPreferences secure(&store);
        secure.setString(kPasswordName, QStringLiteral("encrypted"));
        LinuxProtectedStore vault;
        QCOMPARE(secure.moveOldConfigPassword(&vault), QStringLiteral("encrypted"));
        QVERIFY(store.contains(kPasswordName));
    }

    void failedWriteKeepsTheOldCopy() {
        // A settings file that cannot be written: every write reports failure.
        SettingsStore store(QStringLiteral("/proc/nimbara-test/settings.ini"));
        SecureSharedPreferences secure(&store);
        QVERIFY(!secure.setString(QStringLiteral("x"), QStringLiteral("y")));
        FakeProtectedStore vault;
        vault.write(kPasswordName, QStringLiteral("vault-old"));
        QCOMPARE(secure.moveOldConfigPassword(&vault), QStringLiteral("vault-old"));
        QVERIFY(vault.contains(kPasswordName));
        // The old copy may be removed only after the encrypted write succeeded, or the password
        // would be lost. The value is still returned, so this run can use it.
        QCOMPARE(vault.removeCalls(), 0);
    }

    void linuxProtectedStoreHoldsNothing() {
        QCOMPARE(ProtectedStore::platformStore()->read(kPasswordName), std::nullopt);
        QVERIFY(ProtectedStore::platformStore()->remove(kPasswordName));
    }

    void rcCredentialsPerInstallation() {
        const QString path = newFile();
        QString user;
        QString password;
        {
            SettingsStore store(path);
            SecureSharedPreferences secure(&store);
            user = secure.rcUser();
            password = secure.rcPassword();
            QVERIFY(user.size() >= 12);
            QVERIFY(password.size() >= 40);
            // HTTP Basic authentication splits the credentials at the first colon, so one in the
            // user name would move its rest into the password.
            QVERIFY(!user.contains(QLatin1Char(':')));
            // Later calls return the pair made by the first, and so does a later run on the same
            // file; another file gets its own password.
            QCOMPARE(secure.rcUser(), user);
            QCOMPARE(secure.rcPassword(), password);
            QVERIFY(!fileBytes(path).contains(password.toUtf8()));
        }
        SettingsStore store(path);
        SecureSharedPreferences secure(&store);
        QCOMPARE(secure.rcUser(), user);
        QCOMPARE(secure.rcPassword(), password);
        SettingsStore otherStore(newFile());
        SecureSharedPreferences other(&otherStore);
        QVERIFY(other.rcPassword() != password);
    }

    // QtTest runs the functions in the order they are declared, so this one stays last: it looks
    // through the log entries left by the tests before it.
    void secretsNeverLogged() {
        const auto entries = AppLogger::instance()->entries();
        for (const AppLogEntry &entry : entries) {
            QVERIFY(!entry.message.contains(QStringLiteral("vault-old")));
            QVERIFY(!entry.message.contains(QStringLiteral("s3cr3t")));
        }
    }
};

int main(int argc, char **argv) {
    // The environment is isolated before the application object or a store exists, and also in
    // helper processes, which come through here too.
    nimbara::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args.at(1).startsWith(QLatin1String("--helper-"))) {
        return runHelper(args);
    }
    TestEncryptedValues tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_encrypted_values.moc"
