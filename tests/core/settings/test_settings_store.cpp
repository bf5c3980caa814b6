/*
 * Checks how SettingsStore keeps typed settings in an INI file: values survive a reopen, the file
 * is closed to other users, and a damaged file is repaired without losing what can still be read.
 * Apart from the first test, which uses the shared instance, each test opens stores on its own
 * path in a temporary folder. The repair tests are table driven: a data function supplies raw file
 * bytes, the test writes them before opening a store, calls repairDamage() and then compares the
 * file, its copies and the returned report. Sound files must come through unchanged, and damaged
 * ones must leave exactly one copy.
 */
#include "core/settings/settings_file_check.h"
#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

// Qt Test runs the private slots in turn on one object, so the folder and the counter are shared
// by all of them. A slot whose name ends in _data fills the table for the slot of the same name,
// which then runs once per row.
class TestSettingsStore : public QObject {
    Q_OBJECT
private:
    // Deleted with its contents when the test object goes, so the tests need no cleanup of their
    // own.
    QTemporaryDir m_dir;
    int m_files = 0;
    // Gives s1.ini, s2.ini and so on. Only a path is returned and no file is created, so a store
    // opened on it starts without one. Each call gives a new name: keep the result, or ask the
    // store for fileName(), to reach the same file again.
    QString newFile() { return m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)); }

    // A file that can't be opened gives the same empty array as an empty file.
    static QByteArray readAll(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The QFile closes at the end of this helper, so the bytes are on disk before the caller opens
    // a store on the path.
    static void writeAll(const QString &path, const QByteArray &content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }

    // Copies of a damaged file kept beside it.
    static QStringList copiesOf(const QString &path) {
        // For s4.ini the pattern is s4.damaged-*. The dot after the base name keeps s1 from
        // matching copies that belong to s10.
        const QFileInfo info(path);
        return info.dir().entryList({info.completeBaseName() + QStringLiteral(".damaged-*")},
                                    QDir::Files);
    }

private Q_SLOTS:
    void userFileIsPrivate() {
        SettingsStore *store = SettingsStore::instance();
        QCOMPARE(store->fileName(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/Orvatek/Nimbara.ini"));
        // Checked before the first write, so a store pointing outside the test home ends the test
        // before it changes real user settings.
        QVERIFY(store->fileName().startsWith(nimbara::test::testHome()));
        QVERIFY(store->setString(QStringLiteral("connections"), QStringLiteral("[]")));
        QVERIFY(store->setInt(QStringLiteral("serverPort"), 5573));
        struct stat info = {};
        // stat() needs the path in the file system's own encoding, which encodeName() gives.
        QCOMPARE(::stat(QFile::encodeName(store->fileName()).constData(), &info), 0);
        // st_mode also holds the file type, so a regular file reads as 0100600. The mask leaves
        // only the permission bits, 0600.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(store->fileName()).absolutePath()).constData(),
                        &info),
                 0);
        // A folder needs the execute bit to be entered, hence 0700 here against 0600 for the file.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    void typedRoundTrip() {
        SettingsStore store(newFile());
        // Holds characters with a meaning of their own in INI text (semicolon, equals, quotes,
        // comma, newline, brackets, hash) and one non-ASCII letter. Saved unescaped, the newline
        // alone would start a false section.
        const QString tricky = QStringLiteral("--a=1;--b \"x, y\"\n[section] #c \u00e9");
        store.setBool(QStringLiteral("flag"), true);
        store.setInt(QStringLiteral("int"), -42);
        // Above 2147483647, the largest signed 32-bit value, so it would come back negative if cut
        // to 32 bits anywhere on the way.
        store.setInt(QStringLiteral("argb"), 4294198070LL);
        store.setDouble(QStringLiteral("real"), 1.5);
        store.setString(QStringLiteral("text"), tricky);
        store.setString(QStringLiteral("empty"), QString());
        // One string containing a comma must come back as one string, not as a list of two like
        // the value saved next.
        store.setString(QStringLiteral("comma"), QStringLiteral("a,b"));
        store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")});

        SettingsStore reopened(store.fileName());
        QCOMPARE(reopened.getBool(QStringLiteral("flag")), true);
        QCOMPARE(reopened.getInt(QStringLiteral("int")), -42);
        QCOMPARE(reopened.getInt(QStringLiteral("argb")), 4294198070LL);
        QCOMPARE(reopened.getDouble(QStringLiteral("real")), 1.5);
        QCOMPARE(reopened.getString(QStringLiteral("text")), tricky);
        QCOMPARE(reopened.getString(QStringLiteral("empty")), QString());
        // A saved empty string still counts as present, unlike the missing key below, which gives
        // nullopt.
        QVERIFY(reopened.contains(QStringLiteral("empty")));
        QCOMPARE(reopened.getString(QStringLiteral("comma")), QStringLiteral("a,b"));
        QCOMPARE(reopened.getStringList(QStringLiteral("list")),
                 (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QCOMPARE(reopened.getString(QStringLiteral("missing")), std::nullopt);
        QCOMPARE(reopened.getString(QStringLiteral("missing"), QStringLiteral("d")),
                 QStringLiteral("d"));
    }

    void wrongTypeGivesNothing() {
        SettingsStore store(newFile());
        store.setString(QStringLiteral("word"), QStringLiteral("maybe"));
        QCOMPARE(store.getBool(QStringLiteral("word")), std::nullopt);
        QCOMPARE(store.getInt(QStringLiteral("word")), std::nullopt);
        // The default is used for a value that can't be converted as well as for a missing key.
        QCOMPARE(store.getInt(QStringLiteral("word"), 7), 7);
        QCOMPARE(store.getBool(QStringLiteral("word"), true), true);
    }

    void keysRemoveClear() {
        SettingsStore store(newFile());
        store.setString(QStringLiteral("tabs_0"), QStringLiteral("a"));
        store.setString(QStringLiteral("tabs_1"), QStringLiteral("b"));
        store.setString(QStringLiteral("panelCount"), QStringLiteral("2"));
        QStringList tabs = store.keys(QStringLiteral("tabs_"));
        // Sorted so that the test doesn't depend on the order in which keys() lists them.
        tabs.sort();
        QCOMPARE(tabs, (QStringList{QStringLiteral("tabs_0"), QStringLiteral("tabs_1")}));
        QCOMPARE(store.keys().size(), 3);
        QVERIFY(store.remove(QStringLiteral("tabs_0")));
        QVERIFY(!store.contains(QStringLiteral("tabs_0")));
        QVERIFY(store.clear());
        QVERIFY(store.keys().isEmpty());
        // A second store on the same path shows that clear() reached the file, not just the first
        // store's own view.
        SettingsStore reopened(store.fileName());
        QVERIFY(reopened.keys().isEmpty());
    }

    void otherProcessWritesSeenAfterSync() {
        const QString path = newFile();
        SettingsStore reader(path);
        // The reader looks before the key exists, so the later read must replace what it already
        // knows about the file.
        QCOMPARE(reader.getInt(QStringLiteral("serverPort")), std::nullopt);
        {
            SettingsStore writer(path);
            writer.setInt(QStringLiteral("serverPort"), 45001);
        }
        // The writer has been destroyed by now, so its value is saved before the reader syncs.
        reader.sync();
        QCOMPARE(reader.getInt(QStringLiteral("serverPort")), 45001);
        QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    // Rows of content that repair must not touch. A missing NAS flag is no damage by itself:
    // several rows lack it and still expect no change.
    void soundFileIsLeftAlone_data() {
        QTest::addColumn<bool>("writtenByStore");
        QTest::addColumn<QByteArray>("content");
        // The content stays empty here because the test fills it in from what the store writes.
        QTest::newRow("written by the store, tricky values") << true << QByteArray();
        QTest::newRow("empty") << false << QByteArray();
        QTest::newRow("blank lines, comments, CRLF")
            << false << QByteArray("; note\n\n[General]\r\nzeltra.uiLanguage=3\r\n# end\n");
        QTest::newRow("secrets with their salt")
            << false << QByteArray("[General]\nsecure_salt=abc\nsecure_nimbara.rcUser=enc\n");
        QTest::newRow("NAS discovery read as on")
            << false << QByteArray("[General]\nzeltra.autoDetectSynologyNAS=true\n");
        // The folder value ends in two backslashes in the file, an escaped backslash, so it
        // doesn't join the next line to the value.
        QTest::newRow("quotes closed on their line, escaped quotes and backslashes")
            << false
            << QByteArray("[General]\nzeltra.rcloneGlobalFlags=\"--a;--b \\\"c\\\"\"\n"
                          "zeltra.rcloneLogFolder=C:\\\\Users\\\\\nzeltra.uiLanguage=3\n");
    }

    void soundFileIsLeftAlone() {
        QFETCH(bool, writtenByStore);
        QFETCH(QByteArray, content);
        const QString path = newFile();
        if (writtenByStore) {
            SettingsStore writer(path);
            writer.setString(QStringLiteral("text"),
                             QStringLiteral("--a=1;--b \"x, y\"\n[section] #c \u00e9 \u4e2d"));
            writer.setStringList(QStringLiteral("list"),
                                 {QStringLiteral("x"), QStringLiteral("y")});
            writer.setInt(QStringLiteral("zeltra.themeColor"), 4294198070LL);
            writer.setString(QStringLiteral("display-config-0-0-1600-1000"),
                             QStringLiteral("10-20-1024-768"));
            // Read while the writer is still alive, so the values must already be on disk.
            // Anything saved later would make the comparison below fail.
            content = readAll(path);
        } else {
            writeAll(path, content);
        }
        SettingsStore store(path);
        QVERIFY(!store.repairDamage());
        // Compared as raw bytes, so a rewrite that only dropped comments or changed line ends
        // would also fail.
        QCOMPARE(readAll(path), content);
        QVERIFY(copiesOf(path).isEmpty());
        QVERIFY(!store.isDetached());
    }

    void damagedFileIsKeptAsideAndRecovered_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QVariantMap>("expected"); // every key of the repaired file
        // Keys the repair must report as moved, those found under a section other than [General].
        // Keys recovered from inside another value are not listed.
        QTest::addColumn<QStringList>("moved");
        // Whether the report must name the NAS flag as switched off. That is false when the file
        // itself had a readable false.
        QTest::addColumn<bool>("nasSwitchedOff");
        const QString nas = QStringLiteral("zeltra.autoDetectSynologyNAS");
        QTest::newRow("a garbage line read as a section header")
            << QByteArray(
                   "[General]\nsecure_salt=SALT\n[\x01\xfegarbage]\nsecure_nimbara.rcUser=E\n"
                   "zeltra.autoDetectSynologyNAS=false\nzeltra.uiLanguage=3\n")
            << QVariantMap{{"secure_salt", "SALT"},
                           {"secure_nimbara.rcUser", "E"},
                           {nas, "false"},
                           {"zeltra.uiLanguage", "3"}}
            << QStringList{"secure_nimbara.rcUser", nas, "zeltra.uiLanguage"} << false;
        QTest::newRow("an unclosed section header")
            << QByteArray("[General]\nzeltra.uiLanguage=1\n[oops\nzeltra.themeMode=dark\n")
            << QVariantMap{{"zeltra.uiLanguage", "1"}, {"zeltra.themeMode", "dark"}, {nas, "false"}}
            << QStringList{"zeltra.themeMode"} << true;
        // uiLanguage is 1 under [General] and 2 under [bogus]: 1 stays, and the key isn't reported
        // as moved. Only themeMode is.
        QTest::newRow("a key in both places keeps the one under [General]")
            << QByteArray("[General]\nzeltra.uiLanguage=1\n[bogus]\nzeltra.uiLanguage=2\n"
                          "zeltra.themeMode=dark\n")
            << QVariantMap{{"zeltra.uiLanguage", "1"}, {"zeltra.themeMode", "dark"}, {nas, "false"}}
            << QStringList{"zeltra.themeMode"} << true;
        QTest::newRow("a line that is not a setting")
            << QByteArray("[General]\nzeltra.uiLanguage=1\ngarbage\n"
                          "zeltra.autoDetectSynologyNAS=true\n")
            << QVariantMap{{"zeltra.uiLanguage", "1"}, {nas, "true"}} << QStringList() << false;
        // The explicit length of 4 is needed because the literal starts with a NUL, where
        // QByteArray would otherwise stop.
        QTest::newRow("bytes that are not text")
            << QByteArray("[General]\nzeltra.uiLanguage=1\n") + QByteArray("\x00\x01\xff\n", 4) +
                   QByteArray("zeltra.themeMode=dark\n")
            << QVariantMap{{"zeltra.uiLanguage", "1"}, {"zeltra.themeMode", "dark"}, {nas, "false"}}
            << QStringList() << true;
        QTest::newRow("secrets without their salt")
            << QByteArray("[General]\nsecure_nimbara.rcUser=E\n")
            << QVariantMap{{"secure_nimbara.rcUser", "E"}, {nas, "false"}} << QStringList() << true;
        // A quote left open or a backslash at a line's end takes the next lines into that value:
        // the salt and the server's credentials, and the NAS flag read as its default, on.
        QTest::newRow("a quote left open at the top")
            << QByteArray("[General]\nzeltra.startMinimized=\"true\nsecure_salt=SALT\n"
                          "secure_nimbara.rcUser=E\nzeltra.autoDetectSynologyNAS=false\n"
                          "zeltra.uiLanguage=3\n")
            << QVariantMap{{"secure_salt", "SALT"},
                           {"secure_nimbara.rcUser", "E"},
                           {nas, "false"},
                           {"zeltra.uiLanguage", "3"}}
            << QStringList() << false;
        QTest::newRow("a line ending in a backslash")
            << QByteArray("[General]\nzeltra.themeMode=dark\\\nzeltra.autoDetectSynologyNAS=false\n"
                          "zeltra.uiLanguage=3\n")
            << QVariantMap{{nas, "false"}, {"zeltra.uiLanguage", "3"}} << QStringList() << false;
        // A carriage return sits between the backslash and the newline, and the backslash must
        // still count as ending the line.
        QTest::newRow("a backslash at the end of a CRLF line")
            << QByteArray("[General]\r\nzeltra.themeMode=dark\\\r\n"
                          "zeltra.autoDetectSynologyNAS=false\r\nzeltra.uiLanguage=3\r\n")
            << QVariantMap{{nas, "false"}, {"zeltra.uiLanguage", "3"}} << QStringList() << false;
        // The file has an even number of quotes, so counting them over the whole file would show
        // nothing wrong. Both quoted lines are lost, and the salt between them is recovered.
        QTest::newRow("two quotes left open, the first closed by the second")
            << QByteArray("[General]\nzeltra.themeMode=\"dark\nsecure_salt=SALT\n"
                          "zeltra.startMinimized=\"x\nzeltra.uiLanguage=3\n"
                          "zeltra.autoDetectSynologyNAS=true\n")
            << QVariantMap{{"secure_salt", "SALT"}, {"zeltra.uiLanguage", "3"}, {nas, "true"}}
            << QStringList() << false;
        QTest::newRow("a quote left open swallowing the NAS flag at the end")
            << QByteArray("[General]\nzeltra.uiLanguage=3\nzeltra.themeMode=\"dark\n"
                          "zeltra.autoDetectSynologyNAS=true\n")
            << QVariantMap{{"zeltra.uiLanguage", "3"}, {nas, "true"}} << QStringList() << false;
        QTest::newRow("an unreadable NAS flag")
            << QByteArray("[General]\nzeltra.autoDetectSynologyNAS=flase\n")
            << QVariantMap{{nas, "false"}} << QStringList() << true;
        // The reader takes one of two lines that set a key, without a word: a flag that sends
        // traffic is on only when every line says so.
        QTest::newRow("the NAS flag set twice, off then on")
            << QByteArray("[General]\nzeltra.autoDetectSynologyNAS=false\nzeltra.uiLanguage=1\n"
                          "zeltra.autoDetectSynologyNAS=true\n")
            << QVariantMap{{"zeltra.uiLanguage", "1"}, {nas, "false"}} << QStringList() << true;
        // The result matches the row before: off, and reported, whichever line comes last.
        QTest::newRow("the NAS flag set twice, on then off")
            << QByteArray("[General]\nzeltra.autoDetectSynologyNAS=true\n"
                          "zeltra.autoDetectSynologyNAS=false\n")
            << QVariantMap{{nas, "false"}} << QStringList() << true;
        // The flag stays on, but the repeated line is still a problem, so a repair with its copy
        // is expected.
        QTest::newRow("the NAS flag set twice, on both times")
            << QByteArray("[General]\nzeltra.autoDetectSynologyNAS=true\n"
                          "zeltra.autoDetectSynologyNAS=true\n")
            << QVariantMap{{nas, "true"}} << QStringList() << false;
        QTest::newRow("another key set twice keeps the last line's value")
            << QByteArray("[General]\nzeltra.uiLanguage=1\nzeltra.autoDetectSynologyNAS=true\n"
                          "zeltra.uiLanguage=3\n")
            << QVariantMap{{"zeltra.uiLanguage", "3"}, {nas, "true"}} << QStringList() << false;
        // The length of 53 carries the literal past its NUL. The repaired value drops that byte
        // and reads dark.
        QTest::newRow("a NUL byte in a value")
            << QByteArray("[General]\nzeltra.themeMode=da\x00rk\nzeltra.uiLanguage=1\n", 53)
            << QVariantMap{{"zeltra.uiLanguage", "1"}, {"zeltra.themeMode", "dark"}, {nas, "false"}}
            << QStringList() << true;
    }

    void damagedFileIsKeptAsideAndRecovered() {
        QFETCH(QByteArray, content);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, moved);
        QFETCH(bool, nasSwitchedOff);
        const QString path = newFile();
        writeAll(path, content);

        SettingsStore store(path);
        const std::optional<SettingsRepair> repair = store.repairDamage();
        QVERIFY(repair);
        QVERIFY(!repair->problems.isEmpty());
        // The report is const and its order isn't fixed, so a copy is sorted before comparing.
        QStringList movedKeys = repair->movedKeys;
        movedKeys.sort();
        moved.sort();
        QCOMPARE(movedKeys, moved);
        QCOMPARE(repair->switchedOff.contains(QStringLiteral("zeltra.autoDetectSynologyNAS")),
                 nasSwitchedOff);

        // The damaged file is kept beside it, byte for byte, for the user only.
        QCOMPARE(copiesOf(path).size(), 1);
        QCOMPARE(QFileInfo(repair->backupPath).path(), QFileInfo(path).path());
        QCOMPARE(readAll(repair->backupPath), content);
        QCOMPARE(QFile::permissions(repair->backupPath) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(!store.isDetached());

        // The file now holds exactly what could be read, in the form the store writes.
        QVERIFY2(SettingsFileCheck::problems(readAll(path)).isEmpty(), readAll(path).constData());
        // Comparing the whole sorted key list catches extra keys as well as missing ones.
        // QVariantMap already returns its keys in sorted order.
        auto holdsExpected = [&expected](const SettingsStore &view) {
            QStringList keys = view.keys();
            keys.sort();
            QCOMPARE(keys, QStringList(expected.keys()));
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                QCOMPARE(view.getString(it.key()), it.value().toString());
        };
        // The store that made the repair must see the new content without being reopened. The
        // second store then checks the file itself.
        holdsExpected(store);
        SettingsStore reopened(path);
        holdsExpected(reopened);
        // Once repaired, nothing more to do, unless what was lost is the salt: that stays lost
        // until the encrypted values make a new one.
        if (expected.contains(QStringLiteral("secure_salt")) ||
            !expected.contains(QStringLiteral("secure_nimbara.rcUser"))) {
            // Only the row for secrets without their salt skips this block. For the others a
            // second run must find nothing and add no copy.
            SettingsStore again(path);
            QVERIFY(!again.repairDamage());
            QCOMPARE(copiesOf(path).size(), 1);
        }
    }

    void writableFolderHasNoWriteProblem() {
        SettingsStore store(newFile());
        QString told;
        store.setWriteFailureHandler([&told](const QString &reason) { told = reason; });
        QCOMPARE(store.checkWritable(), QString());
        QVERIFY(store.setString(QStringLiteral("zeltra.uiLanguage"), QStringLiteral("1")));
        QCOMPARE(store.writeProblem(), QString());
        // Lets a handler call that was queued rather than made directly run before told is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(told, QString());
        // The check leaves nothing behind.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral(".nimbara-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

NIMBARA_TEST_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
