/*
 * Feeds text with terminal colour sequences to the parser and compares the coloured spans that
 * come out, for a light and a dark theme. One table covers how text is cut into spans, a second
 * what each single code does to the foreground and background. The remaining cases cover state and
 * limits: colours stay in the parser between calls, a half-read sequence does not, and an
 * oversized number does no harm.
 */
#include "core/base/ansi_parser.h"
#include "support/isolated_environment.h"

#include <QTest>

using Spans = QList<AnsiTextSpan>;
// Lets lists of spans travel through the data table, since Qt can register a QList once its
// element type is known. The macro has to stay outside any namespace.
Q_DECLARE_METATYPE(AnsiTextSpan)

namespace {

constexpr quint32 kBlack = AnsiParser::kBlack;
constexpr quint32 kNone = AnsiParser::kTransparent;

// The defaults are the colours expected after a reset, so a row names colours just where they
// differ from black on no fill.
AnsiTextSpan span(const QString &text, quint32 fg = kBlack, quint32 bg = kNone) {
    return AnsiTextSpan{text, fg, bg};
}

// A QString rather than a plain literal, so that E + "[31m" joins strings instead of adding to a
// pointer.
const QString E = QStringLiteral("\x1b");

// Writes a span as [text|foreground|background] with the colours as eight hex digits, so a failed
// comparison can be read. The escape character would be invisible there and is shown as ESC.
QString describe(const Spans &spans) {
    QStringList parts;
    for (const AnsiTextSpan &s : spans)
        parts << QStringLiteral("[%1|%2|%3]")
                     .arg(QString(s.text).replace(E, QStringLiteral("ESC")))
                     .arg(s.foreground, 8, 16, QLatin1Char('0'))
                     .arg(s.background, 8, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestAnsiParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void colourTable_data();
    void colourTable();
    void coloursCarryOverBetweenCalls();
    void addTextKeepsTheGivenColour();
    void hugeParameterDoesNotOverflow();
};

void TestAnsiParser::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<Spans>("expected");

    QTest::newRow("plain") << QStringLiteral("plain") << false << Spans{span("plain")};
    QTest::newRow("empty") << QString() << false << Spans{};
    QTest::newRow("red then reset") << E + "[31mred" + E + "[0m done" << false
                                    << Spans{span("red", AnsiParser::kRed), span(" done")};
    QTest::newRow("ESC[m resets") << E + "[31ma" + E + "[mb" << false
                                  << Spans{span("a", AnsiParser::kRed), span("b")};
    QTest::newRow("bold ignored") << E + "[1;32mgreen" << false
                                  << Spans{span("green", AnsiParser::kGreen)};
    // A sequence that does not end in m is kept as text, but it still closes the span before it,
    // so the result is two spans.
    QTest::newRow("erase line stays visible")
        << "ab" + E + "[2Kcd" << false << Spans{span("ab"), span(E + "[2Kcd")};
    // Without a bracket no sequence begins, so the text is not split and stays one span.
    QTest::newRow("ESC without bracket is text")
        << "a" + E + "xb" << false << Spans{span("a" + E + "xb")};
    // What has been collected of a sequence is lost when the input ends: neither ESC nor [3 turns
    // up as text.
    QTest::newRow("open sequence at end dropped")
        << "keep" + E + "[3" << false << Spans{span("keep")};
    QTest::newRow("lone ESC at end dropped") << "keep" + E << false << Spans{span("keep")};
    QTest::newRow("37 light is black") << E + "[37mx" << false << Spans{span("x", kBlack)};
    QTest::newRow("37 dark is white")
        << E + "[37mx" << true << Spans{span("x", AnsiParser::kWhite)};
    // 49 resets just the background, so y keeps the cyan set before x.
    QTest::newRow("background and foreground")
        << E + "[41;36mx" + E + "[49my" << false
        << Spans{span("x", AnsiParser::kCyan, AnsiParser::kRed), span("y", AnsiParser::kCyan)};
    // 31 sets red, 0 resets it and 34 sets blue. If 0 were applied after the others, the text
    // would be black.
    QTest::newRow("codes applied in order")
        << E + "[31;0;34mx" << false << Spans{span("x", AnsiParser::kBlue)};
    // 38;5;31 is a palette colour; its parameters count as codes of their own.
    QTest::newRow("38 parameters read as codes")
        << E + "[38;5;31mx" << false << Spans{span("x", AnsiParser::kRed)};
    QTest::newRow("two sequences in a row make no empty span")
        << E + "[31m" + E + "[42mx" << false
        << Spans{span("x", AnsiParser::kRed, AnsiParser::kGreen)};
    QTest::newRow("line breaks kept") << QStringLiteral("a\nb") << false << Spans{span("a\nb")};
}

void TestAnsiParser::parse() {
    QFETCH(QString, text);
    QFETCH(bool, dark);
    QFETCH(Spans, expected);
    AnsiParser parser(dark);
    parser.parse(text);
    QCOMPARE(describe(parser.spans()), describe(expected));
}

void TestAnsiParser::colourTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("lightFg");
    QTest::addColumn<quint32>("lightBg");
    QTest::addColumn<quint32>("darkFg");
    QTest::addColumn<quint32>("darkBg");

