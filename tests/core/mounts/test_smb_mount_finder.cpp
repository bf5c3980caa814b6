/*
 * Checks how network shares are picked out of a mount table, from a single line, to a whole table,
 * to a provider that reads a table file and signals the outcome. Lines are space-separated fields
 * in the style of /proc/mounts, and other filesystems are dropped. The provider test points at a
 * temporary file, so it does not depend on the machine's own mounts.
 */
#include "core/mounts/smb_mount_finder.h"
#include "core/mounts/smb_mounts_provider.h"

#include "support/isolated_environment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The network shares of this machine, read from the kernel's table of mounts.
class TestSmbMountFinder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shareLines() {
        // The doubled backslash puts a literal \040 in the line, the octal escape for a space,
        // since a real space would end the field. Parsing has to decode it in the local path.
        const auto cifs = SmbMountFinder::parseLine(
            QStringLiteral("//files/media /media/films\\040and\\040music cifs "
                           "rw,relatime,vers=3.1.1,username=guest,uid=1000 0 0"));
        QVERIFY(cifs);
        QCOMPARE(cifs->remote, QStringLiteral("//files/media"));
        QCOMPARE(cifs->local, QStringLiteral("/media/films and music"));
        QCOMPARE(cifs->mountedBy, QStringLiteral("guest"));
        // The filesystem type leads the list, and the username option is missing from it because
        // it went into `mountedBy`.
        QCOMPARE(cifs->options, QStringList({"cifs", "rw", "relatime", "vers=3.1.1", "uid=1000"}));

        const auto nfs = SmbMountFinder::parseLine(
            QStringLiteral("nas:/export/home /home/shared nfs4 rw,vers=4.2 0 0"));
        QVERIFY(nfs);
        QCOMPARE(nfs->remote, QStringLiteral("nas:/export/home"));
        // With no username among the options the field stays empty.
        QCOMPARE(nfs->mountedBy, QString());

        // A local disk, an rclone mount, a line with too few fields and an empty line must each
        // give no value. The rclone source ends in a colon, much like an NFS host, so the type has
        // to decide.
        for (const char *other :
             {"/dev/vda / ext4 rw,relatime 0 0", "src: /mnt/x fuse.rclone rw 0 0", "garbage", ""})
            QVERIFY2(!SmbMountFinder::parseLine(QString::fromLatin1(other)), other);
    }

    void tableKeepsOrderAndSkipsBlanks() {
        const QString table = QStringLiteral("proc /proc proc rw 0 0\n"
                                             "//a/x /mnt/a cifs rw 0 0\n"
                                             "\n"
                                             "//b/y /mnt/b smb3 rw 0 0\n");
        const QList<SmbMount> mounts = SmbMountFinder::parseTable(table);
        QCOMPARE(mounts.size(), 2);
        QCOMPARE(mounts.at(0).local, QStringLiteral("/mnt/a"));
        QCOMPARE(mounts.at(1).local, QStringLiteral("/mnt/b"));
        QVERIFY(SmbMountFinder::parseTable(QString()).isEmpty());
    }

    // Two mounts that differ just in options are equal, so their hashes must match too, or a QSet
    // or QHash would treat them as different. The user does count.
    void equalityIgnoresOptions() {
        SmbMount a{"//a/x", "/mnt/a", "ann", {"cifs", "rw"}};
        SmbMount b{"//a/x", "/mnt/a", "ann", {"cifs", "ro"}};
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.mountedBy = "bob";
        QVERIFY(!(a == b));
        QCOMPARE(a.toString(), QStringLiteral("SmbMount(remote: //a/x, local: /mnt/a, "
                                              "mountedBy: ann, options: [cifs, rw])"));
    }

    void thisMachinesTableReads() {
        // Whatever is mounted here, the table itself must read.
        const QList<SmbMount> mounts = SmbMountFinder::findAllMounts();
        // How many shares exist depends on the machine, so no number is asserted.
        Q_UNUSED(mounts);
    }

    void providerPollsAndReportsFailures() {
        QTemporaryDir dir;
        const QString path = dir.filePath("mounts");
        SmbMountsProvider provider(path);
        // Both spies must exist before `start()`, because the first failure is signalled during
        // that call.
        QSignalSpy failed(&provider, &SmbMountsProvider::failed);
        QSignalSpy changed(&provider, &SmbMountsProvider::changed);
        provider.start();
        QCOMPARE(failed.size(), 1);
        QVERIFY(provider.lastError().startsWith(QStringLiteral("Error finding SMB mounts: ")));
        // A failed read does not stop the provider, so it can recover once the file appears.
        QVERIFY(provider.isRunning());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("//a/x /mnt/a cifs rw 0 0\n");
        // Closing flushes the line to disk before the provider reads the file itself.
        file.close();
        // Polling directly gives the result at once, with no event loop to wait for.
        provider.poll();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(provider.mounts()->size(), 1);
        provider.stop();
        QVERIFY(!provider.isRunning());
    }
};

NIMBARA_TEST_MAIN(TestSmbMountFinder)
#include "test_smb_mount_finder.moc"
