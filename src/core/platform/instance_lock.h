#pragma once

#include <QString>

#include <chrono>

// The lock that keeps the user to one main process: a QLockFile that a process which is gone no
// longer holds. Qt takes a lock over from a dead holder only through a second lock file beside
// it ("<lock>.rmlock"); a run killed while it held that one, or while it wrote either file,
// leaves a file Qt reads as held for its own stale time (30 s), and every start in between
// would take itself for a second instance.
namespace InstanceLockFile {

enum class Result { taken, heldByAnother, unavailable };

// Takes the lock at path; the caller keeps it locked until exit through the returned owner.
// A leftover of a dead run (a holder whose process is gone, a file without a holder older than
// `settle`) is removed and the lock taken; a live holder keeps it.
struct Attempt {
    Result result = Result::unavailable;
    // What the lock could not do, for the log, when unavailable.
    QString error;
};
Attempt take(const QString &path, std::chrono::milliseconds settle = std::chrono::seconds(1));
// Releases what take() took; nothing when it took nothing.
void release();

} // namespace InstanceLockFile
