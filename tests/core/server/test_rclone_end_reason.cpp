#include "core/server/rclone_end_reason.h"
#include "support/isolated_environment.h"

#include <QtTest>

using Kind = RcloneEndReason::Kind;

// What rclone 1.60 wrote to standard error as it ended, read into its reason: the configuration
// faults that come back at every start told apart from other ends, in rclone's own words.
class TestRcloneEndReason : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsRclonesLastWords_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("configPath");

        const QByteArray serving =
            "2026/12/17 15:11:15 NOTICE: Serving remote control on http://127.0.0.1:5999/\n";
        QTest::newRow("broken section")
            << serving + "2026/12/17 15:11:17 Failed to load config file \"/h/rclone.conf\": "
                         "could not parse line: [broken\n"
            << int(Kind::configUnreadable) << QStringLiteral("could not parse line: [broken")
            << QStringLiteral("/h/rclone.conf");
        QTest::newRow("encrypted, no password")
            << serving + "Enter configuration password:\n"
                         "password:2026/12/17 15:31:33 Failed to read line: EOF\n"
            << int(Kind::configPassword)
            << QStringLiteral("Enter configuration password: Failed to read line: EOF")
            << QString();
        QTest::newRow("encrypted, wrong password")
            << serving + "2026/12/17 15:31:35 ERROR : Couldn't decrypt configuration, most "
                         "likely wrong password.\nEnter configuration password:\n"
                         "password:2026/12/17 15:31:35 Failed to read line: EOF\n"
            << int(Kind::configPassword)
            << QStringLiteral("ERROR : Couldn't decrypt configuration, most likely wrong password.")
            << QString();
        QTest::newRow("other fault")
            << serving + "2026/12/17 15:40:00 Fatal error: listen tcp: address already in use\n"
            << int(Kind::other) << QStringLiteral("Fatal error: listen tcp: address already in use")
            << QString();
        QTest::newRow("a crash without time stamps")
            << serving + "panic: runtime error\n\ngoroutine 1 [running]:\nmain.main()\n"
            << int(Kind::other) << QStringLiteral("panic: runtime error") << QString();
        QTest::newRow("nothing but the start")
            << serving << int(Kind::other) << QString() << QString();
        QTest::newRow("empty") << QByteArray() << int(Kind::other) << QString() << QString();
    }

    void readsRclonesLastWords() {
        QFETCH(QByteArray, output);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, configPath);
        const RcloneEndReason reason = RcloneEndReason::fromErrorOutput(output);
        QCOMPARE(int(reason.kind), kind);
        QCOMPARE(reason.text, text);
        QCOMPARE(reason.configPath, configPath);
    }

    // Only the end of a long error file is read, and a long message is cut.
    void readsTheEndOfALongFile() {
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray filler(200 * 1024, 'x');
        file.write(filler + "\n2026/12/17 15:11:17 Failed to load config file \"/c\": " +
                   QByteArray(1000, 'y') + "\n");
        file.close();
        const RcloneEndReason reason = RcloneEndReason::fromErrorFile(file.fileName());
        QCOMPARE(reason.kind, Kind::configUnreadable);
        QCOMPARE(reason.configPath, QStringLiteral("/c"));
        QVERIFY(reason.text.startsWith(QStringLiteral("yyy")));
        QVERIFY(reason.text.size() < 500);
        QCOMPARE(RcloneEndReason::fromErrorFile(file.fileName() + QStringLiteral(".gone")),
                 RcloneEndReason{});
    }
};

NIMBARA_TEST_MAIN(TestRcloneEndReason)
#include "test_rclone_end_reason.moc"
