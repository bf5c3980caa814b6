#include "support/isolated_environment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace nimbara::test {

namespace {
QTemporaryDir *homeDir = nullptr;
}

void isolateEnvironment() {
    if (homeDir)
        return;
    homeDir = new QTemporaryDir(QDir::tempPath() + "/nimbara-test-XXXXXX");
    const QString home = homeDir->path();
    QDir(home).mkpath("config");
    QDir(home).mkpath("data");
    QDir(home).mkpath("cache");
    QDir(home).mkpath("Documents");
    QDir(home).mkpath("runtime");
    QFile::setPermissions(home + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", qPrintable(home), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home + "/config"), 1);
    setenv("XDG_DATA_HOME", qPrintable(home + "/data"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(home + "/cache"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(home + "/runtime"), 1);
    setenv("XDG_DOCUMENTS_DIR", qPrintable(home + "/Documents"), 1);
    // Removed at exit so that left-over folders never pile up in /tmp.
    std::atexit([] {
        delete homeDir;
        homeDir = nullptr;
    });
}

QString testHome() {
    return homeDir ? homeDir->path() : QString();
}

} // namespace nimbara::test
