#include "support/isolated_environment.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace nimbara::test {

namespace {
QTemporaryDir *homeDir = nullptr;
}

void switchOffNasDiscovery() {
    const QString folder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Orvatek";
    // Private, as the program itself makes it.
    QDir().mkpath(folder);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSettings settings(folder + "/Nimbara.ini", QSettings::IniFormat);
    settings.setValue(QStringLiteral("zeltra.autoDetectSynologyNAS"), false);
    settings.sync();
    QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
    // A NAS discovery that a test starts, directly or through the program, never broadcasts on
    // the machine's network: its request goes to the loopback address.
    setenv("NIMBARA_NAS_DISCOVERY_ADDRESS", "127.0.0.1", 1);
    // Nor does the program look for NAS devices at start, unless a test switches it on.
    switchOffNasDiscovery();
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
