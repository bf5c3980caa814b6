/*
 * Pins down the text FileSizeFormatter produces for byte counts and the smoothed rate
 * SpeedCalculator derives from running byte totals. The speed tests drive a FakeClock instead of
 * real time, so sample times and rates can be compared with exact numbers. In them the clock is
 * moved first and update is then called with the total so far, not with the increase; the sampling
 * test alone updates before it advances.
 */
#include "core/base/file_size_formatter.h"
#include "core/base/speed_calculator.h"
#include "support/fake_clock.h"
#include "support/isolated_environment.h"

#include <cmath>
#include <limits>

class TestFormatting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readableFileSize_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        const double kb = 1024.0;
        QTest::newRow("zero") << 0.0 << "0 B";
        QTest::newRow("one byte") << 1.0 << "1 B";
        QTest::newRow("1023") << 1023.0 << "1023 B";
        QTest::newRow("1 KB") << kb << "1 KB";
        // Kilobytes are rounded to whole numbers: 1535 / 1024 is 1.499 and gives 1, while 1536 /
        // 1024 is exactly 1.5 and gives 2.
        QTest::newRow("1535 rounds down") << 1535.0 << "1 KB";
        QTest::newRow("1536 rounds half up") << 1536.0 << "2 KB";
        // The unit is picked before rounding, so 1023.999 KB becomes 1024 KB and not 1 MB.
        QTest::newRow("just below 1 MB") << kb * kb - 1 << "1024 KB";
        QTest::newRow("1 MB") << kb * kb << "1 MB";
        // Megabytes keep one decimal, with a half rounded up, and a zero decimal is dropped: 1.96
        // becomes 2.0 and prints as 2.
        QTest::newRow("1.25 MB") << 1.25 * kb * kb << "1.3 MB";
        QTest::newRow("1.5 MB") << 1.5 * kb * kb << "1.5 MB";
        QTest::newRow("10 MB") << 10 * kb * kb << "10 MB";
        QTest::newRow("1.96 MB carries") << 1.96 * kb * kb << "2 MB";
        QTest::newRow("1 GB") << kb * kb * kb << "1 GB";
        QTest::newRow("1 TB") << kb * kb * kb * kb << "1 TB";
        QTest::newRow("missing amount") << -1.0 << "-1";
        // TB is the largest unit, so 2 * 1024 TB stays in TB.
        QTest::newRow("beyond the table") << 2 * kb * kb * kb * kb * kb << "2048 TB";
        QTest::newRow("below one byte") << 0.4 << "0 B";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "-";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "-";
    }

    void readableFileSize() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileSizeFormatter::readableFileSize(bytes), text);
    }

    void readableFileSizeIntegers() {
        QCOMPARE(FileSizeFormatter::readableFileSize(qint64(1024) * 1024 * 1024 * 1024),
                 QStringLiteral("1 TB"));
        QCOMPARE(FileSizeFormatter::readableFileSize(qint64(-1)), QStringLiteral("-1"));
        QCOMPARE(FileSizeFormatter::readableFileSize(1536), QStringLiteral("2 KB"));
    }

    void speedIgnoresInitialPeriod() {
        FakeClock clock;
        SpeedCalculator calc(3, &clock);
        // These updates end at 2500 ms, inside the 3 second initial period: the byte total is
        // followed but no sample is taken.
        for (int i = 1; i <= 5; ++i) {
            clock.advanceMs(500);
            calc.update(i * 1000);
        }
        QVERIFY(calc.sampleTimesMs.isEmpty());
        QCOMPARE(calc.bytes, qint64(5000));
        // Exactly 3000 ms already counts as past the period. A first sample has nothing to be
        // compared with, so the speed stays 0.
        clock.setNow(calc.startTime.addMSecs(3000));
        calc.update(3000);
        QCOMPARE(calc.sampleTimesMs.size(), 1);
        QCOMPARE(calc.speed, 0.0);
        clock.advanceMs(1000);
        calc.update(4000);
        QCOMPARE(calc.speed, 0.2 * 1000.0);
    }

    void speedTakesOneSampleASecond() {
        FakeClock clock;
        SpeedCalculator calc(0, &clock);
        // The gap is measured from the last sample, not on a fixed grid: after 1200, the call at
        // 2000 is only 800 ms later and is skipped.
        for (int i = 0; i < 9; ++i) {
            calc.update(i * 400);
            clock.advanceMs(400);
        }
        // Calls at 0, 400, ..., 3200 ms: samples at 0, 1200, 2400 (every third call).
        QCOMPARE(calc.sampleTimesMs, (QList<qint64>{0, 1200, 2400}));
    }

    void speedApproachesSteadyRate() {
        FakeClock clock;
        SpeedCalculator calc(1, &clock);
        QList<double> speeds;
        for (int second = 1; second <= 30; ++second) {
            clock.advanceMs(1000);
            calc.update(qint64(second) * 1000);
            speeds.append(calc.speed);
        }
        // Each step keeps 0.8 of the old speed and adds 0.2 of the measured 1000 bytes per second:
        // 200, then 160 + 200 = 360, then 288 + 200 = 488.
        QCOMPARE(speeds.at(0), 0.0);
        QVERIFY(qFuzzyCompare(speeds.at(1), 200.0));
        QVERIFY(qFuzzyCompare(speeds.at(2), 360.0));
        QVERIFY(qFuzzyCompare(speeds.at(3), 488.0));
        QVERIFY(speeds.last() < 1000.0 && speeds.last() > 990.0);
        // The window keeps 10 s: eleven samples at most.
        QCOMPARE(calc.sampleTimesMs.size(), 11);
        QCOMPARE(calc.sampleTimesMs.last() - calc.sampleTimesMs.first(), qint64(10000));
    }

    void speedRestarts() {
        FakeClock clock;
        SpeedCalculator calc(1, &clock);
        for (int second = 1; second <= 4; ++second) {
            clock.advanceMs(1000);
            calc.update(qint64(second) * 1000);
        }
        QVERIFY(calc.speed > 0);
        // A restart drops samples, total and speed, and sample times count from the new start: the
        // last check expects 1000, not 5000.
        calc.start(clock.now());
        QCOMPARE(calc.speed, 0.0);
        QCOMPARE(calc.bytes, qint64(0));
        QVERIFY(calc.sampleBytes.isEmpty());
        clock.advanceMs(500);
        calc.update(100);
        QVERIFY(calc.sampleTimesMs.isEmpty());
        clock.advanceMs(500);
        calc.update(200);
        QCOMPARE(calc.sampleTimesMs, (QList<qint64>{1000}));
    }

    void speedWithoutStartDoesNothing() {
        FakeClock clock;
        SpeedCalculator calc(0, &clock);
        // An invalid time leaves the calculator without a start, so update ignores even the byte
        // total.
        calc.start(QDateTime());
        calc.update(5);
        QCOMPARE(calc.bytes, qint64(0));
    }
};

NIMBARA_TEST_MAIN(TestFormatting)
#include "test_formatting.moc"
