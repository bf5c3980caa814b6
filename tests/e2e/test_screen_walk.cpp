#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "core/settings/settings_store.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <functional>

using namespace nimbara::test;

namespace {

// A language the interface offers: its stored index, the message file and a short name.
struct Language {
    int index;
    const char *file;
    const char *name;
};

constexpr Language kLanguages[] = {
    {0, "en", "english"}, {1, "ko", "korean"},    {2, "fr", "french"},   {3, "de", "german"},
    {4, "zh", "chinese"}, {5, "zh_TW", "taiwan"}, {6, "ja", "japanese"}, {7, "es", "spanish"},
};

QJsonObject messages(const QString &file) {
    QFile f(QStringLiteral(":/l10n/messages/%1.json").arg(file));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object()
                                       : QJsonObject();
}

} // namespace

// The built program at 1024x768 on a fresh HOME, walked through every screen and dialog a user
// can reach, in each interface language and in light and dark, switched live in one run. On each
// screen the probe reads what is painted: controls cut off with no way to scroll to them, texts
// cut short where they have room, texts and controls too faint against what is actually drawn
// behind them, tooltips that show nothing readable, parts drawn over one another, icon-only
// controls without a tooltip (or with one left in English), icons in list rows and drop-down
// arrows under 3:1 against the row or field under them, rows that show nothing, disabled controls
// that look enabled and buttons that ignore the text colour they are given; every button is then
// read again with the real pointer resting on it. The walk checks that every choice puts its
// dismissive button first, and reads the error lines of a form saved empty, the passing notice of
// a refused rename, the information panel dragged to its largest height, the question the
// window's close asks while a copy runs and the one the settings' Close asks after a change that
// needs a restart. Its fixtures carry long values: a 255-byte file name, numbered names that
// differ at their end, a copy running at a four-digit speed in kB/s towards a total in GB, and a
// feature topic of one 401-character word served on loopback. A contact sheet of each language
// and theme lands in e2e-shots/walk/ (see walk_data() for the passes read);
// NIMBARA_WALK_SCREENS=id,id reads only those screens. Run by hand, the binary needs
// QTEST_FUNCTION_TIMEOUT raised as ctest does.
class TestScreenWalk : public QObject {
    Q_OBJECT

    struct Screen {
        QString id;
        std::function<bool()> open;
        std::function<bool()> close;
        bool menu = false;   // a pop-up menu: read in its own window
        bool notice = false; // the passing notice (toast) the screen ends with
    };

    DesktopSession m_session;
    QTemporaryDir m_trees;
    QString m_longName;
    int m_handleY = 0;
    QString m_shots;
    int m_language = 0;
    bool m_dark = false;
    QJsonObject m_texts;
    QStringList m_failures;
    QStringList m_notes;
    QStringList m_timings;
    // Buttons of this pass already read under the pointer (where they are and what they read).
    QSet<QString> m_hovered;
    QSet<QString> m_reported;
    // English texts by their words, to tell a tooltip left in English in another language.
    QHash<QString, QString> m_englishKeys;
    // The features tab's forum, on loopback.
    FakeHttpServer m_forum;

    QString tree(const QString &path) const { return m_trees.filePath(path); }
    QString text(const char *key) const { return m_texts.value(QLatin1String(key)).toString(); }

    std::optional<ProbeWidget> shown(const QString &name) {
        for (const ProbeWidget &w : m_session.widgets())
            if (w.name == name && w.visible && w.rect.width() > 0)
                return w;
        return std::nullopt;
    }