    // Has to equal the value in colourTable, which gives the parser this foreground before the
    // code runs.
    const quint32 start = 0x12345678; // marks "unchanged"
    auto row = [&](int code, quint32 lf, quint32 lb, quint32 df, quint32 db) {
        QTest::addRow("%d", code) << code << lf << lb << df << db;
    };
    row(0, kBlack, kNone, kBlack, kNone);
    row(30, kBlack, start, kBlack, start);
    row(31, AnsiParser::kRed, start, AnsiParser::kRed, start);
    row(32, AnsiParser::kGreen, start, AnsiParser::kGreen, start);
    // 33, 35 and 37, with their backgrounds 43, 45 and 47, are the rows where the two themes
    // differ.
    row(33, AnsiParser::kOrange, start, AnsiParser::kYellow, start);
    row(34, AnsiParser::kBlue, start, AnsiParser::kBlue, start);
    row(35, AnsiParser::kPurple, start, AnsiParser::kMagenta, start);
    row(36, AnsiParser::kCyan, start, AnsiParser::kCyan, start);
    row(37, kBlack, start, AnsiParser::kWhite, start);
    row(39, kBlack, start, kBlack, start);
    // 40 gives no fill rather than black, the same result as 49, while 47 is black in the light
    // theme.
    row(40, start, kNone, start, kNone);
    row(41, start, AnsiParser::kRed, start, AnsiParser::kRed);
    row(42, start, AnsiParser::kGreen, start, AnsiParser::kGreen);
    row(43, start, AnsiParser::kOrange, start, AnsiParser::kYellow);
    row(44, start, AnsiParser::kBlue, start, AnsiParser::kBlue);
    row(45, start, AnsiParser::kPurple, start, AnsiParser::kMagenta);
    row(46, start, AnsiParser::kCyan, start, AnsiParser::kCyan);
    row(47, start, kBlack, start, AnsiParser::kWhite);
    row(49, start, kNone, start, kNone);
    // From here on come codes that must change neither colour; the parser skips them rather than
    // resetting.
    row(1, start, start, start, start);
    row(4, start, start, start, start);
    row(38, start, start, start, start);
    row(48, start, start, start, start);
    row(90, start, start, start, start);
}

void TestAnsiParser::colourTable() {
    QFETCH(int, code);
    QFETCH(quint32, lightFg);
    QFETCH(quint32, lightBg);
    QFETCH(quint32, darkFg);
    QFETCH(quint32, darkBg);
    const quint32 start = 0x12345678;
    for (const bool dark : {false, true}) {
        AnsiParser parser(dark);
        // Brings the parser into a known state before the code under test: the marker as
        // foreground and, from code 44, a blue background. The text itself does not matter.
        parser.addText(QStringLiteral("-"), start);
        parser.handleCodes({44});
        const quint32 markerBg = parser.background();
        parser.parse(E + QStringLiteral("[%1mx").arg(code));
        const quint32 expectFg = dark ? darkFg : lightFg;
        const quint32 expectBg = dark ? darkBg : lightBg;
        QCOMPARE(parser.foreground(), expectFg);
        // The marker in a background column means unchanged, which here is the blue read back
        // above.
        QCOMPARE(parser.background(), expectBg == start ? markerBg : expectBg);
        // Looks at the last span because the marker text has already made one.
        QCOMPARE(parser.spans().last(), span("x", parser.foreground(), parser.background()));
    }
}

void TestAnsiParser::coloursCarryOverBetweenCalls() {
    for (const bool dark : {false, true}) {
        AnsiParser parser(dark);
        parser.parse(E + "[33mfirst");
        parser.parse(QStringLiteral("second"));
        // The escape state does not carry over: an open sequence is dropped, not continued.
        parser.parse(E + "[3");
        // If the state were kept, the two pieces would join to code 31 and the span would read
        // "third" in red.
        parser.parse(QStringLiteral("1mthird"));
        // Code 33 has a different colour in each theme, so the carry-over is checked against both
        // palettes.
        const quint32 yellowish = dark ? AnsiParser::kYellow : AnsiParser::kOrange;
        QCOMPARE(describe(parser.spans()),
                 describe({span("first", yellowish), span("second", yellowish),
                           span("1mthird", yellowish)}));
    }
}

// A colour given to addText becomes the current foreground. Text added later without one takes it
// over, and so does text that comes through parse.
void TestAnsiParser::addTextKeepsTheGivenColour() {
    AnsiParser parser(false);
    parser.addText(QStringLiteral("alert "), AnsiParser::kRed);
    parser.addText(QStringLiteral("still red"));
    parser.parse(QStringLiteral(" parsed"));
    QCOMPARE(describe(parser.spans()),
             describe({span("alert ", AnsiParser::kRed), span("still red", AnsiParser::kRed),
                       span(" parsed", AnsiParser::kRed)}));
    QCOMPARE(parser.createSpan(QStringLiteral("x")), span("x", AnsiParser::kRed));
    QCOMPARE(parser.spans().size(), 3); // createSpan appends nothing
}

void TestAnsiParser::hugeParameterDoesNotOverflow() {
    AnsiParser parser(false);
    // The first number has 20 digits and fits no 64-bit integer. It must count as a code that
    // changes nothing, and the 31 after it must still apply.
    parser.parse(E + "[99999999999999999999;31mx");
    QCOMPARE(describe(parser.spans()), describe({span("x", AnsiParser::kRed)}));
}

NIMBARA_TEST_MAIN(TestAnsiParser)
#include "test_ansi_parser.moc"
