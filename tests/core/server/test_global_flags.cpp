#include "core/server/embedded_rclone_manager.h"
#include "core/server/global_flags.h"
#include "core/server/rc_protection_flags.h"
#include "core/server/rclone_flag_support.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Lines as `rclone help flags` writes them: switches, counters, valued flags and short names.
const char *kHelpSample =
    "Global Flags:\n"
    "      --bwlimit BwTimetable                  Bandwidth limit in KiB/s, or use suffix "
    "B|K|M|G|T|P\n"
    "      --cache-dir string                     Directory rclone will use for caching\n"
    "  -c, --checksum                             Skip based on checksum (if available) & size, "
    "not mod-time & size\n"
    "      --exclude stringArray                  Exclude files matching pattern\n"
    "  -f, --filter stringArray                   Add a file-filtering rule\n"
    "      --fast-list                            Use recursive list if available\n"
    "      --log-file string                      Log everything to this file\n"
    "      --s3-might-gzip Tristate               Set this if the backend might gzip objects "
    "(default unset)\n"
    "      --transfers int                        Number of file transfers to run in parallel "
    "(default 4)\n"
    "  -v, --verbose count                        Print lots more stuff (repeat for more)\n"
    "      --hidrive-disable-fetching-member-count        Do not fetch number of objects in "
    "directories\n";

} // namespace

// The user's global flags, from the text in the settings to the arguments rclone gets.
class TestGlobalFlags : public QObject {
    Q_OBJECT

    RcloneFlagTable m_table = RcloneFlagSupport::parseHelpFlags(QString::fromLatin1(kHelpSample));

private Q_SLOTS:
    void parsesHelpFlags() {
        for (const char *name : {"--bwlimit", "--cache-dir", "--checksum", "-c", "--exclude", "-f",
                                 "--fast-list", "--s3-might-gzip", "--transfers", "-v", "--verbose",
                                 "--hidrive-disable-fetching-member-count"})
            QVERIFY2(m_table.knows(QLatin1String(name)), name);
        for (const char *name :
             {"--bwlimit", "--cache-dir", "--exclude", "-f", "--s3-might-gzip", "--transfers"})
            QVERIFY2(m_table.takesValue(QLatin1String(name)), name);
        // Switches and counters take no value: a word after them is an argument of the command.
        for (const char *name : {"--checksum", "-c", "--fast-list", "-v", "--verbose",
                                 "--hidrive-disable-fetching-member-count"})
            QVERIFY2(!m_table.takesValue(QLatin1String(name)), name);
    }