    bool waitShown(const QString &name, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return shown(name).has_value(); }, timeoutMs);
    }

    bool waitGone(const QString &name, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return !shown(name).has_value(); }, timeoutMs);
    }

    // Presses a shown, enabled widget of that name once it is there.
    bool press(const QString &name, int index = 0) {
        const bool ready = QTest::qWaitFor(
            [&] {
                int seen = 0;
                for (const ProbeWidget &w : m_session.widgets())
                    if (w.name == name && w.visible && w.rect.width() > 0 && seen++ == index)
                        return w.enabled;
                return false;
            },
            20000);
        return ready && m_session.press(name, index);
    }

    bool pressAndWait(const QString &name, const QString &shownName) {
        return press(name) && waitShown(shownName);
    }

    // The shown button of that text inside the topmost dialog.
    bool pressButton(const QString &label) {
        std::optional<ProbeWidget> button;
        if (!QTest::qWaitFor(
                [&] {
                    button.reset();
                    for (const ProbeWidget &w :
                         m_session.widgets(QStringLiteral("QAbstractButton")))
                        if (w.visible && w.enabled && w.text == label && w.rect.width() > 0)
                            button = w;
                    return button.has_value();
                },
                20000))
            return false;
        return m_session.pressAt(*button, button->center());
    }

    // The ribbon menu of that tab shown.
    bool showRibbon(const QString &tab, const QString &entry) {
        return shown(entry) || (press(tab) && waitShown(entry));
    }

    int dialogLayers() { return m_session.widgets(QStringLiteral("DialogOverlay")).size(); }

    // Closes dialogs left open by a screen that failed, so the next screen starts from the main
    // window.
    void recover() {
        m_session.closeMenus();
        for (int i = 0; i < 6 && dialogLayers() > 0; ++i) {
            m_session.key(QStringLiteral("Escape"));
            const int before = dialogLayers();
            (void)QTest::qWaitFor([&] { return dialogLayers() < before; }, 3000);
        }
    }

    QList<Screen> screens();

    // The open job editor on its given step (the schedule is the fourth of a saved job).
    bool goToStep(int step) {
        static const char *pages[] = {"StorageStep", "OptionsStep", "FilterStep", "ScheduleStep"};
        const auto on = [&](int i) {
            return m_session.widget(QLatin1String(pages[i])).has_value();
        };
        if (!QTest::qWaitFor([&] { return on(0); }, 20000))
            return false;
        for (int i = 1; i < step; ++i)
            if (!press(QStringLiteral("jobNext")) || !QTest::qWaitFor([&] { return on(i); }, 20000))
                return false;
        return true;
    }

    bool waitRow(const QString &viewName, const QString &text) {
        return QTest::qWaitFor(
            [&] {
                const std::optional<ProbeWidget> view = shown(viewName);
                return view && m_session.row(*view, text).has_value();
            },
            30000);
    }

    // A click (or right click) on the row of a list that shows this text.
    bool pressRow(const ProbeWidget &view, const QString &text, bool right = false) {
        std::optional<ProbeRow> row;
        if (!QTest::qWaitFor([&] { return (row = m_session.row(view, text)).has_value(); }, 30000))
            return false;
        return m_session.pressAt(view, row->pointAt(text), right);
    }

    // A click on a cell of the row of a table that shows this text.
    bool pressCell(const QString &viewName, const QString &text, int column) {
        if (!waitRow(viewName, text))
            return false;
        const ProbeWidget view = *shown(viewName);
        const std::optional<ProbeRow> row = m_session.row(view, text);
        return row && column < row->cells.size() &&
               m_session.pressAt(view, row->cells.at(column).center());
    }

    // A click on the start of a label's link.
    bool pressLink(const QString &name) {
        if (!waitShown(name))
            return false;
        const ProbeWidget label = *shown(name);
        return m_session.pressAt(label, label.rect.topLeft() + QPoint(12, label.rect.height() / 2));
    }

    // Drags the information panel's handle with the real pointer from `from` to the height
    // `toY`, and waits until the handle stays where it went.
    bool dragHandle(const QPoint &from, int toY) {
        const QString x = QString::number(from.x());
        const int middle = (from.y() + toY) / 2;
        if (!m_session.xdotool({QStringLiteral("mousemove"), x, QString::number(from.y()),
                                QStringLiteral("mousedown"), QStringLiteral("1"),
                                QStringLiteral("mousemove"), x, QString::number(middle),
                                QStringLiteral("mousemove"), x, QString::number(toY),
                                QStringLiteral("mouseup"), QStringLiteral("1")}))
            return false;
        // The panel follows the pointer as far as it may go: read once it stays put.
        int last = -1;
        const bool settled = QTest::qWaitFor(
            [&] {
                const std::optional<ProbeWidget> handle =
                    shown(QStringLiteral("infoPanelResizeHandle"));
                const int y = handle ? handle->center().y() : -1;
                const bool still = y >= 0 && y == last;
                last = y;
                return still;
            },
            10000);
        return settled && m_session.moveTo(QPoint(1023, 767));
    }

    // The handle's height now; -1 when it is not shown.
    int handleY() {
        const std::optional<ProbeWidget> handle = shown(QStringLiteral("infoPanelResizeHandle"));
        return handle ? handle->center().y() : -1;
    }

    // Every part of the information panel lies inside the main window.
    void checkInfoPanelInside() {
        const std::optional<ProbeWidget> page = shown(QStringLiteral("mainPage"));
        if (!page)
            return;
        for (const ProbeWidget &w : m_session.widgets()) {
            const bool panel = w.name.startsWith(QLatin1String("infoTab")) ||
                               w.name.endsWith(QLatin1String("Tab")) ||
                               w.name == QLatin1String("infoPanelResizeHandle");
            if (!panel || !w.visible || w.rect.isEmpty() || w.window)
                continue;
            if (!page->rect.contains(w.rect))
                m_failures.append(
                    QStringLiteral("%1 info-panel-tall: %2 reaches %3 px past the window (%4,%5 "
                                   "%6x%7 in a window of %8x%9)")
                        .arg(QString::fromLatin1(QTest::currentDataTag()), w.name)
                        .arg(std::max({w.rect.bottom() - page->rect.bottom(),
                                       page->rect.top() - w.rect.top(),
                                       w.rect.right() - page->rect.right()}))
                        .arg(w.rect.x())
                        .arg(w.rect.y())
                        .arg(w.rect.width())
                        .arg(w.rect.height())
                        .arg(page->rect.width())
                        .arg(page->rect.height()));
        }
    }

    // Reads one screen: each finding is a failure.
    void readScreen(const Screen &screen, const QString &combo, int number) {
        const QString shot = QStringLiteral("%1/%2/%3-%4.png")
                                 .arg(m_shots, combo)
                                 .arg(number, 2, 10, QLatin1Char('0'))
                                 .arg(screen.id);
        if (screen.notice) {
            // The notice is read once it has faded in, before it goes.
            QJsonObject answer;
            (void)QTest::qWaitFor(
                [&] {
                    answer = m_session.auditNotice(shot);
                    return !answer.isEmpty() && !answer.contains(QLatin1String("error"));
                },
                10000);
            if (answer.isEmpty() || answer.contains(QLatin1String("error")))
                m_failures.append(QStringLiteral("%1 %2: the notice could not be read (%3)")
                                      .arg(combo, screen.id, answer.value("error").toString()));
            for (const QJsonValue &value : answer.value("findings").toArray()) {
                const QJsonObject f = value.toObject();
                m_failures.append(QStringLiteral("%1 %2: %3 at %4 \"%5\": %6")
                                      .arg(combo, screen.id, f.value("kind").toString(),
                                           f.value("where").toString(),
                                           f.value("text").toString().left(60).simplified(),
                                           f.value("detail").toString()));
            }
            return;
        }
        // A passing notice (the run's end) covers the foot of a dialog for a few seconds: the
        // screen is read as it stands once the notice has gone, not with texts hidden under it.
        if (!waitGone(QStringLiteral("nimbaraToast")))
            m_failures.append(
                QStringLiteral("%1 %2: a notice stayed over the screen").arg(combo, screen.id));
        const QJsonObject answer = m_session.audit(shot, {text("cancel")}, screen.menu);
        if (answer.isEmpty() || answer.contains(QLatin1String("error"))) {
            m_failures.append(QStringLiteral("%1 %2: the screen could not be read (%3)")
                                  .arg(combo, screen.id, answer.value("error").toString()));
            return;
        }
        const QJsonArray findings = answer.value("findings").toArray();
        for (const QJsonValue &value : std::as_const(findings)) {
            const QJsonObject f = value.toObject();
            // The main window's parts are read on every screen over it: each finding once.
            const QString seen = QStringLiteral("%1 at %2 \"%3\": %4")
                                     .arg(f.value("kind").toString(), f.value("where").toString(),
                                          f.value("text").toString().left(60).simplified(),
                                          f.value("detail").toString());
            const QString once = f.value("kind").toString() + QLatin1Char('|') +
                                 f.value("where").toString() + QLatin1Char('|') +
                                 f.value("text").toString();
            if (m_reported.contains(once))
                continue;
            m_reported.insert(once);
            m_failures.append(QStringLiteral("%1 %2: ").arg(combo, screen.id) + seen);
        }
        checkTooltipLanguage(answer.value("tooltips").toArray(), combo, screen.id);
        if (!screen.menu)
            hoverButtons(combo, screen.id);
    }

    // A tooltip in English where the interface speaks another language.
    void checkTooltipLanguage(const QJsonArray &tooltips, const QString &combo,
                              const QString &screen) {
        if (m_language == 0)
            return;
        for (const QJsonValue &value : tooltips) {
            const QJsonObject tip = value.toObject();
            const QString key = m_englishKeys.value(tip.value("text").toString());
            if (!key.isEmpty() && m_texts.value(key).toString() != tip.value("text").toString())
                m_failures.append(QStringLiteral("%1 %2: tooltip at %3 \"%4\": in English, not "
                                                 "in the interface's language (\"%5\")")
                                      .arg(combo, screen, tip.value("where").toString(),
                                           tip.value("text").toString(),
                                           m_texts.value(key).toString()));
        }
    }

    // Every button of the screen, once per pass, with the real pointer resting on it: its text
    // and icon must still read against what the hover paints.
    void hoverButtons(const QString &combo, const QString &screen) {
        const QJsonArray targets = m_session.hoverTargets();
        for (const QJsonValue &value : targets) {
            const QJsonObject target = value.toObject();
            const QString where = target.value("where").toString();
            const QString label = target.value("text").toString();
            const QString key = where + QLatin1Char('|') + label;
            if (m_hovered.contains(key))
                continue;
            m_hovered.insert(key);
            const QJsonArray r = target.value("rect").toArray();
            const QRect rect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
            QString id = target.value("id").toString();
            const QString shot = QStringLiteral("%1/%2/hover-%3-%4.png")
                                     .arg(m_shots, combo, screen)
                                     .arg(m_hovered.size());
            if (!m_session.moveTo(rect.center()))
                continue;
            QJsonObject read;
            const bool reached = QTest::qWaitFor(
                [&] {
                    read = m_session.readHovered(id, shot);
                    return (read.value("hovered").toBool() && !read.value("settling").toBool()) ||
                           read.contains("error") || read.isEmpty();
                },
                5000);
            if (read.contains("error")) {
                // The button was made anew (a card refreshed): the pointer is read on the new one.
                for (const QJsonValue &again : m_session.hoverTargets())
                    if (again.toObject().value("where") == where &&
                        again.toObject().value("text") == label)
                        id = again.toObject().value("id").toString();
                (void)QTest::qWaitFor(
                    [&] {
                        read = m_session.readHovered(id, shot);
                        return read.value("hovered").toBool() && !read.value("settling").toBool();
                    },
                    3000);
            }
            if (!reached || !read.value("hovered").toBool()) {
                m_notes.append(QStringLiteral("%1 %2: the pointer did not rest on %3 \"%4\"")
                                   .arg(combo, screen, where, label));
                continue;
            }
            // A hover that fades in is read once two reads agree.
            QJsonObject again;
            (void)QTest::qWaitFor(
                [&] {
                    again = m_session.readHovered(id, shot);
                    if (again.value("settling").toBool())
                        return false;
                    const bool same = again.value("findings") == read.value("findings");
                    read = again;
                    return same || !again.value("hovered").toBool();
                },
                2000);
            for (const QJsonValue &f : read.value("findings").toArray()) {
                const QJsonObject finding = f.toObject();
                m_failures.append(QStringLiteral("%1 %2: hover at %3 \"%4\": %5")
                                      .arg(combo, screen, finding.value("where").toString(),
                                           finding.value("text").toString().left(60).simplified(),
                                           finding.value("detail").toString()));
            }
        }
        // The pointer rests where no control is, so the next screen is read without a hover.
        m_session.moveTo(QPoint(1023, 767));
    }

    // Switches language and theme live through the settings dialog, as a user would.
    // Through the settings dialog, as every e2e case switches (the session's one step, which
    // waits for the dialog's page to be rebuilt in the new language before it presses on it).
    bool switchTo(int language, bool dark) {
        if (language == m_language && dark == m_dark)
            return true;
        if (!m_session.switchLook(language, dark))
            return false;
        m_language = language;
        m_texts = messages(QLatin1String(kLanguages[language].file));
        m_dark = dark;
        return true;
    }

    // The pass's screens side by side at half size, in one PNG, with the list of its tiles
    // beside it (the test runs without a GUI application, so the sheet carries no text).
    void writeContactSheet(const QString &combo) {
        const QDir dir(m_shots + QLatin1Char('/') + combo);
        const QStringList files = dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            return;
        constexpr int kColumns = 5;
        const QSize tile(512, 384);
        constexpr int kGap = 8;
        const int rows = int((files.size() + kColumns - 1) / kColumns);
        QImage sheet(kColumns * (tile.width() + kGap) + kGap, rows * (tile.height() + kGap) + kGap,
                     QImage::Format_RGB32);
        sheet.fill(QColor(0x80, 0x80, 0x80));
        QStringList index;
        for (int i = 0; i < files.size(); ++i) {
            const QPoint at(kGap + (i % kColumns) * (tile.width() + kGap),
                            kGap + (i / kColumns) * (tile.height() + kGap));
            const QImage shot = QImage(dir.filePath(files.at(i)))
                                    .scaled(tile, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < shot.height(); ++y)
                std::memcpy(sheet.scanLine(at.y() + y) + at.x() * 4, shot.constScanLine(y),
                            size_t(shot.width()) * 4);
            index.append(QStringLiteral("row %1, column %2: %3")
                             .arg(i / kColumns + 1)
                             .arg(i % kColumns + 1)
                             .arg(files.at(i)));
        }
        QFile list(QStringLiteral("%1/contact-%2.txt").arg(m_shots, combo));
        if (list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            list.write(index.join(QLatin1Char('\n')).toUtf8() + '\n');
        if (!sheet.save(QStringLiteral("%1/contact-%2.png").arg(m_shots, combo)))
            m_notes.append(QStringLiteral("%1: no contact sheet").arg(combo));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        m_shots =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("e2e-shots/walk"));
        // Other processes of the walk write their passes beside this one's: each pass clears
        // only its own folder.
        QDir().mkpath(m_shots);

        // A folder of many long names, as the file list and the compare window meet them.
        for (int i = 1; i <= 120; ++i)
            RcloneServer::writeFile(
                tree(QStringLiteral("photos/invoice-2024-%1-ACME-Corporation.pdf")
                         .arg(i, 3, 10, QChar('0'))),
                "pdf");
        RcloneServer::writeFile(tree(QStringLiteral("photos/Holiday pictures 2023/beach.jpg")),
                                "jpg");
        RcloneServer::writeFile(tree(QStringLiteral("docs/Documents/letter.txt")), "letter");
        QDir().mkpath(tree(QStringLiteral("disk")));
        // Long values: a name of the most a disk allows (255 bytes), first among the files, and
        // numbered names that differ only at their end.
        QString longName = QStringLiteral("annual-report-");
        while (longName.size() < 251)
            longName += QStringLiteral("quarterly-figures-");
        longName = longName.left(251) + QStringLiteral(".pdf");
        m_longName = longName;
        RcloneServer::writeFile(tree(QStringLiteral("photos/") + longName), "pdf");
        for (int i = 1; i <= 12; ++i)
            RcloneServer::writeFile(
                tree(QStringLiteral("photos/file_%1.dat").arg(i, 32, 10, QChar('0'))), "dat");
        // A large file copied at about a megabyte a second (rclone's bandwidth limit below):
        // the transfer list shows a four-digit speed in kB/s and a total in GB for the rest of
        // the walk. The file is sparse, and the copy does not reserve its size on the disk: it
        // writes only what the limit lets through.
        {
            QDir().mkpath(tree(QStringLiteral("videos")));
            QFile big(tree(QStringLiteral("videos/camera-archive-2024.tar")));
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(3) << 30));
        }
        DesktopSession::writeRcloneConfig({{"photos", tree(QStringLiteral("photos"))},
                                           {"docs", tree(QStringLiteral("docs"))},
                                           {"videos", tree(QStringLiteral("videos"))}});
        QFile config(DesktopSession::rcloneConfigPath());
        QVERIFY(config.open(QIODevice::Append));
        config.write(QStringLiteral("[disk]\ntype = local\n\n").toUtf8());
        config.close();

        // A saved job with a run behind it: the job manager, its history and the schedule.
        Job job;
        job.title = QStringLiteral("Photos to documents");
        job.type = 9;
        job.srcRemote = QStringLiteral("photos");
        job.srcPath = QString();
        job.dstRemote = QStringLiteral("docs");
        job.dstPath = QStringLiteral("backup");
        JobOptions options = JobOptions::newJob();
        options.enableScheduling = true;
        options.minutes = QStringLiteral("30");
        options.hours = QStringLiteral("2");
        options.daysOfWeek = QStringLiteral("*");
        options.daysOfMonth = QStringLiteral("*");
        options.months = QStringLiteral("*");
        job.configJson = options.toJsonText();
        job.anotherAddTargetList = QStringLiteral("[]");
        job.isChildJob = QStringLiteral("false");
        job.created = QStringLiteral("2026-01-01 00:00:00");
        job.lastUpdated = job.created.value().value();
        job.connectionName = ConnectionInfo::kInternalDisplayName;
        const qint64 jobId = awaitTask(Job::insert(job));
        QVERIFY(jobId > 0);
        History run;
        run.jobId = jobId;
        run.startTime = QStringLiteral("2026-01-02T03:04:05");
        run.elapsedTime = 12;
        run.status = QStringLiteral("completed");
        run.numFiles = 120;
        run.numBytes = 360;
        run.executionType = 0;
        run.failureDetails = QString();
        QVERIFY(awaitTask(History::insert(run)) > 0);
        Job media = job;
        media.title = QStringLiteral("Camera archive to documents");
        media.srcRemote = QStringLiteral("videos");
        media.dstPath = QStringLiteral("archive");
        JobOptions plain = JobOptions::newJob();
        media.configJson = plain.toJsonText();
        QVERIFY(awaitTask(Job::insert(media)) > 0);
        QCoro::waitFor(AppDatabase::instance()->close());

        // The features tab's feed: a topic whose text is one unbroken word of 401 characters,
        // with counters of four digits.
        QVERIFY(m_forum.listen());
        const QString unbroken = QStringLiteral("abcdefghij").repeated(40) + QLatin1Char('k');
        QJsonArray topics;
        topics.append(QJsonObject{{"id", 9001},
                                  {"slug", "unbroken"},
                                  {"title", "Keep every folder in step at once"},
                                  {"excerpt", unbroken},
                                  {"posts_count", 1058},
                                  {"vote_count", 2345}});
        topics.append(QJsonObject{{"id", 9002},
                                  {"slug", "short"},
                                  {"title", "Dark window frame"},
                                  {"excerpt", "A frame that follows the theme."},
                                  {"posts_count", 3},
                                  {"vote_count", 7}});
        m_forum.setResponse(
            QStringLiteral("c/feature/5.json"),
            FakeHttpServer::json(
                200, QJsonDocument(QJsonObject{{"topic_list", QJsonObject{{"topics", topics}}}})
                         .toJson(QJsonDocument::Compact)));
        const QJsonObject shortPost{{"post_number", 1},
                                    {"cooked", "<p>A frame that follows the theme.</p>"}};
        m_forum.setResponse(
            QStringLiteral("t/9002.json"),
            FakeHttpServer::json(
                200, QJsonDocument(QJsonObject{{"post_stream",
                                                QJsonObject{{"posts", QJsonArray{shortPost}}}}})
                         .toJson(QJsonDocument::Compact)));
        const QJsonObject post{{"post_number", 1}, {"cooked", "<p>" + unbroken + "</p>"}};
        m_forum.setResponse(
            QStringLiteral("t/9001.json"),
            FakeHttpServer::json(
                200, QJsonDocument(
                         QJsonObject{{"post_stream", QJsonObject{{"posts", QJsonArray{post}}}}})
                         .toJson(QJsonDocument::Compact)));

        {
            SettingsStore store(DesktopSession::settingsPath());
            store.setInt(QStringLiteral("zeltra.uiLanguage"), 0);
            store.setString(QStringLiteral("zeltra.themeMode"), QStringLiteral("light"));
            store.setString(
                QStringLiteral("zeltra.rcloneGlobalFlags"),
                QStringLiteral("--s3-directory-markers --bwlimit=1020k --local-no-preallocate"));
            store.setString(QStringLiteral("zeltra.forumBaseUrl"), m_forum.url());
            store.sync();
        }
        m_texts = messages(QStringLiteral("en"));
        for (auto it = m_texts.constBegin(); it != m_texts.constEnd(); ++it)
            if (it.value().toString().size() >= 4)
                m_englishKeys.insert(it.value().toString(), it.key());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(waitShown(QStringLiteral("remotePanel_photos"), 60000));

        // One run of the job, so that the transfer list has a group to show.
        QVERIFY(showRibbon(QStringLiteral("menuTabHome"), QStringLiteral("ribbonJobManager")));
        QVERIFY(pressAndWait(QStringLiteral("ribbonJobManager"), QStringLiteral("jobTable")));
        QVERIFY(pressCell(QStringLiteral("jobTable"), QStringLiteral("Photos to documents"), 1));
        QVERIFY(press(QStringLiteral("jobManagerRun")));
        QTRY_VERIFY_WITH_TIMEOUT(QDir(tree(QStringLiteral("docs/backup"))).count() > 100, 60000);
        // The manager closes once the run is under way.
        QVERIFY(waitGone(QStringLiteral("jobManagerDialog")));
        // The large copy, left running through the walk.
        QVERIFY(pressAndWait(QStringLiteral("ribbonJobManager"), QStringLiteral("jobTable")));
        QVERIFY(pressCell(QStringLiteral("jobTable"), QStringLiteral("Camera archive to documents"),
                          1));
        QVERIFY(press(QStringLiteral("jobManagerRun")));
        QVERIFY(waitGone(QStringLiteral("jobManagerDialog")));
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(tree(QStringLiteral("docs/archive/camera-archive-2024.tar"))).exists() ||
                !QDir(tree(QStringLiteral("docs/archive")))
                     .entryList(QDir::Files | QDir::Hidden)
                     .isEmpty(),
            60000);
    }

    void cleanupTestCase() { m_session.terminate(); }

    // Every language at 1024x768: English and German in both themes, the others in one each.
    // NIMBARA_WALK_PASSES=fr-light,ja-dark picks passes (CI runs a few per process, side by
    // side), NIMBARA_WALK_ALL_LANGUAGES=1 reads every language in both themes. Each pass is
    // reached by a live switch from the last.
    void walk_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        const bool all = qEnvironmentVariableIntValue("NIMBARA_WALK_ALL_LANGUAGES") != 0;
        QStringList picked =
            qEnvironmentVariable("NIMBARA_WALK_PASSES").split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (picked.isEmpty() && !all)
            picked = {QStringLiteral("en-light"), QStringLiteral("en-dark"),
                      QStringLiteral("de-dark"),  QStringLiteral("de-light"),
                      QStringLiteral("fr-light"), QStringLiteral("es-dark"),
                      QStringLiteral("ja-dark"),  QStringLiteral("ko-light"),
                      QStringLiteral("zh-light"), QStringLiteral("zh_TW-dark")};
        bool dark = false;
        for (const Language &language : kLanguages) {
            // Each language in the theme the last one ended in, then in the other.
            for (int pass = 0; pass < 2; ++pass, dark = !dark) {
                const QString tag = QStringLiteral("%1-%2").arg(QLatin1String(language.file),
                                                                dark ? QLatin1String("dark")
                                                                     : QLatin1String("light"));
                if (all || picked.contains(tag))
                    QTest::newRow(qPrintable(tag)) << language.index << dark;
            }
            dark = !dark;
        }
    }

    void walk() {
        QFETCH(int, language);
        QFETCH(bool, dark);
        QVERIFY2(switchTo(language, dark),
                 "the settings dialog did not switch the language or theme");
        const QString combo = QString::fromLatin1(QTest::currentDataTag());
        m_failures.clear();
        m_hovered.clear();
        m_reported.clear();
        QDir(m_shots + QLatin1Char('/') + combo).removeRecursively();
        QDir().mkpath(m_shots + QLatin1Char('/') + combo);
        const QStringList only = qEnvironmentVariable("NIMBARA_WALK_SCREENS")
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts);
        QElapsedTimer timer;
        timer.start();
        int number = 0;
        for (const Screen &screen : screens()) {
            ++number;
            if (!only.isEmpty() && !only.contains(screen.id))
                continue;
            QElapsedTimer screenTimer;
            screenTimer.start();
            if (!screen.open()) {
                m_session.screenshot(QStringLiteral("walk-%1-%2-not-opened").arg(combo, screen.id));
                m_failures.append(
                    QStringLiteral("%1 %2: the screen did not open").arg(combo, screen.id));
                recover();
                continue;
            }
            readScreen(screen, combo, number);
            if (!screen.close()) {
                m_failures.append(
                    QStringLiteral("%1 %2: the screen did not close").arg(combo, screen.id));
                recover();
            }
            m_timings.append(
                QStringLiteral("%1 %2: %3 ms").arg(combo, screen.id).arg(screenTimer.elapsed()));
        }
        writeContactSheet(combo);
        qInfo().noquote() << combo << "walked in" << timer.elapsed() << "ms";
        QFile report(QStringLiteral("%1/report-%2.txt").arg(m_shots, combo));
        if (report.open(QIODevice::WriteOnly | QIODevice::Truncate))
            report.write((m_failures + m_notes + m_timings).join(QLatin1Char('\n')).toUtf8() +
                         '\n');
        m_timings.clear();
        for (const QString &note : std::as_const(m_notes))
            qInfo().noquote() << note;
        m_notes.clear();
        for (const QString &failure : std::as_const(m_failures))
            qWarning().noquote() << failure;
        QVERIFY2(m_failures.isEmpty(),
                 qPrintable(QStringLiteral("%1 findings on the screens of %2 (listed above)")
                                .arg(m_failures.size())
                                .arg(combo)));
    }

    // The compare window left open across a live switch of language and theme: its fixed texts
    // follow, and it reads as cleanly as one opened after the switch.
    void compareAcrossALiveSwitch() {
        QVERIFY2(switchTo(0, false), "the settings dialog did not switch back to English");
        Screen files, opened, compare;
        for (const Screen &screen : screens()) {
            if (screen.id == u"main-files")
                files = screen;
            else if (screen.id == u"compare-done")
                opened = screen;
            else if (screen.id == u"compare")
                compare = screen;
        }
        QVERIFY(files.open && opened.open && compare.open);
        // Both panels show a folder, as compare takes them.
        QVERIFY2(files.open(), "the second panel did not show its folder");
        QVERIFY2(opened.open() && opened.close(), "the compare window did not open");
        QVERIFY2(shown(QStringLiteral("compareList")), "the compare window is not open");
        QVERIFY2(switchTo(3, true), "the settings dialog did not switch to German and dark");
        QVERIFY2(shown(QStringLiteral("compareList")), "the compare window closed in the switch");

        const QString combo = QStringLiteral("compare-across-switch");
        m_failures.clear();
        QDir().mkpath(m_shots + QLatin1Char('/') + combo);
        readScreen(compare, combo, 1);
        QStringList labels;
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible)
                labels << w.text;
        for (const QString &expected :
             {text("display") + QLatin1Char(':'), text("navigate") + QLatin1Char(':'),
              text("dateModified"), text("findFolderMajorChange")})
            if (!labels.contains(expected))
                m_failures.append(QStringLiteral("%1: no label \"%2\"").arg(combo, expected));
        const std::optional<ProbeWidget> copy = shown(QStringLiteral("compareCopyRight"));
        if (!copy || copy->text != text("copy"))
            m_failures.append(QStringLiteral("%1: the copy button does not read \"%2\"")
                                  .arg(combo, text("copy")));
        m_session.screenshot(QStringLiteral("walk-compare-across-switch"));
        QVERIFY(press(QStringLiteral("compareClose")) && waitGone(QStringLiteral("compareWindow")));
        for (const QString &failure : std::as_const(m_failures))
            qWarning().noquote() << failure;
        m_notes.clear();
        QVERIFY2(m_failures.isEmpty(),
                 qPrintable(QStringLiteral("%1 findings on the compare window after the switch")
                                .arg(m_failures.size())));
    }
};

