#include "core/server/embedded_rclone_manager.h"
#include "core/server/rc_protection_flags.h"
#include "support/isolated_environment.h"

#include <QTest>

// The flags that would open our remote control to others, as the user may write them.
class TestRcProtectionFlags : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedForms_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("no auth") << "--fast-list;--rc-no-auth" << QStringList{"--rc-no-auth"}
                                 << QStringList{"--fast-list"};
        QTest::newRow("address with =")
            << "--rc-addr=0.0.0.0:5572 -v" << QStringList{"--rc-addr=0.0.0.0:5572"}
            << QStringList{"-v"};
        // The value of a flag written apart would be left as a folder to serve.
        QTest::newRow("address apart") << "--rc-addr 0.0.0.0:5572 --fast-list"
                                       << QStringList{"--rc-addr"} << QStringList{"--fast-list"};
        QTest::newRow("credentials")
            << "--rc-user=x --rc-pass y --rc-htpasswd=/f"
            << QStringList{"--rc-user=x", "--rc-pass", "--rc-htpasswd=/f"} << QStringList{};
        QTest::newRow("serve") << "--rc-serve --checkers=4" << QStringList{"--rc-serve"}
                               << QStringList{"--checkers=4"};
        // A switch does not take the next flag with it.
        QTest::newRow("web gui family")
            << "--rc-web-gui --rc-web-gui-no-open-browser --rc-web-gui-update -v"
            << QStringList{"--rc-web-gui", "--rc-web-gui-no-open-browser", "--rc-web-gui-update"}
            << QStringList{"-v"};
        QTest::newRow("allow origin")
            << "'--rc-allow-origin=*'" << QStringList{"--rc-allow-origin=*"} << QStringList{};
        // Other rc flags and look-alikes are the user's business.
        QTest::newRow("harmless rc flags")
            << "--rc-job-expire-duration=1m --rc-addrx --rcd" << QStringList{}
            << QStringList{"--rc-job-expire-duration=1m", "--rc-addrx", "--rcd"};
    }
    void refusedForms() {
        QFETCH(QString, flags);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, kept);
        const QStringList split = EmbeddedRcloneManager::splitGlobalFlags(flags);
        QCOMPARE(RcProtectionFlags::refused(split), refused);
        QCOMPARE(RcProtectionFlags::withoutRefused(split), kept);
    }
};

NIMBARA_TEST_MAIN(TestRcProtectionFlags)
#include "test_rc_protection_flags.moc"
