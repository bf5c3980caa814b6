/*
 * Gives a test mounts of its own, built on unshare(), mount() and umount2().
 * enterPrivateMountNamespace() has to succeed before the others are used, because they act on
 * whatever namespace the caller is in. After it, mountSmallDisk() makes a tmpfs, and
 * remountReadOnly() or fillDisk() turns that into a disk that refuses writes. Failures are
 * reported through `error` with the text of errno, so systemError() must run before another call
 * can change it.
 */
#include "support/private_mounts.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace nimbara::test {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool enterPrivateMountNamespace(QString *error) {
    if (::unshare(CLONE_NEWNS) != 0) {
        *error = QStringLiteral("no mount namespace: ") + systemError();
        return false;
    }
    // Nothing mounted here may reach the machine's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        return true;
    // In a chroot "/" need not be a mount point: each mount this process sees is made private.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("mounts cannot be made private: ") + systemError();
        return false;
    }
    int madePrivate = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        // In "25 1 0:22 / /my\040disk rw" the mount point is field 4, and \040 stands for its
        // space, so mount() gets "/my disk". The empty piece after the last newline has too few
        // fields and is skipped.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray point = QByteArray(fields.at(4)).replace("\\040", " ");
        if (::mount("none", point.constData(), nullptr, MS_PRIVATE, nullptr) == 0)
            ++madePrivate;
    }
    if (madePrivate == 0) {
        *error = QStringLiteral("mounts cannot be made private: ") + systemError();
        return false;
    }
    return true;
}

bool mountSmallDisk(const QString &path, int kilobytes, QString *error) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    // 64 kilobytes give "size=64k,mode=0700". The tmpfs covers whatever the folder held until it
    // is unmounted.
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) !=
        0) {
        *error = QStringLiteral("tmpfs at %1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

bool remountReadOnly(const QString &path, QString *error) {
    if (::mount(nullptr, QFile::encodeName(path).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                nullptr) != 0) {
        *error = QStringLiteral("read-only %1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

bool fillDisk(const QString &folder) {
    QFile filler(QDir(folder).filePath(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray block(4096, 'x');
    // Whole blocks first, then single bytes for what is left of the last one.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Closing and reopening clears the error of the failed block, so the error tested at the end
    // comes from the single bytes.
    filler.close();
    filler.open(QIODevice::WriteOnly | QIODevice::Append);
    while (filler.write("x", 1) == 1 && filler.flush()) {
    }
    return filler.error() != QFileDevice::NoError;
}

bool unmount(const QString &path) {
    // MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
    return ::umount2(QFile::encodeName(path).constData(), MNT_DETACH) == 0;
}

} // namespace nimbara::test
