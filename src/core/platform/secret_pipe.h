#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// A secret handed to a process we start through a pipe on its standard input, instead of its
// command line (readable by every local user) or its environment (readable by the user's
// processes for the child's whole life). The child drains the pipe at start; afterwards nothing
// holds the secret but the child's memory.
class SecretPipe {
public:
    // Writes `secret` into a new pipe and closes the writing end, so the reader meets its end
    // after the secret. Both ends are closed on exec in this process's other children.
    explicit SecretPipe(const QByteArray &secret);
    ~SecretPipe();
    SecretPipe(const SecretPipe &) = delete;
    SecretPipe &operator=(const SecretPipe &) = delete;

    bool isValid() const { return m_readEnd >= 0; }
    // A path that opens the reading end (for QProcess::setStandardInputFile); valid only while
    // this object lives.
    QString readEndPath() const;

    // In the child: reads what its parent handed over on `descriptor`, at most `maxBytes`, until
    // the pipe's end. Nothing when the descriptor gives nothing within `timeout` (a terminal, an
    // empty pipe) or holds more than `maxBytes`.
    static std::optional<QByteArray> read(int descriptor, int maxBytes,
                                          std::chrono::milliseconds timeout);

private:
    int m_readEnd = -1;
};
