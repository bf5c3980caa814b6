#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "support/isolated_environment.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace {

const QStringList kLocaleNames = {
    QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),
    QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("zh"), QStringLiteral("zh_TW")};

AppLocalizations catalogue(const QString &localeName) {
    const QStringList parts = localeName.split(QLatin1Char('_'));
    return lookupAppLocalizations(parts.at(0), parts.value(1));
}

QSet<int> placeholdersIn(const QString &text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
    QSet<int> found;
    for (const auto &match : placeholder.globalMatch(text))
        found.insert(match.captured(1).toInt());
    return found;
}

QJsonObject englishTemplate() {
    QFile file(QStringLiteral(":/l10n/messages/en.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestAppLocalizations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void templateHasEveryKindOfKey() {
        const QJsonObject en = englishTemplate();
        int plain = 0, withParameters = 0, plurals = 0;
        for (auto it = en.begin(); it != en.end(); ++it) {
            if (it->isString())
                ++plain;
            else if (it->toObject().contains(QLatin1String("zero")))
                ++plurals;
            else
                ++withParameters;
        }
        // The 481 texts of the first release plus the file operations' eight refusal messages,
        // the job editor's six (limits, numbers and schedule ranges), the embedded server's four
        // (starting, stopped, not restarted, job failed with it), the job export's three, the
        // remote form's three (console and edit failures), the update check's four answers, the
        // mounts' eight reasons and hints, eight of the explorer (the rest of a long delete
        // list, the question about names already in use), the settings' five (a refused rclone
        // flag, a word rclone would serve as a folder, a quote left open, the secrets of a DEBUG
        // log, what Restore Default Settings resets and keeps) and six of the connection
        // manager (the reserved name, a lost save, a refused account, an account in clear, the
        // jobs that go with a deleted connection, an update left to the package manager), and
        // the start-up's eight (rclone missing or not executable, settings that cannot be saved,
        // a damaged settings file kept or not, NAS discovery kept off), the jobs' eight (a
        // stopped run, a stopped two-way run, the export name's ending, the schedule's one field,
        // an import's progress, its two steps and its cancel), the transport's four (an answer
        // that did not come, stopped coming or was too large, a silent server), seven more of
        // the explorer (a folder that could not be listed and its retry, names that are not
        // UTF-8, what a failed transfer left behind), the transfers list's three (a started job
        // in the call log, a database that cannot be written and its title), seven of remotes
        // and mounts, folder compare's four (a copy that did not arrive or would replace a
        // file of another spelling, a rejected pattern, an unknown remote), and a narrow file
        // list's short date title, and twelve of the explorer and the transfer list that were
        // shown in English only (the transfer filters, the hints and title of the new-folder and
        // rename dialogs, a failed size, a folder not found, a transfer's error sheet), four
        // of the embedded server and the cards (the flags a restart runs with, a configured
        // rclone that is missing, why a card has no usage), two more of the explorer (a name
        // its folder lists twice, what a refused delete kept), and thirty-seven of remotes, jobs,
        // compare and the readable screens (a browser login left, the quit question's title, a
        // remote list that is no list, jobs inside their source, unfinished schedule fields, a
        // stop, look-alike names, tooltips of icon-only controls, hints), and twelve tooltips and
        // a placeholder of controls that showed only an icon, and a browser login whose address
        // another login holds; then twenty-one of a server that stopped, a database held or
        // mended, a sync's deletions and its question, a stopped compare delete, remote names,
        // the root copy, the tray and the close key; then eighteen of a replaced file kept
        // aside, a skipped scheduled run, rclone's own reason for its end, a stopped server,
        // the stop question's buttons and what a restore of the defaults sets back; then three
        // of an answer that trickles and a restart that stops the running jobs; then one of
        // entries a folder transfer left out for a look-alike name, one of files a stop would
        // cut, one of a listing stopped at the listings' shared bound and one of a transfer that
        // ended with the program; then one of a saved run that ended with the program.
        QCOMPARE(en.size(), 693);
        QCOMPARE(AppLocalizations::keyCount, 693);
        QCOMPARE(plain, 577);
        QCOMPARE(withParameters, 114);
        QCOMPARE(plurals, 2);
        for (int i = 0; i < AppLocalizations::keyCount; ++i)
            QVERIFY2(en.contains(QLatin1String(AppLocalizations::keyName(i))),
                     AppLocalizations::keyName(i));
    }

    void everyKeyInEveryLanguage_data() {
        QTest::addColumn<QString>("localeName");
        for (const QString &name : kLocaleNames)
            QTest::newRow(qPrintable(name)) << name;
    }

    // A text for every key, and no placeholder the English text does not have (a translation
    // never shows a parameter English hides, such as the log level of apiCallError).
    void everyKeyInEveryLanguage() {
        QFETCH(QString, localeName);
        const AppLocalizations texts = catalogue(localeName);
        const AppLocalizations english = catalogue(QStringLiteral("en"));
        QCOMPARE(texts.localeName(), localeName);
        for (int i = 0; i < AppLocalizations::keyCount; ++i) {
            const QString text = texts.text(i);
            QVERIFY2(!text.isEmpty(), AppLocalizations::keyName(i));
            const QSet<int> extra = placeholdersIn(text) - placeholdersIn(english.text(i));
            QVERIFY2(extra.isEmpty(), AppLocalizations::keyName(i));
        }
    }

    void lookupByLocale_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("localeName");
        QTest::newRow("zh TW") << "zh"
                               << "TW"
                               << "zh_TW";
        QTest::newRow("zh HK") << "zh"
                               << "HK"
                               << "zh";
        QTest::newRow("zh CN") << "zh"
                               << "CN"
                               << "zh";
        QTest::newRow("zh alone") << "zh"
                                  << ""
                                  << "zh";
        QTest::newRow("de AT") << "de"
                               << "AT"
                               << "de";
        QTest::newRow("en GB") << "en"
                               << "GB"
                               << "en";
        QTest::newRow("es MX") << "es"
                               << "MX"
                               << "es";
        QTest::newRow("ja JP") << "ja"
                               << "JP"
                               << "ja";
        QTest::newRow("ko KR") << "ko"
                               << "KR"
                               << "ko";
        QTest::newRow("fr FR") << "fr"
                               << "FR"
                               << "fr";
    }

    void lookupByLocale() {
        QFETCH(QString, language);
        QFETCH(QString, country);
        QFETCH(QString, localeName);
        QCOMPARE(lookupAppLocalizations(language, country).localeName(), localeName);
        if (!country.isEmpty()) {
            const QLocale locale(language + QLatin1Char('_') + country);
            QCOMPARE(lookupAppLocalizations(locale).localeName(), localeName);
        }
    }

    void unsupportedLocales() {
        QVERIFY(!AppLocalizations::isSupported(QLocale(QStringLiteral("it_IT"))));
        QVERIFY(!AppLocalizations::isSupported(QLocale(QStringLiteral("pt_BR"))));
        QVERIFY(AppLocalizations::isSupported(QLocale(QStringLiteral("zh_SG"))));
        QVERIFY(AppLocalizations::isSupported(QStringLiteral("ko")));
        try {
            lookupAppLocalizations(QStringLiteral("pt"), QStringLiteral("BR"));
            QFAIL("an unsupported locale was loaded");
        } catch (const std::invalid_argument &error) {
            QVERIFY(QString::fromUtf8(error.what())
                        .startsWith(QStringLiteral("AppLocalizations.delegate failed to load "
                                                   "unsupported locale \"pt_BR\".")));
        }
    }

    void plurals_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("folders");
        QTest::newRow("en 0") << "en" << qint64(0) << "No files"
                              << "No folders";
        QTest::newRow("en 1") << "en" << qint64(1) << "1 file"
                              << "1 folder";
        QTest::newRow("en 2") << "en" << qint64(2) << "2 files"
                              << "2 folders";
        QTest::newRow("en 15") << "en" << qint64(15) << "15 files"
                               << "15 folders";
        QTest::newRow("en large") << "en" << qint64(1234567) << "1234567 files"
                                  << "1234567 folders";
        QTest::newRow("de 0") << "de" << qint64(0) << "Keine Dateien"
                              << "Keine Ordner";
        QTest::newRow("de 1") << "de" << qint64(1) << "1 Datei"
                              << "1 Ordner";
        QTest::newRow("de 3") << "de" << qint64(3) << "3 Dateien"
                              << "3 Ordner";
    }

    void plurals() {
        QFETCH(QString, localeName);
        QFETCH(qint64, count);
        QFETCH(QString, files);
        QFETCH(QString, folders);
        const AppLocalizations texts = catalogue(localeName);
        QCOMPARE(texts.nFiles(count), files);
        QCOMPARE(texts.nFolders(count), folders);
    }

    void completedSyncNamesSourceFirst_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en"
                            << "Completed sync from src:/a to dst:/b";
        QTest::newRow("de") << "de"
                            << "Synchronisierung von src:/a nach dst:/b abgeschlossen";
    }

    void completedSyncNamesSourceFirst() {
        QFETCH(QString, localeName);
        QFETCH(QString, expected);
        // Destination first, source second.
        QCOMPARE(catalogue(localeName)
                     .completedSyncFromTo(QStringLiteral("dst:/b"), QStringLiteral("src:/a")),
                 expected);
    }

    void apiCallErrorNeverShowsItsLevel_data() {
        QTest::addColumn<QString>("localeName");
        for (const QString &name : kLocaleNames)
            QTest::newRow(qPrintable(name)) << name;
    }

    void apiCallErrorNeverShowsItsLevel() {
        QFETCH(QString, localeName);
        const QString text = catalogue(localeName)
                                 .apiCallError(QStringLiteral("boom"), QStringLiteral("LEVEL-XYZ"),
                                               QStringLiteral("Delete"), OperationStatus::failed);
        QVERIFY2(text.contains(QLatin1String("ERROR")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("LEVEL-XYZ")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("OperationStatus.failed")), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("Delete")));
        QVERIFY(text.endsWith(QLatin1String("boom")));
    }

    void englishParameterTexts() {
        const AppLocalizations en = catalogue(QStringLiteral("en"));
        QCOMPARE(en.apiCallError(QStringLiteral("details"), QStringLiteral("ERROR"),
                                 QStringLiteral("Mount"), OperationStatus::exception),
                 QStringLiteral("API Call: ERROR for Mount with status "
                                "OperationStatus.exception.\n\nDetails: details"));
        QCOMPARE(en.failedToStartRcloneOnPort(51900),
                 QStringLiteral("Failed to start rclone process on port 51900."));
        QCOMPARE(en.allDataRetrieved(3, 10),
                 QStringLiteral("All data retrieved (3 / 10 compared)"));
        // A parameter that looks like a placeholder is put in as it is.
        QCOMPARE(en.createDirectoryUnder(QStringLiteral("{1}{2}")),
                 QStringLiteral("Create directory under {1}{2}"));
        QCOMPARE(en.delete_(), QStringLiteral("Delete"));
        QCOMPARE(en.export_(), QStringLiteral("Export"));
    }

    void textsOfKeys_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de next") << "de"
                                 << "next"
                                 << "Weiter";
        QTest::newRow("de continueMsg") << "de"
                                        << "continueMsg"
                                        << "Weiter";
        QTest::newRow("de target") << "de"
                                   << "target"
                                   << "Ziel";
        QTest::newRow("de errors") << "de"
                                   << "errors"
                                   << "Fehler";
        QTest::newRow("es remove") << "es"
                                   << "remove"
                                   << "Eliminar";
        QTest::newRow("es newRemoteMenuBar") << "es"
                                             << "newRemoteMenuBar"
                                             << "Nuevo\nremoto";
        QTest::newRow("fr mountManagerMenuBar") << "fr"
                                                << "mountManagerMenuBar"
                                                << "Gestionnaire de montage";
        QTest::newRow("ja newRemote") << "ja"
                                      << "newRemote"
                                      << "新リモート";
        QTest::newRow("ko progress") << "ko"
                                     << "progress"
                                     << "진행";
        QTest::newRow("ko connectedTo") << "ko"
                                        << "connectedTo"
                                        << "연결됨";
        QTest::newRow("zh proceed") << "zh"
                                    << "proceed"
                                    << "继续";
        QTest::newRow("zh_TW file") << "zh_TW"
                                    << "file"
                                    << "檔案";
        QTest::newRow("zh_TW files (kept)") << "zh_TW"
                                            << "files"
                                            << "文件";
        QTest::newRow("zh_TW jobs") << "zh_TW"
                                    << "jobs"
                                    << "任務";
        QTest::newRow("zh_TW save (kept)") << "zh_TW"
                                           << "save"
                                           << "保存";
        QTest::newRow("zh_TW cancel (kept)") << "zh_TW"
                                             << "cancel"
                                             << "取消";
        QTest::newRow("zh_TW size (kept)") << "zh_TW"
                                           << "size"
                                           << "大小";
    }

    void textsOfKeys() {
        QFETCH(QString, localeName);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const int index = AppLocalizations::keyIndex(key);
        QVERIFY(index >= 0);
        QCOMPARE(catalogue(localeName).text(index), expected);
    }

    void parametersInEveryLanguage_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("sync");
        QTest::addColumn<QString>("noFiles");
        QTest::addColumn<QString>("oneFile");
        QTest::addColumn<QString>("manyFiles");
        QTest::newRow("es") << "es"
                            << "Sincronización completada de S a D"
                            << "No hay archivos"
                            << "1 archivo"
                            << "15 archivos";
        QTest::newRow("fr") << "fr"
                            << "Synchronisation terminée de S à D"
                            << "Aucun fichier"
                            << "1 fichier"
                            << "15 fichiers";
        QTest::newRow("ja") << "ja"
                            << "S から D への同期が完了しました"
                            << "ファイルなし"
                            << "1ファイル"
                            << "15ファイル";
        QTest::newRow("ko") << "ko"
                            << "S에서 D로 동기화가 완료되었습니다"
                            << "파일 없음"
                            << "1 파일"
                            << "15 파일";
        QTest::newRow("zh") << "zh"
                            << "已完成从 S 到 D 的同步"
                            << "没有文件"
                            << "1个文件"
                            << "15个文件";
        QTest::newRow("zh_TW") << "zh_TW"
                               << "已完成從 S 到 D 的同步"
                               << "沒有文件"
                               << "1個文件"
                               << "15個文件";
    }

    void parametersInEveryLanguage() {
        QFETCH(QString, localeName);
        QFETCH(QString, sync);
        QFETCH(QString, noFiles);
        QFETCH(QString, oneFile);
        QFETCH(QString, manyFiles);
        const AppLocalizations texts = catalogue(localeName);
        QCOMPARE(texts.completedSyncFromTo(QStringLiteral("D"), QStringLiteral("S")), sync);
        QCOMPARE(texts.nFiles(0), noFiles);
        QCOMPARE(texts.nFiles(1), oneFile);
        QCOMPARE(texts.nFiles(15), manyFiles);
    }

    // The Japanese text asks about "the job" without naming it.
    void unusedParameterIsDropped() {
        const AppLocalizations ja = catalogue(QStringLiteral("ja"));
        QCOMPARE(ja.confirmDeleteThisJob(QStringLiteral("nightly")),
                 QStringLiteral("ジョブを削除してもよろしいですか？"));
        QCOMPARE(ja.sureToDelete(QStringLiteral("nightly")),
                 QStringLiteral("nightlyを本当に削除しますか?"));
    }

    void pluralForms_data() {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("form");
        const int zero = int(MessageCatalog::PluralForm::zero);
        const int one = int(MessageCatalog::PluralForm::one);
        const int other = int(MessageCatalog::PluralForm::other);
        QTest::newRow("fr 0") << "fr" << qint64(0) << zero;
        QTest::newRow("fr 1") << "fr" << qint64(1) << one;
        QTest::newRow("fr 2") << "fr" << qint64(2) << other;
        QTest::newRow("fr million") << "fr" << qint64(1000000) << other;
        QTest::newRow("es million") << "es" << qint64(1000000) << other;
        QTest::newRow("en -1") << "en" << qint64(-1) << one;
        QTest::newRow("en -2") << "en" << qint64(-2) << other;
        QTest::newRow("ja 1") << "ja" << qint64(1) << one;
        QTest::newRow("zh_TW 0") << "zh_TW" << qint64(0) << zero;
        QTest::newRow("ko -1") << "ko" << qint64(-1) << other;
    }

    void pluralForms() {
        QFETCH(QString, localeName);
        QFETCH(qint64, count);
        QFETCH(int, form);
        QCOMPARE(int(MessageCatalog::pluralForm(localeName, count)), form);
    }

    void formatPutsParametersInOnePass() {
        QCOMPARE(MessageCatalog::format(QStringLiteral("{2} before {1}"),
                                        {QStringLiteral("a"), QStringLiteral("b")}),
                 QStringLiteral("b before a"));
        QCOMPARE(MessageCatalog::format(QStringLiteral("{1} and {1}"),
                                        {QStringLiteral("{2}"), QStringLiteral("x")}),
                 QStringLiteral("{2} and {2}"));
        // Without an argument the placeholder stays; braces that are no placeholder stay too.
        QCOMPARE(MessageCatalog::format(QStringLiteral("{3} {x} {"), {QStringLiteral("a")}),
                 QStringLiteral("{3} {x} {"));
    }

    // Traditional Chinese is a table of its own: a few words read as in simplified Chinese, the
    // rest is written in traditional characters with Taiwan's terms.
    void traditionalChineseIsItsOwnTable() {
        const AppLocalizations tw = catalogue(QStringLiteral("zh_TW"));
        const AppLocalizations zh = catalogue(QStringLiteral("zh"));
        QCOMPARE(tw.save(), zh.save());
        QCOMPARE(tw.cancel(), zh.cancel());
        QCOMPARE(tw.files(), zh.files());
        QCOMPARE(tw.size(), zh.size());
        QCOMPARE(tw.delete_(), QStringLiteral("刪除"));
        QCOMPARE(zh.delete_(), QStringLiteral("删除"));
        QCOMPARE(tw.file(), QStringLiteral("檔案"));
        QCOMPARE(tw.folder(), QStringLiteral("資料夾"));
    }
};

NIMBARA_TEST_MAIN(TestAppLocalizations)

#include "test_app_localizations.moc"