QList<TestScreenWalk::Screen> TestScreenWalk::screens() {
    const auto none = [] { return true; };
    // Closes with the named button of the topmost dialog and waits until `gone` is gone.
    const auto closeWith = [this](const QString &button, const QString &gone) {
        return [this, button, gone] {
            return waitShown(button) && m_session.pressInDialog(button) && waitGone(gone);
        };
    };
    const auto escape = [this](const QString &gone) {
        return [this, gone] { return m_session.escapeDialog() && waitGone(gone); };
    };
    const auto dismiss = [this](const QString &gone) {
        return [this, gone] { return pressButton(text("cancel")) && waitGone(gone); };
    };
    const auto fromRibbon = [this](const QString &tab, const QString &entry,
                                   const QString &screen) {
        return [this, tab, entry, screen] {
            return showRibbon(tab, entry) && pressAndWait(entry, screen);
        };
    };
    const QString home = QStringLiteral("menuTabHome");
    const QString settings = QStringLiteral("menuTabSettings");
    QList<Screen> list;

    // The window as it opens: the local disk beside the remote cards; then a remote's files.
    list.append({QStringLiteral("main"),
                 [this] {
                     return showRibbon(QStringLiteral("menuTabHome"),
                                       QStringLiteral("ribbonSync")) &&
                            (shown(QStringLiteral("remotePanel_photos")) ||
                             m_session.fileLists().size() == 2);
                 },
                 none});
    list.append(
        {QStringLiteral("main-files"),
         [this] {
             if (m_session.fileLists().size() < 2 &&
                 (!press(QStringLiteral("openRemoteButton"), 1) ||
                  !QTest::qWaitFor([&] { return m_session.fileLists().size() == 2; }, 20000)))
                 return false;
             return QTest::qWaitFor(
                 [&] { return m_session.rows(m_session.fileLists().at(1)).size() > 100; }, 30000);
         },
         none});
    for (const auto &[tab, entry] : {std::pair{"menuTabRemote", "ribbonNewRemote"},
                                     std::pair{"menuTabSettings", "ribbonGeneralSettings"},
                                     std::pair{"menuTabHelp", "ribbonAbout"}}) {
        const QString t = QLatin1String(tab), e = QLatin1String(entry);
        list.append({QStringLiteral("ribbon-") + t.mid(7).toLower(),
                     [this, t, e] { return showRibbon(t, e); }, none});
    }

    // Settings, tab by tab, and what opens from them.
    const auto settingsTab = [this, settings](int tab, const QString &page) {
        return [this, settings, tab, page] {
            return showRibbon(settings, QStringLiteral("ribbonGeneralSettings")) &&
                   pressAndWait(QStringLiteral("ribbonGeneralSettings"),
                                QStringLiteral("settingsDialog")) &&
                   pressAndWait(QStringLiteral("settingsTab%1").arg(tab), page);
        };
    };
    const auto closeSettings =
        closeWith(QStringLiteral("settingsCloseButton"), QStringLiteral("settingsDialog"));
    list.append({QStringLiteral("settings-general"),
                 settingsTab(0, QStringLiteral("settingsGeneralTab")), none});
    list.append({QStringLiteral("settings-restore-question"),
                 [this] {
                     return pressAndWait(QStringLiteral("restoreDefaultsButton"),
                                         QStringLiteral("choiceDialogTitle"));
                 },
                 [this, dismiss, closeSettings] {
                     return dismiss(QStringLiteral("choiceDialogTitle"))() && closeSettings();
                 }});
    list.append({QStringLiteral("settings-interface"),
                 settingsTab(1, QStringLiteral("settingsInterfaceTab")), closeSettings});
    list.append({QStringLiteral("settings-rclone"),
                 settingsTab(2, QStringLiteral("settingsEmbeddedRcloneTab")), closeSettings});
    // A flag that needs a restart, then Close: the question before leaving, answered with
    // discarding the change.
    list.append({QStringLiteral("settings-close-question"),
                 [this, settingsTab] {
                     if (!settingsTab(2, QStringLiteral("settingsEmbeddedRcloneTab"))())
                         return false;
                     const std::optional<ProbeWidget> flags = m_session.scrolledIntoView(
                         QStringLiteral("settingsScroll"), QStringLiteral("globalFlagsRow"),
                         QStringLiteral("QLineEdit"));
                     return flags && m_session.click(flags->center()) &&
                            m_session.key(QStringLiteral("ctrl+a")) &&
                            m_session.type(QStringLiteral("--bwlimit 1M")) &&
                            m_session.key(QStringLiteral("Return")) &&
                            waitShown(QStringLiteral("rcloneRestartWarning")) &&
                            pressAndWait(QStringLiteral("settingsCloseButton"),
                                         QStringLiteral("choiceDialogTitle"));
                 },
                 [this] {
                     return pressButton(text("discardChanges")) &&
                            waitGone(QStringLiteral("choiceDialogTitle")) &&
                            waitGone(QStringLiteral("settingsDialog"));
                 }});
    list.append({QStringLiteral("settings-network"),
                 settingsTab(3, QStringLiteral("settingsNetworkMiscTab")), none});
    list.append({QStringLiteral("log-viewer"),
                 [this] {
                     return pressAndWait(QStringLiteral("applicationLogButton"),
                                         QStringLiteral("logViewerList"));
                 },
                 [this, closeSettings] {
                     return m_session.pressInDialog(QStringLiteral("textButton")) &&
                            waitGone(QStringLiteral("logViewerList")) && closeSettings();
                 }});

    list.append({QStringLiteral("about"),
                 fromRibbon(QStringLiteral("menuTabHelp"), QStringLiteral("ribbonAbout"),
                            QStringLiteral("aboutDialog")),
                 none});
    list.append(
        {QStringLiteral("about-licence"),
         [this] {
             return pressLink(QStringLiteral("aboutRclone")) &&
                    waitShown(QStringLiteral("licenceNotice"));
         },
         [this, closeWith] {
             return closeWith(QStringLiteral("noticeClose"), QStringLiteral("licenceNotice"))() &&
                    closeWith(QStringLiteral("aboutClose"), QStringLiteral("aboutDialog"))();
         }});

    // The job editor's steps, from the ribbon's Sync, and what opens from its first step.
    const auto editorStep = [this, home](int step) {
        return [this, home, step] {
            if (!showRibbon(home, QStringLiteral("ribbonSync")) ||
                !pressAndWait(QStringLiteral("ribbonSync"), QStringLiteral("jobEditorDialog")))
                return false;
            return goToStep(step);
        };
    };
    const auto closeEditor =
        closeWith(QStringLiteral("jobCancel"), QStringLiteral("jobEditorDialog"));
    list.append({QStringLiteral("job-editor-1"), editorStep(1), none});
    list.append(
        {QStringLiteral("folder-picker"),
         [this] {
             return press(QStringLiteral("jobRemoteSelect")) &&
                    waitShown(QStringLiteral("browseRemoteFolderDialog"));
         },
         closeWith(QStringLiteral("closeButton"), QStringLiteral("browseRemoteFolderDialog"))});
    list.append({QStringLiteral("save-to-jobs"),
                 [this] {
                     return pressAndWait(QStringLiteral("jobSaveToJobs"),
                                         QStringLiteral("saveToJobsDialog"));
                 },
                 [this, closeWith, closeEditor] {
                     return closeWith(QStringLiteral("saveToJobsCancel"),
                                      QStringLiteral("saveToJobsDialog"))() &&
                            closeEditor();
                 }});
    list.append({QStringLiteral("job-editor-2"), editorStep(2), closeEditor});
    list.append({QStringLiteral("job-editor-3"), editorStep(3), closeEditor});

    // The job manager and what opens from it.
    const QString job = QStringLiteral("Photos to documents");
    const auto manager =
        fromRibbon(home, QStringLiteral("ribbonJobManager"), QStringLiteral("jobTable"));
    const auto closeManager =
        closeWith(QStringLiteral("jobManagerClose"), QStringLiteral("jobManagerDialog"));
    list.append(
        {QStringLiteral("job-manager"),
         [this, manager, job] { return manager() && waitRow(QStringLiteral("jobTable"), job); },
         none});
    list.append({QStringLiteral("run-history"),
                 [this, job] {
                     return pressCell(QStringLiteral("jobTable"), job, 8) &&
                            waitShown(QStringLiteral("runHistoryTable"));
                 },
                 closeWith(QStringLiteral("runHistoryClose"), QStringLiteral("runHistoryDialog"))});
    list.append({QStringLiteral("job-schedule"),
                 [this, job] {
                     return pressCell(QStringLiteral("jobTable"), job, 5) &&
                            waitShown(QStringLiteral("schedulingDialog"));
                 },
                 closeWith(QStringLiteral("textButton"), QStringLiteral("schedulingDialog"))});
    list.append({QStringLiteral("job-delete-question"),
                 [this, job] {
                     return pressCell(QStringLiteral("jobTable"), job, 1) &&
                            pressAndWait(QStringLiteral("jobManagerDelete"),
                                         QStringLiteral("choiceDialogTitle"));
                 },
                 dismiss(QStringLiteral("choiceDialogTitle"))});
    list.append({QStringLiteral("dry-run"),
                 [this] {
                     return press(QStringLiteral("jobManagerDryRun")) &&
                            waitShown(QStringLiteral("dryRunSummary"), 60000);
                 },
                 none});
    list.append({QStringLiteral("dry-run-details"),
                 [this] {
                     return pressLink(QStringLiteral("dryRunSeeDetails")) &&
                            waitShown(QStringLiteral("dryRunDetailsTable"));
                 },
                 [this, closeWith] {
                     return closeWith(QStringLiteral("textButton"),
                                      QStringLiteral("dryRunDetailsTable"))() &&
                            closeWith(QStringLiteral("dryRunOk"), QStringLiteral("dryRunDialog"))();
                 }});
    list.append({QStringLiteral("job-edit-schedule"),
                 [this] {
                     return pressAndWait(QStringLiteral("jobManagerEdit"),
                                         QStringLiteral("jobEditorDialog")) &&
                            goToStep(4);
                 },
                 [this, closeEditor, closeManager] { return closeEditor() && closeManager(); }});

    // Folder compare between the two panels' folders.
    list.append({QStringLiteral("compare-done"),
                 [this, home] {
                     return showRibbon(home, QStringLiteral("ribbonCompare")) &&
                            pressAndWait(QStringLiteral("ribbonCompare"),
                                         QStringLiteral("compareWindow")) &&
                            waitShown(QStringLiteral("compareSummaryText"), 60000);
                 },
                 escape(QStringLiteral("compareSummaryText"))});
    list.append({QStringLiteral("compare"),
                 [this] { return waitShown(QStringLiteral("compareList")); }, none});
    list.append({QStringLiteral("compare-filter"),
                 [this] {
                     return pressAndWait(QStringLiteral("compareFilter"),
                                         QStringLiteral("compareFilterDialog"));
                 },
                 [this, dismiss] {
                     return dismiss(QStringLiteral("compareFilterDialog"))() &&
                            press(QStringLiteral("compareClose")) &&
                            waitGone(QStringLiteral("compareWindow"));
                 }});

    // Mounts.
    list.append({QStringLiteral("mount-manager"),
                 fromRibbon(QStringLiteral("menuTabRemote"), QStringLiteral("ribbonMountManager"),
                            QStringLiteral("mountManagerDlg")),
                 none});
    list.append(
        {QStringLiteral("mount-dialog"),
         [this] {
             return pressAndWait(QStringLiteral("newMountButton"), QStringLiteral("mountDialog"));
         },
         [this, closeWith] {
             return closeWith(QStringLiteral("closeButton"), QStringLiteral("mountDialog"))() &&
                    closeWith(QStringLiteral("closeButton"), QStringLiteral("mountManagerDlg"))();
         }});

    // Remotes: the provider picker, the form, the manager and its delete question.
    list.append({QStringLiteral("remote-picker"),
                 fromRibbon(QStringLiteral("menuTabRemote"), QStringLiteral("ribbonNewRemote"),
                            QStringLiteral("newRemoteDialog")),
                 none});
    list.append({QStringLiteral("remote-form"),
                 [this] {
                     return pressAndWait(QStringLiteral("providerTile_webdav"),
                                         QStringLiteral("remoteAddDialog"));
                 },
                 none});
    // The same form after a save with its required fields empty: the error lines.
    list.append(
        {QStringLiteral("remote-form-errors"),
         [this] {
             return press(QStringLiteral("saveRemoteButton")) &&
                    QTest::qWaitFor(
                        [&] {
                            return !m_session.textOf(QStringLiteral("remoteNameError")).isEmpty();
                        },
                        20000);
         },
         none});
    // Its advanced options: fields with a drop-down of choices.
    list.append(
        {QStringLiteral("remote-form-advanced"),
         [this] {
             return press(QStringLiteral("advancedOptionsButton")) &&
                    waitShown(QStringLiteral("optionChoices_vendor"));
         },
         [this] {
             // The form closes back to the picker, the picker to the window.
             for (const QString &dialog :
                  {QStringLiteral("remoteAddDialog"), QStringLiteral("newRemoteDialog")})
                 if (shown(dialog) &&
                     (!m_session.pressInDialog(QStringLiteral("closeButton")) || !waitGone(dialog)))
                     return false;
             return true;
         }});
    list.append({QStringLiteral("remote-manager"),
                 fromRibbon(QStringLiteral("menuTabRemote"), QStringLiteral("ribbonRemoteManager"),
                            QStringLiteral("remoteManagerDialog")),
                 none});
    list.append({QStringLiteral("remote-delete-question"),
                 [this] {
                     return pressAndWait(QStringLiteral("deleteRemoteButton"),
                                         QStringLiteral("deleteRemoteDialog"));
                 },
                 [this, dismiss, closeWith] {
                     return dismiss(QStringLiteral("deleteRemoteDialog"))() &&
                            closeWith(QStringLiteral("closeButton"),
                                      QStringLiteral("remoteManagerDialog"))();
                 }});

    // Rclone connections and the editor of a new one.
    list.append({QStringLiteral("connections"),
                 fromRibbon(settings, QStringLiteral("ribbonConnections"),
                            QStringLiteral("connectionManagerDialog")),
                 none});
    list.append({QStringLiteral("connection-editor"),
                 [this] {
                     return pressAndWait(QStringLiteral("newConnectionButton"),
                                         QStringLiteral("newConnectionDialog"));
                 },
                 [this, closeWith] {
                     return closeWith(QStringLiteral("closeIconButton"),
                                      QStringLiteral("newConnectionDialog"))() &&
                            closeWith(QStringLiteral("closeButton"),
                                      QStringLiteral("connectionManagerDialog"))();
                 }});

    // The information panel's tabs.
    list.append({QStringLiteral("info-transfers"),
                 [this] {
                     return pressAndWait(QStringLiteral("infoTabTransfer"),
                                         QStringLiteral("transfersTab"));
                 },
                 none});
    list.append({QStringLiteral("info-log"),
                 [this] {
                     return pressAndWait(QStringLiteral("infoTabLog"),
                                         QStringLiteral("callLogTab"));
                 },
                 none});
    // The panel dragged by its handle as high as it goes: all of it stays inside the window.
    list.append({QStringLiteral("info-panel-tall"),
                 [this] {
                     const std::optional<ProbeWidget> handle =
                         shown(QStringLiteral("infoPanelResizeHandle"));
                     if (!handle)
                         return false;
                     m_handleY = handle->center().y();
                     if (!dragHandle(handle->center(), 4))
                         return false;
                     checkInfoPanelInside();
                     return true;
                 },
                 [this] {
                     // Back to the height it had, so the screens after it read as before.
                     for (int i = 0; i < 2 && std::abs(handleY() - m_handleY) > 4; ++i) {
                         const std::optional<ProbeWidget> handle =
                             shown(QStringLiteral("infoPanelResizeHandle"));
                         if (!handle || !dragHandle(handle->center(), m_handleY))
                             return false;
                     }
                     return std::abs(handleY() - m_handleY) <= 4;
                 }});
    list.append({QStringLiteral("info-features"),
                 [this] {
                     // The feed's topics are read once they are listed, not while they load.
                     return pressAndWait(QStringLiteral("infoTabFeatures"),
                                         QStringLiteral("featuresTab")) &&
                            QTest::qWaitFor(
                                [&] {
                                    for (const ProbeWidget &w : m_session.widgets())
                                        if (w.visible &&
                                            w.text.contains(QLatin1String("Keep every folder")))
                                            return true;
                                    return false;
                                },
                                30000);
                 },
                 [this] {
                     return pressAndWait(QStringLiteral("infoTabTransfer"),
                                         QStringLiteral("transfersTab"));
                 }});

    // The file list's menu and what opens from it.
    list.append({QStringLiteral("file-menu"),
                 [this] {
                     const QList<ProbeWidget> lists = m_session.fileLists();
                     return lists.size() == 2 && pressRow(lists.at(1), m_longName, true) &&
                            QTest::qWaitFor([&] { return !m_session.menus().isEmpty(); }, 20000);
                 },
                 none, true});
    list.append({QStringLiteral("delete-question"),
                 [this] {
                     return m_session.trigger(QStringLiteral("delete")) &&
                            waitShown(QStringLiteral("deletedNames"));
                 },
                 closeWith(QStringLiteral("cancelButton"), QStringLiteral("deletedNames"))});
    list.append({QStringLiteral("new-folder"),
                 [this] {
                     const QList<ProbeWidget> lists = m_session.fileLists();
                     return lists.size() == 2 && pressRow(lists.at(1), m_longName, true) &&
                            QTest::qWaitFor([&] { return !m_session.menus().isEmpty(); }, 20000) &&
                            m_session.trigger(QStringLiteral("newFolder")) &&
                            waitShown(QStringLiteral("entryNameField"));
                 },
                 closeWith(QStringLiteral("cancelButton"), QStringLiteral("entryNameField"))});
    // A rename the program refuses (a name with a slash): the notice that says so names the
    // long file, and must read whole.
    list.append({QStringLiteral("rename-refused"),
                 [this] {
                     const QList<ProbeWidget> lists = m_session.fileLists();
                     if (lists.size() != 2 || !pressRow(lists.at(1), m_longName, true) ||
                         !QTest::qWaitFor([&] { return !m_session.menus().isEmpty(); }, 20000) ||
                         !m_session.trigger(QStringLiteral("rename")) ||
                         !waitShown(QStringLiteral("entryNameField")))
                         return false;
                     const ProbeWidget field = *shown(QStringLiteral("entryNameField"));
                     return m_session.click(field.center()) &&
                            m_session.key(QStringLiteral("ctrl+a")) &&
                            m_session.type(QStringLiteral("figures/2024.pdf")) &&
                            press(QStringLiteral("renameButton")) &&
                            waitShown(QStringLiteral("nimbaraToast"));
                 },
                 [this] {
                     // The dialog may stay open beside the notice.
                     return !shown(QStringLiteral("entryNameField")) ||
                            (m_session.pressInDialog(QStringLiteral("cancelButton")) &&
                             waitGone(QStringLiteral("entryNameField")));
                 },
                 false, true});
    // The window's close while a copy runs: the question before quitting, answered Cancel.
    list.append({QStringLiteral("quit-question"),
                 [this] {
                     return m_session.clickWindowClose() &&
                            waitShown(QStringLiteral("choiceDialogTitle"));
                 },
                 dismiss(QStringLiteral("choiceDialogTitle"))});
    return list;
}

NIMBARA_TEST_MAIN(TestScreenWalk)
#include "test_screen_walk.moc"
