/*
 * Shows toasts of different lengths and scripts in one shared window and checks that none of the
 * text is cut. Each row resizes the window, opens a toast, compares its height with an independent
 * font measurement, and for long texts halves the window to see the toast grow. The row then
 * dismisses its toast, so the next one starts with the window free.
 */
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"
#include "support/isolated_environment.h"

#include <QFontMetrics>
#include <QTest>
#include <QWidget>

#include <memory>

// The shared toast shows its whole text: wrapped within its window, as tall as the lines need,
// however long the reason or the name in it.
class TestToast : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    // Runs once before all rows; the window it makes is reused by each of them.
    void initTestCase() {
        Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        m_window->show();
    }

    void showsItsWholeText_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << 1024 << QStringLiteral("Copied 12 files");
        QTest::newRow("german refusal, kept")
            << 1024
            << QStringLiteral("„bad\uFFFDname.txt“ kann hier nicht geändert werden: Sein Name auf "
                              "dem Datenträger ist kein gültiges UTF-8, und rclone kann nur solche "
                              "Namen weitergeben.\nEs wurde nichts gelöscht, daher blieben auch "
                              "diese erhalten: #hash.txt");
        // With no blank to wrap at, this name fits only if lines may also break inside a word.
        QTest::newRow("one long name without a blank")
            << 700
            << QStringLiteral("a-very-long-file-name-without-any-blank-in-it-at-all-that-"
                              "goes-on-and-on-and-on-and-on-and-on-and-on.txt");
        QTest::newRow("japanese") << 500
                                  << QStringLiteral(
                                         "「bad\uFFFDname.txt」はここから変更できません。"
                                         "ディスク上の名前が有効な UTF-8 ではなく、"
                                         "rclone は有効な UTF-8 の名前しか扱えません。");
    }

    void showsItsWholeText() {
        QFETCH(int, windowWidth);
        QFETCH(QString, text);
        m_window->resize(windowWidth, 768);
        // A resize of a shown window may take effect only after events are processed, so the width
        // is awaited before the toast is placed.
        QTRY_COMPARE(m_window->width(), windowWidth);
        Toast *toast = Toast::show(m_window.get(), text, 3000);
        QVERIFY(toast);
        QCOMPARE(toast->text(), text);
        QVERIFY(m_window->rect().contains(toast->geometry()));
        // Leaves 32 pixels of the window's width free: at 700 the toast may be at most 668 wide.
        QVERIFY(toast->width() <= windowWidth - 32);
        // Every line the text needs at the toast's width fits inside it.
        QFont font = toast->font();
        // Measures at 14 pixels with 36 taken off the width and 16 off the height for the toast's
        // padding. A toast 668 wide leaves 632 for text; the 10000 height is just room to wrap.
        font.setPixelSize(14);
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, toast->width() - 36, 10000),
            Qt::AlignHCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
        QVERIFY2(needed.height() <= toast->height() - 16,
                 qPrintable(
                     QStringLiteral("needs %1, has %2").arg(needed.height()).arg(toast->height())));
        // A narrower window makes it taller, never cut.
        if (text.size() > 60) {
            // The short text is skipped, since it may fit on one line even at half the width and
            // would not grow.
            const int tall = toast->height();
            m_window->resize(windowWidth / 2, 768);
            QTRY_VERIFY(toast->height() > tall);
            QVERIFY(m_window->rect().contains(toast->geometry()));
        }
        toast->dismiss();
    }
};

NIMBARA_TEST_GUI_MAIN(TestToast)
#include "test_toast.moc"
