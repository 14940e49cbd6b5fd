/*
 * Supplies one index for the whole process, built on first use.
 */
#include "platform/search/SearchIndex.h"

namespace kelvane::platform {

SearchIndex& NullSearchIndex::shared() {
    static NullSearchIndex index;
    return index;
}

}  // namespace kelvane::platform
