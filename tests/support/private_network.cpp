/*
 * Puts the calling thread into a new network namespace and brings its loopback up through an ioctl
 * on a throwaway socket. g_entered is set as the last step, so inPrivateNetworkNamespace() answers
 * true only once loopback works.
 */
#include "support/private_network.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbara::test {

namespace {
bool g_entered = false;
}

bool inPrivateNetworkNamespace() {
    return g_entered;
}

bool enterPrivateNetworkNamespace(QString *error) {
    const auto fail = [error](const char *what) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                              QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (::unshare(CLONE_NEWNET) != 0)
        return fail("no network namespace");
    // A new namespace's loopback is down.
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return fail("no socket in the network namespace");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // The flags were read first, so the ones already set are kept.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    // close() may change errno, and fail() builds its message from it, so the ioctl's value is
    // carried across.
    const int saved = errno;
    ::close(control);
    errno = saved;
    if (!up)
        return fail("loopback not up");
    g_entered = true;
    return true;
}

} // namespace nimbara::test
