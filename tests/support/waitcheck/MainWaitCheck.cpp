// Built into every test program (not into the support library, whose unused parts the linker
// leaves out), so the check is on before the first test runs.
#include "tests/support/waitcheck/MainWaitCheck.h"

#include "KelvaneCore/services/Executors.h"

#include <gtest/gtest.h>

namespace kelvane::testing {

void failOnWaitForItself() {
    MainExecutor::onWaitForItself([](const std::string& sentence) { ADD_FAILURE() << sentence; });
}

namespace {

const bool checked = (failOnWaitForItself(), true);

}  // namespace

}  // namespace kelvane::testing
