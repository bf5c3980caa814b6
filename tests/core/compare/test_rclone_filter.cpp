/*
 * Checks what RcloneFilter leaves out of a comparison, with the rules given as lines of text and
 * the paths as plain strings. Most cases are rows of a data table: each row gets a filter of its
 * own, loads its rules through addRules and asks shouldExclude for one answer. Malformed patterns
 * are judged by the text of the FilterFormatError they raise. The last test needs the rclone
 * program: it writes a small tree once, lists it with one --exclude pattern per row and expects
 * the filter to keep the same set of files.
 */
#include "core/compare/filter_format_error.h"
#include "core/compare/rclone_filter.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

// The compare filter's rules: a table of rule lines and paths, the errors of bad patterns, and
// for simple patterns the same answer as rclone's own --exclude on a real tree.
class TestRcloneFilter : public QObject {
    Q_OBJECT

    static QString rejection(const QStringList &rules) {
        // Turns the outcome of addRules into a string the caller can compare: the text of the
        // error, or a null string when the rules were accepted. A null string starts with none of
        // the expected messages, so an accepted bad rule fails in rejects().
        RcloneFilter filter;
        try {
            filter.addRules(rules);
        } catch (const FilterFormatError &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }

private Q_SLOTS:
    // Each row holds the rule lines, the path asked about, the base folder it is compared under,
    // whether it is a folder, and the expected answer. With an empty base the path is already
    // relative to the compared root.
    void decides_data() {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<bool>("excluded");

        const QStringList iso{"-*.iso"};
        QTest::newRow("star matches at the root") << iso << "c.iso"
                                                  << "" << false << true;
        QTest::newRow("star matches at any depth") << iso << "a/b/c.iso"
                                                   << "" << false << true;
        QTest::newRow("matching is case-sensitive") << iso << "c.ISO"
                                                    << "" << false << false;
        QTest::newRow("blanks after the sign") << QStringList{"-   *.iso"} << "c.iso"
                                               << "" << false << true;

        // The leading slash ties the pattern to the compared root and the single star stops at a
        // slash. So .git/config is left out, while .git/sub/x and a/.git/config both stay.
        const QStringList gitStar{"-/.git/*"};
        QTest::newRow("anchored star") << gitStar << ".git/config"
                                       << "" << false << true;
        QTest::newRow("one star stays in its folder") << gitStar << ".git/sub/x"
                                                      << "" << false << false;
        QTest::newRow("anchored at the compared root") << gitStar << "a/.git/config"
                                                       << "" << false << false;

        QTest::newRow("anchored folder, any depth below") << QStringList{"-/.git/"} << ".git/sub/x"
                                                          << "" << false << true;
        QTest::newRow("anchored folder, not elsewhere") << QStringList{"-/.git/"} << "a/.git/x"
                                                        << "" << false << false;
        QTest::newRow("folder at any level") << QStringList{"-.git/"} << "a/.git/x"
                                             << "" << false << true;
        QTest::newRow("folder rule needs the whole name") << QStringList{"-.git/"} << "a/git/x"
                                                          << "" << false << false;

        const QStringList braces{"-{a,b}.txt"};
        QTest::newRow("braces first") << braces << "x/a.txt"
                                      << "" << false << true;
        QTest::newRow("braces second") << braces << "b.txt"
                                       << "" << false << true;
        QTest::newRow("braces other") << braces << "c.txt"
                                      << "" << false << false;

        // Text between double braces is a regular expression set into the glob. Its .* would by
        // itself run across slashes; the second row pins that here it does not, so x/a.bak is left
        // out and x/y/a.bak stays.
        const QStringList embedded{"-/x/{{.*\\.bak}}"};
        QTest::newRow("embedded expression") << embedded << "x/a.bak"
                                             << "" << false << true;
        QTest::newRow("embedded expression stays in its folder") << embedded << "x/y/a.bak"
                                                                 << "" << false << false;
        const QStringList narrowed{"-/**/a{{b}}"};
        QTest::newRow("double star before an expression is narrowed") << narrowed << "p/ab"
                                                                      << "" << false << true;
        QTest::newRow("narrowed double star crosses no folder") << narrowed << "p/q/ab"
                                                                << "" << false << false;

        QTest::newRow("question mark") << QStringList{"-?.txt"} << "a.txt"
                                       << "" << false << true;
        QTest::newRow("question mark is one character") << QStringList{"-?.txt"} << "ab.txt"
                                                        << "" << false << false;
        QTest::newRow("bracket") << QStringList{"-[ab].log"} << "a.log"
                                 << "" << false << true;
        QTest::newRow("bracket other") << QStringList{"-[ab].log"} << "c.log"
                                       << "" << false << false;
        // A backslash before a letter keeps its meaning as a character class, so \d takes the 1 of
        // file1.txt and refuses the x of filex.txt. Before a star it removes the special meaning
        // instead, as the next two rows show.
        QTest::newRow("class escape") << QStringList{"-file\\d.txt"} << "file1.txt"
                                      << "" << false << true;
        QTest::newRow("class escape other") << QStringList{"-file\\d.txt"} << "filex.txt"
                                            << "" << false << false;
        QTest::newRow("escaped star is a star") << QStringList{"-\\*.txt"} << "*.txt"
                                                << "" << false << true;
        QTest::newRow("escaped star matches nothing else") << QStringList{"-\\*.txt"} << "a.txt"
                                                           << "" << false << false;

        QTest::newRow("a folder is never left out") << QStringList{"-*"} << "docs"
                                                    << "" << true << false;
        // Path and base are equal here, so nothing is left after the base is cut off and the rule
        // sees a lone slash. In the rows below, docs/x.txt under docs becomes /x.txt, while
        // docs2/x.txt merely shares its first letters with the base and must not be cut.
        QTest::newRow("the base itself is tested as /") << QStringList{"-/"} << "docs"
                                                        << "docs" << false << true;
        QTest::newRow("cut below the base") << QStringList{"-/x.txt"} << "docs/x.txt"
                                            << "docs" << false << true;
        QTest::newRow("base only at a folder boundary") << QStringList{"-/x.txt"} << "docs2/x.txt"
                                                        << "docs" << false << false;
        QTest::newRow("dot segments resolved") << QStringList{"-/b.iso"} << "a/../b.iso"
                                               << "" << false << true;

        QTest::newRow("a rule without sign includes") << QStringList{"a.txt"} << "a.txt"
                                                      << "" << false << false;
        // One inclusion rule turns the default round: b.txt matches no rule and is left out,
        // although no line excludes it. Without inclusion rules an unmatched file is kept.
        QTest::newRow("with inclusion rules, no match is left out")
            << QStringList{"a.txt"} << "b.txt"
            << "" << false << true;
        // The two rows hold the same two rules in opposite order and expect opposite answers for
        // a.txt, so the order of the lines is part of a filter's meaning and must survive any
        // storing or sorting of rules.
        QTest::newRow("the later rule wins: include") << QStringList{"-*.txt", "+a.txt"} << "a.txt"
                                                      << "" << false << false;
        QTest::newRow("the later rule wins: exclude") << QStringList{"+a.txt", "-*.txt"} << "a.txt"
                                                      << "" << false << true;
        QTest::newRow("blank and comment lines add nothing")
            << QStringList{"", "   ", "# -*.txt"} << "a.txt"
            << "" << false << false;
    }

    void decides() {
        QFETCH(QStringList, rules);
        QFETCH(QString, path);
        QFETCH(QString, base);
        QFETCH(bool, isDir);
        QFETCH(bool, excluded);
        RcloneFilter filter;
        filter.addRules(rules);
        QCOMPARE(filter.shouldExclude(path, base, isDir), excluded);
    }

    void commentsAndBlanksAddNoRule() {
        RcloneFilter filter;
        filter.addRules({"", "  ", "#x"});
        QVERIFY(filter.rules().isEmpty());
        QVERIFY(!filter.hasIncludeRules());
    }

    // The filter starts with an inclusion rule, so an unmatched name is left out at first.
    // Clearing has to reset that default together with the list, or "other" would still be dropped
    // by a filter without rules.
    void clearedFilterKeepsEverything() {
        RcloneFilter filter;
        filter.addRules({"+keep", "-*"});
        QVERIFY(filter.shouldExclude("other", "", false));
        filter.clearRules();
        QVERIFY(!filter.hasIncludeRules());
        QVERIFY(!filter.shouldExclude("other", "", false));
    }

    void rejects_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("message");
        QTest::newRow("three stars") << "-***"
                                     << "Too many stars in glob: ***";
        QTest::newRow("three stars, anchored") << "-/dir/***"
                                               << "Too many stars in glob: dir/***";
        QTest::newRow("lone ]") << "-a]"
                                << "Mismatched ']' in glob a]";
        QTest::newRow("nested braces") << "-{a{b}}"
                                       << "Can't nest '{' '}' in glob {a{b}}";
        QTest::newRow("lone }") << "-a}"
                                << "Mismatched '{' and '}' in glob a}";
        QTest::newRow("open [") << "-[ab"
                                << "Mismatched '[' and ']' in glob [ab";
        QTest::newRow("open [ in a folder rule") << "-[x/"
                                                 << "Mismatched '[' and ']' in glob [x/**";
        QTest::newRow("open {") << "-{a,b"
                                << "Mismatched '{' and '}' in glob {a,b";
        QTest::newRow("open {{") << "-{{abc"
                                 << "Mismatched '{{' and '}}' in glob {{abc";
        // The expected text ends just before the regular expression engine's own explanation, and
        // rejects() compares the beginning only, so the engine's wording does not matter. The
        // quoted expression shows how an unanchored rule is built: a start or slash, the pattern
        // in a group, then the end.
        QTest::newRow("expression that does not compile")
            << "-{{(}}"
            << "Bad glob pattern '{{(}}' (regexp '(^|/)(()$'): ";
    }

