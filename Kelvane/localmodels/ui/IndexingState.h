// Whether the knowledge stores are being indexed: the host fills it from the knowledge-base
// manager, tests from a flag. The embedding model must not change during an indexing run.
#pragma once

#include "KelvaneCore/services/Signal.h"

namespace kelvane {

class IndexingState {
public:
    bool isIndexing() const { return indexing_; }
    //! Main executor; `changed` fires when the value changes.
    void setIndexing(bool indexing) {
        if (indexing == indexing_) return;
        indexing_ = indexing;
        changed.emitNow();
    }
    Signal<> changed;

    static IndexingState& shared();

private:
    bool indexing_ = false;
};

}  // namespace kelvane
