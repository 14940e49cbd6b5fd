#include "KelvaneCore/services/RequestContext.h"

namespace kelvane {

namespace {
// Only ever set by a Binding on the stack of the same thread, so it follows the work.
thread_local RequestContext* boundContext = nullptr;
}  // namespace

RequestContext* RequestContext::bound() {
    return boundContext;
}

RequestContext::Binding::Binding(RequestContext& context) : previous_(boundContext) {
    boundContext = &context;
}

RequestContext::Binding::~Binding() {
    boundContext = previous_;
}

}  // namespace kelvane
