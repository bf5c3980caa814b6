/*
 * Makes files with mode 0600 in two ways: createEmpty() opens a new one under its final name,
 * while writeIfChanged() fills a temporary one and renames it over the target. The htpasswd
 * methods write nothing; they compute a path and a line of text.
 */
#include "core/server/rclone_private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// write() may take fewer bytes than offered: if 4 of 10 went out, the next round starts at byte 4.
// A signal's interruption is retried, and a result of zero counts as failure so the loop cannot
// spin.
bool writeAll(int fd, const QByteArray &data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

bool RclonePrivateFiles::createEmpty(const QString &path) {
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    // A fresh file when the old one can go: no mode, owner or link of it is inherited.
    ::unlink(name.constData());
    // O_EXCL refuses a name that exists, so a file opened here is one this call created.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file we may write but not remove (its folder is not ours): emptied and closed up.
        fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
    }
    // The umask may have narrowed the mode given to open(), and the fallback set none. Working on
    // the descriptor reaches the opened file whatever its name now refers to.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool RclonePrivateFiles::writeIfChanged(const QString &path, const QByteArray &contents) {
    QFile current(path);
    // Equal contents are not enough: a file others can read or write is replaced too, which brings
    // it to 0600.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == contents &&
        (current.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                  QFileDevice::WriteGroup | QFileDevice::WriteOther)) == 0)
        return true;
    current.close();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // In the target's own folder, because rename() replaces atomically only within one file
    // system. mkstemp() writes the name it chose into this array.
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Synced before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

QString RclonePrivateFiles::htpasswdPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("rclone-rc.htpasswd"));
}

QByteArray RclonePrivateFiles::htpasswdLine(const QString &user, const QString &password) {
    // Base64 of the 20 raw digest bytes, 28 characters, not of their hexadecimal form.
    const QByteArray digest =
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1).toBase64();
    return user.toUtf8() + ":{SHA}" + digest + '\n';
}
