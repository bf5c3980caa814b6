#include "core/l10n/app_localizations.h"
#include "gui/widgets/theme.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace {

struct DrawnText {
    QStringList missing;  // texts with a character drawn as an empty box
    QStringList families; // faces that drew a Han character
};

// Lays text out as a label would and reads back which glyph each character got; the Han
// characters are laid out once more on their own to see which face draws them.
void layOut(const QString &text, const QFont &font, DrawnText &drawn) {
    QString han;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        QTextLayout layout(line, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns())
            if (run.glyphIndexes().contains(0u))
                drawn.missing << line;
        for (const QChar c : line)
            if (c.script() == QChar::Script_Han)
                han += c;
    }
    if (han.isEmpty())
        return;
    QTextLayout layout(han, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        drawn.families << run.rawFont().familyName();
}

AppLocalizations catalogue(const QString &localeName) {
    const QStringList parts = localeName.split(QLatin1Char('_'));
    return lookupAppLocalizations(parts.at(0), parts.value(1));
}

} // namespace

class TestCjkFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyCharacterHasAGlyph_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("face");
        QTest::newRow("Japanese") << "ja"
                                  << "Noto Sans CJK JP";
        QTest::newRow("Korean") << "ko"
                                << "Noto Sans CJK KR";
        QTest::newRow("Simplified Chinese") << "zh"
                                            << "Noto Sans CJK SC";
        QTest::newRow("Traditional Chinese") << "zh_TW"
                                             << "Noto Sans CJK TC";
        QTest::newRow("German") << "de" << QString();
    }

    // Every text of the language, in the interface font of that language, is drawn without a
    // single empty box, and in a CJK interface Han characters take the language's own CJK face,
    // whose glyph shapes readers of that language expect.
    void everyCharacterHasAGlyph() {
        QFETCH(QString, localeName);
        QFETCH(QString, face);
        const QLocale locale(localeName);
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3), locale);
        QCOMPARE(Theme::instance()->locale(), locale);
        const QFont font = QApplication::font();
        if (!face.isEmpty())
            QCOMPARE(font.families().value(0), face);

        const AppLocalizations texts = catalogue(localeName);
        DrawnText drawn;
        for (int i = 0; i < AppLocalizations::keyCount; ++i)
            layOut(texts.text(i), font, drawn);
        layOut(QStringLiteral("漢字 ファイル 파일 文件 檔案"), font, drawn);
        QVERIFY2(drawn.missing.isEmpty(), qPrintable(drawn.missing.join(QLatin1String(" | "))));
        QVERIFY(!drawn.families.isEmpty());
        drawn.families.removeDuplicates();
        if (!face.isEmpty())
            QCOMPARE(drawn.families, QStringList{face});
    }
};

NIMBARA_TEST_GUI_MAIN(TestCjkFonts)
#include "test_cjk_fonts.moc"
