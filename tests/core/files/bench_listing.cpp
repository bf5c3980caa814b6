/*
 * Measures how fast the program lists large remote folders and how much memory that takes, beside
 * curl making the same request to the same rclone server. initTestCase() starts the server and
 * fills the 100,000-file folder that two of the tests list; each test then runs several rounds,
 * alternating or swapping the order of the sides compared, and prints minimum, median and maximum.
 * One test puts TimingRelay between the program and rclone, so that the times in the program's log
 * can be set against the moment the answer began to pass. Missed goals are only printed; a test
 * fails when a request, an entry count or the expected log line is wrong.
 */
#include "core/base/listing_worker.h"
#include "core/files/entry_icons.h"
#include "core/files/folder_listing.h"
#include "core/files/listing_answer.h"
#include "core/model/file_item.h"
#include "core/rc/api.h"

#include "core/base/app_log.h"
#include "core/base/clock.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/process_memory.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <array>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace nimbara::test;

namespace {
// Bytes the program holds on its heap (freed memory the allocator keeps is not counted).
qint64 heapInUse() {
#if defined(__GLIBC__)
    // glibc counts blocks inside its arenas and large blocks mapped on their own separately. Both
    // are needed, or a big buffer would be missing from the sum.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    // Without glibc's figures each reading is 0, and so is the difference the caller takes.
    return 0;
#endif
}
// A relay on 127.0.0.1 in front of the server that notes when each answer's first byte and last
// byte passed it (the monotonic clock of the program's own log), so the program's figures start
// from the moment rclone's answer began, not from when the program noticed it. Whoever reads
// slowly holds the relay, and so the server, back, as it would the server itself.
class TimingRelay {
public:
    // Times are in milliseconds, with -1 for not seen. lastByteMs moves on with every chunk, so it
    // is final only once the whole answer has passed.
    struct Answer {
        qint64 firstByteMs = -1;
        qint64 lastByteMs = -1;
        qint64 bytes = 0;
    };

    // Only stores the target port. listen() has to succeed before url() names a port that can be
    // used, as m_port is 0 until then.
    explicit TimingRelay(quint16 target)
        : m_target(target) {}
    ~TimingRelay() {
        // The flag is set first, so that threads that wake up see it. Shutting down the listener
        // then wakes the accept4() call the acceptor is blocked in, which would otherwise wait for
        // another client.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // Joined before the connection threads because the acceptor is what adds to m_threads;
        // once it has ended the vector can be walked without the lock. If listen() was never
        // called or failed, there is no thread to join.
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    bool listen() {
        m_listener = loopbackListener(m_port);
        if (m_listener < 0)
            return false;
        m_acceptor = std::thread([this] { acceptLoop(); });
        return true;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Called between visits so that largest() sees one visit only. A connection may still be open
    // with the index of an answer removed here, which is why pump() checks the index before using
    // it.
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_answers.clear();
    }
    // The largest answer that passed since clear().
    Answer largest() const {
        const std::lock_guard lock(m_mutex);
        // If nothing passed, this goes back unchanged with firstByteMs at -1, which the caller's
        // check for a time above 0 catches. Taking the largest picks the listing out from small
        // answers of the same visit.
        Answer best;
        for (const Answer &answer : m_answers)
            if (answer.bytes > best.bytes)
                best = answer;
        return best;
    }

private:
    static qint64 nowMs() { return Clock::monotonicMs(); }

    // Gives each connection its own thread. A failed accept ends the loop, which is also how the
    // destructor stops it.
    void acceptLoop() {
        while (!m_stop) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const std::lock_guard lock(m_mutex);
            m_threads.emplace_back([this, client] { pump(client); });
        }
    }

