// Leaves what a scope allocates out of the sanitizer's leak check, for a library we link that
// keeps what it allocated (cairo finishing a CFF face, Qt unwinding without cleanups). Where no
// leak check runs it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_LEAK_CHECKED 1
#endif
#endif
#ifdef KELVANE_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace kelvane::testing {

class LeakCheckOff {
public:
    LeakCheckOff() {
#ifdef KELVANE_LEAK_CHECKED
        __lsan_disable();
#endif
    }
    ~LeakCheckOff() {
#ifdef KELVANE_LEAK_CHECKED
        __lsan_enable();
#endif
    }
    LeakCheckOff(const LeakCheckOff&) = delete;
    LeakCheckOff& operator=(const LeakCheckOff&) = delete;
};

}  // namespace kelvane::testing
