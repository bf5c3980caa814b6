/*
 * Data-driven Qt tests set three ways of reading a JSON listing against each other:
 * documentReading, which builds entries from a parsed nlohmann document and serves as the
 * reference; parseListingAnswer on the complete bytes; and parseListingStream on a ListingStream.
 * The stream is filled with append and closed with finish, or given up with abandon. Entries are
 * compared as dumped JSON text, with marks on names added or checked separately. Slots ending in
 * _data fill the rows that the slot of the same name fetches by column. The remaining slots check
 * what the reference can't show: texts sharing memory, marks on names, and reading during arrival
 * on another thread.
 */
#include "core/files/listing_answer.h"
#include "support/isolated_environment.h"

#include <QTest>

#include <thread>

// The stream reading of operations/list answers against the reading of the whole document: the
// same entries for every answer the document reading accepts, a failure wherever it fails; and
// the same again when the answer is read in pieces as they arrive, however it is cut.
class TestListingAnswer : public QObject {
    Q_OBJECT

    using Json = nlohmann::ordered_json;

    // Builds what the entries are tied to. Each call makes a new RemoteItem, so a test that
    // compares the pointers has to keep one result and use it throughout, as
    // sameEntriesAsTheDocument does with `linked`.
    ListingEntryLinks links() {
        ListingEntryLinks links;
        links.parent =
            FileItem::make(true, {}, {}, QStringLiteral("dir"), QStringLiteral("dir"), -1);
        links.remote = QStringLiteral("src");
        links.remoteItem =
            std::make_shared<RemoteItem>(QStringLiteral("src"), QStringLiteral("alias"));
        return links;
    }

