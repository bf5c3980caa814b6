#pragma once

#include <QtGlobal>

namespace nimbara::test {

// The first of `count` consecutive loopback ports that are free now, picked at random below the
// kernel's range for outgoing connections: a port in that range can be taken at any moment by a
// connection of any test running beside this one. 0 when none was found.
quint16 freePortRange(int count = 1);

} // namespace nimbara::test
