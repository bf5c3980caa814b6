/*
 * Checks how an entry's name, its folder flag and its MIME type turn into an icon shape, a colour
 * and a type text. QTest runs a slot once for each row that the method of the same name ending in
 * "_data" has added, and QFETCH reads the cells by column name. The extension rule is tested alone
 * in extensionOfName and also feeds the calls in fileType, so a change to it shows in both. The
 * last test checks that a file's content plays no part and that typing a long listing stays quick.
 */
#include "core/files/entry_icons.h"
#include "support/isolated_environment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

// QTest handles table cells through Qt's meta types; this makes the enum usable as a column type
// in addColumn and QFETCH.
Q_DECLARE_METATYPE(EntryIconShape)

class TestEntryIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconShape_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDir");
        QTest::addColumn<EntryIconShape>("shape");
        QTest::addColumn<quint32>("rgb");

        const quint32 grey = entry_icons::kNeutralGreyRgb;
        const quint32 yellow = entry_icons::kFolderYellowRgb;
        // The two dot rows carry the folder flag as well, yet their names win: ".." gives the
        // upward arrow in grey, not a yellow folder.
        QTest::newRow("parent row") << ".." << true << EntryIconShape::arrowUpward << grey;
        QTest::newRow("current row") << "." << true << EntryIconShape::arrowDownward << grey;
        QTest::newRow("folder") << "docs" << true << EntryIconShape::folder << yellow;
        // The folder flag is decided before the extension, so "pdf" is not looked at here.
        QTest::newRow("folder named like a pdf")
            << "a.pdf" << true << EntryIconShape::folder << yellow;
        QTest::newRow("zip") << "a.zip" << false << EntryIconShape::archive << grey;
        QTest::newRow("dmg") << "disk.dmg" << false << EntryIconShape::archive << grey;
        QTest::newRow("exe") << "setup.exe" << false << EntryIconShape::fileCheckOutlined << grey;
        QTest::newRow("xlsx") << "t.xlsx" << false << EntryIconShape::textDocument << grey;
        QTest::newRow("pdf") << "r.pdf" << false << EntryIconShape::pdfDocument << grey;
        // The icon lookup is case-sensitive: "PDF" matches nothing and falls to the generic shape,
        // while "r.pdf" gets pdfDocument.
        QTest::newRow("capital PDF is generic")
            << "REPORT.PDF" << false << EntryIconShape::fileCheckFilled << grey;
        QTest::newRow("pptx is generic")
            << "slides.pptx" << false << EntryIconShape::fileCheckFilled << grey;
        QTest::newRow("jpeg") << "p.jpeg" << false << EntryIconShape::picture << grey;
        QTest::newRow("flac") << "s.flac" << false << EntryIconShape::musicNote << grey;
        QTest::newRow("mkv") << "m.mkv" << false << EntryIconShape::videoFile << grey;
        QTest::newRow("msi") << "i.msi" << false << EntryIconShape::installer << grey;
        // What follows the last dot decides: "archive.zip.txt" gives "txt", hence a text document
        // and no archive.
        QTest::newRow("last part only")
            << "archive.zip.txt" << false << EntryIconShape::textDocument << grey;
        // A name without a dot is its own extension, so "zip" gets the same shape as "a.zip".
        QTest::newRow("whole name without dot")
            << "zip" << false << EntryIconShape::archive << grey;
        QTest::newRow("trailing dot")
            << "name." << false << EntryIconShape::fileCheckFilled << grey;
        QTest::newRow("hostile name")
            << "[1]*.txt" << false << EntryIconShape::textDocument << grey;
    }

    void iconShape() {
        QFETCH(QString, name);
        QFETCH(bool, isDir);
        QFETCH(EntryIconShape, shape);
        QFETCH(quint32, rgb);
        // The shape can be had alone or with its colour; both ways must agree.
        QCOMPARE(getDisplayIconData(name, isDir).shape, shape);
        const EntryIcon icon = getDisplayIcon(name, isDir);
        QCOMPARE(icon.data.shape, shape);
        QCOMPARE(icon.rgb, rgb);
        QCOMPARE(icon.data.key, entry_icons::iconKey(shape));
    }

    // A set drops duplicates, so two shapes sharing a key would leave it smaller than the list of
    // shapes.
    void everyShapeHasItsOwnKey() {
        QSet<QString> keys;
        for (EntryIconShape shape : entry_icons::allShapes()) {
            const QString key = entry_icons::iconKey(shape);
            QVERIFY(!key.isEmpty());
            keys.insert(key);
        }
        QCOMPARE(keys.size(), entry_icons::allShapes().size());
    }

    // The rows follow the order of the sources: a fixed text for a known extension, then the
    // extension belonging to the MIME type, then the MIME type itself, and without a MIME type the
    // extension if it is a known one.
    void fileType_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("text");

        QTest::newRow("pdf") << "a.pdf"
                             << "application/pdf"
                             << "PDF Document";
        // "PDF" in capitals misses the fixed texts, so application/pdf answers with its extension
        // "pdf" instead of "PDF Document".
        QTest::newRow("capital PDF goes through the MIME table") << "REPORT.PDF"
                                                                 << "application/pdf"
                                                                 << "pdf";
        // The MIME type is nonsense on purpose: a known extension must win without it.
        QTest::newRow("docx") << "a.docx"
                              << "whatever"
                              << "Word Document";
        QTest::newRow("xls") << "a.xls"
                             << ""
                             << "Excel Document";
        QTest::newRow("ppt") << "a.ppt"
                             << ""
                             << "PowerPoint Document";
        QTest::newRow("txt") << "a.txt"
                             << "text/plain; charset=utf-8"
                             << "Text Document";
        QTest::newRow("7z") << "a.7z"
                            << ""
                            << "Archive";
        QTest::newRow("exe") << "a.exe"
                             << ""
                             << "Application";
        QTest::newRow("gif") << "a.gif"
                             << ""
                             << "Image";
        QTest::newRow("wav") << "a.wav"
                             << ""
                             << "Audio";
        QTest::newRow("avi") << "a.avi"
                             << ""
                             << "Video";
        QTest::newRow("pkg") << "a.pkg"
                             << ""
                             << "Installer";
        // Only "gz" is taken from the name, and it has no fixed text as "7z" has, so the MIME type
        // supplies "gz".
        QTest::newRow("tar.gz is typed by gz") << "archive.tar.gz"
                                               << "application/gzip"
                                               << "gz";
        QTest::newRow("pptx by its MIME type")
            << "slides.pptx"
            << "application/vnd.openxmlformats-officedocument.presentationml.presentation"
            << "pptx";
        QTest::newRow("MIME parameters are ignored") << "page.html"
                                                     << "text/html; charset=utf-8"
                                                     << "html";
        // A type the MIME table does not know is shown as it is, lowered to small letters.
        QTest::newRow("unknown MIME type in lower case") << "README"
                                                         << "Application/X-Nimbara-Unknown"
                                                         << "application/x-nimbara-unknown";
        QTest::newRow("octet stream has no extension") << "blob.qqq"
                                                       << "application/octet-stream"
                                                       << "application/octet-stream";
        QTest::newRow("no MIME type: by extension") << "clip.webm"
                                                    << ""
                                                    << "webm";
        // With neither source the text is empty, not the unknown extension.
        QTest::newRow("no MIME type, unknown extension") << "x.qqqzz"
                                                         << ""
                                                         << "";
    }

    void fileType() {
        QFETCH(QString, name);
        QFETCH(QString, mimeType);
        QFETCH(QString, text);
        QCOMPARE(getDisplayFileType(entry_icons::extensionOf(name), mimeType), text);
        // Answered from the cache the second time, with the same result.
        QCOMPARE(getDisplayFileType(entry_icons::extensionOf(name), mimeType), text);
    }

    // The rule is "after the last dot, else the whole name": ".bashrc" has its only dot in front
    // and gives "bashrc", "a." gives an empty text.
    void extensionOfName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "a.txt"
                               << "txt";
        QTest::newRow("two dots") << "archive.tar.gz"
                                  << "gz";
        QTest::newRow("no dot") << "README"
                                << "README";
        QTest::newRow("hidden file") << ".bashrc"
                                     << "bashrc";
        QTest::newRow("trailing dot") << "a."
                                      << "";
    }

    void extensionOfName() {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(entry_icons::extensionOf(name), extension);
    }

    // Names only: a file that exists with misleading content is typed by its name, and 100,000
    // names are typed without touching the disk (the names below do not exist at all).
    void typesByNameNeverByContent() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fake.qqqzz"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        file.close();
        // The file starts like a PDF; a lookup that opened it would answer with a PDF type instead
        // of nothing.
        QCOMPARE(getDisplayFileType(QStringLiteral("qqqzz"), QString()), QString());
        QCOMPARE(getDisplayIconData(path, false).shape, EntryIconShape::fileCheckFilled);

        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 100000; ++i) {
            // The names all differ, but there are just two extensions: 0, 3, 6 and so on get
            // "pdf", the others "json".
            const QString name =
                QStringLiteral("/nonexistent/f%1.%2")
                    .arg(i)
                    .arg(i % 3 == 0 ? QStringLiteral("pdf") : QStringLiteral("json"));
            getDisplayIcon(name, false);
            getDisplayFileType(entry_icons::extensionOf(name), QStringLiteral("application/json"));
        }
        qInfo("100,000 entries typed in %lld ms", timer.elapsed());
        // Ten seconds for 100,000 entries allow 100 microseconds each, a wide bound that holds on
        // a slow machine too.
        QVERIFY(timer.elapsed() < 10000);
    }
};

NIMBARA_TEST_MAIN(TestEntryIcons)
#include "test_entry_icons.moc"
