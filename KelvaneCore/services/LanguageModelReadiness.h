// Whether the configured language model can answer without fetching anything first: work
// that only a model can do is not started (and does not wait) while none is there. The
// program installs the check; unset, every model counts as ready.
#pragma once

#include <functional>

namespace kelvane {

struct LanguageModelReadiness {
    //! A local model's files are on disk (or its folder exists); a server is asked, so it
    //! counts as ready.
    static inline std::function<bool()> check;

    static bool ready() { return !check || check(); }
};

}  // namespace kelvane
