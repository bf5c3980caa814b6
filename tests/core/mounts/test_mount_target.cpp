/*
 * Checks the translation between a mount point and the separate fields it is entered as, in both
 * directions, plus the list of drive letters still on offer. Letters, folder paths on a drive and
 * POSIX paths each have their own cases. Path rows come from a `_data` slot, which Qt Test runs
 * before the slot of the same name, once per row feeding QFETCH. Expected values are literal
 * strings, so a change in slashes, colons or fallbacks shows up here.
 */
#include "core/mounts/mount_target.h"

#include "support/isolated_environment.h"

#include <QTest>

namespace {

// Sets just the two fields the letter test needs; the others keep the defaults of `Mount`.
Mount savedAt(const QString &point, const QString &remote) {
    Mount mount;
    mount.mountPoint = point;
    mount.remoteName = remote;
    return mount;
}

// Both ends are included and the order is ascending, so 'A' to 'C' gives "A:", "B:", "C:". A first
// letter after the last gives an empty list.
QStringList lettersFrom(char first, char last) {
    QStringList letters;
    for (char c = first; c <= last; ++c)
        letters.append(QString(QChar::fromLatin1(c)) + ':');
    return letters;
}

} // namespace

// Where a mount goes: drive letters of a Windows server, folders elsewhere, and the way back to
// the dialog's fields.
class TestMountTarget : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 27 is the automatic entry plus the 26 letters. "Auto:" has to stay in front, since the
    // letters are expected from index 1 on.
    void letterChoices() {
        const QStringList choices = MountTarget::letterChoices();
        QCOMPARE(choices.size(), 27);
        QCOMPARE(choices.first(), QStringLiteral("Auto:"));
        QCOMPARE(choices.at(1), QStringLiteral("A:"));
        QCOMPARE(choices.last(), QStringLiteral("Z:"));
    }

    void freeLettersAndLabels() {
        // The first list holds the saved mounts, the second the drives present now. Of 26 letters,
        // C, D and Z are present and X is saved, which leaves 22: A, B, E to W, and Y. The POSIX
        // path "/mnt/x" takes no letter away.
        const auto free = MountTarget::freeDriveLetters(
            {savedAt("X:", "gdrive"), savedAt("Z:", "dropbox"), savedAt("/mnt/x", "nope")},
            {"C:", "D:", "Z:"}, "local drive");
        // Order matters as well as content, because the lists are compared element by element.
        QStringList expected = lettersFrom('A', 'B') + lettersFrom('E', 'W') + QStringList{"Y:"};
        QCOMPARE(free.letters, expected);
        // The last free letter is the automatic choice.
        QCOMPARE(free.letters.last(), QStringLiteral("Y:"));
        QCOMPARE(free.labels.value("C:"), QStringLiteral("local drive"));
        QCOMPARE(free.labels.value("D:"), QStringLiteral("local drive"));
        QCOMPARE(free.labels.value("X:"), QStringLiteral("gdrive"));
        // Z: is in both lists. The saved remote's name then wins over "local drive" and gets the
        // suffix, whereas X:, saved but not present, shows the bare name.
        QCOMPARE(free.labels.value("Z:"), QStringLiteral("dropbox (mounted)"));
    }

    void windowsFolderMountPoint_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("point");
        QTest::newRow("nested") << "D:"
                                << "/data/"
                                << "films"
                                << "D:/data/films";
        QTest::newRow("top of drive") << "D:/"
                                      << ""
                                      << "films"
                                      << "D:/films";
        QTest::newRow("slash only") << "C:"
                                    << "/"
                                    << "films"
                                    << "C:/films";
    }
    void windowsFolderMountPoint() {
        QFETCH(QString, drive);
        QFETCH(QString, targetPath);
        QFETCH(QString, folder);
        QFETCH(QString, point);
        QCOMPARE(MountTarget::windowsFolderMountPoint(drive, targetPath, folder), point);
    }

    // The result is absolute in each row, even when the target path is given without its leading
    // slash.
    void posixMountPoint_data() {
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("point");
        QTest::newRow("absolute") << "/mnt"
                                  << "gdrive"
                                  << "/mnt/gdrive";
        QTest::newRow("relative target") << "mnt"
                                         << "gdrive"
                                         << "/mnt/gdrive";
        QTest::newRow("trailing slash") << "/mnt/"
                                        << "gdrive"
                                        << "/mnt/gdrive";
        QTest::newRow("absolute folder stands alone") << "/mnt"
                                                      << "/srv/g"
                                                      << "/srv/g";
        // A folder name of blanks counts as none, so the target path itself becomes the mount
        // point, with no slash or space added.
        QTest::newRow("no folder name") << "/mnt/g"
                                        << " "
                                        << "/mnt/g";
        // The ".." is resolved in the text: "/mnt/../srv" becomes "/srv" and the folder is
        // appended to that.
        QTest::newRow("dots are resolved") << "/mnt/../srv"
                                           << "g"
                                           << "/srv/g";
    }
    void posixMountPoint() {
        QFETCH(QString, targetPath);
        QFETCH(QString, folder);
        QFETCH(QString, point);
        QCOMPARE(MountTarget::posixMountPoint(targetPath, folder), point);
    }

    // The way back from a saved point to the fields. A bare letter or "Auto:" is not a folder
    // target and leaves both path fields empty.
    void windowsFields_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("folderTarget");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<QString>("folder");
        QTest::newRow("letter") << "Z:" << false << "Z:"
                                << ""
                                << "";
        QTest::newRow("auto") << "Auto:" << false << "Auto:"
                              << ""
                              << "";
        // The middle part comes back without its slashes, "data" here, and
        // `windowsFolderMountPoint` puts separators in again when it joins the parts.
        QTest::newRow("folder") << "D:/data/films" << true << "D:"
                                << "data"
                                << "films";
        QTest::newRow("backslashes") << "D:\\data\\films" << true << "D:"
                                     << "data"
                                     << "films";
        QTest::newRow("top folder") << "C:/films" << true << "C:"
                                    << ""
                                    << "films";
        // Q: is among the letter choices but not among the drives passed in, C: and D:, so the
        // drive field falls back to C: while the folder name is kept.
        QTest::newRow("unknown drive") << "Q:/films" << true << "C:"
                                       << ""
                                       << "films";
        // A single character without a colon is no usable point and falls back to the automatic
        // letter.
        QTest::newRow("too short") << "Q" << false << "Auto:"
                                   << ""
                                   << "";
    }
    void windowsFields() {
        QFETCH(QString, point);
        QFETCH(bool, folderTarget);
        QFETCH(QString, drive);
        QFETCH(QString, targetPath);
        QFETCH(QString, folder);
        // Two lists are needed: one of the letters a mount may take, one of the drives that can
        // hold a folder.
        const auto fields =
            MountTarget::windowsFields(point, MountTarget::letterChoices(), {"C:", "D:"});
        QCOMPARE(fields.folderTarget, folderTarget);
        QCOMPARE(fields.drive, drive);
        QCOMPARE(fields.targetPath, targetPath);
        QCOMPARE(fields.folderName, folder);
    }

    // A folder directly under the root must give "/" as its target path, not an empty string.
    void posixFields() {
        auto fields = MountTarget::posixFields(QStringLiteral("/mnt/gdrive"));
        QCOMPARE(fields.targetPath, QStringLiteral("/mnt"));
        QCOMPARE(fields.folderName, QStringLiteral("gdrive"));
        fields = MountTarget::posixFields(QStringLiteral("/gdrive"));
        QCOMPARE(fields.targetPath, QStringLiteral("/"));
        QCOMPARE(fields.folderName, QStringLiteral("gdrive"));
    }
};

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included below
// it for the test to link.
NIMBARA_TEST_MAIN(TestMountTarget)
#include "test_mount_target.moc"
