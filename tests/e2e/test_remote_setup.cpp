#include "core/remotes/remote_category.h"
#include "core/remotes/remote_provider_info.h"
#include "support/desktop_session.h"
#include "support/gui/ink_contrast.h"
#include "support/isolated_environment.h"
#include "support/private_network.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

// What rclone itself stored: `rclone config dump` on the program's configuration file.
QJsonObject configDump() {
    QProcess rclone;
    rclone.start(QStringLiteral("rclone"),
                 {QStringLiteral("config"), QStringLiteral("dump"), QStringLiteral("--config"),
                  DesktopSession::rcloneConfigPath()});
    if (!rclone.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(rclone.readAllStandardOutput()).object();
}

QSet<QString> keysOf(const QJsonObject &object) {
    QSet<QString> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// The backends of Debian's rclone, as its own command lists them.
QStringList serverBackends() {
    QProcess rclone;
    rclone.start(QStringLiteral("rclone"), {QStringLiteral("config"), QStringLiteral("providers")});
    rclone.waitForFinished(30000);
    QStringList names;
    for (const QJsonValue &value : QJsonDocument::fromJson(rclone.readAllStandardOutput()).array())
        names.append(value.toObject().value(QStringLiteral("Name")).toString());
    return names;
}

// Whether rclone's authorization helper (the one fixed port of every browser login) is free:
// nothing accepts a connection there.
bool loginPortFree() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, 53682);
    if (socket.waitForConnected(5000)) {
        socket.abort();
        return false;
    }
    return socket.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

// A new user sets up remotes in the built program under Xvfb: the picker from the empty
// explorer panel and from the ribbon, the form for a WebDAV server, an S3 store and an alias, a
// refused duplicate name and a missing required value, an edit from the path row, and edits and
// deletes from the remote manager. rclone's own dump of the configuration file shows exactly the
// keys expected after each step, and the program's log, written to a file for this run, never
// holds a value that was typed.
class TestRemoteSetup : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_folders;
    QString m_logPath;

    std::optional<ProbeWidget> named(const QString &name) { return m_session.named(name); }

    std::optional<ProbeWidget> waitNamed(const QString &name, int timeoutMs = 20000) {
        std::optional<ProbeWidget> found;
        QTest::qWaitFor([&] { return (found = named(name)).has_value(); }, timeoutMs);
        return found;
    }

    // Clicks once the widget has stopped moving (dialogs open with an animation).
    bool clickNamed(const QString &name) { return m_session.clickNamed(name, 20000); }

    // A ribbon entry of the Remote tab; the tab is chosen first unless its entries are shown.
    bool clickRibbonEntry(const QString &entry) {
        if (!named(entry) && !clickNamed(QStringLiteral("menuTabRemote")))
            return false;
        return clickNamed(entry);
    }

    // The button of that name inside a remote's card of the manager, once it stands still
    // (clicked with that mouse button: 3 opens the card's menu beside it).
    bool clickInCard(const QString &remote, const QString &buttonName, int mouseButton = 1) {
        std::optional<ProbeWidget> last;
        std::optional<ProbeWidget> settled;
        QTest::qWaitFor(
            [&] {
                // The manager's card, not the explorer's card of that name behind it.
                std::optional<ProbeWidget> card;
                const std::optional<ProbeWidget> manager =
                    named(QStringLiteral("remoteManagerDialog"));
                for (const ProbeWidget &widget : m_session.widgets())
                    if (widget.visible && widget.name == QStringLiteral("remoteCard_") + remote &&
                        (!card || (manager && manager->rect.contains(widget.rect))))
                        card = widget;
                std::optional<ProbeWidget> now;
                if (card)
                    for (const ProbeWidget &widget : m_session.widgets())
                        // The path bar's icon button of the same name can sit behind a card.
                        if (widget.visible && widget.name == buttonName &&
                            !widget.is(QStringLiteral("CustomIconButton")) &&
                            card->rect.contains(widget.rect))
                            now = widget;
                if (now && last && now->rect == last->rect)
                    settled = now;
                last = now;
                return settled.has_value();
            },
            20000);
        if (!settled)
            return false;
        // A menu comes from the card itself, beside its Open button.
        return mouseButton == 1
                   ? m_session.click(settled->center())
                   : m_session.click(settled->center() - QPoint(0, settled->rect.height()), {},
                                     mouseButton);
    }

    // Replaces a field's text through the keyboard.
    bool fill(const QString &fieldName, const QString &text) {
        if (!clickNamed(fieldName))
            return false;
        if (!m_session.key(QStringLiteral("ctrl+a")) || !m_session.key(QStringLiteral("BackSpace")))
            return false;
        if (!text.isEmpty() && !m_session.type(text))
            return false;
        return QTest::qWaitFor([&] {
            const std::optional<ProbeWidget> field = named(fieldName);
            return field && field->text == text;
        });
    }

    QList<ProbeWidget> tiles() {
        QList<ProbeWidget> shown;
        for (const ProbeWidget &widget : m_session.widgets(QStringLiteral("ProviderTile")))
            if (widget.visible)
                shown.append(widget);
        return shown;
    }

    // The tile whose name label reads the text.
    std::optional<ProbeWidget> tile(const QString &displayName) {
        const QList<ProbeWidget> all = m_session.widgets();
        for (const ProbeWidget &label : all) {
            if (!label.visible || !label.is(QStringLiteral("QLabel")) || label.text != displayName)
                continue;
            for (const ProbeWidget &candidate : all)
                if (candidate.visible && candidate.is(QStringLiteral("ProviderTile")) &&
                    candidate.rect.contains(label.rect))
                    return candidate;
        }
        return std::nullopt;
    }

    bool search(const QString &text) { return fill(QStringLiteral("providerSearch"), text); }

    // The picker from the ribbon's New Remote entry.
    bool openPicker() {
        return clickRibbonEntry(QStringLiteral("ribbonNewRemote")) &&
               waitNamed(QStringLiteral("newRemoteDialog")).has_value();
    }

    // Opens a provider's form from the picker through its search.
    bool openForm(const QString &query, const QString &displayName) {
        if (!named(QStringLiteral("newRemoteDialog")) && !openPicker())
            return false;
        if (!search(query))
            return false;
        std::optional<ProbeWidget> found;
        if (!QTest::qWaitFor([&] { return (found = tile(displayName)).has_value(); }, 10000))
            return false;
        return m_session.click(found->center()) &&
               waitNamed(QStringLiteral("remoteAddDialog")).has_value();
    }

    bool save() { return clickNamed(QStringLiteral("saveRemoteButton")); }

    bool labelShown(const QString &part) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible && w.text.contains(part))
                return true;
        return false;
    }

    // The short message at the bottom of the window, while it shows.
    QString toastText() {
        const std::optional<ProbeWidget> toast = m_session.widget(QStringLiteral("Toast"));
        return toast && toast->visible ? toast->text : QString();
    }

    // Closes the message that shows this text with its OK.
    bool dismissMessage(const QString &part) {
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] {
                    return labelShown(part) &&
                           (ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK"));
                },
                20000))
            return false;
        return m_session.click(ok->center()) &&
               QTest::qWaitFor([&] { return !labelShown(part); }, 10000);
    }

    // Switches the interface language as a user does, in the settings: `steps` entries down
    // the language list (negative: up), then closes the settings.
    bool switchLanguage(int steps, const QString &settingsTabText) {
        if (!named(QStringLiteral("ribbonGeneralSettings")) &&
            !clickNamed(QStringLiteral("menuTabSettings")))
            return false;
        if (!clickNamed(QStringLiteral("ribbonGeneralSettings")) ||
            !waitNamed(QStringLiteral("languageDropdown")))
            return false;
        std::optional<ProbeWidget> combo;
        QTest::qWaitFor(
            [&] {
                const std::optional<ProbeWidget> row = named(QStringLiteral("languageDropdown"));
                if (row)
                    for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QComboBox")))
                        if (w.visible && row->rect.contains(w.rect))
                            combo = w;
                return combo.has_value();
            },
            10000);
        if (!combo || !m_session.click(combo->center()))
            return false;
        QTest::qWaitFor([&] { return !m_session.widgets(QStringLiteral("QListView")).isEmpty(); },
                        5000);
        for (int i = 0; i < qAbs(steps); ++i)
            m_session.key(steps > 0 ? QStringLiteral("Down") : QStringLiteral("Up"));
        if (!m_session.key(QStringLiteral("Return")))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    const std::optional<ProbeWidget> tab = named(QStringLiteral("settingsTab0"));
                    return tab && tab->text == settingsTabText;
                },
                10000))
            return false;
        return clickNamed(QStringLiteral("settingsCloseButton")) &&
               QTest::qWaitFor([&] { return !named(QStringLiteral("languageDropdown")); }, 10000);
    }

    // rclone's own command on the program's configuration file, as another program would run
    // it while this one runs.
    static bool rcloneConfig(const QStringList &arguments) {
        QStringList command =
            QStringList{QStringLiteral("config")}
            << arguments
            << QStringList{QStringLiteral("--config"), DesktopSession::rcloneConfigPath()};
        // Only create and update would ask questions (and know the flag that stops them).
        if (arguments.value(0) != QLatin1String("delete"))
            command << QStringLiteral("--non-interactive");
        QProcess rclone;
        rclone.start(QStringLiteral("rclone"), command);
        return rclone.waitForFinished(30000) && rclone.exitCode() == 0;
    }

    // The remotes the cases before this one make through the form, made as another program
    // would when the case runs alone, then taken in by the remote list's reload: every case
    // stands on its own. Remotes already there are left as they are.
    bool haveRemotes(const QStringList &names) {
        const QJsonObject dump = configDump();
        bool made = false;
        for (const QString &name : names) {
            if (dump.contains(name))
                continue;
            QStringList arguments{QStringLiteral("create"), name};
            if (name == QLatin1String("nas-files"))
                arguments << QStringLiteral("webdav")
                          << QStringLiteral("url=http://127.0.0.1:9/dav")
                          << QStringLiteral("user=alice") << QStringLiteral("pass= pa55 word ");
            else if (name == QLatin1String("archive"))
                arguments << QStringLiteral("s3") << QStringLiteral("provider=Wasabi")
                          << QStringLiteral("access_key_id=AKIDEXAMPLE")
                          << QStringLiteral("secret_access_key=wJalrSECRETKEY")
                          << QStringLiteral("endpoint=s3.wasabisys.com")
                          << QStringLiteral("no_check_bucket=true");
            else if (name == QLatin1String("photos"))
                arguments << QStringLiteral("alias")
                          << QStringLiteral("remote=") +
                                 m_folders.filePath(QStringLiteral("photos"));
            else
                return false;
            if (!rcloneConfig(arguments))
                return false;
            made = true;
        }
        if (!made)
            return true;
        // What the program lists now holds them (the remote grid's reload, as a user would).
        const std::optional<ProbeWidget> reload = waitNamed(QStringLiteral("reloadRemotesButton"));
        return reload && m_session.click(reload->center()) &&
               QTest::qWaitFor(
                   [&] {
                       for (const QString &name : names)
                           if (!named(QStringLiteral("remotePanel_") + name))
                               return false;
                       return true;
                   },
                   20000);
    }

    // A remote made through the form, as a user does (what the program logs of it is checked
    // against the values typed).
    bool addThroughTheForm(const QString &name, const QString &url) {
        if (!openForm(QStringLiteral("webdav"), QStringLiteral("WebDAV")) ||
            !fill(QStringLiteral("remoteNameField"), name) ||
            !fill(QStringLiteral("optionField_url"), url) ||
            !fill(QStringLiteral("optionField_user"), QStringLiteral("alice")) ||
            !fill(QStringLiteral("optionField_pass"), QStringLiteral(" pa55 word ")) || !save() ||
            !formClosed())
            return false;
        return closePicker();
    }

    bool formClosed() {
        return QTest::qWaitFor([&] { return !named(QStringLiteral("remoteAddDialog")); }, 30000);
    }

    // The form closed with the passing notice reading `text`. The notice is watched for from
    // the moment the form is left, not once the form is seen gone: it passes in a few seconds,
    // and on a loaded machine seeing the form gone can take longer than that.
    bool formClosedTelling(const QString &text) {
        bool told = false;
        const bool closed = QTest::qWaitFor(
            [&] {
                told = told || toastText() == text;
                return told && !named(QStringLiteral("remoteAddDialog"));
            },
            30000);
        if (!closed)
            qWarning("form shown: %d, notice: \"%s\"", int(named("remoteAddDialog").has_value()),
                     qPrintable(toastText()));
        return closed;
    }

    bool closePicker() {
        if (!named(QStringLiteral("newRemoteDialog")))
            return true;
        return m_session.key(QStringLiteral("Escape")) &&
               QTest::qWaitFor([&] { return !named(QStringLiteral("newRemoteDialog")); });
    }

    // The program's own log from what it wrote to standard error: its entries start with an ISO
    // time ("2026-12-15T01:02:03.456 DEBUG ..."); the embedded rclone writes there too, its
    // entries starting "2026/12/15 01:02:03", and an entry's further lines follow its first.
    QString appLogText() {
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression ownEntry(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\S+ [A-Z]+ "));
        static const QRegularExpression rcloneEntry(
            QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} "));
        QStringList own;
        bool inOwnEntry = false;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (ownEntry.match(line).hasMatch())
                inOwnEntry = true;
            else if (rcloneEntry.match(line).hasMatch())
                inOwnEntry = false;
            if (inOwnEntry)
                own.append(line);
        }
        return own.join(QLatin1Char('\n'));
    }

