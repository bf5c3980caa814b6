/*
 * Checks the text forms of durations, sizes and permissions, and the short hints derived from
 * them. Parsers return an optional, and the tables mark a refused text with a negative sentinel
 * that the test slot turns into an expectation of no value. Durations are also formatted and
 * parsed back, so both directions have to agree on one spelling.
 */
#include "core/mounts/mount_values.h"

#include "support/isolated_environment.h"

#include <QTest>

// The cache and permission texts of a mount, read as rclone reads its own flags.
class TestMountValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void durations_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("nanoseconds"); // -1: refused
        // Being 64-bit, it widens the products below; 5400 seconds in nanoseconds would not fit in
        // an int.
        const qint64 s = 1000000000LL;
        QTest::newRow("seconds") << "90s" << 90 * s;
        QTest::newRow("minutes") << "5m" << 300 * s;
        QTest::newRow("hours and minutes") << "1h30m" << 5400 * s;
        QTest::newRow("fraction") << "1.5h" << 5400 * s;
        QTest::newRow("days") << "2d" << 2 * 86400 * s;
        // Units are case-sensitive: "1M" is a month of 30 days, "1m" would be a minute.
        QTest::newRow("month is not minute") << "1M" << 30 * 86400 * s;
        QTest::newRow("milliseconds") << "250ms" << 250000000LL;
        QTest::newRow("blanks around") << " 10m " << 600 * s;
        // Zero is the one number accepted without a unit, as it means the same in all of them.
        QTest::newRow("zero alone") << "0" << 0LL;
        // A number without its unit would be nanoseconds to the server: never taken.
        QTest::newRow("bare number") << "3600" << -1LL;
        QTest::newRow("bare nanoseconds") << "3600000000000" << -1LL;
        QTest::newRow("unknown unit") << "5x" << -1LL;
        QTest::newRow("negative") << "-5m" << -1LL;
        QTest::newRow("empty") << "" << -1LL;
        QTest::newRow("trailing garbage") << "5mabc" << -1LL;
        // A year is about 3.2e16 nanoseconds, so this is far above the qint64 limit of about
        // 9.2e18 and must be refused rather than wrap around.
        QTest::newRow("overflow") << "999999999999y" << -1LL;
    }
    void durations() {
        QFETCH(QString, text);
        QFETCH(qint64, nanoseconds);
        const std::optional<qint64> parsed = MountValues::parseDuration(text);
        // The fallback of -2 below matches no row, so a text refused by mistake fails the
        // comparison instead of passing.
        if (nanoseconds < 0)
            QVERIFY2(!parsed, qPrintable(text));
        else
            QCOMPARE(parsed.value_or(-2), nanoseconds);
    }

    void durationsRoundTrip_data() {
        QTest::addColumn<qint64>("nanoseconds");
        QTest::addColumn<QString>("text");
        const qint64 s = 1000000000LL;
        QTest::newRow("hour") << 3600 * s << "1h";
        QTest::newRow("five minutes") << 300 * s << "5m";
        // 5430 seconds split into 3600 + 1800 + 30. Parts that are zero are left out, which is why
        // a full hour is "1h" alone.
        QTest::newRow("mixed") << 5430 * s << "1h30m30s";
        QTest::newRow("fraction of a second") << 1500000000LL << "1.5s";
        QTest::newRow("milliseconds") << 20000000LL << "20ms";
        QTest::newRow("zero") << 0LL << "0s";
    }
    void durationsRoundTrip() {
        QFETCH(qint64, nanoseconds);
        QFETCH(QString, text);
        QCOMPARE(MountValues::formatDuration(nanoseconds), text);
        QCOMPARE(MountValues::parseDuration(text).value_or(-1), nanoseconds);
    }

    // Here -1 is a valid value meaning no limit, so refusal needs another sentinel, -2.
    void sizes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes"); // -2: refused
        QTest::newRow("no limit") << "-1" << -1LL;
        QTest::newRow("bytes") << "1073741824" << 1073741824LL;
        QTest::newRow("gibibytes") << "10G" << 10LL * 1073741824LL;
        // Units are powers of 1024 whatever the case or suffix: 512 times 1048576 here, and 1.5K
        // below is 1536.
        QTest::newRow("lower case with B") << "512mB" << 512LL * 1048576LL;
        QTest::newRow("iB") << "1GiB" << 1073741824LL;
        QTest::newRow("fraction with unit") << "1.5K" << 1536LL;
        // Without a unit the number counts bytes, and half a byte cannot be stored.
        QTest::newRow("fraction of a byte") << "1.5" << -2LL;
        QTest::newRow("words") << "abc" << -2LL;
        QTest::newRow("other negative") << "-2" << -2LL;
    }
    void sizes() {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        const std::optional<qint64> parsed = MountValues::parseSize(text);
        // Tests for exactly -2; a check for any negative number would treat the no-limit row as
        // refused.
        if (bytes == -2)
            QVERIFY2(!parsed, qPrintable(text));
        else
            QCOMPARE(parsed.value_or(-3), bytes);
    }

    // The digits are read as octal, so "755" equals the C++ literal 0755, which is 493 in decimal.
    // Digits above 7, too few digits and trailing characters are refused.
    void permissions() {
        QCOMPARE(MountValues::parsePermissions(QStringLiteral("755")).value_or(-1), 0755);
        QCOMPARE(MountValues::parsePermissions(QStringLiteral("0644")).value_or(-1), 0644);
        for (const char *bad : {"789", "75", "rwx", "", "07777x"})
            QVERIFY2(!MountValues::parsePermissions(QString::fromLatin1(bad)), bad);
        QCOMPARE(MountValues::formatPermissions(0777), QStringLiteral("777"));
    }

    void hints_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("sizeHint");
        QTest::newRow("a gigabyte") << "1073741824"
                                    << "1.00 GB";
        QTest::newRow("a megabyte") << "1048576"
                                    << "1.00 MB";
        QTest::newRow("no limit") << "-1"
                                  << "";
        // The hint works on the parsed byte count, not on the raw text, so a size with a unit gets
        // one too. No limit and unreadable text both give an empty hint.
        QTest::newRow("with a unit") << "512M"
                                     << "512.00 MB";
        QTest::newRow("not a size") << "lots"
                                    << "";
    }
    void hints() {
        QFETCH(QString, size);
        QFETCH(QString, sizeHint);
        QCOMPARE(MountValues::sizeHint(size), sizeHint);
        QCOMPARE(MountValues::minutesHint(QStringLiteral("5m")), QStringLiteral("5.00"));
        QCOMPARE(MountValues::minutesHint(QStringLiteral("90s")), QStringLiteral("1.50"));
        // A bare number is not a duration, so there is no hint, although as nanoseconds it would
        // be five minutes.
        QCOMPARE(MountValues::minutesHint(QStringLiteral("300000000000")), QString());
    }
};

NIMBARA_TEST_MAIN(TestMountValues)
#include "test_mount_values.moc"
