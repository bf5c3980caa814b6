/*
 * Runs the Python message generator on a small English template and one German file, then checks
 * how it exits and what it prints. Each row of check_data() holds a German file, the expected exit
 * code and a piece of the expected error. All rows but the first are made by germanWith() from one
 * complete translation, so each tries a single edit. checkMessages() writes both files to a
 * temporary folder, runs the script as a child process and returns what check() compares.
 */
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A small template with one key of each kind.
const char kEnglish[] = R"({
  "ok": "OK",
  "copyTo": {"text": "Copy to {1}", "params": [{"type": "text"}]},
  "moved": {"text": "Moved {1} of {2}", "params": [{"type": "int"}, {"type": "int"}]},
  "nFiles": {"zero": "No files", "one": "1 file", "other": "{1} files",
             "params": [{"type": "int"}]}
})";

// The rows edit this text by exact match, so a change to its words, spaces or quotes must be
// carried into the germanWith() calls that search for them.
const char kGermanComplete[] = R"({
  "ok": "OK",
  "copyTo": "Nach {1} kopieren",
  "moved": "{2} von {1} verschoben",
  "nFiles": {"zero": "Keine Dateien", "one": "1 Datei", "other": "{1} Dateien"}
})";

struct CheckResult {
    // The rows expect 0 or 1, so -1 makes a run that never reached an exit code fail its row.
    int exitCode = -1;
    QString errors;
};

// Runs the build's check on a folder holding the template and one German file.
CheckResult checkMessages(const QByteArray &german) {
    const QString generator = QFINDTESTDATA("../../../src/core/l10n/generate_app_localizations.py");
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // A missing script or interpreter gives the default result, whose -1 fails the row rather than
    // skipping it.
    if (generator.isEmpty() || python.isEmpty())
        return {};
    QTemporaryDir dir;
    // QFile::open() creates a file but not its folder, so the folder has to exist before the first
    // write.
    QDir(dir.path()).mkdir(QStringLiteral("messages"));
    // The file closes when the lambda returns, which flushes it, so the script reads complete
    // content. A short write counts as a failure.
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(dir.filePath(QStringLiteral("messages/") + name));
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    if (!write(QStringLiteral("en.json"), kEnglish) || !write(QStringLiteral("de.json"), german))
        return {};
    QProcess process;
    process.start(python, {generator, dir.filePath(QStringLiteral("messages")),
                           dir.filePath(QStringLiteral("out"))});
    // False after 60 seconds, and also when the process could not start.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Replaces every occurrence of the first text. If it does not occur, the complete translation
// comes back unchanged and the row tests nothing new.
QByteArray germanWith(const char *from, const char *to) {
    QByteArray text(kGermanComplete);
    text.replace(from, to);
    return text;
}

} // namespace

class TestMessageFileCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void check_data() {
        QTest::addColumn<QByteArray>("german");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("complete") << QByteArray(kGermanComplete) << 0 << QString();
        QTest::newRow("parameters in another order")
            << germanWith("{2} von {1}", "{1} von {2}") << 0 << QString();
        QTest::newRow("missing key")
            << germanWith("\"ok\": \"OK\",", "") << 1 << "de.json: 1 key(s) missing, first ['ok']";
        QTest::newRow("extra key")
            << germanWith("\"ok\": \"OK\",", "\"ok\": \"OK\", \"okay\": \"OK\",") << 1
            << "de.json: okay: key not in en.json";
        QTest::newRow("placeholder lost") << germanWith("Nach {1} kopieren", "Kopieren") << 1
                                          << "de.json: copyTo: uses none, English uses {1}";
        QTest::newRow("one of two placeholders lost")
            << germanWith("{2} von {1} verschoben", "{1} verschoben") << 1
            << "de.json: moved: uses {1}, English uses {1}, {2}";
        QTest::newRow("placeholder English lacks")
            << germanWith("Nach {1} kopieren", "Nach {1} {2} kopieren") << 1
            << "de.json: copyTo: uses {1}, {2}, English uses {1}";
        QTest::newRow("placeholder in a plain text")
            << germanWith("\"ok\": \"OK\"", "\"ok\": \"OK {1}\"") << 1
            << "de.json: ok: uses {1}, English uses none";
        QTest::newRow("plural without its count") << germanWith("{1} Dateien", "viele Dateien") << 1
                                                  << "de.json: nFiles: uses none, English uses {1}";
        QTest::newRow("plural form missing") << germanWith("\"one\": \"1 Datei\", ", "") << 1
                                             << "de.json: nFiles: missing plural form \"one\"";
        QTest::newRow("text where a plural belongs")
            << germanWith("{\"zero\": \"Keine Dateien\", \"one\": \"1 Datei\", \"other\": \"{1} "
                          "Dateien\"}",
                          "\"{1} Dateien\"")
            << 1 << "de.json: nFiles: a plural needs zero, one and other forms";
        QTest::newRow("empty text")
            << germanWith("\"ok\": \"OK\"", "\"ok\": \"\"") << 1 << "de.json: ok: empty text";
        QTest::newRow("placeholder left out with a note")
            << germanWith("\"copyTo\": \"Nach {1} kopieren\"",
                          "\"copyTo\": \"Kopieren\", \"@copyTo\": {\"leavesOut\": [1], "
                          "\"why\": \"the target is shown beside it\"}")
            << 0 << QString();
        QTest::newRow("note without a reason")
            << germanWith("\"copyTo\": \"Nach {1} kopieren\"",
                          "\"copyTo\": \"Kopieren\", \"@copyTo\": {\"leavesOut\": [1]}")
            << 1 << "de.json: @copyTo: say why the placeholders are left out";
        // The numbers in leavesOut are placeholder numbers. English uses only {1} in copyTo, so a
        // note about 2 is refused even though the translation itself keeps {1}.
        QTest::newRow("note for a placeholder English lacks")
            << germanWith("\"copyTo\": \"Nach {1} kopieren\"",
                          "\"copyTo\": \"Nach {1} kopieren\", \"@copyTo\": {\"leavesOut\": [2], "
                          "\"why\": \"none\"}")
            << 1 << "de.json: @copyTo: English does not use {2}";
        QTest::newRow("note for a key English lacks")
            << germanWith("\"ok\": \"OK\",", "\"ok\": \"OK\", \"@okay\": {\"leavesOut\": [1]},")
            << 1 << "de.json: @okay: a note for a key not in en.json";
    }

    // The build stops on any file that would show a text in the wrong form.
    void check() {
        QFETCH(QByteArray, german);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        const CheckResult result = checkMessages(german);
        // The exit code is compared first, with the script's error output as the message, so a
        // failing row shows what the script said.
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.errors));
        // The expected error is only a part of the output, so other lines may surround it. Rows
        // that expect success leave it empty, and their output is not looked at.
        if (!error.isEmpty())
            QVERIFY2(result.errors.contains(error), qPrintable(result.errors));
    }
};

NIMBARA_TEST_MAIN(TestMessageFileCheck)

#include "test_message_file_check.moc"
