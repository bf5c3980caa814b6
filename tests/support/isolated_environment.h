#pragma once

#include "core/platform/freed_memory.h"
#include "support/process_report.h"

#include <QString>
#include <QTest>

namespace nimbara::test {

// Points HOME, the XDG folders and the Documents folder at a private temporary folder that
// lives until the process ends, so no test ever touches a real user's files.
void isolateEnvironment();

// Writes zeltra.autoDetectSynologyNAS false into the program's settings file of the isolated
// HOME (isolateEnvironment() does it once; tests that remove the file call it again).
void switchOffNasDiscovery();

// The temporary HOME made by isolateEnvironment().
QString testHome();

} // namespace nimbara::test

// QTEST_MAIN with an isolated environment; for widget tests use NIMBARA_TEST_GUI_MAIN. The
// allocator is set up first, as the program's start does, before any thread takes memory: a
// thread that did so before would keep an arena of its own, which a trim does not empty.
#define NIMBARA_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char **argv) {                                                              \
        configureAllocator();                                                                      \
        nimbara::test::isolateEnvironment();                                                       \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        const int result = QTest::qExec(&tc, argc, argv);                                          \
        nimbara::test::watchTheExit(std::chrono::seconds(60));                                     \
        return result;                                                                             \
    }

#define NIMBARA_TEST_GUI_MAIN(TestObject)                                                          \
    int main(int argc, char **argv) {                                                              \
        configureAllocator();                                                                      \
        nimbara::test::isolateEnvironment();                                                       \
        QApplication app(argc, argv);                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        const int result = QTest::qExec(&tc, argc, argv);                                          \
        nimbara::test::watchTheExit(std::chrono::seconds(60));                                     \
        return result;                                                                             \
    }
