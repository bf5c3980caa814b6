/*
 * Holds the values of this process in one function-local object, built when first asked for. The
 * session id, temporary folder and version are filled in on first reading and then kept, with an
 * empty string meaning not yet set.
 */
#include "core/base/global.h"

#include "core/base/private_temp_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdlib>

namespace {

struct GlobalState {
    int windowId = 0;
    QString sessionId;
    QString tempFolder;
    Brightness brightness = Brightness::light;
    QString appVersion;
};

GlobalState &state() {
    static GlobalState s;
    return s;
}

} // namespace

int Global::windowId() {
    return state().windowId;
}
void Global::setWindowId(int id) {
    state().windowId = id;
}

QString Global::sessionId() {
    auto &s = state();
    // The first dash of a UUID comes after eight hex digits, so the cut text never contains one.
    if (s.sessionId.isEmpty())
        s.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(8);
    return s.sessionId;
}

QString Global::tempFolder() {
    auto &s = state();
    if (s.tempFolder.isEmpty()) {
        // mkdtemp makes the folder with mode 0700, so nobody else can read what we put there.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/nimbaraXXXXXX"));
        // mkdtemp overwrites the six X characters in this buffer, which is why it is a writable
        // local. On failure the stored path stays empty and the next call tries again.
        if (char *made = ::mkdtemp(pattern.data())) {
            s.tempFolder = QFile::decodeName(made);
            PrivateTempFolders::claim(s.tempFolder);
        }
    }
    return s.tempFolder;
}

bool Global::hasTempFolder() {
    const QString &path = state().tempFolder;
    // Reads the stored path itself, because tempFolder() would create the folder just to answer.
    return !path.isEmpty() && QDir(path).exists();
}

void Global::removeTempFolder() {
    auto &s = state();
    if (!s.tempFolder.isEmpty())
        QDir(s.tempFolder).removeRecursively();
    // With the path cleared, a later tempFolder() call makes a new folder instead of returning a
    // deleted one.
    s.tempFolder.clear();
}

Brightness Global::brightness() {
    return state().brightness;
}
void Global::setBrightness(Brightness brightness) {
    state().brightness = brightness;
}

QString Global::appVersion() {
    auto &s = state();
    // A version set through setAppVersion() wins; Qt's application version is used only while none
    // is stored.
    if (s.appVersion.isEmpty())
        s.appVersion = QCoreApplication::applicationVersion();
    return s.appVersion;
}

void Global::setAppVersion(const QString &version) {
    state().appVersion = version;
}
