// A trace window over a real store with documents and stub model hooks, for the re-run:
// the recorded request's trace names store A, the hooks answer with the model the
// bound settings name, and the pool and main executor run when the test says so.
#pragma once

#include "Kelvane/trace/ui/AnswerTraceViewModel.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "Kelvane/models/AppSettings.h"
#include "tests/Kelvane/trace/ui/HandWorker.h"
#include "tests/KelvaneCore/answers/EngineTestSupport.h"

#include <memory>
#include <string>

namespace kelvane::testing {

struct RerunFixture : EngineFixture {
    HandWorker worker;
    MainExecutor main;

    void SetUp() override {
        EngineFixture::SetUp();
        settings.set(SettingsKeys::provider, "ollama");
        settings.set(SettingsKeys::ollamaModel, "stored-model");
        settings.set(SettingsKeys::lmstudioModel, "lm-configured");
        CoreServices::detailedChatHandler = [this](const std::optional<std::string>&, const std::string&,
                                                   const std::optional<Data>&, const std::string&,
                                                   const TokenCallback&) {
            RequestContext none;
            auto r = reply("# Rent\n**Due** on the first [1].");
            r.model = AppSettings::current(settings, RequestContext::boundOr(none)).configuredModel();
            return r;
        };
        document("lease", storeA, {{"Rent is due on the first", 0.9f}, {"Pets are allowed", 0.5f}});
    }

    //! A recorded request in `projectId` whose trace asked `question` (retrieval question reworded).
    void record(const std::string& id, const std::string& projectId, const std::string& question) {
        AnswerTrace trace;
        trace.question = question;
        trace.retrievalQuestion = question + " (reworded)";
        trace.requestedK = 4;
        trace.minSimilarity = 0.3f;
        trace.neighborChars = 300;
        trace.historyTurnsUsed = 2;
        trace.tagFilterCount = 1;
        trace.docFilterCount = 1;
        trace.model.provider = "ollama";
        trace.model.model = "old-model";
        APIRequestRecord r;
        r.id = id;
        r.projectId = projectId;
        r.endpoint = "/ask";
        r.question = question;
        r.answer = "Recorded answer.";
        r.status = 200;
        r.traceJSON = trace.jsonString(false);
        r.createdAt = std::chrono::system_clock::now();
        store->addAPIRequest(r);
    }

    std::unique_ptr<AnswerTraceViewModel> window(const std::string& requestId) {
        auto model =
            std::make_unique<AnswerTraceViewModel>(AnswerTraceViewModel::Services{*store, settings, worker, main},
                                                   AnswerTraceTarget{std::nullopt, std::nullopt, requestId});
        model->load();
        finish();
        return model;
    }

    void finish() {
        worker.runAll();
        main.drain();
    }
};

}  // namespace kelvane::testing