    // send() may take only part of the data, so it goes on from where the last call stopped.
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the whole test program.
    static bool writeAll(int socket, const char *data, ssize_t size) {
        while (size > 0) {
            const ssize_t written = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }

    // Carries one connection in both directions on a single thread, with its own connection to the
    // server. The writes block, so while the client is slow nothing more is read from the server.
    void pump(int client) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_target);
        if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        std::vector<char> buffer(256 << 10);
        int answer = -1; // index of the answer now passing, -1 while a request passes
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!m_stop) {
            // Wakes at least every 200 ms so that an idle connection notices m_stop. After a
            // timeout both revents are 0 and the loop simply goes round.
            if (::poll(fds, 2, 200) < 0)
                break;
            bool closed = false;
            // Any event counts, a hang-up or an error too: recv() then returns 0 or less, and that
            // closes both sides.
            if (fds[0].revents) {
                const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
                closed = got <= 0 || !writeAll(server, buffer.data(), got);
                // Bytes from the client mean a new request, so the next bytes from the server open
                // a new entry. With request, 256 KB, 256 KB, request, 1 KB, that makes two answers
                // of 512 KB and 1 KB. It relies on requests and answers taking turns on a
                // connection.
                answer = -1;
            }
            if (!closed && fds[1].revents) {
                const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
                if (got > 0) {
                    // Read before the chunk is passed on, so the time a slow client needs to take
                    // it isn't included.
                    const qint64 now = nowMs();
                    {
                        // Held only for the bookkeeping and released before the write below, so a
                        // client that reads slowly doesn't block largest() or the other
                        // connections.
                        const std::lock_guard lock(m_mutex);
                        if (answer < 0) {
                            // Starts at 0 bytes because the lines below add the first chunk as
                            // they do any later one.
                            m_answers.append(Answer{now, now, 0});
                            answer = int(m_answers.size()) - 1;
                        }
                        if (answer < m_answers.size()) {
                            m_answers[answer].bytes += got;
                            m_answers[answer].lastByteMs = now;
                        }
                    }
                    closed = !writeAll(client, buffer.data(), got);
                } else {
                    closed = true;
                }
            }
            if (closed)
                break;
        }
        ::close(server);
        ::close(client);
    }

    quint16 m_target;
    quint16 m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop = false;
    std::thread m_acceptor;
    // Guards m_answers, and m_threads while the acceptor adds to it. It is mutable so that
    // largest() can be const.
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    QList<Answer> m_answers;
};

} // namespace

// A flat folder of 100,000 files listed through the service, against the same operations/list
// (the same body) made raw with curl on the same server, in paired rounds. Prints figures and
// whether they meet their goals; run with `ctest -L bench`.
class BenchListing : public QObject {
    Q_OBJECT

    static constexpr int kFiles = 100000;
    // An odd number, so the median is a real measurement: the third of five sorted values.
    static constexpr int kRounds = 5;

    RcloneServer m_server;
    QByteArray m_body;

    // A failed run returns the defaults, so callers recognise it by a total that isn't above 0.
    struct CurlTimes {
        double firstByte = -1; // seconds from the start to the answer's first byte
        double total = -1;     // seconds for the whole exchange, body included
    };

    // Seconds curl spent on the whole exchange, body included; -1 on failure.
    double curlSeconds() { return curlTimes(QStringLiteral("flat"), m_server.url()).total; }

