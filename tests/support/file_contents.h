#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace nimbara::test {

// What the file holds now; empty when it is missing or cannot be read. A file another process
// writes exists before its bytes are in: wait for the contents, not for the file, e.g.
//     QTRY_COMPARE_WITH_TIMEOUT(fileContents(path), QByteArray("new b"), 45000);
inline QByteArray fileContents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the whole file, its folder made first; false when it could not be written whole.
inline bool writeContents(const QString &path, const QByteArray &contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size();
}

// Bytes as a disk fault leaves them: no line ends, no text; the same bytes for the same size.
inline QByteArray faultBytes(int size) {
    QByteArray bytes;
    quint32 x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x & 0xff));
    }
    return bytes;
}

} // namespace nimbara::test
