/*
 * Checks and runs the store verbs and turns every outcome into text for the two output streams and
 * an exit status. A use is first judged by its arguments alone; the run repeats that judgement, so
 * what follows can rely on a known verb with well-formed arguments. Asking, listing types and
 * listing stores are done here, while analyze is passed on and its result copied over. An
 * exception derived from std::exception that a verb throws becomes a failure with status 1.
 */
#include "Kelvane/shell/Verbs.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/shortcuts/Kurzbefehle.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/GivenName.h"

#include <filesystem>
#include <map>
#include <variant>

namespace kelvane {
namespace {

const std::string askUsage =
    "usage: kelvane ask [--store ID|NAME] QUESTION\u2026\n"
    "       the answer from a knowledge store (the first one without --store)\n";
const std::string listTypesUsage =
    "usage: kelvane list-types\n"
    "       the document types, one a line\n";
const std::string listStoresUsage =
    "usage: kelvane list-stores\n"
    "       the knowledge stores, one a line; a name two stores share with its id\n";

const std::string_view cutOffNote =
    "The answer was cut off at the model's length limit \u2013 it ends here, not complete.";

// Status 2 marks a wrong use, status 1 a well-formed one that failed. The usage may be empty, as
// for an unknown verb.
VerbResult wrongUse(const std::string& sentence, const std::string& usage) {
    return {"", "kelvane: " + sentence + "\n" + usage, 2};
}

VerbResult failure(const std::string& sentence) {
    return {"", sentence + "\n", 1};
}

struct AskUse {
    std::optional<std::string> store;
    std::string question;
};

// The option counts only directly after the verb. "ask --store Home What is due" gives the store
// Home and the question "What is due"; in "ask What --store Home" all three words after the verb
// become the question.
std::variant<AskUse, VerbResult> readAsk(const std::vector<std::string>& arguments) {
    AskUse use;
    std::size_t i = 1;
    if (i < arguments.size() && arguments[i] == "--store") {
        if (i + 1 >= arguments.size()) return wrongUse("option \u201C--store\u201D needs a value", askUsage);
        use.store = arguments[i + 1];
        i += 2;
    }
    if (i >= arguments.size()) return wrongUse("ask needs a QUESTION", askUsage);
    for (; i < arguments.size(); ++i) use.question += (use.question.empty() ? "" : " ") + arguments[i];
    // Checked before any store is looked up, so an empty question creates none.
    use.question = trimmedEnds(use.question, textends::asciiWhiteSpace);
    // An argument of nothing but white space gets this far, since it does count as an argument; it
    // ends with status 1 and no usage.
    if (use.question.empty()) return failure("The question is empty.");
    return use;
}

// Whether `reference` is a name more than one store has and no store's id: the API takes the
// oldest of them, while list-stores tells each with its id, so a name meant for one is refused.
bool sharedName(const std::string& reference) {
    // An id match wins wherever it stands in the list, even after names were counted. Two stores
    // named Home give 2, so "Home" is refused unless it is also some store's id.
    int named = 0;
    for (const auto& project : KnowledgeBaseStore::shared().listProjects()) {
        if (project.id == reference) return false;
        if (givenname::sameName(project.name, reference)) ++named;
    }
    return named > 1;
}

VerbResult ask(const std::vector<std::string>& arguments) {
    auto read = readAsk(arguments);
    if (auto* refused = std::get_if<VerbResult>(&read)) return *refused;
    // These names refer into the variant above, which therefore has to live as long as they are
    // used. The check before it leaves AskUse as the only alternative, so the get cannot throw.
    const auto& [store, question] = std::get<AskUse>(read);
    if (store && sharedName(*store))
        return failure("More than one knowledge store is named \u201C" + *store + "\u201D" +
                       ": name the one meant by its id (kelvane list-stores shows them).");
    auto projectId = APIServer::resolveProject(store);
    if (!projectId) return failure("No knowledge store with this id or name.");
    RAGEngine::AnswerRequest request;
    request.question = question;
    request.projectId = *projectId;
    auto answer = RAGEngine::answer(request, {KnowledgeBaseStore::shared(), SettingsStore::standard()});
    // A blank reply or only reasoning is no answer, as /ask judges it; one cut off at the
    // model's limit is printed with a line that says so.
    const std::string text = ModelReply::freeAnswer(answer.text).text.text();
    LogManager::shared().log("Shortcut answered a question.", LogLevel::success);
    // Without a trace nothing tells of a cut, so no note is given. A cut answer still ends with
    // status 0, and the note goes to standard error so that standard output holds the answer
    // alone.
    const bool cutOff = answer.trace && ModelReply::isCutOff(answer.trace->model.stopReason);
    return {text + "\n", cutOff ? std::string(cutOffNote) + "\n" : std::string(), 0};
}

VerbResult listTypes() {
    std::string out;
    for (const auto& rule : TagRulesStore(SettingsStore::standard()).load())
        if (rule.id != "other" && !rule.isFallback) out += rule.displayName + "\n";
    return {out, "", 0};
}

VerbResult listStores() {
    // A listing that fails says so: an empty list would read as "no stores".
    const auto projects = KnowledgeBaseStore::shared().listProjects();
    // Counted in a pass of its own, because the first of two equal names must already be printed
    // with its id. Stores Home (a1), Work and Home (b2) are listed as "Home (a1)", "Work" and
    // "Home (b2)".
    std::map<std::string, int> named;
    for (const auto& project : projects) ++named[project.name];
    // A name that picks no one store is told with the id that does (ask --store takes both).
    std::string out;
    for (const auto& project : projects)
        out += project.name + (named[project.name] > 1 ? " (" + project.id + ")" : "") + "\n";
    return {out, "", 0};
}

}  // namespace

// Each verb accepted here needs a usage in storeVerbUsage, whose result is dereferenced unchecked
// once this has said yes.
bool isStoreVerb(const std::string& verb) {
    return verb == "ask" || verb == "analyze" || verb == "list-types" || verb == "list-stores";
}

std::optional<std::string> storeVerbUsage(const std::string& verb) {
    if (verb == "ask") return askUsage;
    if (verb == "analyze") return Kurzbefehle::usage;
    if (verb == "list-types") return listTypesUsage;
    if (verb == "list-stores") return listStoresUsage;
    return std::nullopt;
}

std::optional<VerbResult> refusedStoreVerb(const std::vector<std::string>& arguments) {
    // Emptiness is tested first, as there is no first argument to read otherwise.
    if (arguments.empty() || !isStoreVerb(arguments[0]))
        return wrongUse("unknown verb \u201C" + (arguments.empty() ? std::string() : arguments[0]) + "\u201D", "");
    const std::string usage = *storeVerbUsage(arguments[0]);
    // Help is recognised before the verb's own arguments are read, or "ask help" would be taken as
    // a question. With more words, as in "ask help me", it is one.
    if (arguments.size() == 2 && arguments[1] == "help") return std::nullopt;
    // Counts at any position, even among the words of a question; inside a quoted question it is
    // part of a longer argument and does not match.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == "--help" || arguments[i] == "-h") return std::nullopt;
    if (arguments[0] == "ask") {
        // Only the refusal matters here; ask reads the arguments again when it runs.
        auto read = readAsk(arguments);
        if (auto* refused = std::get_if<VerbResult>(&read)) return *refused;
        return std::nullopt;
    }
    if (arguments[0] == "analyze") {
        auto read = Kurzbefehle::readAnalyzeUse({arguments.begin() + 1, arguments.end()});
        if (auto* refused = std::get_if<Kurzbefehle::Output>(&read))
            return VerbResult{refused->standardOutput, refused->standardError, refused->exitStatus};
        return std::nullopt;
    }
    // Only the two listing verbs are left, and they take no arguments. The first surplus one is
    // named.
    if (arguments.size() != 1) return wrongUse("unknown argument \u201C" + arguments[1] + "\u201D", usage);
    return std::nullopt;
}

VerbResult runStoreVerb(const std::vector<std::string>& arguments, const std::string& cwd, std::stop_token stop) {
    // Repeated here because arguments handed over by another start come straight to this function.
    if (auto refused = refusedStoreVerb(arguments)) return *refused;
    const std::string usage = *storeVerbUsage(arguments[0]);
    if (arguments.size() == 2 && arguments[1] == "help") return {usage, "", 0};
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == "--help" || arguments[i] == "-h") return {usage, "", 0};
    // The model calls read the stop from the context bound here, whichever verb makes them.
    RequestContext context;
    context.stop = std::move(stop);
    // Declared after the context, so it is released before the context it refers to is destroyed,
    // and outside the try, so it covers every verb.
    const RequestContext::Binding binding(context);
    try {
        if (arguments[0] == "ask") return ask(arguments);
        if (arguments[0] == "analyze") {
            auto services = Kurzbefehle::standard();
            auto outcome = Kurzbefehle::analyze(
                {arguments.begin() + 1, arguments.end()},
                cwd.empty() ? std::filesystem::current_path() : std::filesystem::path(cwd), services);
            return {outcome.standardOutput, outcome.standardError, outcome.exitStatus};
        }
        return arguments[0] == "list-types" ? listTypes() : listStores();
    } catch (const std::exception& e) {
        // Nothing the verb had gathered for standard output is kept; only the exception's sentence
        // is returned.
        return failure(e.what());
    }
}

}  // namespace kelvane
