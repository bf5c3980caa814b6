// An entry's optional texts take less room than std::optional<QString>; they must keep its
// meaning: absent, present and empty, and present are three different things, also through
// JSON and copies.
#include "core/model/file_item.h"

#include "support/isolated_environment.h"

#include <QTest>

using Json = nlohmann::ordered_json;

class TestFileItemTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void absentEmptyAndPresentStayApart_data() {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<std::optional<QString>>("kept");
        const std::optional<QString> absent;
        const std::optional<QString> empty(QStringLiteral(""));
        QTest::newRow("absent") << absent << absent;
        // std::optional would keep a null text; it is kept as the empty text it reads as.
        QTest::newRow("null text") << std::optional<QString>(QString()) << empty;
        QTest::newRow("empty text") << empty << empty;
        QTest::newRow("text") << std::optional<QString>(QStringLiteral("dir/ä.txt"))
                              << std::optional<QString>(QStringLiteral("dir/ä.txt"));
    }
    void absentEmptyAndPresentStayApart() {
        QFETCH(std::optional<QString>, given);
        QFETCH(std::optional<QString>, kept);
        FileItem item;
        item.ID = given;
        item.Remote = given;
        item.DisplayName = given;
        const auto check = [&](const auto &text) {
            QCOMPARE(text.has_value(), kept.has_value());
            QCOMPARE(bool(text), kept.has_value());
            QCOMPARE(std::optional<QString>(text), kept);
            QCOMPARE(text.value_or(QStringLiteral("fallback")),
                     kept.value_or(QStringLiteral("fallback")));
            QVERIFY(text == kept);
            QCOMPARE(text == std::nullopt, !kept.has_value());
        };
        check(item.ID);
        check(item.Remote);
        check(item.DisplayName);

        // Through JSON: an empty text is written as "" and read back as present.
        const Json json = item.toJson();
        QCOMPARE(json["ID"].is_null(), !kept.has_value());
        const FileItemPtr back = FileItem::fromJson(json);
        QCOMPARE(std::optional<QString>(back->ID), kept);
        QCOMPARE(std::optional<QString>(back->Remote), kept);
        QCOMPARE(std::optional<QString>(back->DisplayName), kept);
    }

    void copiesAreIndependent() {
        FileItem a;
        a.DisplayName = QStringLiteral("Shown");
        a.ID = QStringLiteral("id");
        FileItem b = a;
        b.DisplayName = std::nullopt;
        b.ID.reset();
        QCOMPARE(a.DisplayName.value_or(QString()), QStringLiteral("Shown"));
        QCOMPARE(a.ID.value_or(QString()), QStringLiteral("id"));
        QVERIFY(!b.DisplayName && !b.ID);
        b = a;
        QCOMPARE(*b.DisplayName, QStringLiteral("Shown"));
        QVERIFY(b.DisplayName == a.DisplayName);
        QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, FileItem().DisplayName.value());
    }
};

NIMBARA_TEST_MAIN(TestFileItemTexts)
#include "test_file_item_texts.moc"
