// Every test program fails a test whose main thread would wait for work that needs the main
// thread: the main executor reports such a wait, and this turns the report into a failure.
#pragma once

namespace kelvane::testing {

//! Makes the report a failure of the running test again (after a test that expects one).
void failOnWaitForItself();

}  // namespace kelvane::testing
