#pragma once

#include <QString>

#include <chrono>

namespace nimbara::test {

// Where a process's main thread waits: the kernel function, the system call and the state.
QString mainThreadWait(qint64 pid);

// The stacks of a process's threads where a debugger is installed (none is needed to run the
// tests); else where each thread waits, as the kernel tells it.
QString threadReport(qint64 pid);

// Called when the last test has run: a process that has not ended `limit` later (a thread its
// shut-down waits for) prints what each of its threads waits for and ends with a failure, so a
// run stops with the reason instead of at the suite's time-out.
void watchTheExit(std::chrono::seconds limit);

} // namespace nimbara::test
