#include "core/platform/secret_pipe.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

SecretPipe::SecretPipe(const QByteArray &secret) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // A pipe holds at least 4 KB without a reader, far more than a key.
    qsizetype written = 0;
    while (written < secret.size()) {
        const ssize_t n = ::write(ends[1], secret.constData() + written, secret.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(ends[1]);
    if (written != secret.size()) {
        ::close(ends[0]);
        return;
    }
    m_readEnd = ends[0];
}

SecretPipe::~SecretPipe() {
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

QString SecretPipe::readEndPath() const {
    // Opened again by path, the pipe stays the same pipe: the child gets its own descriptor of it
    // while ours keeps the close-on-exec mark.
    return isValid() ? QStringLiteral("/proc/self/fd/%1").arg(m_readEnd) : QString();
}

std::optional<QByteArray> SecretPipe::read(int descriptor, int maxBytes,
                                           std::chrono::milliseconds timeout) {
    // Only a pipe: a terminal or a file on standard input was not handed over by our launch.
    struct stat info = {};
    if (::fstat(descriptor, &info) != 0 || !S_ISFIFO(info.st_mode))
        return std::nullopt;
    QDeadlineTimer deadline(timeout);
    QByteArray secret;
    char buffer[512];
    while (true) {
        pollfd poll = {descriptor, POLLIN, 0};
        const int ready = ::poll(&poll, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        secret.append(buffer, n);
        if (secret.size() > maxBytes)
            return std::nullopt;
    }
    return secret;
}
