/*
 * Table-driven checks for the free functions that split, join and trim remote names and paths, for
 * the brace scanner extractJsonStrings, and for the numeric codes ExtensionCodec gives to file
 * extensions. Each _data slot fills rows that Qt Test feeds one by one to the slot of the same
 * name without the suffix. Several slots are named like the function they test, so those calls
 * need a leading :: to reach the free function instead of the slot itself. The one piece of shared
 * state is the server query installed by setServerIsWindowsQuery, which cleanup resets.
 */
#include "core/base/extension_codec.h"
#include "core/base/path_helpers.h"
#include "support/isolated_environment.h"

#include <QStandardPaths>

#include <stdexcept>

using OptString = std::optional<QString>;
// Lets the optional be used as a test data column, which stores its values by registered type.
Q_DECLARE_METATYPE(OptString)

class TestPathHelpers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every data row too, so the query set by one makeFsString row cannot affect the
    // next row or another test.
    void cleanup() { setServerIsWindowsQuery(nullptr); }

    void isLocalFs_data() {
        QTest::addColumn<OptString>("root");
        QTest::addColumn<bool>("local");
        QTest::newRow("slash") << OptString(QStringLiteral("/")) << true;
        QTest::newRow("drive") << OptString(QStringLiteral("C:/")) << true;
        QTest::newRow("remote") << OptString(QStringLiteral("photos")) << false;
        // The slash is part of what makes a drive local; a bare "C:" has the same form as a remote
        // name with its colon.
        QTest::newRow("drive without slash") << OptString(QStringLiteral("C:")) << false;
        QTest::newRow("absent") << OptString() << false;
    }
    void isLocalFs() {
        QFETCH(OptString, root);
        QFETCH(bool, local);
        QCOMPARE(::isLocalFs(root), local);
    }

    void makeFsString_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<bool>("local");
        // A remote gets a colon and keeps the slash of the path. A drive is joined with a single
        // slash, and for the posix root the path alone is the result.
        QTest::newRow("remote") << "photos"
                                << "/a" << false << "photos:/a" << false;
        QTest::newRow("windows drive") << "C:/"
                                       << "/Users" << true << "C:/Users" << true;
        QTest::newRow("posix root") << "/"
                                    << "/home/u" << false << "/home/u" << true;
    }
    void makeFsString() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(QString, fs);
        QFETCH(bool, local);
        QCOMPARE(::makeFsString(root, path, windows), FsString(fs, local));
        // Repeats the check through the overload without the flag, which has to learn the server's
        // system from this query and reach the same result.
        setServerIsWindowsQuery([windows] { return windows; });
        QCOMPARE(::makeFsString(root, path), FsString(fs, local));
    }

    void getFsPath_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("remotePath");
        // Here the remote name carries its colon and the path loses its leading slash, unlike in
        // makeFsString.
        QTest::newRow("remote") << "photos"
                                << "/a/b" << false << "photos:"
                                << "a/b";
        // A colon that is already there must not be doubled.
        QTest::newRow("remote with colon") << "photos:"
                                           << "a" << false << "photos:"
                                           << "a";
        // A drive named in the path wins over the root: C:/ with D:/data/x yields D:/ and data/x.
        QTest::newRow("own drive") << "C:/"
                                   << "D:/data/x" << true << "D:/"
                                   << "data/x";
        QTest::newRow("posix root") << "/"
                                    << "/home/u" << false << "/"
                                    << "home/u";
    }
    void getFsPath() {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(QString, fs);
        QFETCH(QString, remotePath);
        QCOMPARE(::getFsPath(root, path, windows), FsPath(fs, remotePath));
    }

    void getFsAndPath_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("path");
        QTest::newRow("remote") << "photos:a/b"
                                << "photos"
                                << "a/b";
        // One slash after the colon is dropped, so this splits the same way as "photos:a".
        QTest::newRow("leading slash") << "photos:/a"
                                       << "photos"
                                       << "a";
        // The split is at the last colon, which leaves the colon of the drive inside the first
        // part.
        QTest::newRow("drive") << "C:/:Users/x"
                               << "C:/"
                               << "Users/x";
        QTest::newRow("last colon") << "a:b:c"
                                    << "a:b"
                                    << "c";
        // Without a colon the whole text is returned as both parts.
        QTest::newRow("plain") << "plain"
                               << "plain"
                               << "plain";
    }
    void getFsAndPath() {
        QFETCH(QString, text);
        QFETCH(QString, fs);
        QFETCH(QString, path);
        QCOMPARE(::getFsAndPath(text), FsPath(fs, path));
    }

    void textHelpers_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("result");
        QTest::newRow("parent a/b/c") << "parent"
                                      << "a/b/c"
                                      << "a/b";
        // A trailing slash does not count as a level of its own: the parent of a/b/ is a, not a/b.
        QTest::newRow("parent a/b/") << "parent"
                                     << "a/b/"
                                     << "a";
        QTest::newRow("parent a") << "parent"
                                  << "a"
                                  << "";
        // The parent of a top-level entry is empty rather than "/".
        QTest::newRow("parent /a") << "parent"
                                   << "/a"
                                   << "";
        QTest::newRow("parent empty") << "parent"
                                      << ""
                                      << "";
        QTest::newRow("parent /a/b") << "parent"
                                     << "/a/b"
                                     << "/a";
        // The empty segment between two slashes is skipped, so no slash is left at the end of the
        // result.
        QTest::newRow("parent a//b") << "parent"
                                     << "a//b"
                                     << "a";
        QTest::newRow("trailing a/b/") << "trailing"
                                       << "a/b/"
                                       << "a/b";
        // Only one slash is removed per call, at the end here and at the start in the "//a" row.
        QTest::newRow("trailing a//") << "trailing"
                                      << "a//"
                                      << "a/";
        QTest::newRow("trailing empty") << "trailing"
                                        << ""
                                        << "";
        QTest::newRow("leading /a") << "leading"
                                    << "/a"
                                    << "a";
        QTest::newRow("leading //a") << "leading"
                                     << "//a"
                                     << "/a";
        QTest::newRow("leading a") << "leading"
                                   << "a"
                                   << "a";
        QTest::newRow("add a") << "add"
                               << "a"
                               << "/a";
        // A slash is added only when missing, so calling it twice changes nothing more.
        QTest::newRow("add /a") << "add"
                                << "/a"
                                << "/a";
        QTest::newRow("colon photos:") << "colon"
                                       << "photos:"
                                       << "photos";
        QTest::newRow("colon photos") << "colon"
                                      << "photos"
                                      << "photos";
        QTest::newRow("colon empty") << "colon"
                                     << ""
                                     << "";
    }
    void textHelpers() {
        QFETCH(QString, function);
        QFETCH(QString, input);
        QFETCH(QString, result);
        QString actual;
        // The first column selects the helper. The last branch takes any other name, so a further
        // helper needs a branch of its own before it.
        if (function == QLatin1String("parent")) {
            actual = getParentPath(input);
        } else if (function == QLatin1String("trailing")) {
            actual = removeTrailingSlash(input);
        } else if (function == QLatin1String("leading")) {
            actual = removeLeadingSlash(input);
        } else if (function == QLatin1String("add")) {
            actual = addLeadingSlash(input);
        } else {
            actual = deleteColonInString(input);
        }
        QCOMPARE(actual, result);
    }

    void removePrefix_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        // The prefix is the text after the colon. Removing "backup" leaves "/2024/x", and the
        // slash in front goes as well.
        QTest::newRow("folder") << "photos:backup"
                                << "backup/2024/x"
                                << "2024/x";
        // The comparison is by characters and not by folders, so "back" is also cut from the
        // middle of a folder name.
        QTest::newRow("plain text comparison") << "photos:back"
                                               << "backup/x"
                                               << "up/x";
        // With nothing after the colon there is no prefix to cut, but the leading slash is still
        // removed.
        QTest::newRow("empty prefix") << "photos:"
                                      << "/a/b"
                                      << "a/b";
        QTest::newRow("no match") << "photos:other"
                                  << "backup/x"
                                  << "backup/x";
        // Without a colon the whole remote text serves as the prefix.
        QTest::newRow("no colon") << "backup"
                                  << "backup/x"
                                  << "x";
    }
    void removePrefix() {
        QFETCH(QString, remote);
        QFETCH(QString, path);
        QFETCH(QString, result);
        QCOMPARE(::removePrefix(remote, path), result);
    }

    void extractJsonStrings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("objects");
        // Text between objects is skipped, and a nested object stays inside its outer one instead
        // of being listed separately.
        QTest::newRow("two objects")
            << "x{\"a\":1}y{\"b\":{\"c\":2}}" << QStringList{"{\"a\":1}", "{\"b\":{\"c\":2}}"};
        // An object that is never closed is left out, not returned in part.
        QTest::newRow("open at the end") << "{\"a\":1" << QStringList();
        // Braces inside quotes are counted like any others: the depth goes 1, 2, 1, 0, so the
        // object ends only at the second closing brace.
        QTest::newRow("braces in strings count")
            << "{\"a\":\"{\"}}x" << QStringList{"{\"a\":\"{\"}}"};
        // The stray brace puts the depth at -1. Each later object only lifts it to 0 and drops it
        // again, so neither is ever seen as opened.
        QTest::newRow("unmatched close hides the next") << "}{\"a\":1}{\"b\":2}" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
    }
    void extractJsonStrings() {
        QFETCH(QString, text);
        QFETCH(QStringList, objects);
        QCOMPARE(::extractJsonStrings(text), objects);
    }

    void extToId_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("code");
        // The code is a base 37 number in which a counts as 11 and z as 36. For txt that is 30 *
        // 1369 + 34 * 37 + 30 = 42358, and upper case gives the same code.
        QTest::newRow("txt") << "txt" << 42358;
        QTest::newRow("TXT") << "TXT" << 42358;
        // Digits rank below letters, with 7 counting as 8: 8 * 37 + 36 = 332.
        QTest::newRow("7z") << "7z" << 332;
        QTest::newRow("a") << "a" << 11;
        QTest::newRow("empty") << "" << 0;
        // Four times the highest digit, 36, is the largest code possible: 37 to the fourth power
        // minus 1, or 1874160, which fits easily in an int.
        QTest::newRow("zzzz") << "zzzz" << 37 * 37 * 37 * 37 - 1;
        // Characters after the fourth are not even checked, so the exclamation mark does not
        // throw.
        QTest::newRow("only four count") << "jpegx!" << ExtensionCodec::extToId("jpeg");
    }
    void extToId() {
        QFETCH(QString, extension);
        QFETCH(int, code);
        QCOMPARE(ExtensionCodec::extToId(extension), code);
        QCOMPARE(ExtensionCodec::extToIdString(extension), QString::number(code));
    }

    void extToIdRejectsDot() {
        try {
            // The dot is the fourth character and so still among those that are read; further back
            // it would go unnoticed.
            ExtensionCodec::extToId(QStringLiteral("tar.gz"));
            QFAIL("no exception");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Invalid character in extension: ."));
        }
    }

    void defaultLogFolderIsDocuments() {
        QCOMPARE(getDefaultLogFolderPath(),
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        // Confirms that the Documents location lies inside the test home during the run, so the
        // path does not point at the real user's folder.
        QVERIFY(getDefaultLogFolderPath().startsWith(nimbara::test::testHome()));
    }
};

NIMBARA_TEST_MAIN(TestPathHelpers)
#include "test_path_helpers.moc"