    // curl reading operations/list of `folder` raw, the body thrown away.
    CurlTimes curlTimes(const QString &folder, const QString &server) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-K"), QStringLiteral("-")});
        if (!curl.waitForStarted(5000)) {
            return {};
        }
        // The credentials go in on stdin, not in the argument list.
        const QString config = QStringLiteral("url = \"%1/operations/list\"\n"
                                              "user = \"%2:%3\"\n"
                                              "header = \"Content-Type: application/json\"\n"
                                              "data = \"@%4\"\n"
                                              "output = \"/dev/null\"\n"
                                              "write-out = \"%{http_code} %{time_starttransfer} "
                                              "%{time_total}\"\n")
                                   .arg(server, m_server.user(), m_server.password(),
                                        m_server.rootDir() + "/body-" + folder + ".json");
        // The multi-argument arg() fills %1 to %4 in one pass: a %1 inside a password would stay
        // as it is, and curl's own %{...} variables aren't touched.
        curl.write(config.toUtf8());
        // curl reads its config from stdin up to the end of input, so it wouldn't start the
        // request while this channel stays open.
        curl.closeWriteChannel();
        if (!curl.waitForFinished(300000)) {
            return {};
        }
        // The body goes to /dev/null, so stdout holds just the write-out text, such as "200 0.012
        // 0.350": status, seconds to the first byte and seconds in all. Anything other than three
        // parts with status 200 is a failure.
        const QStringList out = QString::fromUtf8(curl.readAllStandardOutput()).split(' ');
        if (out.size() != 3 || out.first() != QStringLiteral("200")) {
            qWarning() << "curl:" << out << curl.readAllStandardError();
            return {};
        }
        return {out[1].toDouble(), out[2].toDouble()};
    }

    // A flat folder of `count` empty files under the source remote, and the body curl sends to
    // list it.
    bool makeFlatFolder(const QString &name, int count) {
        const QString dir = m_server.srcDir() + QLatin1Char('/') + name;
        if (!QDir().mkpath(dir))
            return false;
        for (int i = 0; i < count; ++i) {
            // Seven digits leave room for a million files, and the extensions take turns: number 5
            // becomes file-0000005.jpg, as 5 % 4 is 1.
            const QByteArray path = (dir + QStringLiteral("/file-%1.%2")
                                               .arg(i, 7, 10, QLatin1Char('0'))
                                               .arg(i % 4 == 0   ? "txt"
                                                    : i % 4 == 1 ? "jpg"
                                                    : i % 4 == 2 ? "json"
                                                                 : "bin"))
                                        .toLocal8Bit();
            // Creating the file is all that's needed, and it is closed at once; keeping them open
            // would soon hit the limit on descriptors. A failure leaves the files made so far in
            // place.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            ::close(fd);
        }
        // curlTimes() builds the same path from the folder name, so the two have to change
        // together.
        QFile body(m_server.rootDir() + "/body-" + name + ".json");
        if (!body.open(QIODevice::WriteOnly))
            return false;
        body.write(R"({"fs":"src:","remote":")" + name.toUtf8() +
                   R"(","opt":{"showOrigIDs":true,"showHash":false,)"
                   R"("dirsOnly":false,"filesOnly":false}})");
        return true;
    }

