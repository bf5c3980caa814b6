#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace nimbara::test {

// What the file holds now; empty when it is missing or cannot be read. A file another process
// writes exists before its bytes are in: wait for the contents, not for the file, e.g.
//     QTRY_COMPARE_WITH_TIMEOUT(fileContents(path), QByteArray("new b"), 45000);
inline QByteArray fileContents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace nimbara::test
