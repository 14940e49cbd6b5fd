// Lookup of a content language's built-in texts, and recognition of the sentence by which
// a model says that the excerpts hold no answer, in any content language.
#pragma once

#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedDefaultsTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct LocalizedContent {
    //! A copy of the language's table (built once per process on first use); the caller
    //! may change its copy freely. A language whose table is not built in yet gets the
    //! English table.
    static LocalizedDefaultsTable table(AppLanguage language);
    //! Whether the language has a table of its own (false: it is served English).
    static bool hasOwnTable(AppLanguage language);

    //! The no-information sentences of the languages with their own table, in language
    //! order, trimmed, empty ones dropped.
    static const std::vector<std::string>& alleKeineAuskunftSaetze();
    //! True when one of those sentences occurs in `text` as a literal substring (exact
    //! bytes: no case folding, no normalisation, no trimming).
    static bool istKeineAuskunft(std::string_view text);
};

}  // namespace kelvane
