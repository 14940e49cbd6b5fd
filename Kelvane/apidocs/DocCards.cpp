/*
 * Holds two tables indexed by page, one of card builders and one of introductions, and answers
 * lookups from them. registerBuiltInCards fills both; build then calls the page's builder with the
 * state and the example context, and the cards come back as plain values. The tables have no lock,
 * so registration has to be over before other threads read them.
 */
#include "Kelvane/apidocs/DocCards.h"

#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/DocumentCards.h"
#include "Kelvane/apidocs/GuideCards.h"
#include "Kelvane/apidocs/IntroTexts.h"
#include "Kelvane/apidocs/RecipeCards.h"
#include "Kelvane/apidocs/TaskCards.h"

#include <array>

namespace kelvane::apidocs {

namespace {

// The page's numeric value is the index and is not checked, so the size must exceed the largest
// Endpoint value. Being a local static, the table exists as soon as the first registration asks
// for it.
std::array<DocCards::Builder, 33>& builders() {
    static std::array<DocCards::Builder, 33> table;
    return table;
}

std::array<std::string, 33>& introTexts() {
    static std::array<std::string, 33> table;
    return table;
}

// The texts come from kontext and only the run button from state, so placeholders in the examples
// do not affect whether the button is enabled.
std::vector<DocCard> pingCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard card;
    card.id = "ping";
    card.method = Method::get;
    card.description =
        "Answers at once, without a body and without a key \u2013 for scripts that first check whether the app is "
        "running on the network.\n\nWith a valid key the answer also names `version` and `build`.";
    card.curl = "curl " + kontext.base + "/ping";
    card.fm = FMScriptSnippet::request(kontext.base + "/ping", "GET", "Authorization", "Bearer " + kontext.apiKey,
                                       std::nullopt, std::nullopt, "$result");
    card.controls.push_back(DocCards::runButton(state, "ping"));
    return {card};
}

}  // namespace

ExampleContext ExampleContext::of(const APIDocumentationState& state) {
    // Positional: the order must match the struct's fields, which are all strings, so a swap would
    // still compile.
    return {state.base(), state.apiKey, state.adminKey, state.selectedProjectName(), state.exampleMode};
}

void DocCards::registerBuilder(Endpoint page, Builder builder) {
    builders()[static_cast<std::size_t>(page)] = std::move(builder);
}

std::vector<DocCard> DocCards::build(Endpoint page, const APIDocumentationState& state, const ExampleContext& kontext) {
    const auto& builder = builders()[static_cast<std::size_t>(page)];
    // Calling an empty std::function would throw, so an unregistered page returns early.
    if (!builder) return {};
    return builder(state, kontext);
}

bool DocCards::hasBuilder(Endpoint page) {
    return static_cast<bool>(builders()[static_cast<std::size_t>(page)]);
}

void DocCards::registerIntroText(Endpoint page, std::string text) {
    introTexts()[static_cast<std::size_t>(page)] = std::move(text);
}

std::string DocCards::introText(Endpoint page) {
    return introTexts()[static_cast<std::size_t>(page)];
}

bool DocCards::canRun(const APIDocumentationState& state) {
    return state.apiServer.isRunning && !state.isRunning && !state.readingFile;
}

ControlRow DocCards::runButton(const APIDocumentationState& state, std::string actionId) {
    ControlRow row;
    row.kind = ControlKind::runButton;
    row.title = "Run";
    row.symbol = "play.fill";
    // Computed once, when the card is built; a later change of state shows only in newly built
    // cards.
    row.enabled = canRun(state);
    row.actionId = std::move(actionId);
    return row;
}

std::string DocCards::exampleText(const DocCard& card, std::string_view exampleMode) {
    // Any other mode, an empty one included, shows curl.
    if (exampleMode == "filemaker") return card.fm.displayText;
    return CurlFormat::mehrzeilig(card.curl);
}

// Registering a page again replaces its earlier entry, so the later call wins.
void registerBuiltInCards() {
    for (auto page : Pages::allEndpoints()) DocCards::registerIntroText(page, IntroTexts::introText(page));
    DocCards::registerBuilder(Endpoint::ping, pingCards);
    registerDocumentCards();
    registerTaskCards();
    registerAdminCards();
    registerGuideCards();
    registerRecipeCards();
}

}  // namespace kelvane::apidocs