    void split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty") << "" << QStringList{} << true;
        QTest::newRow("blanks, tabs and semicolons")
            << " --a;--b \t--c  ;; " << QStringList{"--a", "--b", "--c"} << true;
        QTest::newRow("double quotes keep blanks")
            << "--exclude \"a b\" --bwlimit 2M"
            << QStringList{"--exclude", "a b", "--bwlimit", "2M"} << true;
        QTest::newRow("path with blanks") << "--cache-dir \"/home/u/My Cache\""
                                          << QStringList{"--cache-dir", "/home/u/My Cache"} << true;
        QTest::newRow("single quotes keep everything")
            << "'--exclude=*.{a,b} \"x\"\\' --c" << QStringList{"--exclude=*.{a,b} \"x\"\\", "--c"}
            << true;
        QTest::newRow("quoted part inside a word")
            << "--exclude=\"a b\"c" << QStringList{"--exclude=a bc"} << true;
        QTest::newRow("backslash outside quotes")
            << "--exclude a\\ b\\;c \\\\x" << QStringList{"--exclude", "a b;c", "\\x"} << true;
        QTest::newRow("backslash in double quotes")
            << "--exclude \"a\\\"b\\\\c\\d\"" << QStringList{"--exclude", "a\"b\\c\\d"} << true;
        QTest::newRow("quoted semicolon")
            << "--exclude \"a;b\"" << QStringList{"--exclude", "a;b"} << true;
        QTest::newRow("empty quotes are an argument")
            << "--exclude \"\" --fast-list" << QStringList{"--exclude", "", "--fast-list"} << true;
        QTest::newRow("unclosed double quote") << "--exclude \"a b" << QStringList{} << false;
        QTest::newRow("unclosed single quote") << "--exclude 'a b" << QStringList{} << false;
        QTest::newRow("lone backslash at the end") << "--exclude a\\" << QStringList{} << false;
    }

    void split() {
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        QFETCH(bool, readable);
        const std::optional<QStringList> split = GlobalFlags::split(text);
        QCOMPARE(split.has_value(), readable);
        if (split)
            QCOMPARE(*split, arguments);
        QCOMPARE(EmbeddedRcloneManager::splitGlobalFlags(text), arguments);
    }

    void read_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("bareWords");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("values apart and joined")
            << "--exclude \"a b\" --bwlimit 2M --transfers=8"
            << QStringList{"--exclude", "a b", "--bwlimit", "2M", "--transfers=8"} << QStringList{}
            << QStringList{};
        // What an unquoted value with a blank gave before: the rest of it would be served.
        QTest::newRow("stray word after a value")
            << "--exclude a b --bwlimit 2M" << QStringList{"--exclude", "a", "--bwlimit", "2M"}
            << QStringList{"b"} << QStringList{};
        QTest::newRow("word after a switch") << "--fast-list served" << QStringList{"--fast-list"}
                                             << QStringList{"served"} << QStringList{};
        QTest::newRow("a switch's value with =")
            << "--fast-list=false -v" << QStringList{"--fast-list=false", "-v"} << QStringList{}
            << QStringList{};
        QTest::newRow("word after a counter")
            << "-vv 2" << QStringList{"-vv"} << QStringList{"2"} << QStringList{};
        QTest::newRow("short flag with its value apart and attached")
            << "-f '- *.tmp' -f+*.txt" << QStringList{"-f", "- *.tmp", "-f+*.txt"} << QStringList{}
            << QStringList{};
        QTest::newRow("group of short switches ending in a valued one")
            << "-cf '+ a' x" << QStringList{"-cf", "+ a"} << QStringList{"x"} << QStringList{};
        // A value may itself start with a dash.
        QTest::newRow("value starting with a dash")
            << "--exclude -x --fast-list" << QStringList{"--exclude", "-x", "--fast-list"}
            << QStringList{} << QStringList{};
        QTest::newRow("everything after --")
            << "--fast-list -- --checksum x" << QStringList{"--fast-list"}
            << QStringList{"--", "--checksum", "x"} << QStringList{};
        QTest::newRow("empty word and lone dash")
            << "--fast-list \"\" -" << QStringList{"--fast-list"} << QStringList{"", "-"}
            << QStringList{};
        QTest::newRow("word first") << "stray --fast-list" << QStringList{"--fast-list"}
                                    << QStringList{"stray"} << QStringList{};
        // An unknown flag makes rclone refuse to start, whatever follows it.
        QTest::newRow("word after an unknown flag")
            << "--no-such-flag value" << QStringList{"--no-such-flag", "value"} << QStringList{}
            << QStringList{};
        // A flag rclone does not know never takes a flag as its value: the default flag, which
        // an older rclone lacks, with other flags after it.
        QTest::newRow("flags after the default flag")
            << "--s3-directory-markers --bwlimit 1M -c --transfers 8"
            << QStringList{"--s3-directory-markers", "--bwlimit", "1M", "-c", "--transfers", "8"}
            << QStringList{} << QStringList{};
        QTest::newRow("a short flag after an unknown one")
            << "--no-such-flag -v served" << QStringList{"--no-such-flag", "-v"}
            << QStringList{"served"} << QStringList{};
        QTest::newRow("an unknown short flag before a flag")
            << "-Z --fast-list served" << QStringList{"-Z", "--fast-list"} << QStringList{"served"}
            << QStringList{};
        QTest::newRow("refused flags take their value with them")
            << "--rc-files /srv --rc-addr 0.0.0.0:1 --rc-web-gui --fast-list"
            << QStringList{"--fast-list"} << QStringList{}
            << QStringList{"--rc-files", "--rc-addr", "--rc-web-gui"};
    }

    void read() {
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, bareWords);
        QFETCH(QStringList, refused);
        const GlobalFlags::Reading reading = GlobalFlags::read(text, m_table);
        QCOMPARE(reading.arguments, arguments);
        QCOMPARE(reading.bareWords, bareWords);
        QCOMPARE(reading.refused, refused);
        QVERIFY(!reading.unreadable);
        QCOMPARE(reading.isClean(), bareWords.isEmpty() && refused.isEmpty());
    }

    void unreadableTextGivesNothing() {
        const GlobalFlags::Reading reading = GlobalFlags::read("--fast-list \"a", m_table);
        QVERIFY(reading.unreadable);
        QVERIFY(!reading.isClean());
        QVERIFY(reading.arguments.isEmpty());
    }

    // Without knowing the executable's flags, a word after any flag is taken as its value.
    void withoutTableWordsAfterFlagsAreValues() {
        const GlobalFlags::Reading reading =
            GlobalFlags::read(QStringLiteral("--fast-list b stray --exclude 'a b'"), std::nullopt);
        QCOMPARE(reading.arguments, (QStringList{"--fast-list", "b", "--exclude", "a b"}));
        QCOMPARE(reading.bareWords, QStringList{"stray"});
    }

    // Without a table as well, a word beginning with a dash is a flag of its own.
    void withoutTableFlagsAreNoValues() {
        const GlobalFlags::Reading reading = GlobalFlags::read(
            QStringLiteral("--s3-directory-markers --bwlimit 1M -v --fast-list"), std::nullopt);
        QCOMPARE(reading.arguments,
                 (QStringList{"--s3-directory-markers", "--bwlimit", "1M", "-v", "--fast-list"}));
        QVERIFY(reading.isClean());
    }

    // The default flag with any flag the real rclone knows after it, with a value where the flag
    // takes one, apart and joined: accepted, and given to rclone as written.
    void defaultFlagWithEveryRealFlag() {
        const QString rclone = EmbeddedRcloneManager::getRcloneExecutablePath({});
        const std::optional<RcloneFlagTable> table =
            QCoro::waitFor(RcloneFlagSupport::knownFlags(rclone));
        QVERIFY(table);
        QVERIFY2(table->names.size() > 100, "rclone help flags gave hardly any flags");
        const QString defaultFlag = EmbeddedRcloneManager::kDirectoryMarkersFlag;
        QStringList names(table->names.cbegin(), table->names.cend());
        names.sort();
        for (const QString &name : std::as_const(names)) {
            QStringList written{defaultFlag, name};
            if (table->takesValue(name))
                written.append(QStringLiteral("1M"));
            const GlobalFlags::Reading apart =
                GlobalFlags::read(written.join(QLatin1Char(' ')), table);
            // Those that would open the remote control to others are refused, by name.
            if (!RcProtectionFlags::refused({name}).isEmpty()) {
                QCOMPARE(apart.refused, QStringList{name});
                QVERIFY(apart.bareWords.isEmpty());
                continue;
            }
            QVERIFY2(apart.isClean(), qPrintable(written.join(QLatin1Char(' '))));
            QCOMPARE(apart.arguments, written);
            if (!name.startsWith(QLatin1String("--")))
                continue;
            const QString joined = defaultFlag + QLatin1Char(' ') + name +
                                   (table->takesValue(name) ? QStringLiteral("=1M") : QString());
            const GlobalFlags::Reading together = GlobalFlags::read(joined, table);
            QVERIFY2(together.isClean(), qPrintable(joined));
        }
    }

    // The table learned from the real rclone, and kept in the cache for the settings.
    void realRcloneTable() {
        const QString rclone = EmbeddedRcloneManager::getRcloneExecutablePath({});
        QFile::remove(RcloneFlagSupport::cachePath());
        QVERIFY(!RcloneFlagSupport::cachedFlags(rclone));
        const std::optional<RcloneFlagTable> learned =
            QCoro::waitFor(RcloneFlagSupport::knownFlags(rclone));
        QVERIFY(learned);
        const std::optional<RcloneFlagTable> cached = RcloneFlagSupport::cachedFlags(rclone);
        QVERIFY(cached);
        QCOMPARE(cached->names, learned->names);
        QCOMPARE(cached->valued, learned->valued);
        const GlobalFlags::Reading reading = GlobalFlags::read(
            QStringLiteral("--exclude \"a b\" --bwlimit 2M --fast-list b -P --log-file x"), cached);
        QCOMPARE(reading.arguments, (QStringList{"--exclude", "a b", "--bwlimit", "2M",
                                                 "--fast-list", "-P", "--log-file", "x"}));
        QCOMPARE(reading.bareWords, QStringList{"b"});
    }

    // A learning begun ahead (at the program's start) is joined by the server's start: the
    // executable runs once, and both get its table.
    void learningAheadIsJoined() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runs = dir.filePath(QStringLiteral("runs"));
        const QString rclone = dir.filePath(QStringLiteral("rclone"));
        QFile script(rclone);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho run >> '" + QFile::encodeName(runs) +
                     "'\nsleep 0.3\ncat <<'EOF'\n" + kHelpSample + "EOF\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

        RcloneFlagSupport::learnAhead(rclone);
        QVERIFY(!RcloneFlagSupport::cachedFlags(rclone));
        const std::optional<RcloneFlagTable> joined =
            QCoro::waitFor(RcloneFlagSupport::knownFlags(rclone));
        QVERIFY(joined);
        QCOMPARE(joined->names, m_table.names);
        QCOMPARE(joined->valued, m_table.valued);
        QFile counted(runs);
        QVERIFY(counted.open(QIODevice::ReadOnly));
        QCOMPARE(counted.readAll(), QByteArray("run\n"));
    }
};

NIMBARA_TEST_MAIN(TestGlobalFlags)
#include "test_global_flags.moc"