    void rejects() {
        QFETCH(QString, rule);
        QFETCH(QString, message);
        const QString error = rejection({rule});
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }

    // Rules are added one by one and the error ends the call: *.a is in the list already, ***
    // raises the error, and *.b is not reached. That leaves exactly one rule.
    void rulesBeforeARejectedOneStay() {
        RcloneFilter filter;
        bool thrown = false;
        try {
            filter.addRules({"-*.a", "-***", "-*.b"});
        } catch (const FilterFormatError &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(filter.rules().size(), 1);
        QCOMPARE(filter.rules().first().pattern, QStringLiteral("*.a"));
    }

    // rclone's own --exclude on the same tree leaves out the same files.
    void agreesWithRclone_data() {
        QTest::addColumn<QString>("pattern");
        for (const char *pattern :
             {"*.iso", "/.git/*", "/.git/", ".git/", "{a,b}.txt", "?.txt", "*.txt", "[ab].log",
              "sub/*", "/sub/**", "sub/**", "deep/*.log", "file?.dat", "*.{iso,log}", "notes.TXT"})
            QTest::newRow(pattern) << QString::fromLatin1(pattern);
    }

    void agreesWithRclone() {
        QFETCH(QString, pattern);
        // Static, so that the tree is written for the first pattern and reused by the later rows.
        // The file list doubles as the sign that the tree exists.
        static QTemporaryDir tree;
        static QStringList files;
        if (files.isEmpty()) {
            // The names come in near pairs that tell patterns apart: file?.dat drops file1.dat and
            // keeps file10.dat, and ?.txt drops six of the twenty files, among them
            // sub/deep/y.txt, but keeps notes.TXT.
            files = QStringList{"a.iso",      "c.ISO",          "sub/b.iso",      ".git/config",
                                ".git/sub/x", "a/.git/config",  "x/a.txt",        "b.txt",
                                "c.txt",      "notes.TXT",      "a.log",          "c.log",
                                "sub/a.log",  "sub/deep/x.log", "sub/deep/y.txt", "deep/z.log",
                                "file1.dat",  "file10.dat",     "dir/a.txt",      "dir/sub/a.txt"};
            for (const QString &file : files)
                RcloneServer::writeFile(tree.filePath(file), file.toUtf8());
        }
        QProcess rclone;
        rclone.start("rclone", {"lsf", "-R", "--files-only", "--config", "/dev/null", "--exclude",
                                pattern, tree.path()});
        // Also false when rclone could not be started, so a machine without the program fails here
        // instead of comparing an empty listing.
        QVERIFY(rclone.waitForFinished(30000));
        QCOMPARE(rclone.exitCode(), 0);
        QSet<QString> kept;
        for (const QByteArray &line : rclone.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                kept.insert(QString::fromUtf8(line));

        RcloneFilter filter;
        filter.addRule("-" + pattern);
        const QString base = tree.path().mid(1); // as a local listing names it
        QSet<QString> ours;
        // The filter gets the full path with the base in front and has to cut it off itself; the
        // set keeps the short name, because rclone lists paths relative to the tree.
        for (const QString &file : files)
            if (!filter.shouldExclude(base + "/" + file, base, false))
                ours.insert(file);
        QCOMPARE(ours, kept);
    }
};

NIMBARA_TEST_MAIN(TestRcloneFilter)
#include "test_rclone_filter.moc"
