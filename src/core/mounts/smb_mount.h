#pragma once

#include <QString>
#include <QStringList>

// One network share that this machine's system has mounted.
struct SmbMount {
    // The share as the system names it ("//files/media", "server:/export").
    QString remote;
    // The local folder it is mounted on.
    QString local;
    // The user it was mounted for; empty when the system does not say.
    QString mountedBy;
    // The file-system type, then the mount options, in their order, without the user.
    QStringList options;

    // The options do not take part.
    bool operator==(const SmbMount &other) const {
        return remote == other.remote && local == other.local && mountedBy == other.mountedBy;
    }
    QString toString() const;
};

size_t qHash(const SmbMount &mount, size_t seed = 0);