private Q_SLOTS:
    // Runs once for the whole class, so the folder is made a single time and shared by the tests
    // that list it.
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));

        const QString dir = m_server.srcDir() + "/flat";
        QVERIFY(QDir().mkpath(dir));
        for (int i = 0; i < kFiles; ++i) {
            QFile file(dir + QStringLiteral("/file-%1.%2")
                                 .arg(i, 6, 10, QLatin1Char('0'))
                                 .arg(i % 4 == 0   ? "txt"
                                      : i % 4 == 1 ? "jpg"
                                      : i % 4 == 2 ? "json"
                                                   : "bin"));
            // Opening for writing creates the empty file, and the QFile closes it when the loop
            // turn ends.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile body(m_server.rootDir() + "/body-flat.json");
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write(R"({"fs":"src:","remote":"flat","opt":{"showOrigIDs":true,"showHash":false,)"
                   R"("dirsOnly":false,"filesOnly":false}})");
    }

    // Puts an empty connection source in place, so that the API doesn't keep one that leads to
    // this class's server.
    void cleanupTestCase() { API::setConnectionSource({}); }

    void flatFolderOf100000() {
        FileItemPtr folder =
            FileItem::make(true, QStringLiteral("inode/directory"), {}, "flat", "flat", -1);
        folder->Remote = QStringLiteral("src");

        API::Json body = API::Json::object();
        body["fs"] = "src:";
        body["remote"] = "flat";
        body["opt"] = folder_listing::listOptions(false, false, std::nullopt);
        API::RequestOptions options;
        options.headTimeLimit = false;
        QList<double> service;
        QList<double> transport;
        QList<double> raw;
        QList<double> typing;
        double heapPerEntry = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Paired: the raw request and the service in turn, the order swapped every round.
            const bool rawFirst = round % 2 == 0;
            if (rawFirst) {
                const double seconds = curlSeconds();
                QVERIFY(seconds > 0);
                raw.append(seconds);
            }
            // Read just before the listing, after any curl run of this round, so the difference
            // taken below covers the listing alone.
            const qint64 heapBefore = heapInUse();
            QElapsedTimer timer;
            timer.start();
            const QList<FileItemPtr> items = QCoro::waitFor(fetchChildFileItems(folder, false));
            service.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(items.size(), kFiles);
            // Work still running on the listing worker could hold memory that isn't part of the
            // entries. The items themselves are still alive here, so what remains is what the list
            // costs to keep.
            listingWorker().waitForDone();
            // Keeps the worst round. For example, 40,000,000 bytes more for 100,000 entries is 400
            // B each, just within the goal.
            heapPerEntry = std::max(heapPerEntry, double(heapInUse() - heapBefore) / kFiles);

            // What a file list does per row besides the listing: icon and type text.
            timer.restart();
            // The results are thrown away; only the time for one pass over all rows matters.
            for (const FileItemPtr &item : items) {
                getDisplayIcon(*item);
                getDisplayFileType(entry_icons::extensionOf(item->Name), item->MimeType);
            }
            typing.append(timer.nsecsElapsed() / 1e9);

            if (!rawFirst) {
                const double seconds = curlSeconds();
                QVERIFY(seconds > 0);
                raw.append(seconds);
            }
            // The program's own transport, answer not read.
            timer.restart();
            const API::Reply sent =
                QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
            transport.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(sent.status, 200);
        }
        // The reading of one answer alone, on this thread.
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
        QCOMPARE(reply.status, 200);
        QList<double> reading;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            // Parses the same body, already in memory, in every round, so neither the network nor
            // the server is in this figure.
            const QList<FileItemPtr> items = parseListingAnswer(reply.body, {});
            reading.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(items.size(), kFiles);
        }
        // Divided round by round, so a spell of load on the machine tends to hit both halves of a
        // ratio. The median of these ratios needn't equal the ratio of the two medians.
        QList<double> ratio;
        for (int i = 0; i < kRounds; ++i)
            ratio.append(service[i] / raw[i]);
        // Takes a copy to sort. Sorting the lists themselves would lose the order of the rounds.
        const auto spread = [](QList<double> values) {
            std::sort(values.begin(), values.end());
            return std::array<double, 3>{values.first(), values[values.size() / 2], values.last()};
        };
        const auto s = spread(service), r = spread(raw), q = spread(ratio), t = spread(typing),
                   p = spread(reading), n = spread(transport);
        qInfo("%d entries, %d paired rounds (min / median / max):", kFiles, kRounds);
        qInfo("  curl operations/list     %.3f / %.3f / %.3f s", r[0], r[1], r[2]);
        qInfo("  fetchChildFileItems      %.3f / %.3f / %.3f s", s[0], s[1], s[2]);
        qInfo("  the program's transport  %.3f / %.3f / %.3f s", n[0], n[1], n[2]);
        qInfo("  service / raw            %.2f / %.2f / %.2f x", q[0], q[1], q[2]);
        // The fixed 150 ms matters most when the raw time is short: a raw median of 1.000 s allows
        // 1.450 s, and one of 0.100 s allows 0.280 s.
        const double budget = r[1] * 1.3 + 0.150;
        qInfo("  goal 1.3 x raw + 150 ms: median %s (%.3f s against %.3f s)",
              s[1] <= budget ? "within" : "OVER", s[1], budget);
        qInfo("  heap per entry held      %.0f B, goal 400 B: %s", heapPerEntry,
              heapPerEntry <= 400 ? "within" : "OVER");
        qInfo("  reading the answer alone %.3f / %.3f / %.3f s (%lld MB)", p[0], p[1], p[2],
              static_cast<long long>(reply.body.size() >> 20));
        qInfo("  icons and type texts     %.3f / %.3f / %.3f s", t[0], t[1], t[2]);
    }

    // From rclone's first byte on (as it passes a relay in front of rclone), what the program
    // does with a large answer: when the listing reader gets its first piece, when the last byte
    // has been taken off the connection and when the entries are read, beside curl reading the
    // same answer raw through the same relay in the same run, and the peak of the program's
    // resident memory over the visit.
    void afterTheFirstByte_data() {
        QTest::addColumn<int>("entries");
        QTest::newRow("100,000 entries") << 100000;
        QTest::newRow("1,000,000 entries") << 1000000;
    }
    void afterTheFirstByte() {
        QFETCH(int, entries);
        // The 100,000-file folder from initTestCase() is used again; the million files go into
        // flat-1000000, made when that row runs.
        const QString name =
            entries == kFiles ? QStringLiteral("flat") : QStringLiteral("flat-%1").arg(entries);
        if (entries != kFiles)
            QVERIFY(makeFlatFolder(name, entries));
        TimingRelay relay(quint16(QUrl(m_server.url()).port()));
        QVERIFY(relay.listen());
        const ConnectionInfo relayed(false, false, QStringLiteral("bench"), relay.url(),
                                     m_server.user(), m_server.password(), true);
        API::setConnectionSource([relayed] { return std::optional(relayed); });
        // Goes back to the direct connection on every way out, a failed check included. It is
        // declared after the relay, so it runs before the relay is destroyed and the source never
        // points at a relay that is gone.
        auto restore = qScopeGuard([this] { m_server.useForRequests(QStringLiteral("bench")); });

        constexpr int kVisits = 3;
        // Tied to the exact wording of the program's log line; changing that text makes the test
        // fail with "no listing log line". Of the six captures, the third (first piece) and the
        // fifth (entries read) are used below. The optional minus sign lets negative times match
        // too.
        static const QRegularExpression line(
            QStringLiteral("sent at (-?\\d+), first byte at (-?\\d+), first piece at (-?\\d+), "
                           "last byte at (-?\\d+), read at (-?\\d+), (-?\\d+) entries"));
        QList<double> toPiece, taken, afterByte, curlAfterByte, peaks;
        for (int visit = 0; visit < kVisits; ++visit) {
            const bool rawFirst = visit % 2 == 0;
            CurlTimes raw;
            if (rawFirst)
                raw = curlTimes(name, relay.url());
            FileItemPtr folder =
                FileItem::make(true, QStringLiteral("inode/directory"), {}, name, name, -1);
            folder->Remote = QStringLiteral("src");
            AppLogger::instance()->clear();
            // Has to come after a curl run that went first. curl's answer passed the same relay,
            // is about as large, and could otherwise be picked by largest().
            relay.clear();
            releaseFreedMemory();
            // The baseline for this visit. The figure kept is the peak less this value, in units
            // of 1 << 20 bytes: from 100 MB to a peak of 350 MB counts as 250.
            const qint64 before = residentBytes();
            const bool peakReset = resetPeakMemory();
            {
                // The block ends the life of the sampler and the items, so the entries of this
                // visit are let go before a curl run that comes second and before the next
                // baseline.
                MemoryPeakSampler sampler(before, 20);
                const QList<FileItemPtr> items = QCoro::waitFor(fetchChildFileItems(folder, false));
                QCOMPARE(items.size(), entries);
                peaks.append(double(peakSince(peakReset, sampler.stop()) - before) / (1 << 20));
            }
            listingWorker().waitForDone();
            // Read before a curl run that goes second, whose answer would be added to the same
            // list.
            const TimingRelay::Answer answer = relay.largest();
            if (!rawFirst)
                raw = curlTimes(name, relay.url());
            QVERIFY(raw.total > 0);
            // curl counts from the start of its request, so the difference is the time from first
            // to last byte: 0.200 s and 1.450 s give 1250 ms.
            curlAfterByte.append((raw.total - raw.firstByte) * 1e3);
            // If several listing lines were logged, the last one decides, even when it doesn't fit
            // the pattern; the check after the loop then fails.
            QRegularExpressionMatch match;
            for (const AppLogEntry &entry : AppLogger::instance()->entries())
                if (entry.message.startsWith(QStringLiteral("Listing: ")))
                    match = line.match(entry.message);
            QVERIFY2(match.hasMatch(), "no listing log line");
            QVERIFY(answer.firstByteMs > 0);
            const qint64 firstPiece = match.captured(3).toLongLong();
            const qint64 read = match.captured(5).toLongLong();
            // The relay's times and the logged ones come from the same monotonic clock, so they
            // can be subtracted directly.
            toPiece.append(double(firstPiece - answer.firstByteMs));
            taken.append(double(answer.lastByteMs - answer.firstByteMs));
            afterByte.append(double(read - answer.firstByteMs));
        }
        const auto spread = [](QList<double> values) {
            std::sort(values.begin(), values.end());
            // Formats with no decimals, as whole milliseconds or MB. With three visits the median
            // is the second sorted value.
            return QStringLiteral("%1 / %2 / %3")
                .arg(values.first(), 0, 'f', 0)
                .arg(values[values.size() / 2], 0, 'f', 0)
                .arg(values.last(), 0, 'f', 0);
        };
        QFile load(QStringLiteral("/proc/loadavg"));
        // Where /proc/loadavg can't be opened, the load is printed as an empty text and the
        // figures still come out.
        const QByteArray loadText = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : "";
        qInfo("%d entries, %d paired visits (min / median / max), load %s:", entries, kVisits,
              loadText.constData());
        qInfo("  rclone's first byte -> the reader's first piece      %s ms",
              qPrintable(spread(toPiece)));
        qInfo("  rclone's first byte -> its last byte taken (program) %s ms",
              qPrintable(spread(taken)));
        qInfo("  rclone's first byte -> entries read (program)        %s ms",
              qPrintable(spread(afterByte)));
        qInfo("  first byte -> last byte (curl, raw, same relay)      %s ms",
              qPrintable(spread(curlAfterByte)));
        qInfo("  peak resident memory over the visit                  +%s MB",
              qPrintable(spread(peaks)));
    }

    // Many small questions in a row, as a compare or a tree of many folders asks them: through
    // the program's shared, kept-alive clients, against a client (and connection) made for each
    // request as before.
    void smallRequestsInARow() {
        constexpr int kRequests = 300;
        const QUrl url(m_server.url() + QStringLiteral("/rc/noop"));
        // The clients made by hand below don't go through the API class, so they carry the login
        // themselves, as user:password in Base64.
        const QByteArray auth =
            "Basic " +
            (m_server.user() + QLatin1Char(':') + m_server.password()).toUtf8().toBase64();
        QList<double> shared;
        QList<double> fresh;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kRequests; ++i) {
                const API::Reply reply =
                    QCoro::waitFor(API::post(QStringLiteral("rc/noop"), API::Json::object()));
                QCOMPARE(reply.status, 200);
            }
            // Turns a round's seconds into milliseconds per request: 0.6 s for 300 requests is 2
            // ms each.
            shared.append(timer.nsecsElapsed() / 1e9 / kRequests * 1e3);

            timer.restart();
            for (int i = 0; i < kRequests; ++i) {
                // A new manager has no open connection to use again, so each request pays for
                // setting one up. That is the cost compared with the shared clients.
                auto *manager = new QNetworkAccessManager();
                QNetworkRequest request(url);
                request.setRawHeader("Authorization", auth);
                request.setRawHeader("Content-Type", "application/json");
                QNetworkReply *reply = manager->post(request, QByteArray("{}"));
                QEventLoop loop;
                connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                // If the reply had already finished, its signal would be past and the loop would
                // never be told to quit.
                if (!reply->isFinished())
                    loop.exec();
                QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
                reply->readAll();
                reply->deleteLater();
                manager->deleteLater();
            }
            fresh.append(timer.nsecsElapsed() / 1e9 / kRequests * 1e3);
        }
        // Sorted in place, since here no round of one list is matched with a round of the other.
        std::sort(shared.begin(), shared.end());
        std::sort(fresh.begin(), fresh.end());
        qInfo("%d small requests in a row, %d rounds, per request (min / median / max):", kRequests,
              kRounds);
        qInfo("  a client per request     %.2f / %.2f / %.2f ms", fresh.first(), fresh[kRounds / 2],
              fresh.last());
        qInfo("  shared kept clients      %.2f / %.2f / %.2f ms", shared.first(),
              shared[kRounds / 2], shared.last());
    }
};

// The .moc for the Q_OBJECT class above is included last, as it needs the complete class.
NIMBARA_TEST_MAIN(BenchListing)
#include "bench_listing.moc"
