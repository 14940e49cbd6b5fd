// One KELVANE_HOME for the whole test process: the shared settings, logs and clients
// fix their folders on first use, so every test of this executable works in the same one.
#pragma once

#include "tests/support/TempHome.h"

namespace kelvane::testing {

inline TempHome& sharedHome() {
    static TempHome home;
    return home;
}

}  // namespace kelvane::testing