private Q_SLOTS:
    void initTestCase() {
        // rclone's browser login listens on one fixed port; whatever else on the machine holds
        // it must not decide these tests.
        QString isolation;
        if (!enterPrivateNetworkNamespace(&isolation))
            qInfo("running on the machine's network (%s)", qPrintable(isolation));
        // The size of a small laptop, at which every screen here must be whole.
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        // A new user: an rclone configuration without remotes.
        DesktopSession::writeRcloneConfig({});
        QDir().mkpath(m_folders.filePath(QStringLiteral("photos")));
        m_logPath = m_folders.filePath(QStringLiteral("program.log"));
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        m_session.setStandardErrorFile(m_logPath);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void pickerMatchesTheServersCatalogue() {
        QVERIFY2(clickNamed(QStringLiteral("addYourStorage")), "no Add Your Storage tile");
        const std::optional<ProbeWidget> tabs = waitNamed(QStringLiteral("providerTabs"));
        QVERIFY(tabs);
        QCOMPARE(tabs->tabs.size(), 6);

        const QStringList backends = serverBackends();
        QVERIFY(backends.size() > 30);
        QMap<QString, int> expected;
        for (const RemoteProviderInfo &row : remoteProviderInfoList()) {
            if (!backends.contains(row.baseProvider))
                continue;
            ++expected[QStringLiteral("all")];
            ++expected[remoteCategoryName(row.category)];
        }
        QSet<QString> catalogued;
        for (const RemoteProviderInfo &row : remoteProviderInfoList())
            catalogued.insert(row.baseProvider);
        for (const QString &backend : backends)
            if (!catalogued.contains(backend))
                ++expected[QStringLiteral("all")];

        for (const auto &[label, rect] : tabs->tabs) {
            QVERIFY(m_session.click(rect.center()));
            QTRY_COMPARE_WITH_TIMEOUT(tiles().size(), expected.value(label), 10000);
            if (label == QLatin1String("all"))
                m_session.screenshot(QStringLiteral("remotes-picker-all"));
        }
        QVERIFY(m_session.click(tabs->tabs.first().second.center()));

        // Search by backend and by display name, on every tab.
        QVERIFY(search(QStringLiteral("s3")));
        int s3 = 0;
        for (const RemoteProviderInfo &row : remoteProviderInfoList())
            if (backends.contains(row.baseProvider) &&
                (row.baseProvider.toLower().contains(QLatin1String("s3")) ||
                 row.displayName.toLower().contains(QLatin1String("s3"))))
                ++s3;
        QTRY_COMPARE_WITH_TIMEOUT(tiles().size(), s3, 10000);
        m_session.screenshot(QStringLiteral("remotes-picker-search"));
        QVERIFY(search(QStringLiteral("aws")));
        QTRY_COMPARE_WITH_TIMEOUT(tiles().size(), 0, 10000);
        QVERIFY(search(QString()));
        QTRY_COMPARE_WITH_TIMEOUT(tiles().size(), expected.value(QStringLiteral("all")), 10000);
    }

    void webdavRemoteFromTheForm() {
        QVERIFY(openForm(QStringLiteral("webdav"), QStringLiteral("WebDAV")));
        // Nothing is called missing before the user could have typed it.
        QTRY_VERIFY(named(QStringLiteral("optionError_url")).has_value());
        QCOMPARE(named(QStringLiteral("remoteNameError"))->text, QString());
        QCOMPARE(named(QStringLiteral("optionError_url"))->text, QString());
        m_session.screenshot(QStringLiteral("remotes-form-webdav-fresh"));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("nas-files")));
        QVERIFY(fill(QStringLiteral("optionField_url"), QStringLiteral("http://127.0.0.1:9/dav")));
        QVERIFY(fill(QStringLiteral("optionField_user"), QStringLiteral("alice")));
        QVERIFY(fill(QStringLiteral("optionField_pass"), QStringLiteral(" pa55 word ")));
        QVERIFY(clickNamed(QStringLiteral("advancedOptionsButton")));
        QVERIFY(waitNamed(QStringLiteral("optionField_bearer_token_command")));
        // rclone's Markdown links read as words, and can be followed.
        QVERIFY(named(QStringLiteral("optionHelp_encoding"))
                    .value_or(ProbeWidget())
                    .text.contains(QStringLiteral(">encoding section in the overview</a>")));
        m_session.screenshot(QStringLiteral("remotes-form-webdav-advanced"));
        QVERIFY(save());
        // Told, over the picker that stays for the next remote.
        QVERIFY(formClosedTelling(QStringLiteral("Remote \"nas-files\" added.")));
        m_session.screenshot(QStringLiteral("remotes-added-told"));
        QVERIFY(named(QStringLiteral("newRemoteDialog")).has_value());

        const QJsonObject remote = configDump().value(QStringLiteral("nas-files")).toObject();
        QCOMPARE(keysOf(remote), (QSet<QString>{"type", "url", "user", "pass"}));
        QCOMPARE(remote.value("type").toString(), QStringLiteral("webdav"));
        QCOMPARE(remote.value("url").toString(), QStringLiteral("http://127.0.0.1:9/dav"));
        QCOMPARE(remote.value("user").toString(), QStringLiteral("alice"));
        // Stored obscured, never in plain text; revealed it is what was typed, blanks included.
        QVERIFY(remote.value("pass").toString() != QLatin1String(" pa55 word "));
        QProcess reveal;
        reveal.start(QStringLiteral("rclone"), {QStringLiteral("reveal"), QStringLiteral("--"),
                                                remote.value("pass").toString()});
        QVERIFY(reveal.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(reveal.readAllStandardOutput()).chopped(1),
                 QStringLiteral(" pa55 word "));
    }

    void s3RemoteOfAListedProvider() {
        QVERIFY(openForm(QStringLiteral("wasabi"), QStringLiteral("Wasabi")));
        // The provider is fixed by the row and shown read-only.
        QTRY_COMPARE(named(QStringLiteral("optionField_provider")).value_or(ProbeWidget()).text,
                     QStringLiteral("Wasabi"));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("archive")));
        QVERIFY(fill(QStringLiteral("optionField_access_key_id"), QStringLiteral("AKIDEXAMPLE")));
        QVERIFY(fill(QStringLiteral("optionField_secret_access_key"),
                     QStringLiteral("wJalrSECRETKEY")));
        QVERIFY(fill(QStringLiteral("optionField_endpoint"), QStringLiteral("s3.wasabisys.com")));
        m_session.screenshot(QStringLiteral("remotes-form-s3"));
        QVERIFY(save());
        QVERIFY(formClosed());

        const QJsonObject remote = configDump().value(QStringLiteral("archive")).toObject();
        QCOMPARE(keysOf(remote),
                 (QSet<QString>{"type", "provider", "access_key_id", "secret_access_key",
                                "endpoint", "no_check_bucket"}));
        QCOMPARE(remote.value("type").toString(), QStringLiteral("s3"));
        QCOMPARE(remote.value("provider").toString(), QStringLiteral("Wasabi"));
        QCOMPARE(remote.value("endpoint").toString(), QStringLiteral("s3.wasabisys.com"));
        QCOMPARE(remote.value("no_check_bucket").toString(), QStringLiteral("true"));
    }

    void aliasRemote() {
        QVERIFY(openForm(QStringLiteral("alias"), QStringLiteral("Alias")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("photos")));
        QVERIFY(fill(QStringLiteral("optionField_remote"), m_folders.filePath("photos")));
        QVERIFY(save());
        QVERIFY(formClosed());
        const QJsonObject remote = configDump().value(QStringLiteral("photos")).toObject();
        QCOMPARE(keysOf(remote), (QSet<QString>{"type", "remote"}));
        QCOMPARE(remote.value("remote").toString(), m_folders.filePath("photos"));
    }

    // An alias's tab offers Mount alike in the path bar and in the folder tree's menu, whose
    // entry opens the mount dialog on the alias; nothing is written by looking.
    void aliasTabOffersMountAlike() {
        QVERIFY(haveRemotes({QStringLiteral("photos")}));
        const QJsonObject before = configDump();
        QVERIFY(closePicker());
        QVERIFY(openTab(QStringLiteral("photos")));
        std::optional<ProbeWidget> button;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ProbeWidget &w : m_session.widgets())
                    if (w.visible && w.name == QLatin1String("mountButton"))
                        button = w;
                return button && button->enabled;
            }(),
            20000);
        std::optional<ProbeWidget> tree;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                tree.reset();
                for (const ProbeWidget &w : m_session.widgets(QStringLiteral("ExplorerTreeView")))
                    if (w.visible && (!tree || w.rect.x() < tree->rect.x()))
                        tree = w;
                return tree && !m_session.rows(*tree).isEmpty();
            }(),
            20000);
        const ProbeRow root = m_session.rows(*tree).first();
        QVERIFY(m_session.click(root.pointAt(), {}, 3));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ProbeAction &action : m_session.menuActions())
                    if (action.name == QLatin1String("mount"))
                        return true;
                return false;
            }(),
            10000);
        m_session.screenshot(QStringLiteral("remotes-alias-tree-menu-mount"));
        QVERIFY(m_session.chooseMenuAction(QStringLiteral("mount")));
        QVERIFY(waitNamed(QStringLiteral("mountDialog")));
        QTRY_COMPARE(named(QStringLiteral("remoteBox")).value_or(ProbeWidget()).text,
                     QStringLiteral("photos"));
        m_session.screenshot(QStringLiteral("remotes-alias-mount-dialog"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("mountDialog")), 10000);
        QCOMPARE(configDump(), before);
    }

    void duplicateNameAndMissingValueAreRefused() {
        QVERIFY(haveRemotes({QStringLiteral("archive")}));
        const QJsonObject before = configDump();
        QVERIFY(openForm(QStringLiteral("alias"), QStringLiteral("Alias")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("archive")));
        QVERIFY(fill(QStringLiteral("optionField_remote"), QStringLiteral("/tmp")));
        QVERIFY(save());
        QTRY_COMPARE(named(QStringLiteral("remoteNameError")).value_or(ProbeWidget()).text,
                     QStringLiteral("A remote with the same name already exists. Please enter a "
                                    "different remote name."));
        m_session.screenshot(QStringLiteral("remotes-form-duplicate"));

        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("second")));
        QVERIFY(fill(QStringLiteral("optionField_remote"), QString()));
        QVERIFY(save());
        QTRY_VERIFY(named(QStringLiteral("optionError_remote")).has_value());
        QCOMPARE(named(QStringLiteral("optionError_remote")).value_or(ProbeWidget()).text,
                 QStringLiteral("This field is required"));
        m_session.screenshot(QStringLiteral("remotes-form-missing"));
        QVERIFY(named(QStringLiteral("remoteAddDialog")).has_value());
        QCOMPARE(configDump(), before);
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
    }

    void editChangesOnlyWhatTheUserChanged() {
        QVERIFY(haveRemotes({QStringLiteral("nas-files")}));
        // The remote opened as a tab; its path row's edit button opens the form.
        QVERIFY(openTab(QStringLiteral("nas-files")));
        QVERIFY(clickNamed(QStringLiteral("editRemoteButton")));
        QVERIFY(waitNamed(QStringLiteral("remoteAddDialog")));
        QTRY_COMPARE_WITH_TIMEOUT(
            named(QStringLiteral("optionField_user")).value_or(ProbeWidget()).text,
            QStringLiteral("alice"), 20000);
        // The stored password is not put back into its field.
        QCOMPARE(named(QStringLiteral("optionField_pass")).value_or(ProbeWidget()).text, QString());
        QVERIFY(fill(QStringLiteral("optionField_user"), QStringLiteral("bob")));
        m_session.screenshot(QStringLiteral("remotes-form-edit"));
        const QString storedPass =
            configDump().value("nas-files").toObject().value("pass").toString();
        QVERIFY(save());
        QVERIFY(formClosed());
        const QJsonObject remote = configDump().value(QStringLiteral("nas-files")).toObject();
        QCOMPARE(keysOf(remote), (QSet<QString>{"type", "url", "user", "pass"}));
        QCOMPARE(remote.value("user").toString(), QStringLiteral("bob"));
        QCOMPARE(remote.value("pass").toString(), storedPass);
    }

    // A remote another program added while this one runs is never replaced: not by the path
    // bar's alias (the list shown did not know it yet), not by the form.
    void remoteAddedOutsideIsNeverReplaced() {
        QVERIFY(rcloneConfig({QStringLiteral("create"), QStringLiteral("foo"),
                              QStringLiteral("webdav"), QStringLiteral("url=http://127.0.0.1:9/x"),
                              QStringLiteral("user=keepme")}));
        const QJsonObject before = configDump().value(QStringLiteral("foo")).toObject();
        QCOMPARE(before.value("user").toString(), QStringLiteral("keepme"));

        // The nas-files tab the edit left open: its star makes an alias of its folder.
        QVERIFY(clickNamed(QStringLiteral("aliasButton")));
        QVERIFY(waitNamed(QStringLiteral("createAliasDialog")));
        QVERIFY(fill(QStringLiteral("aliasNameField"), QStringLiteral("foo")));
        QVERIFY(clickNamed(QStringLiteral("createAliasButton")));
        // The list shown did not hold it: the server's own list refuses it, with the reason.
        const QString taken = QStringLiteral("already exists");
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(taken), 20000);
        m_session.screenshot(QStringLiteral("remotes-alias-refused"));
        QVERIFY(dismissMessage(taken));
        QCOMPARE(configDump().value(QStringLiteral("foo")).toObject(), before);
        // The list now knows it: a second try says why.
        QVERIFY(clickNamed(QStringLiteral("createAliasButton")));
        QVERIFY(dismissMessage(taken));
        QVERIFY(clickNamed(QStringLiteral("closeAliasDialog")));
        QTRY_VERIFY(!named(QStringLiteral("createAliasDialog")));

        // The form: refused with its reason, nothing written.
        QVERIFY(openForm(QStringLiteral("alias"), QStringLiteral("Alias")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("foo")));
        QVERIFY(fill(QStringLiteral("optionField_remote"), QStringLiteral("/tmp")));
        QVERIFY(save());
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("already exists")), 20000);
        QCOMPARE(configDump().value(QStringLiteral("foo")).toObject(), before);
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
        QVERIFY(rcloneConfig({QStringLiteral("delete"), QStringLiteral("foo")}));
    }

    // rclone 1.60 stores "mydav " as typed and reads it back as "mydav", whose url it then
    // replaces: a name with a blank at either end is refused under the field, in English and in
    // German after a live switch to dark, and nothing is written. A remote written outside with a
    // blank before its name goes by the name rclone lists: the form refuses that name as taken,
    // and its card's Delete takes that remote alone.
    void nameWithABlankAtAnEndIsRefused() {
        QVERIFY(rcloneConfig({QStringLiteral("create"), QStringLiteral("mydav"),
                              QStringLiteral("webdav"),
                              QStringLiteral("url=http://127.0.0.1:9/keep")}));
        const QJsonObject kept = configDump().value(QStringLiteral("mydav")).toObject();
        QCOMPARE(kept.value("url").toString(), QStringLiteral("http://127.0.0.1:9/keep"));
        const auto rawConfig = [] {
            QFile file(DesktopSession::rcloneConfigPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        struct Try {
            QString name;
            bool german;
            QString reason;
        };
        const QList<Try> tries{
            {QStringLiteral("mydav "), false,
             QStringLiteral("A remote name must not start or end with a space.")},
            {QStringLiteral(" mydav"), false,
             QStringLiteral("A remote name must not start or end with a space.")},
            {QStringLiteral("mydav "), true,
             QStringLiteral("Ein Remote-Name darf nicht mit einem Leerzeichen beginnen oder "
                            "enden.")}};
        for (const Try &attempt : tries) {
            if (attempt.german)
                QVERIFY(m_session.switchLook(3, true));
            QVERIFY(openForm(QStringLiteral("webdav"), QStringLiteral("WebDAV")));
            QVERIFY(fill(QStringLiteral("remoteNameField"), attempt.name));
            QVERIFY(fill(QStringLiteral("optionField_url"),
                         QStringLiteral("http://127.0.0.1:9/other")));
            QVERIFY(save());
            QTRY_COMPARE(named(QStringLiteral("remoteNameError")).value_or(ProbeWidget()).text,
                         attempt.reason);
            m_session.screenshot(QStringLiteral("remotes-form-blank-name") +
                                 (attempt.german ? QStringLiteral("-de-dark") : QString()));
            QVERIFY(named(QStringLiteral("remoteAddDialog")).has_value());
            QCOMPARE(configDump().value(QStringLiteral("mydav")).toObject(), kept);
            QVERIFY(!rawConfig().contains("[mydav ]"));
            QVERIFY(!rawConfig().contains("[ mydav]"));
            QVERIFY(clickNamed(QStringLiteral("cancelButton")));
            QVERIFY(formClosed());
            QVERIFY(closePicker());
            if (attempt.german)
                QVERIFY(m_session.switchLook(0, false));
        }

        // Written by hand with a blank before its name.
        {
            QFile file(DesktopSession::rcloneConfigPath());
            QVERIFY(file.open(QIODevice::Append));
            file.write("\n[ outside]\ntype = alias\nremote = " +
                       QFile::encodeName(m_folders.filePath(QStringLiteral("photos"))) + "\n");
        }
        QTRY_VERIFY_WITH_TIMEOUT(configDump().contains(QStringLiteral("outside")), 20000);
        QVERIFY(openForm(QStringLiteral("alias"), QStringLiteral("Alias")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("outside")));
        QVERIFY(fill(QStringLiteral("optionField_remote"), QStringLiteral("/tmp")));
        QVERIFY(save());
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(QStringLiteral("already exists")), 20000);
        // The server's refusal comes as a message over the form.
        for (const ProbeWidget &ok : m_session.widgets(QStringLiteral("QAbstractButton")))
            if (ok.visible && ok.text == QLatin1String("OK"))
                QVERIFY(m_session.click(ok.center()));
        m_session.screenshot(QStringLiteral("remotes-blank-name-taken"));
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
        QVERIFY(clickRibbonEntry(QStringLiteral("ribbonRemoteManager")));
        QVERIFY(waitNamed(QStringLiteral("remoteManagerDialog")));
        QVERIFY(waitNamed(QStringLiteral("remoteCard_outside")));
        QVERIFY(waitNamed(QStringLiteral("remoteCard_mydav")));
        const QJsonObject before = configDump();
        QVERIFY(clickInCard(QStringLiteral("outside"), QStringLiteral("deleteRemoteButton")));
        QVERIFY(waitNamed(QStringLiteral("deleteRemoteDialog")));
        QVERIFY(clickNamed(QStringLiteral("confirmDeleteRemoteButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("remoteCard_outside")), 20000);
        QJsonObject expected = before;
        expected.remove(QStringLiteral("outside"));
        QCOMPARE(configDump(), expected);
        QVERIFY(!rawConfig().contains("outside"));
        QVERIFY(named(QStringLiteral("remoteCard_mydav")).has_value());
        m_session.screenshot(QStringLiteral("remotes-blank-name-deleted"));
        QVERIFY(clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY(!named(QStringLiteral("remoteManagerDialog")));
        QVERIFY(rcloneConfig({QStringLiteral("delete"), QStringLiteral("mydav")}));
    }

    // A browser login given up on (the busy layer's close) leaves no half-made remote: Add
    // Remote works again with the same values, and again nothing stays.
    void cancelledBrowserLoginLeavesNothing() {
        const QJsonObject before = configDump();
        QVERIFY(openForm(QStringLiteral("dropbox"), QStringLiteral("Dropbox for Business")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("mydbx")));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QVERIFY(save());
            // rclone stores the remote, then waits for the login.
            QTRY_VERIFY_WITH_TIMEOUT(configDump().contains(QStringLiteral("mydbx")), 30000);
            QVERIFY(named(QStringLiteral("remoteBusyLayer")).has_value());
            if (attempt == 1)
                m_session.screenshot(QStringLiteral("remotes-login-waiting"));
            QVERIFY(clickNamed(QStringLiteral("cancelBrowserLoginButton")));
            // The toast goes away by itself after a few seconds: it is read first, and the
            // configuration (each look a run of rclone, slow on a busy machine) after it. The
            // program tells only once the half-made remote is gone.
            QTRY_COMPARE_WITH_TIMEOUT(toastText(),
                                      QStringLiteral("The browser login was cancelled. Nothing "
                                                     "was added."),
                                      30000);
            if (attempt == 1)
                m_session.screenshot(QStringLiteral("remotes-login-cancelled"));
            QVERIFY(!configDump().contains(QStringLiteral("mydbx")));
            // The values stay for another try.
            QCOMPARE(named(QStringLiteral("remoteNameField")).value_or(ProbeWidget()).text,
                     QStringLiteral("mydbx"));
            QVERIFY(!labelShown(QStringLiteral("already exists")));
        }
        QCOMPARE(configDump(), before);
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
    }

    // Another login (here a listener the test holds) has rclone's login address: the user reads
    // why the login cannot start, nothing is added, and the values stay for another try.
    void busyLoginAddressIsTold() {
        const QJsonObject before = configDump();
        QTcpServer otherLogin;
        QVERIFY2(otherLogin.listen(QHostAddress::LocalHost, 53682),
                 qPrintable(otherLogin.errorString()));
        QVERIFY(openForm(QStringLiteral("dropbox"), QStringLiteral("Dropbox")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("mydbx")));
        QVERIFY(save());
        const QString told = QStringLiteral("127.0.0.1:53682 is in use by another login");
        QTRY_VERIFY_WITH_TIMEOUT(labelShown(told), 30000);
        m_session.screenshot(QStringLiteral("remotes-login-address-busy"));
        QVERIFY(dismissMessage(told));
        QCOMPARE(configDump(), before);
        QCOMPARE(named(QStringLiteral("remoteNameField")).value_or(ProbeWidget()).text,
                 QStringLiteral("mydbx"));
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
    }

    // Every way out of a form that waits for a browser login ends the login: nothing stays in
    // rclone's configuration, rclone's authorization port is free again, the user is told, and
    // the same remote can be tried again at once.
    void everyWayOutOfABrowserLoginEndsIt_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("click beside the form") << QStringLiteral("outside");
    }

    void everyWayOutOfABrowserLoginEndsIt() {
        QFETCH(QString, way);
        const QJsonObject before = configDump();
        QVERIFY(openForm(QStringLiteral("dropbox"), QStringLiteral("Dropbox for Business")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("mydbx")));
        QVERIFY(save());
        QTRY_VERIFY_WITH_TIMEOUT(configDump().contains(QStringLiteral("mydbx")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!loginPortFree(), 30000);
        const std::optional<ProbeWidget> form = named(QStringLiteral("remoteAddDialog"));
        QVERIFY(form);
        if (way == QLatin1String("escape")) {
            QVERIFY(m_session.key(QStringLiteral("Escape")));
        } else {
            // The dimmed layer beside the form, below the window's title bar.
            QVERIFY(form->rect.left() > 20);
            QVERIFY(m_session.click(QPoint(form->rect.left() - 10, form->rect.center().y())));
        }
        QVERIFY(formClosedTelling(QStringLiteral("The browser login was cancelled. Nothing was "
                                                 "added.")));
        m_session.screenshot(QStringLiteral("remotes-login-left-") + way);
        QVERIFY(!configDump().contains(QStringLiteral("mydbx")));
        QTRY_VERIFY_WITH_TIMEOUT(loginPortFree(), 30000);

        // Tried again at once: the login starts anew, not refused by a name or a taken port.
        QVERIFY(openForm(QStringLiteral("dropbox"), QStringLiteral("Dropbox for Business")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("mydbx")));
        QVERIFY(save());
        QTRY_VERIFY_WITH_TIMEOUT(!loginPortFree(), 30000);
        QVERIFY(configDump().contains(QStringLiteral("mydbx")));
        QVERIFY(!labelShown(QStringLiteral("address already in use")));
        QVERIFY(clickNamed(QStringLiteral("cancelBrowserLoginButton")));
        QTRY_COMPARE_WITH_TIMEOUT(toastText(),
                                  QStringLiteral("The browser login was cancelled. Nothing was "
                                                 "added."),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(loginPortFree(), 30000);
        QCOMPARE(configDump(), before);
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
    }

    // The same way out in German and in the dark theme, switched live: the form waiting for the
    // login, and the word after Esc.
    void browserLoginLeftInGermanAndDark() {
        QVERIFY(m_session.switchLook(3, true));
        QVERIFY(openForm(QStringLiteral("dropbox"), QStringLiteral("Dropbox for Business")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("mydbx")));
        QVERIFY(save());
        QTRY_VERIFY_WITH_TIMEOUT(!loginPortFree(), 30000);
        m_session.screenshot(QStringLiteral("remotes-login-waiting-de-dark"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        QVERIFY(formClosedTelling(QStringLiteral("Browser-Anmeldung abgebrochen. Nichts "
                                                 "hinzugefügt.")));
        m_session.screenshot(QStringLiteral("remotes-login-left-de-dark"));
        QTRY_VERIFY_WITH_TIMEOUT(loginPortFree(), 30000);
        QVERIFY(!configDump().contains(QStringLiteral("mydbx")));
        QVERIFY(closePicker());
        QVERIFY(m_session.switchLook(0, false));
    }

    // The screens of this area in French at 1024x768: the picker's names, the form's help, and
    // the manager's cards whole (their buttons inside the grid, which scrolls or takes fewer
    // columns).
    void frenchAtTheDefaultSize() {
        QVERIFY(haveRemotes(
            {QStringLiteral("nas-files"), QStringLiteral("archive"), QStringLiteral("photos")}));
        const QJsonObject french = [] {
            QFile file(QStringLiteral(":/l10n/messages/fr.json"));
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                                  : QJsonObject();
        }();
        QVERIFY(switchLanguage(2, french.value(QStringLiteral("general")).toString()));

        QVERIFY(clickRibbonEntry(QStringLiteral("ribbonRemoteManager")));
        QVERIFY(waitNamed(QStringLiteral("remoteManagerDialog")));
        for (const char *remote : {"nas-files", "archive", "photos"})
            QVERIFY2(waitNamed(QStringLiteral("remoteCard_") + QLatin1String(remote)), remote);
        const std::optional<ProbeWidget> grid = waitNamed(QStringLiteral("remoteCardScroll"));
        QVERIFY(grid);
        m_session.screenshot(QStringLiteral("remotes-manager-fr"));
        // Each card inside the grid's width, holding its Edit, Delete and Open whole. (The
        // explorer behind the manager has buttons of these names too: only a card's count.)
        const auto cardWhole = [&](const QString &remote) {
            const std::optional<ProbeWidget> card = named(QStringLiteral("remoteCard_") + remote);
            if (!card || card->rect.left() < grid->rect.left() ||
                card->rect.right() > grid->rect.right())
                return false;
            QSet<QString> inside;
            for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QAbstractButton")))
                if (w.visible && card->rect.contains(w.rect) &&
                    (w.name == QLatin1String("openRemoteButton") || !w.text.isEmpty()))
                    inside.insert(w.name);
            return inside.contains(QStringLiteral("editRemoteButton")) &&
                   inside.contains(QStringLiteral("deleteRemoteButton")) &&
                   inside.contains(QStringLiteral("openRemoteButton"));
        };
        for (const char *remote : {"nas-files", "archive", "photos"})
            QTRY_VERIFY2_WITH_TIMEOUT(cardWhole(QLatin1String(remote)), remote, 20000);
        QVERIFY(clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY(!named(QStringLiteral("remoteManagerDialog")));

        QVERIFY(openPicker());
        QTRY_VERIFY_WITH_TIMEOUT(tiles().size() > 30, 10000);
        m_session.screenshot(QStringLiteral("remotes-picker-fr"));
        QVERIFY(openForm(QStringLiteral("webdav"), QStringLiteral("WebDAV")));
        QVERIFY(clickNamed(QStringLiteral("advancedOptionsButton")));
        QVERIFY(waitNamed(QStringLiteral("optionHelp_encoding")));
        m_session.screenshot(QStringLiteral("remotes-form-fr"));
        QVERIFY(clickNamed(QStringLiteral("cancelButton")));
        QVERIFY(formClosed());
        QVERIFY(closePicker());
        QVERIFY(switchLanguage(-2, QStringLiteral("General")));
    }

    void managerEditsAndDeletes() {
        QVERIFY(haveRemotes(
            {QStringLiteral("nas-files"), QStringLiteral("archive"), QStringLiteral("photos")}));
        QVERIFY(clickRibbonEntry(QStringLiteral("ribbonRemoteManager")));
        QVERIFY(waitNamed(QStringLiteral("remoteManagerDialog")));
        for (const char *remote : {"nas-files", "archive", "photos"})
            QVERIFY2(waitNamed(QStringLiteral("remoteCard_") + QLatin1String(remote)), remote);
        m_session.screenshot(QStringLiteral("remotes-manager"));

        // Open shows the remote's tab: the manager goes out of its way.
        QVERIFY(clickInCard(QStringLiteral("photos"), QStringLiteral("openRemoteButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("remoteManagerDialog")), 10000);
        QStringList tabs;
        const bool opened = QTest::qWaitFor(
            [&] {
                // The explorer's tabs: "tab0", "tab1", ... with their labels.
                tabs.clear();
                static const QRegularExpression tabName(QStringLiteral("^tab\\d+$"));
                for (const ProbeWidget &tab : m_session.widgets())
                    if (tab.visible && tabName.match(tab.name).hasMatch())
                        tabs.append(tab.text);
                return tabs.contains(QStringLiteral("photos"));
            },
            20000);
        m_session.screenshot(QStringLiteral("remotes-manager-opened"));
        QVERIFY2(opened, qPrintable(tabs.join(QLatin1Char('|'))));
        QVERIFY(clickRibbonEntry(QStringLiteral("ribbonRemoteManager")));
        QVERIFY(waitNamed(QStringLiteral("remoteManagerDialog")));
        for (const char *remote : {"nas-files", "archive", "photos"})
            QVERIFY2(waitNamed(QStringLiteral("remoteCard_") + QLatin1String(remote)), remote);

        // The card's menu opens the tab as its button does, and the manager goes as well.
        QVERIFY(clickInCard(QStringLiteral("nas-files"), QStringLiteral("openRemoteButton"), 3));
        QVERIFY(m_session.chooseMenuAction(QStringLiteral("open")));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("remoteManagerDialog")), 10000);
        const bool openedByMenu = QTest::qWaitFor(
            [&] {
                tabs.clear();
                static const QRegularExpression tabName(QStringLiteral("^tab\\d+$"));
                for (const ProbeWidget &tab : m_session.widgets())
                    if (tab.visible && tabName.match(tab.name).hasMatch())
                        tabs.append(tab.text);
                return tabs.contains(QStringLiteral("nas-files"));
            },
            20000);
        QVERIFY2(openedByMenu, qPrintable(tabs.join(QLatin1Char('|'))));
        QVERIFY(clickRibbonEntry(QStringLiteral("ribbonRemoteManager")));
        QVERIFY(waitNamed(QStringLiteral("remoteManagerDialog")));
        for (const char *remote : {"nas-files", "archive", "photos"})
            QVERIFY2(waitNamed(QStringLiteral("remoteCard_") + QLatin1String(remote)), remote);

        // The S3 remote: a new endpoint; the keys stay as stored.
        const QJsonObject s3Before = configDump().value(QStringLiteral("archive")).toObject();
        QVERIFY(clickInCard(QStringLiteral("archive"), QStringLiteral("editRemoteButton")));
        const bool editing = waitNamed(QStringLiteral("remoteAddDialog")).has_value();
        m_session.screenshot(QStringLiteral("remotes-manager-edit"));
        QVERIFY(editing);
        QTRY_COMPARE_WITH_TIMEOUT(
            named(QStringLiteral("optionField_endpoint")).value_or(ProbeWidget()).text,
            QStringLiteral("s3.wasabisys.com"), 20000);
        QVERIFY(fill(QStringLiteral("optionField_endpoint"),
                     QStringLiteral("s3.eu-central-1.wasabisys.com")));
        QVERIFY(save());
        QVERIFY(formClosed());
        QJsonObject s3After = configDump().value(QStringLiteral("archive")).toObject();
        QCOMPARE(s3After.value("endpoint").toString(),
                 QStringLiteral("s3.eu-central-1.wasabisys.com"));
        s3After.insert(QStringLiteral("endpoint"), s3Before.value("endpoint"));
        QCOMPARE(s3After, s3Before);

        // The alias: another folder.
        const QString elsewhere = m_folders.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(clickInCard(QStringLiteral("photos"), QStringLiteral("editRemoteButton")));
        QVERIFY(waitNamed(QStringLiteral("remoteAddDialog")));
        QTRY_COMPARE_WITH_TIMEOUT(
            named(QStringLiteral("optionField_remote")).value_or(ProbeWidget()).text,
            m_folders.filePath(QStringLiteral("photos")), 20000);
        QVERIFY(fill(QStringLiteral("optionField_remote"), elsewhere));
        QVERIFY(save());
        QVERIFY(formClosed());
        const QJsonObject alias = configDump().value(QStringLiteral("photos")).toObject();
        QCOMPARE(keysOf(alias), (QSet<QString>{"type", "remote"}));
        QCOMPARE(alias.value("remote").toString(), elsewhere);

        // Each delete is confirmed, names the remote, and takes only that remote.
        QSet<QString> left{"nas-files", "archive", "photos"};
        for (const QString &remote :
             {QStringLiteral("photos"), QStringLiteral("archive"), QStringLiteral("nas-files")}) {
            const QJsonObject before = configDump();
            QVERIFY(clickInCard(remote, QStringLiteral("deleteRemoteButton")));
            QVERIFY(waitNamed(QStringLiteral("deleteRemoteDialog")));
            QVERIFY(named(QStringLiteral("deleteRemoteMessage"))
                        .value_or(ProbeWidget())
                        .text.contains(remote));
            if (remote == QLatin1String("photos")) {
                // The confirmation's Delete is a red button whose label reads on it.
                const QImage shot(m_session.screenshot(QStringLiteral("remotes-manager-delete")));
                const std::optional<ProbeWidget> confirm =
                    named(QStringLiteral("confirmDeleteRemoteButton"));
                QVERIFY(confirm && !shot.isNull());
                const InkMeasure ink = measureInk(shot.copy(confirm->rect.adjusted(4, 4, -4, -4)));
                QVERIFY2(ink.ground.red() > ink.ground.green() + 60 &&
                             ink.ground.red() > ink.ground.blue() + 60 && ink.contrast >= 4.5,
                         describe(ink));
            }
            QVERIFY(clickNamed(QStringLiteral("confirmDeleteRemoteButton")));
            QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("remoteCard_") + remote), 20000);
            left.remove(remote);
            QJsonObject expected = before;
            expected.remove(remote);
            QCOMPARE(configDump(), expected);
            QCOMPARE(keysOf(configDump()), left);
        }
        m_session.screenshot(QStringLiteral("remotes-manager-empty"));
        QVERIFY(clickNamed(QStringLiteral("closeButton")));
        QTRY_VERIFY(!named(QStringLiteral("remoteManagerDialog")));
    }

    void logHoldsNoOptionValue() {
        // Alone, this case makes a remote of its own through the form first.
        if (!appLogText().contains(QLatin1String("createRemote"))) {
            QVERIFY(addThroughTheForm(QStringLiteral("logged"),
                                      QStringLiteral("http://127.0.0.1:9/dav")));
            QVERIFY(rcloneConfig({QStringLiteral("delete"), QStringLiteral("logged")}));
        }
        const QString log = appLogText();
        QVERIFY2(log.contains(QLatin1String("createRemote")), "the log was not written");
        for (const char *value : {"pa55", "alice", "bob", "AKIDEXAMPLE", "wJalrSECRETKEY",
                                  "wasabisys.com", "127.0.0.1:9/dav", "elsewhere"}) {
            QString line;
            for (const QString &candidate : log.split(QLatin1Char('\n'))) {
                // The listing of the opened WebDAV remote failed, and rclone's error answer,
                // kept as it came, names the address it could not reach.
                if (candidate.contains(QLatin1String("\"error\":")) &&
                    candidate.contains(QLatin1String("dial tcp 127.0.0.1:9")))
                    continue;
                // The listing's own error line quotes that reason, so the user can see why.
                if (candidate.contains(QLatin1String("Failed to load file items")) &&
                    candidate.contains(QLatin1String("dial tcp 127.0.0.1:9")))
                    continue;
                // So does the remote card's usage request, whose failure the listing may take.
                if (candidate.contains(QLatin1String("Failed to fetch about for")) &&
                    candidate.contains(QLatin1String("dial tcp 127.0.0.1:9")))
                    continue;
                if (candidate.contains(QLatin1String(value)))
                    line = candidate;
            }
            QVERIFY2(line.isEmpty(), qPrintable(line));
        }
    }

    // A quit while a browser login waits (the window's close, where there is no tray, is the
    // same quit) ends the login before rclone stops: nothing half-made stays in rclone's
    // configuration for the next start, and the port is free.
    void quitDuringBrowserLoginLeavesNothing() {
        const QJsonObject before = configDump();
        QVERIFY(!before.contains(QStringLiteral("mydbx")));
        QVERIFY(openForm(QStringLiteral("dropbox"), QStringLiteral("Dropbox for Business")));
        QVERIFY(fill(QStringLiteral("remoteNameField"), QStringLiteral("mydbx")));
        QVERIFY(save());
        QTRY_VERIFY_WITH_TIMEOUT(configDump().contains(QStringLiteral("mydbx")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!loginPortFree(), 30000);
        QVERIFY(m_session.terminate(60000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        QVERIFY(loginPortFree());
        QCOMPARE(configDump(), before);
        QVERIFY(appLogText().contains(QStringLiteral("Ending the browser login")));
    }

private:
    // Opens a remote as a tab of the first panel through its "+" menu, which lists the remotes;
    // its path row then offers the edit button.
    bool openTab(const QString &remote) {
        std::optional<ProbeWidget> plus;
        for (const ProbeWidget &button : m_session.widgets(QStringLiteral("QToolButton")))
            if (button.visible && button.name == QLatin1String("newTabButton") &&
                (!plus || button.rect.x() < plus->rect.x()))
                plus = button;
        return plus && m_session.click(plus->center()) && m_session.chooseMenuAction(remote) &&
               waitNamed(QStringLiteral("editRemoteButton")).has_value();
    }
};

NIMBARA_TEST_MAIN(TestRemoteSetup)
#include "test_remote_setup.moc"
