#pragma once

#include "core/mounts/smb_mount.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

class SmbMountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lists the network shares (SMB and NFS) that this machine has mounted, from the kernel's
// table of mounts; nothing is run.
class SmbMountFinder {
public:
    static constexpr const char *kMountTable = "/proc/self/mounts";

    // The shares in the table's order. Throws SmbMountError ("Error finding SMB mounts: " and
    // the reason) when the table cannot be read.
    static QList<SmbMount>
    findAllMounts(const QString &tablePath = QString::fromLatin1(kMountTable));
    // All shares of a table's text; lines of other file systems are skipped.
    static QList<SmbMount> parseTable(const QString &text);
    // One line: "source target type options dump pass", blanks inside fields written as \040.
    // nullopt for a line that is not a share or does not read.
    static std::optional<SmbMount> parseLine(const QString &line);
    // The file-system types that are network shares.
    static bool isShareType(const QString &type);
};