    // What reading the whole document gives, or nullopt where it fails.
    static std::optional<QList<Json>> documentReading(const QByteArray &body) {
        // Any standard exception from the parse or from building an item becomes nullopt. That
        // keeps a failure apart from an answer with an empty list, which gives a value holding no
        // entries.
        try {
            const Json answer = Json::parse(body.constBegin(), body.constEnd());
            // The order matters: on a const Json, operator[] may only be used with a key that
            // exists, so contains has to be asked first.
            if (!answer.is_object() || !answer.contains("list") || !answer["list"].is_array())
                return std::nullopt;
            QList<Json> entries;
            for (const Json &entry : answer["list"]) {
                FileItemPtr item = FileItem::fromJson(entry);
                // An entry without an ID takes its path as ID, so "Path":"dir/a.txt" alone also
                // gives the ID "dir/a.txt". The readers under test are held to the same rule.
                if (!item->ID)
                    item->ID = item->Path;
                // Has to stay equal to the remote set in links(). It replaces whatever the entry
                // says itself, such as "Remote":"other" in the row with all optional fields.
                item->Remote = QStringLiteral("src");
                entries.append(item->toJson());
            }
            return entries;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    // The answer read from a stream fed in pieces of `piece` bytes.
    static QList<FileItemPtr> streamed(const QByteArray &body, qsizetype piece,
                                       const ListingEntryLinks &links) {
        // dumped() compares the nameNotUtf8 mark too, so the marking is switched on here before
        // the first piece goes in. `piece` must be above zero or the loop never ends; mid()
        // shortens the last piece, so 10 bytes in pieces of 4 arrive as 4, 4 and 2.
        ListingStream stream;
        stream.markNotUtf8Escapes();
        for (qsizetype at = 0; at < body.size(); at += piece)
            stream.append(body.mid(at, piece));
        // Feeding and reading share one thread here, so the stream must be finished before the
        // parse starts: nobody could send more bytes while it waits.
        stream.finish();
        return parseListingStream(stream, links);
    }

    // One line per entry, so a difference in count, order, fields or the UTF-8 mark shows up in a
    // single comparison. nameTwin is not part of the text; nameTwins() compares it on its own.
    static QString dumped(const QList<FileItemPtr> &items) {
        QString text;
        for (const FileItemPtr &item : items)
            text += QString::fromStdString(item->toJson().dump()) +
                    (item->nameNotUtf8 ? QStringLiteral(" not UTF-8\n") : QStringLiteral("\n"));
        return text;
    }

private Q_SLOTS:
    // Rows for bodies the reference accepts; the test stops at once if documentReading fails on
    // one of them.
    void sameEntriesAsTheDocument_data() {
        QTest::addColumn<QByteArray>("body");
        const QByteArray plain =
            R"({"IsDir":false,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z",)"
            R"("Name":"a.txt","Path":"dir/a.txt","Size":3})";
        QTest::newRow("one entry") << QByteArray(R"({"list":[)" + plain + "]}");
        QTest::newRow("empty list") << QByteArray(R"({"list":[]})");
        // Only the "list" at the top level counts: the ones inside "x" must not be taken for it.
        // "OrigID" holds an array and "Metadata" nested objects to show that unknown values of any
        // shape are skipped, as is what follows the list.
        QTest::newRow("keys it does not know, nested at every depth")
            << QByteArray(R"({"x":{"list":5,"y":[[{"list":1}]]},"list":[{"Tier":"hot",)"
                          R"("Metadata":{"a":{"b":[1,{"c":null}]}},"OrigID":[1,2],"IsDir":true,)"
                          R"("MimeType":"inode/directory","ModTime":"t","Name":"d","Path":"dir/d",)"
                          R"("Size":-1,"Encrypted":"e"}],"after":[{"z":1}]})");
        // Here MimeType must come out as "b" and Size as 2, the later of each pair.
        QTest::newRow("nulls read as absent, last of a repeated key counts") << QByteArray(
            R"({"list":[{"ID":null,"Hashes":null,"Dirty":null,"DisplayName":null,)"
            R"("Remote":null,"IsDir":false,"MimeType":"a","MimeType":"b","ModTime":"t",)"
            R"("Name":"n","Path":"p/n","Size":1,"Size":2}]})");
        // The Size is the largest signed 64-bit number. One more is a failure, as the row "Size
        // too large" in the other table shows.
        QTest::newRow("all optional fields")
            << QByteArray(R"({"list":[{"ID":"id-1","IsDir":false,"MimeType":"m","ModTime":"t",)"
                          R"("Name":"n","Path":"n","Size":9223372036854775807,)"
                          R"("Hashes":{"md5":"abc","sha1":""},"Remote":"other","Dirty":true,)"
                          R"("DisplayName":"shown"}]})");
        // An ID that is written out but equals the path must give the same result as one filled in
        // from the path.
        QTest::newRow("ID equal to the path")
            << QByteArray(R"({"list":[{"ID":"dir/a","IsDir":false,"MimeType":"m","ModTime":"t",)"
                          R"("Name":"a","Path":"dir/a","Size":0}]})");
        QTest::newRow("name that is not the path's tail, empty name, escapes") << QByteArray(
            R"({"list":[{"IsDir":false,"MimeType":"m","ModTime":"t","Name":"x",)"
            R"("Path":"dir/y","Size":0},{"IsDir":false,"MimeType":"m","ModTime":"t",)"
            R"("Name":"","Path":"dir/","Size":0},{"IsDir":false,"MimeType":"m",)"
            R"("ModTime":"t",)"
            "\"Name\":\"q\\\"\\\\\\u00e9\\n\",\"Path\":\"d/q\\\"\\\\\\u00e9\\n\",\"Size\":0}]}");
        // dump() writes these characters as raw UTF-8 bytes, not as escapes, so pieces of one byte
        // cut through the middle of them. The first two entries have the same time and the third a
        // different one, which covers both keeping and changing it between neighbours.
        QTest::newRow("non-ASCII names and times shared by neighbours")
            << QByteArray::fromStdString(Json{
                   {"list",
                    {{{"IsDir", false},
                      {"MimeType", "m"},
                      {"ModTime", "2024-05-01T10:00:00+02:00"},
                      {"Name", "файл ✓ 😀.txt"},
                      {"Path", "dir/файл ✓ 😀.txt"},
                      {"Size", 1}},
                     {{"IsDir", false},
                      {"MimeType", "m"},
                      {"ModTime", "2024-05-01T10:00:00+02:00"},
                      {"Name", "日本"},
                      {"Path", "日本"},
                      {"Size", 2}},
                     {{"IsDir", true},
                      {"MimeType", "inode/directory"},
                      {"ModTime", "later"},
                      {"Name", "😀"},
                      {"Path", "a/😀"},
                      {"Size", -1}}}}}.dump());
    }

    void sameEntriesAsTheDocument() {
        QFETCH(QByteArray, body);
        const auto expected = documentReading(body);
        // QVERIFY leaves the function on failure, so `expected` can be dereferenced from here on.
        QVERIFY(expected);
        const ListingEntryLinks linked = links();
        const QList<FileItemPtr> items = parseListingAnswer(body, linked);
        // Has to come before the loop, which uses the index of one list in the other.
        QCOMPARE(items.size(), expected->size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(QString::fromStdString(items[i]->toJson().dump()),
                     QString::fromStdString(expected->at(i).dump()));
            // The same objects are expected, not equal copies: this compares pointers.
            QCOMPARE(items[i]->parent, linked.parent);
            QCOMPARE(items[i]->remoteItem, linked.remoteItem);
        }
        // One byte at a time cuts every token, five cuts at shifting places, and 4096 is more than
        // any of these bodies, so it arrives whole.
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), qsizetype(4096)})
            QCOMPARE(dumped(streamed(body, piece, linked)), dumped(items));
    }

    void failsWhereTheDocumentFails_data() {
        QTest::addColumn<QByteArray>("body");
        // Leaves out IsDir and Size on purpose: most rows add these themselves, so that the one
        // fault under test is the only thing wrong with the entry.
        const QByteArray fields = R"("MimeType":"m","ModTime":"t","Name":"n","Path":"n")";
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("cut short") << QByteArray(R"({"list":[{"IsDir":false,)" + fields);
        // The byte C3 opens a two-byte sequence, but "(" can't continue it.
        QTest::newRow("invalid UTF-8 in a name")
            << QByteArray("{\"list\":[{\"IsDir\":false,\"MimeType\":\"m\",\"ModTime\":\"t\","
                          "\"Name\":\"b\xc3(\",\"Path\":\"d/b\xc3(\",\"Size\":0}]}");
        // The object inside does have a list, but the outermost value must be the object.
        QTest::newRow("an array") << QByteArray(R"([{"list":[]}])");
        QTest::newRow("no list") << QByteArray(R"({"items":[]})");
        QTest::newRow("list null") << QByteArray(R"({"list":null})");
        QTest::newRow("list an object") << QByteArray(R"({"list":{}})");
        // The last of a repeated key counts, so the good first list must not be enough to accept
        // the answer.
        QTest::newRow("last list not a list") << QByteArray(R"({"list":[],"list":1})");
        QTest::newRow("entry not an object") << QByteArray(R"({"list":[1]})");
        QTest::newRow("entry an array") << QByteArray(R"({"list":[[]]})");
        QTest::newRow("Size missing") << QByteArray(R"({"list":[{"IsDir":false,)" + fields + "}]}");
        // 1.0 is a whole number in value but a real in JSON, and that alone makes it fail.
        QTest::newRow("Size a real")
            << QByteArray(R"({"list":[{"IsDir":false,"Size":1.0,)" + fields + "}]}");
        // This is 2 to the power 63, one above the largest signed 64-bit number.
        QTest::newRow("Size too large") << QByteArray(
            R"({"list":[{"IsDir":false,"Size":9223372036854775808,)" + fields + "}]}");
        QTest::newRow("Size a text")
            << QByteArray(R"({"list":[{"IsDir":false,"Size":"1",)" + fields + "}]}");
        QTest::newRow("IsDir a text")
            << QByteArray(R"({"list":[{"IsDir":"no","Size":1,)" + fields + "}]}");
        // `fields` already gives Name as "n"; the null after it replaces that. Null is read as
        // absent only for optional fields, and Name is a required one.
        QTest::newRow("Name null")
            << QByteArray(R"({"list":[{"IsDir":false,"Size":1,)" + fields + R"(,"Name":null}]})");
        QTest::newRow("Hashes a text")
            << QByteArray(R"({"list":[{"IsDir":false,"Size":1,"Hashes":"x",)" + fields + "}]}");
        QTest::newRow("a hash not a text") << QByteArray(
            R"({"list":[{"IsDir":false,"Size":1,"Hashes":{"md5":1},)" + fields + "}]}");
        QTest::newRow("Remote a number")
            << QByteArray(R"({"list":[{"IsDir":false,"Size":1,"Remote":1,)" + fields + "}]}");
        QTest::newRow("Dirty a text")
            << QByteArray(R"({"list":[{"IsDir":false,"Size":1,"Dirty":"y",)" + fields + "}]}");
    }

    void failsWhereTheDocumentFails() {
        QFETCH(QByteArray, body);
        // Proves that the row belongs in this table: the reference has to fail as well.
        QVERIFY(!documentReading(body));
        // The flag is looked at after the try block, so a parse that returns normally is caught as
        // an error, while the handler can still check that the exception carries a message.
        bool failed = false;
        try {
            parseListingAnswer(body, links());
        } catch (const std::exception &e) {
            failed = true;
            QVERIFY(!QByteArray(e.what()).isEmpty());
        }
        QVERIFY(failed);
        bool streamFailed = false;
        try {
            streamed(body, 3, links());
        } catch (const std::exception &e) {
            streamFailed = true;
            QVERIFY(!QByteArray(e.what()).isEmpty());
        }
        QVERIFY(streamFailed);
    }

    // Path, name and time may share one block; changing one must never show in another.
    void sharedTextsStayApart() {
        // Neither entry has an ID, so the ID has the same text as the path, and both entries have
        // the same time: these are the texts that could share memory.
        const QByteArray body =
            R"({"list":[{"IsDir":false,"MimeType":"m","ModTime":"2024-01-01T00:00:00Z",)"
            R"("Name":"a.txt","Path":"dir/a.txt","Size":3},{"IsDir":false,"MimeType":"m",)"
            R"("ModTime":"2024-01-01T00:00:00Z","Name":"b.txt","Path":"dir/b.txt","Size":3}]})";
        const QList<FileItemPtr> items = parseListingAnswer(body, links());
        QCOMPARE(items.size(), 2);
        for (const FileItemPtr &item : items) {
            // utf16() promises a zero after the last character, so reading at index size() is
            // allowed. This must hold even for a text that is only part of a larger block, such as
            // "a.txt" within "dir/a.txt".
            for (const QString *text : std::initializer_list<const QString *>{
                     &item->Name, &item->Path, &item->ModTime, &*item->ID})
                QCOMPARE(text->utf16()[text->size()], u'\0');
        }
        // Three kinds of change: growing at the end, replacing "dir" by something longer at the
        // front, and overwriting one character without changing the length. Afterwards the ID must
        // still read "dir/a.txt", and the second entry must keep its own time.
        FileItem &a = *items[0];
        a.Name.append(QStringLiteral("-renamed"));
        a.Path.replace(0, 3, QStringLiteral("elsewhere"));
        a.ModTime[0] = QLatin1Char('X');
        QCOMPARE(a.Name, QStringLiteral("a.txt-renamed"));
        QCOMPARE(a.Path, QStringLiteral("elsewhere/a.txt"));
        QCOMPARE(*a.ID, QStringLiteral("dir/a.txt"));
        QCOMPARE(a.ModTime, QStringLiteral("X024-01-01T00:00:00Z"));
        QCOMPARE(items[1]->ModTime, QStringLiteral("2024-01-01T00:00:00Z"));
        QCOMPARE(items[1]->Name, QStringLiteral("b.txt"));

        // The last holder of a block may grow it in place; the others are gone by then.
        FileItem &b = *items[1];
        // The copy keeps the characters alive while the entry's own four texts are dropped,
        // leaving `name` to grow past its old length.
        QString name = b.Name;
        b.Name = QString();
        b.Path = QString();
        b.ID.reset();
        b.ModTime = QString();
        name.append(QStringLiteral(" and more text than the block had room for"));
        QCOMPARE(name, QStringLiteral("b.txt and more text than the block had room for"));
    }

    void namesThatAreNotUtf8_data() {
        QTest::addColumn<QByteArray>("name"); // as rclone writes it inside the JSON text
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("notUtf8");
        // rclone writes a byte that is not UTF-8 as the escape, a real U+FFFD as itself.
        QTest::newRow("escaped") << QByteArray("bad\\ufffd.txt") << "bad\uFFFD.txt" << true;
        QTest::newRow("upper-case escape") << QByteArray("bad\\uFFFD") << "bad\uFFFD" << true;
        QTest::newRow("real character")
            << QByteArray("real\xEF\xBF\xBD.txt") << "real\uFFFD.txt" << false;
        // A backslash in the name followed by the letters is no escape of the character.
        QTest::newRow("backslash and letters")
            << QByteArray("a\\\\ufffd.txt") << "a\\ufffd.txt" << false;
        QTest::newRow("plain") << QByteArray("plain.txt") << "plain.txt" << false;
    }

    // Entries whose names rclone could not read as UTF-8 are marked, and read as rclone listed
    // them; names that merely hold U+FFFD are not.
    void namesThatAreNotUtf8() {
        QFETCH(QByteArray, name);
        QFETCH(QString, read);
        QFETCH(bool, notUtf8);
        // Joined by hand and not built with Json, because the difference between an escape and the
        // raw character would be lost once the name had been turned into a string value.
        const QByteArray entry = "{\"IsDir\":false,\"MimeType\":\"text/plain\","
                                 "\"ModTime\":\"2024-01-01T00:00:00Z\",\"Name\":\"" +
                                 name + "\",\"Path\":\"dir/" + name + "\",\"Size\":1}";
        // A second, ordinary entry shows that the mark does not carry over to the next one.
        const QByteArray other = "{\"IsDir\":true,\"MimeType\":\"inode/directory\","
                                 "\"ModTime\":\"2024-01-01T00:00:00Z\",\"Name\":\"other\","
                                 "\"Path\":\"dir/other\",\"Size\":-1}";
        const QByteArray body = "{\"list\":[" + entry + "," + other + "]}";
        const QList<FileItemPtr> items = parseListingAnswer(body, links());
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->Name, read);
        QCOMPARE(items[0]->Path, "dir/" + read);
        QCOMPARE(items[0]->nameNotUtf8, notUtf8);
        QVERIFY(!items[1]->nameNotUtf8);
        // Wherever a piece ends, an escape cut in two is still told apart.
        for (qsizetype piece = 1; piece <= 9; ++piece)
            QCOMPARE(dumped(streamed(body, piece, links())), dumped(items));
    }

    // Expected marks follow the names as read. In "unu" the first and third entries both read as
    // "bad", U+FFFD, "name", though another entry stands between them, so comparing neighbours
    // alone would miss the pair.
    void nameTwins_data() {
        QTest::addColumn<QList<QByteArray>>("names"); // as listed, in rclone's order
        QTest::addColumn<QString>("twins");           // one letter per entry: n, u (not UTF-8), t
        QTest::newRow("all different") << QList<QByteArray>{"a", "b", "c"} << "nnn";
        // A name that is not UTF-8 sorts by its bytes: its look-alike is not its neighbour.
        QTest::newRow("not UTF-8 beside a real U+FFFD")
            << QList<QByteArray>{"bad\xEF\xBF\xBDname", "bad\xF0\x9F\x98\x80", "bad\\ufffdname"}
            << "unu";
        QTest::newRow("the very same name twice")
            << QList<QByteArray>{"a", "same", "same"} << "ntt";
        // All three read the same. Since two are exactly equal, the third gets t as well, although
        // its own name is not UTF-8.
        QTest::newRow("twice, and a look-alike that is not UTF-8")
            << QList<QByteArray>{"x\xEF\xBF\xBD", "x\xEF\xBF\xBD", "x\\ufffd"} << "ttt";
    }

    // Entries another entry of the folder is listed the same as are marked, and how: beside a
    // name that is not UTF-8 an exact request still reaches the entry alone; beside the very
    // same name nothing does.
    void nameTwins() {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QString, twins);
        QByteArray body = "{\"list\":[";
        for (const QByteArray &name : names) {
            // The body ends with "[" only before the first entry, so a comma goes in front of each
            // later one.
            if (!body.endsWith('['))
                body += ',';
            body += "{\"IsDir\":false,\"MimeType\":\"text/plain\","
                    "\"ModTime\":\"2024-01-01T00:00:00Z\",\"Name\":\"" +
                    name + "\",\"Path\":\"" + name + "\",\"Size\":1}";
        }
        body += "]}";
        const QList<FileItemPtr> items = parseListingAnswer(body, links());
        QCOMPARE(items.size(), names.size());
        QString seen;
        for (const FileItemPtr &item : items)
            seen += item->nameTwin == FileItem::NameTwin::none      ? QLatin1Char('n')
                    : item->nameTwin == FileItem::NameTwin::notUtf8 ? QLatin1Char('u')
                                                                    : QLatin1Char('t');
        QCOMPARE(seen, twins);
        // The entry that makes another a twin may arrive many pieces later, so marks on entries
        // already read must still come out right.
        for (qsizetype piece = 1; piece <= 7; ++piece) {
            QString streamedSeen;
            for (const FileItemPtr &item : streamed(body, piece, links()))
                streamedSeen += item->nameTwin == FileItem::NameTwin::none      ? QLatin1Char('n')
                                : item->nameTwin == FileItem::NameTwin::notUtf8 ? QLatin1Char('u')
                                                                                : QLatin1Char('t');
            QCOMPARE(streamedSeen, twins);
        }
    }

    // The reader takes the pieces while another thread still receives them; an answer given up
    // halfway ends the reading instead of leaving it waiting.
    void readsWhileTheBytesArrive() {
        Json list = Json::array();
        // The time changes after every 1000 entries, so i = 999 has day 1 and i = 1000 has day 2.
        // The body is long enough to need hundreds of pieces of 1000 bytes.
        for (int i = 0; i < 3000; ++i)
            list.push_back(Json{{"IsDir", i % 10 == 0},
                                {"MimeType", "text/plain"},
                                {"ModTime", "2024-01-0" + std::to_string(1 + i / 1000) + "T00:00Z"},
                                {"Name", "f" + std::to_string(i)},
                                {"Path", "dir/f" + std::to_string(i)},
                                {"Size", i}});
        const QByteArray body = QByteArray::fromStdString(Json{{"list", list}}.dump());
        const QString expected = dumped(parseListingAnswer(body, links()));

        for (const bool givenUp : {false, true}) {
            ListingStream stream;
            // The thread uses `stream` and `body` by reference, so it has to be joined before
            // either goes out of scope.
            std::thread receiver([&] {
                for (qsizetype at = 0; at < body.size(); at += 1000) {
                    // In the second round the receiver stops past the middle and returns without
                    // calling finish; abandon is then the only signal the reader gets.
                    if (givenUp && at > body.size() / 2) {
                        stream.abandon();
                        return;
                    }
                    stream.append(body.mid(at, 1000));
                    // Gives the reading thread a chance to run between two pieces.
                    std::this_thread::yield();
                }
                stream.finish();
            });
            QString read;
            bool abandoned = false;
            try {
                read = dumped(parseListingStream(stream, links()));
            } catch (const ListingAbandoned &) {
                abandoned = true;
            }
            // Must come before the comparisons: a failing QCOMPARE returns at once, and destroying
            // a thread that is still joinable ends the program.
            receiver.join();
            QCOMPARE(abandoned, givenUp);
            // After giving up, `read` is still empty, because the exception came before the
            // assignment.
            if (!givenUp)
                QCOMPARE(read, expected);
        }
    }
};

// The generated moc code is included below because the Q_OBJECT class is declared in this source
// and not in a header.
NIMBARA_TEST_MAIN(TestListingAnswer)
#include "test_listing_answer.moc"
