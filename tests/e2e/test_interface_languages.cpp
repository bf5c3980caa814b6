#include "core/settings/settings_store.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

// The built program started in each interface language on a fresh HOME under Xvfb: its windows
// show that language's own texts (read from the same message files the build uses), and the
// screenshots show whether every glyph is drawn and long texts fit.
class TestInterfaceLanguages : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    static QJsonObject messages(const QString &localeName) {
        QFile file(QStringLiteral(":/l10n/messages/%1.json").arg(localeName));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // A visible button whose text is the given one.
    bool buttonShown(const QString &text) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QAbstractButton")))
            if (w.visible && w.text == text)
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(m_trees.filePath(QStringLiteral("photos/a.txt")), "a");
        DesktopSession::writeRcloneConfig({{"photos", m_trees.filePath("photos")}});
    }

    void cleanup() { QVERIFY(m_session.terminate()); }

    void mainWindowInEachLanguage_data() {
        QTest::addColumn<int>("language"); // the stored index of the setting
        QTest::addColumn<QString>("localeName");
        QTest::newRow("english") << 0 << "en";
        QTest::newRow("korean") << 1 << "ko";
        QTest::newRow("french") << 2 << "fr";
        QTest::newRow("german") << 3 << "de";
        QTest::newRow("chinese simplified") << 4 << "zh";
        QTest::newRow("chinese traditional") << 5 << "zh_TW";
        QTest::newRow("japanese") << 6 << "ja";
        QTest::newRow("spanish") << 7 << "es";
    }

    void mainWindowInEachLanguage() {
        QFETCH(int, language);
        QFETCH(QString, localeName);
        const QJsonObject texts = messages(localeName);
        QVERIFY(!texts.isEmpty());
        {
            SettingsStore store(DesktopSession::settingsPath());
            store.setInt(QStringLiteral("zeltra.uiLanguage"), language);
            store.sync();
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        // The remote card's button and the ribbon's buttons carry the language's own words.
        for (const char *key : {"open", "sync"}) {
            const QString text = texts.value(QLatin1String(key)).toString();
            QVERIFY(!text.isEmpty());
            if (!QTest::qWaitFor([&] { return buttonShown(text); }, 60000)) {
                m_session.screenshot(QStringLiteral("language-%1-missing").arg(localeName));
                QFAIL(qPrintable(QStringLiteral("no button reads ") + text));
            }
        }
        m_session.screenshot(QStringLiteral("language-%1-main").arg(localeName));

        // The file list's context menu: many short texts side by side.
        const std::optional<ProbeWidget> list = m_session.widget(QStringLiteral("FileListTable"));
        QVERIFY(list);
        QVERIFY(m_session.click(list->rect.bottomRight() - QPoint(40, 40), {}, 3));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.widget(QStringLiteral("QMenu")).has_value(), 10000);
        m_session.screenshot(QStringLiteral("language-%1-menu").arg(localeName));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
    }
};

NIMBARA_TEST_MAIN(TestInterfaceLanguages)
#include "test_interface_languages.moc"
