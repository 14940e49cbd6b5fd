// Per-request values that travel with one piece of work down the calls: the C++ form of
// task-local values. Whoever starts the work makes a context and passes it on; work moved
// to another thread takes its copy along.
//
// The core's hooks carry no context parameter. A caller that blocks in a core call binds
// its context on its own thread for the length of that call (RequestContext::Binding), and
// a hook reads it back with RequestContext::bound(). The binding never outlives its scope.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane {

class ReplySchema;

struct RequestContext {
    //! Settings that replace stored ones for this request only (key → JSON value).
    std::map<std::string, nlohmann::json> settingsOverride;
    //! Whether ranking by search priority is forced on or off for this request.
    std::optional<bool> rankingOverride;
    //! A named sampling preset for model calls of this request.
    std::optional<std::string> samplingPreset;
    //! The shape the reply of a model call must take, where its server or runtime can hold it
    //! to one. Set on a copy of the context for the one call that asks for it.
    std::shared_ptr<const ReplySchema> replySchema;
    //! Cancellation of the request.
    std::stop_token stop;
    //! The request concerns a vault store: logs get ids, sizes and timings, never its texts.
    bool confidential = false;
    //! The work applies changes that came from the cloud: the sync front end's change hooks
    //! ignore what it reports. Nothing in this version sets it.
    bool applyingRemoteTask = false;

    //! Token counters shared by every call of the request.
    struct TokenCounters {
        std::atomic<long long> tokensIn{0};
        std::atomic<long long> tokensOut{0};
        std::atomic<long long> seen{0};
    };
    std::shared_ptr<TokenCounters> tokens = std::make_shared<TokenCounters>();

    //! The context bound on this thread by the innermost live Binding, or nullptr.
    static RequestContext* bound();
    //! The bound context, or `fallback` when none is bound.
    static RequestContext& boundOr(RequestContext& fallback) {
        RequestContext* context = bound();
        return context ? *context : fallback;
    }

    //! Binds a context on the calling thread until destroyed; restores the outer binding.
    class Binding {
    public:
        explicit Binding(RequestContext& context);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        RequestContext* previous_;
    };
};

}  // namespace kelvane
