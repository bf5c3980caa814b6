#include "core/files/listing_reader.h"

#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace nimbara::test;

namespace {

// A line of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"), -1 when unknown.
qint64 memoryOf(qint64 pid, const QByteArray &field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts the peak resident size of `pid` over from its present one; false where the kernel does
// not let.
bool resetPeakOf(qint64 pid) {
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Passes the program's requests through to a real server, except one command, which it answers
// with a chunked body without end, written on a thread of its own as fast as the program's
// socket takes it (as a separate process would). It counts what each flooded connection got and
// sees when the program closes it.
class FloodingProxy : public QObject {
public:
    ~FloodingProxy() override {
        m_stop = true;
        for (std::thread &flood : m_threads)
            flood.join();
    }

    // trickle: the answer's head, then one byte every 200 ms instead of a flood. entry: a
    // listing's entry, repeated without end in {"list":[...; no answer's head goes out before
    // `together` requests wait for one, so that they arrive side by side.
    bool listen(quint16 target, const QByteArray &flooded, bool trickle = false,
                const QByteArray &entry = {}, int together = 1) {
        m_target = target;
        m_trickle = trickle;
        m_entry = entry;
        m_together = together;
        m_flooded = "POST /" + flooded + " ";
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                pass(client);
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Off: every request goes through to the real server, as a mended server answers.
    void setFlooding(bool on) { m_on = on; }
    int flooded() const { return m_floods.load(); }
    int floodsOpen() const { return m_open.load(); }
    qint64 largestFlood() const { return m_largest.load(); }

private:
    void pass(QTcpSocket *client) {
        auto *upstream = new QTcpSocket(client);
        auto flooding = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, flooding] {
            if (*flooding)
                return;
            const QByteArray data = client->readAll();
            if (!m_on || !data.contains(m_flooded)) {
                upstream->write(data);
                return;
            }
            *flooding = true;
            upstream->abort();
            ++m_floods;
            ++m_open;
            const int socket = ::dup(int(client->socketDescriptor()));
            m_threads.emplace_back([this, socket] { flood(socket); });
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream, flooding] {
            if (!*flooding)
                client->write(upstream->readAll());
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(upstream, &QTcpSocket::disconnected, client, [client, flooding] {
            if (!*flooding)
                client->disconnectFromHost();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
    }

    void flood(int socket) {
        QByteArray unit(64 << 10, '1');
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n9\r\n{\"used\":[\r\n";
        if (!m_entry.isEmpty()) {
            unit = m_entry.repeated((64 << 10) / m_entry.size());
            head.replace("{\"used\":[", "{\"list\":[");
        }
        const QByteArray chunk = QByteArray::number(unit.size(), 16) + "\r\n" + unit + "\r\n";
        qint64 sent = 0;
        bool open = true;
        while (open && !m_stop && m_floods.load() < m_together) {
            pollfd closed{socket, POLLIN, 0};
            char byte = 0;
            if (::poll(&closed, 1, 50) > 0 && ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0)
                open = false;
        }
        open = open && ::send(socket, head.constData(), size_t(head.size()), MSG_NOSIGNAL) > 0;
        // Blanks are valid between JSON values: a reader waits for more.
        const QByteArray drop = "1\r\n \r\n";
        while (open && m_trickle && !m_stop) {
            for (int wait = 0; wait < 4 && open && !m_stop; ++wait) {
                pollfd closed{socket, POLLIN, 0};
                char byte = 0;
                if (::poll(&closed, 1, 50) > 0 && ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0)
                    open = false;
            }
            open = open && ::send(socket, drop.constData(), size_t(drop.size()), MSG_NOSIGNAL) > 0;
            sent += open ? 1 : 0;
        }
        while (open && !m_trickle && !m_stop) {
            pollfd writable{socket, POLLOUT, 0};
            if (::poll(&writable, 1, 50) <= 0)
                continue;
            const ssize_t written =
                ::send(socket, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            open = written > 0;
            sent += std::max<ssize_t>(written, 0);
        }
        ::close(socket);
        qint64 largest = m_largest.load();
        while (sent > largest && !m_largest.compare_exchange_weak(largest, sent)) {
        }
        --m_open;
    }

    QTcpServer m_server;
    quint16 m_target = 0;
    QByteArray m_flooded;
    bool m_trickle = false;
    QByteArray m_entry;
    int m_together = 1;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_on = true;
    std::atomic<int> m_floods = 0;
    std::atomic<int> m_open = 0;
    std::atomic<qint64> m_largest = 0;
    std::vector<std::thread> m_threads;
};

} // namespace

// The built program on a fresh HOME under Xvfb, connected to a server whose answer to the usage
// question of every remote card never ends (a hostile process on its port, or a broken proxy):
// each answer is refused near its 16 MB bound and its connection ended, the program's memory
// stays bounded, and the remotes stay usable.
class TestEndlessAnswers : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    RcloneServer m_server;
    FloodingProxy m_proxy;
    FloodingProxy m_trickler;
    FloodingProxy m_lister;
    FloodingProxy m_compared;

    bool labelShown(const QString &part) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible && w.text.contains(part))
                return true;
        return false;
    }

    bool typeInto(const QString &field, const QString &text) {
        return m_session.clickNamed(field) && m_session.key(QStringLiteral("ctrl+a")) &&
               m_session.key(QStringLiteral("BackSpace")) && m_session.type(text);
    }

    bool dismissMessage(const QString &part) {
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] {
                    for (const ProbeWidget &b : m_session.widgets("QAbstractButton"))
                        if (b.visible && b.text == QLatin1String("OK") &&
                            !b.name.contains(QLatin1Char(':')))
                            return (ok = b).has_value();
                    return false;
                },
                10000))
            return false;
        return m_session.click(ok->center()) &&
               QTest::qWaitFor([&] { return !labelShown(part); }, 10000);
    }

    // Adds a connection to the server behind `proxy` and selects it, as a user does (in English
    // before any switch, in German after one); `peakBefore` takes the program's peak memory
    // before it is selected.
    void connectThrough(const QString &name, const QString &url, qint64 *peakBefore = nullptr) {
        // The ribbon is open at a fresh start, and folded after an earlier case used it.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonSync")) ||
                                     m_session.named(QStringLiteral("menuTabSettings")),
                                 30000);
        if (!m_session.named(QStringLiteral("ribbonConnections")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonConnections")));
        QVERIFY(m_session.clickNamed(QStringLiteral("newConnectionButton"), 20000));
        QTRY_VERIFY(m_session.named(QStringLiteral("newConnectionDialog")));
        QVERIFY(typeInto(QStringLiteral("displayNameField"), name));
        QVERIFY(typeInto(QStringLiteral("remoteAddressField"), url));
        QVERIFY(typeInto(QStringLiteral("userNameField"), m_server.user()));
        // The password's row lies under the dialog's fold at 1024x768: a user reaches it with
        // Tab, which scrolls it into view.
        QVERIFY(m_session.key(QStringLiteral("Tab")) && m_session.type(m_server.password()));
        QVERIFY(m_session.clickNamed(QStringLiteral("testConnectionButton")));
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("Successfully connected")) ||
                                     labelShown(QStringLiteral("Erfolgreich mit dem Server")),
                                 30000);
        QVERIFY(dismissMessage(labelShown(QStringLiteral("Erfolgreich mit dem Server"))
                                   ? QStringLiteral("Erfolgreich mit dem Server")
                                   : QStringLiteral("Successfully connected")));
        QVERIFY(m_session.clickNamed(QStringLiteral("saveButton")));
        if (peakBefore)
            *peakBefore = memoryOf(m_session.pid(), "VmHWM");
        // A third saved connection lies under the list's fold at 1024x768 (the list ends above
        // the New Connection button): the wheel over the list brings it up.
        const QString connect = QStringLiteral("connectButton:") + name;
        QTRY_VERIFY(m_session.named(connect));
        for (int turn = 0; turn < 20; ++turn) {
            const std::optional<ProbeWidget> button = m_session.named(connect);
            const std::optional<ProbeWidget> below =
                m_session.named(QStringLiteral("newConnectionButton"));
            QVERIFY(button && below);
            if (button->visible && button->rect.bottom() < below->rect.top())
                break;
            QVERIFY(m_session.click(below->center() - QPoint(0, 120), {}, 5));
            (void)QTest::qWaitFor(
                [&] {
                    const std::optional<ProbeWidget> moved = m_session.named(connect);
                    return !moved || moved->rect != button->rect;
                },
                1000);
        }
        QVERIFY(m_session.clickNamed(connect, 20000));
        if (!QTest::qWaitFor(
                [&] {
                    return labelShown(QStringLiteral("Selected: ") + name) ||
                           labelShown(QStringLiteral("Ausgewählt: ") + name);
                },
                30000)) {
            m_session.screenshot(QStringLiteral("endless-connection-not-selected"));
            QFAIL(qPrintable(name + QStringLiteral(" was not selected")));
        }
        QVERIFY(m_session.clickNamed(QStringLiteral("closeButton")));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        QVERIFY(m_server.start());
        RcloneServer::writeFile(m_server.srcDir() + "/seen.txt", "seen");
        QVERIFY(m_proxy.listen(m_server.port(), "operations/about"));
        QVERIFY(m_trickler.listen(m_server.port(), "operations/list", true));
        // About 200 bytes an entry, as rclone writes a file of a real folder.
        const QByteArray entry =
            R"({"IsDir":false,"MimeType":"application/octet-stream",)"
            R"("ModTime":"2024-01-01T00:00:00.000000000Z","Name":"report-2024-01-01-0001.dat",)"
            R"("Path":"archive/2024/reports/report-2024-01-01-0001.dat","Size":123456},)";
        QVERIFY(m_lister.listen(m_server.port(), "operations/list", false, entry));
        QVERIFY(m_compared.listen(m_server.port(), "operations/list", false, entry));
        m_compared.setFlooding(false);
        RcloneServer::writeFile(m_server.dstDir() + "/kept.txt", "kept");
#ifdef __SANITIZE_ADDRESS__
        // The memory bound below is the program's: the freed memory the sanitizer holds back
        // to catch late uses (256 MB by default) is not.
        QStringList options = {QStringLiteral("quarantine_size_mb=16")};
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            options.prepend(qEnvironmentVariable("ASAN_OPTIONS"));
        m_session.setEnvironment(QStringLiteral("ASAN_OPTIONS"), options.join(QLatin1Char(':')));
#endif
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() {
        QVERIFY(m_session.terminate());
    }

    void floodedUsageIsRefusedAndCut() {
        // What the program held at most before any answer flooded.
        qint64 peakBefore = -1;
        connectThrough(QStringLiteral("Flooded"), m_proxy.url(), &peakBefore);
        if (QTest::currentTestFailed())
            return;

        // Every card asks its usage; every answer floods, and every flood is cut near the bound.
        E2E_TRY_VERIFY(m_session.named(QStringLiteral("remotePanel_src")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_proxy.flooded() >= 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(m_proxy.floodsOpen() == 0, 60000);
        const qint64 peak = memoryOf(m_session.pid(), "VmHWM");
        qInfo("%d usage answers flooded, the largest got %lld MB, program peak %lld MB (%lld MB "
              "before)",
              m_proxy.flooded(), m_proxy.largestFlood() >> 20, peak >> 20, peakBefore >> 20);
        // Not tight: the program's and the sockets' buffers beside the 16 MB bound.
        QVERIFY2(m_proxy.largestFlood() < (48 << 20),
                 qPrintable(QString::number(m_proxy.largestFlood())));
        // The answers in flight at once, each up to its bound and the buffers; the sanitizer pads
        // every allocation and holds some freed memory back.
#ifdef __SANITIZE_ADDRESS__
        const qint64 growth = qint64(480) << 20;
#else
        const qint64 growth = qint64(160) << 20;
#endif
        QVERIFY2(peakBefore > 0 && peak - peakBefore < growth,
                 qPrintable(QStringLiteral("%1 MB more").arg((peak - peakBefore) >> 20)));
        m_session.screenshot(QStringLiteral("endless-usage-refused"));

        // The remotes stay usable: a folder made in one lands on disk.
        QVERIFY(m_session.openRemoteFromCard(QStringLiteral("src")));
        // The panel of the cards (the right one) shows the remote.
        std::optional<ProbeRow> seen;
        if (!QTest::qWaitFor(
                [&] {
                    return !m_session.fileLists().isEmpty() &&
                           (seen = m_session.row(m_session.fileLists().last(), "seen.txt"));
                },
                30000)) {
            m_session.screenshot(QStringLiteral("endless-usage-not-listed"));
            QFAIL(qPrintable(QStringLiteral("the remote's file was not listed within 30 s; the "
                                            "program's log:\n") +
                             m_session.programLog()));
        }
        QVERIFY(m_session.click(seen->pointAt("seen.txt"), {}, 3));
        QVERIFY(m_session.chooseMenuAction("newFolder"));
        E2E_TRY_VERIFY(m_session.named("createButton"), 10000);
        QVERIFY(m_session.type("after-the-flood"));
        m_session.screenshot(QStringLiteral("endless-usage-new-folder"));
        QVERIFY(m_session.key("Return"));
        if (!QTest::qWaitFor(
                [&] { return QFileInfo(m_server.srcDir() + "/after-the-flood").isDir(); }, 45000)) {
            m_session.screenshot(QStringLiteral("endless-usage-no-folder"));
            QFAIL(qPrintable("no folder in " + m_server.srcDir()));
        }
    }

    // In German and dark after a live switch: a folder whose answer began and then comes a byte
    // at a time (it would never end) stops "loading" and says why, with a Retry, instead of
    // spinning for ever.
    void tricklingListingIsTold() {
        connectThrough(QStringLiteral("Trickling"), m_trickler.url());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.switchLook(3, true));
        // A panel without tabs shows the cards (a fresh start); after an earlier case a tab of the
        // remote is open, and its Reload lists it anew.
        const auto shown = [&](const char *name) {
            const std::optional<ProbeWidget> widget = m_session.named(QLatin1String(name));
            return widget && widget->visible;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown("remotePanel_src") || shown("reloadButton"), 30000);
        if (shown("remotePanel_src"))
            QVERIFY(m_session.openRemoteFromCard(QStringLiteral("src")));
        else
            QVERIFY(m_session.clickNamed(QStringLiteral("reloadButton")));
        // Three tries, each given up on after a stall's time without enough of the answer.
        const QString reason = QStringLiteral("kommt zu langsam, um je fertig zu werden");
        // Told together with a Retry (each panel's list has its own; the one of the panel that
        // tells it is shown).
        const auto told = [&] {
            return labelShown(reason) &&
                   m_session.shownNamed(QStringLiteral("retryListingButton")).has_value();
        };
        if (!QTest::qWaitFor(told, 120000)) {
            m_session.screenshot(QStringLiteral("endless-listing-trickle-not-told"));
            QFAIL(qPrintable(QStringLiteral("no word of the trickling answer; the program's "
                                            "log:\n") +
                             m_session.programLog()));
        }
        m_session.screenshot(QStringLiteral("endless-listing-trickle-told-de-dark"));
        QVERIFY(m_trickler.flooded() >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_trickler.floodsOpen(), 0, 20000);
    }

    // In German and dark after a live switch: the listings of both panels (the left panel's
    // folder, listed again, and a remote opened on the right) get well-formed entries without
    // end. Each is stopped with its reason instead of filling the memory, and the memory goes
    // back once they ended.
    void endlessEntriesAreStoppedTogether() {
        // The connection is added in English (an earlier case may have switched to German).
        if (m_session.textShown(QStringLiteral("Einstellungen")))
            QVERIFY(m_session.switchLook(0, false));
        qint64 peakBefore = -1;
        connectThrough(QStringLiteral("Entries"), m_lister.url(), &peakBefore);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.switchLook(3, true));
        const auto shown = [&](const char *name) {
            const std::optional<ProbeWidget> widget = m_session.named(QLatin1String(name));
            return widget && widget->visible;
        };
        const QString reason = QStringLiteral("Die Auflistung wurde nach");
        const auto told = [&] {
            int count = 0;
            for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
                count += w.visible && w.text.contains(reason) ? 1 : 0;
            return count;
        };
        const qint64 residentBefore = memoryOf(m_session.pid(), "VmRSS");
        // The left panel's folder, listed again in German.
        const int floodedBefore = m_lister.flooded();
        QVERIFY(m_session.clickNamed(QStringLiteral("reloadButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_lister.flooded() > floodedBefore, 30000);
        if (!QTest::qWaitFor([&] { return told() >= 1; }, 120000)) {
            m_session.screenshot(QStringLiteral("endless-entries-not-told"));
            QFAIL(qPrintable(QStringLiteral("no word of the stopped listing; the program's "
                                            "log:\n") +
                             m_session.programLog()));
        }
        // A remote on the right: the cards at a fresh start.
        if (shown("remotePanel_src")) {
            QVERIFY(m_session.openRemoteFromCard(QStringLiteral("src")));
            if (!QTest::qWaitFor([&] { return told() >= 2; }, 120000)) {
                m_session.screenshot(QStringLiteral("endless-entries-right-not-told"));
                QFAIL(qPrintable(QStringLiteral("no word of the right panel's stopped listing; "
                                                "the program's log:\n") +
                                 m_session.programLog()));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_lister.floodsOpen(), 0, 20000);
        const qint64 peak = memoryOf(m_session.pid(), "VmHWM");
        // What a stopped listing read is handed back to the system once it ended.
        qint64 after = memoryOf(m_session.pid(), "VmRSS");
        QTest::qWaitFor(
            [&] {
                return (after = memoryOf(m_session.pid(), "VmRSS")) - residentBefore < (96 << 20);
            },
            20000);
        qInfo(
            "%d listings flooded, the largest got %lld MB; program peak %lld MB (%lld MB before), "
            "resident %lld MB before the listings, %lld MB after",
            m_lister.flooded(), m_lister.largestFlood() >> 20, peak >> 20, peakBefore >> 20,
            residentBefore >> 20, after >> 20);
        m_session.screenshot(QStringLiteral("endless-entries-stopped-de-dark"));
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer pads every allocation and keeps its shadow beside it, and holds freed
        // memory back in its quarantine instead of handing it to the system: what the program
        // gives back is seen in the build without it only.
        const qint64 growth = qint64(3) * kListingsReadAtOnceBytes;
#else
        const qint64 growth = kListingsReadAtOnceBytes + (qint64(160) << 20);
#endif
        QVERIFY2(peakBefore > 0 && peak - peakBefore < growth,
                 qPrintable(QStringLiteral("%1 MB more").arg((peak - peakBefore) >> 20)));
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(after - residentBefore < (qint64(96) << 20),
                 qPrintable(QStringLiteral("%1 MB kept").arg((after - residentBefore) >> 20)));
#endif
    }

    // In German and dark after a live switch: both sides of a comparison get well-formed entries
    // without end. The comparison stops with the reason in its window, Stop ends what still runs,
    // the memory the sides took goes back, and a comparison of the same folders, answered well
    // now, lists both.
    void endlessCompareSidesGiveMemoryBack() {
        if (m_session.textShown(QStringLiteral("Einstellungen")))
            QVERIFY(m_session.switchLook(0, false));
        m_compared.setFlooding(false);
        connectThrough(QStringLiteral("Compared"), m_compared.url());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_session.switchLook(3, true));
        // "dst" on the left and "src" on the right, listed well.
        const std::optional<ProbeWidget> cards = m_session.named(QStringLiteral("remotePanel_src"));
        if (cards && cards->visible)
            QVERIFY(m_session.openRemoteFromCard(QStringLiteral("src")));
        else
            QVERIFY2(
                m_session.openRemoteFromPlus(1, QStringLiteral("src"), QStringLiteral("seen.txt")),
                qPrintable(m_session.lastError()));
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("dst"), QStringLiteral("kept.txt")),
                 qPrintable(m_session.lastError()));

        const qint64 pid = m_session.pid();
        // Deleted objects and freed memory of the earlier cases settle first.
        qint64 residentBefore = memoryOf(pid, "VmRSS");
        QTest::qWaitFor(
            [&] {
                const qint64 now = memoryOf(pid, "VmRSS");
                return std::exchange(residentBefore, now) - now < (4 << 20);
            },
            5000);
        const bool peakReset = resetPeakOf(pid);
        const int floodedBefore = m_compared.flooded();
        m_compared.setFlooding(true);
        if (!m_session.named(QStringLiteral("ribbonCompare")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonCompare")));
        QTRY_VERIFY_WITH_TIMEOUT(m_compared.flooded() >= floodedBefore + 2, 30000);
        const QString reason = QStringLiteral("Die Auflistung wurde nach");
        if (!QTest::qWaitFor([&] { return m_session.labelShown(reason); }, 180000)) {
            m_session.screenshot(QStringLiteral("endless-compare-not-told"));
            QFAIL(qPrintable(QStringLiteral("no word of the stopped comparison; the program's "
                                            "log:\n") +
                             m_session.programLog()));
        }
        m_session.screenshot(QStringLiteral("endless-compare-told-de-dark"));
        QVERIFY(m_session.named(QStringLiteral("compareSummaryText"))->text.contains(reason));
        // Whatever still runs is stopped, as a user does who waits no longer.
        if (m_session.textOf(QStringLiteral("compareStopReload")) == QLatin1String("Stoppen"))
            QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        QVERIFY(dismissMessage(reason));
        QTRY_COMPARE_WITH_TIMEOUT(m_compared.floodsOpen(), 0, 30000);
        const qint64 peak = memoryOf(pid, "VmHWM");
        qint64 afterStop = memoryOf(pid, "VmRSS");
        QTest::qWaitFor(
            [&] { return (afterStop = memoryOf(pid, "VmRSS")) - residentBefore < (96 << 20); },
            20000);

        // Reload floods both sides again; Stop, pressed while they are read, ends both
        // answers and gives back what they took.
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareStopReload")),
                                  QStringLiteral("Neu laden"), 30000);
        const int floodedFirst = m_compared.flooded();
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        QTRY_VERIFY_WITH_TIMEOUT(m_compared.flooded() >= floodedFirst + 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(memoryOf(pid, "VmRSS") - residentBefore > (qint64(128) << 20),
                                 30000);
        QCOMPARE(m_session.textOf(QStringLiteral("compareStopReload")), QStringLiteral("Stoppen"));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        QTRY_COMPARE_WITH_TIMEOUT(m_compared.floodsOpen(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("compareStopReload")),
                                  QStringLiteral("Neu laden"), 30000);
        m_session.screenshot(QStringLiteral("endless-compare-stopped-de-dark"));
        // The closing notice of the stopped comparison, where it comes, is closed.
        if (QTest::qWaitFor(
                [&] { return m_session.named(QStringLiteral("compareSummaryText")).has_value(); },
                5000))
            QVERIFY(dismissMessage(QStringLiteral("Vergleich abgeschlossen")));
        qint64 afterUserStop = memoryOf(pid, "VmRSS");
        QTest::qWaitFor(
            [&] { return (afterUserStop = memoryOf(pid, "VmRSS")) - residentBefore < (96 << 20); },
            20000);

        // The server answers well again: Reload compares the same folders.
        m_compared.setFlooding(false);
        QVERIFY(m_session.clickNamed(QStringLiteral("compareStopReload")));
        const auto compareRows = [&] {
            QStringList texts;
            if (const std::optional<ProbeWidget> list =
                    m_session.named(QStringLiteral("compareList")))
                for (const ProbeRow &row : m_session.rows(*list))
                    texts.append(row.texts.value(0));
            return texts;
        };
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.textOf(QStringLiteral("compareProgress"))
                               .startsWith(QStringLiteral("Alle Daten abgerufen")) &&
                           compareRows().contains(QStringLiteral("kept.txt|copyToRight|")) &&
                           compareRows().contains(QStringLiteral("|copyToLeft|seen.txt"));
                },
                60000)) {
            m_session.screenshot(QStringLiteral("endless-compare-good-not-listed"));
            QFAIL(qPrintable(QStringLiteral("the good comparison did not list both sides: ") +
                             compareRows().join(QLatin1String(", "))));
        }
        m_session.screenshot(QStringLiteral("endless-compare-good-de-dark"));
        qint64 afterGood = memoryOf(pid, "VmRSS");
        QTest::qWaitFor(
            [&] { return (afterGood = memoryOf(pid, "VmRSS")) - residentBefore < (96 << 20); },
            20000);
        qInfo("%d compare listings flooded, the largest got %lld MB; program peak %lld MB (peak "
              "%s), resident %lld MB before the comparison, %lld MB after it was stopped at the "
              "bound, %lld MB after Stop, %lld MB after the good comparison",
              m_compared.flooded() - floodedBefore, m_compared.largestFlood() >> 20, peak >> 20,
              peakReset ? "started over before it" : "of the whole run", residentBefore >> 20,
              afterStop >> 20, afterUserStop >> 20, afterGood >> 20);
        if (m_session.textShown(QStringLiteral("Vergleich abgeschlossen")))
            QVERIFY(dismissMessage(QStringLiteral("Vergleich abgeschlossen")));
        QVERIFY(m_session.clickNamed(QStringLiteral("compareClose")));
        QTRY_VERIFY(!m_session.named(QStringLiteral("compareList")));
#ifdef __SANITIZE_ADDRESS__
        const qint64 growth = qint64(3) * kListingsReadAtOnceBytes;
#else
        const qint64 growth = kListingsReadAtOnceBytes + (qint64(160) << 20);
#endif
        if (peakReset)
            QVERIFY2(peak - residentBefore < growth,
                     qPrintable(QStringLiteral("%1 MB more").arg((peak - residentBefore) >> 20)));
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(
            afterStop - residentBefore < (qint64(96) << 20),
            qPrintable(
                QStringLiteral("%1 MB kept after Stop").arg((afterStop - residentBefore) >> 20)));
        QVERIFY2(afterGood - residentBefore < (qint64(96) << 20),
                 qPrintable(QStringLiteral("%1 MB kept after the good comparison")
                                .arg((afterGood - residentBefore) >> 20)));
#endif
    }
};

NIMBARA_TEST_MAIN(TestEndlessAnswers)
#include "test_endless_answers.moc"
