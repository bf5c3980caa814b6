#pragma once

#include <QString>

namespace nimbara::test {

// Moves the calling (main) thread into a network namespace of its own with only its loopback,
// up. Every process the test starts afterwards (rclone, the program, Xvfb) shares that
// loopback and nothing else: a fixed port such as rclone's browser-login port cannot be held
// by anything else on the machine. Call it before any thread or process is started. Needs
// root; says why it could not in `error`, and then the test runs on the machine's network.
bool enterPrivateNetworkNamespace(QString *error);

// Whether this process has entered one (above).
bool inPrivateNetworkNamespace();

} // namespace nimbara::test
