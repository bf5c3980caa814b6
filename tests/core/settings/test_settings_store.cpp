#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

class TestSettingsStore : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_files = 0;
    QString newFile() { return m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)); }

private Q_SLOTS:
    void userFileIsPrivate() {
        SettingsStore *store = SettingsStore::instance();
        QCOMPARE(store->fileName(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/Orvatek/Nimbara.ini"));
        QVERIFY(store->fileName().startsWith(nimbara::test::testHome()));
        QVERIFY(store->setString(QStringLiteral("connections"), QStringLiteral("[]")));
        QVERIFY(store->setInt(QStringLiteral("serverPort"), 5573));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(store->fileName()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(store->fileName()).absolutePath()).constData(),
                        &info),
                 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    void typedRoundTrip() {
        SettingsStore store(newFile());
        const QString tricky = QStringLiteral("--a=1;--b \"x, y\"\n[section] #c \u00e9");
        store.setBool(QStringLiteral("flag"), true);
        store.setInt(QStringLiteral("int"), -42);
        store.setInt(QStringLiteral("argb"), 4294198070LL);
        store.setDouble(QStringLiteral("real"), 1.5);
        store.setString(QStringLiteral("text"), tricky);
        store.setString(QStringLiteral("empty"), QString());
        store.setString(QStringLiteral("comma"), QStringLiteral("a,b"));
        store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")});

        SettingsStore reopened(store.fileName());
        QCOMPARE(reopened.getBool(QStringLiteral("flag")), true);
        QCOMPARE(reopened.getInt(QStringLiteral("int")), -42);
        QCOMPARE(reopened.getInt(QStringLiteral("argb")), 4294198070LL);
        QCOMPARE(reopened.getDouble(QStringLiteral("real")), 1.5);
        QCOMPARE(reopened.getString(QStringLiteral("text")), tricky);
        QCOMPARE(reopened.getString(QStringLiteral("empty")), QString());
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
        QCOMPARE(store.getInt(QStringLiteral("word"), 7), 7);
        QCOMPARE(store.getBool(QStringLiteral("word"), true), true);
    }

    void keysRemoveClear() {
        SettingsStore store(newFile());
        store.setString(QStringLiteral("tabs_0"), QStringLiteral("a"));
        store.setString(QStringLiteral("tabs_1"), QStringLiteral("b"));
        store.setString(QStringLiteral("panelCount"), QStringLiteral("2"));
        QStringList tabs = store.keys(QStringLiteral("tabs_"));
        tabs.sort();
        QCOMPARE(tabs, (QStringList{QStringLiteral("tabs_0"), QStringLiteral("tabs_1")}));
        QCOMPARE(store.keys().size(), 3);
        QVERIFY(store.remove(QStringLiteral("tabs_0")));
        QVERIFY(!store.contains(QStringLiteral("tabs_0")));
        QVERIFY(store.clear());
        QVERIFY(store.keys().isEmpty());
        SettingsStore reopened(store.fileName());
        QVERIFY(reopened.keys().isEmpty());
    }

    void otherProcessWritesSeenAfterSync() {
        const QString path = newFile();
        SettingsStore reader(path);
        QCOMPARE(reader.getInt(QStringLiteral("serverPort")), std::nullopt);
        {
            SettingsStore writer(path);
            writer.setInt(QStringLiteral("serverPort"), 45001);
        }
        reader.sync();
        QCOMPARE(reader.getInt(QStringLiteral("serverPort")), 45001);
        QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }
};

NIMBARA_TEST_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
