// Operation cards as values: one pure builder per page turns the window state and an example
// context into the page's cards (id, method, description, curl text, FileMaker example, and
// the try-it controls as rows of data with their enabling rule and action id). Widgets draw
// the values; tests compare them. Builders and introductions are registered once at start,
// on the main thread, before the first window is built.
#pragma once

#include "Kelvane/apidocs/APIDocsPages.h"
#include "Kelvane/apidocs/APIDocumentationState.h"
#include "KelvaneCore/services/FMScriptSnippet.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::apidocs {

//! What examples are built from: the address, the keys (or placeholders such as "<key>"),
//! the store name and the example mode.
struct ExampleContext {
    std::string base;
    std::string apiKey;
    std::string adminKey;
    std::string storeName;
    std::string exampleMode;

    //! The context of the window's own examples: the current keys.
    static ExampleContext of(const APIDocumentationState& state);
};

enum class ControlKind {
    parameterField,  //!< a parameter header over a text field bound to a draft
    readOnlyValue,   //!< a parameter header over a value taken from elsewhere ("–" when empty)
    textField,       //!< a text field bound to a draft, without a header
    storePicker,
    documentPicker,
    qaPicker,
    stepper,
    segmentedPicker,
    fileButton,
    runButton,
    spacer,  //!< a flexible space ahead of a lone run button
    //! An address with a symbol, an open button (`title`, `enabled`) and, when `name` is
    //! "copy", a copy button; `required` lights the symbol in the accent colour.
    addressRow,
};

struct ControlRow {
    ControlKind kind = ControlKind::runButton;
    //! The parameter's name in the request (parameter fields and values).
    std::string name;
    std::string label;
    bool required = false;
    ParameterForm accepts = ParameterForm::text;
    std::string help;
    //! The state field a text field, picker or stepper edits (`APIDocumentationState::draft`).
    std::string field;
    //! The shown value: a read-only value, a stepper's number, a picker's chosen value.
    std::string value;
    //! Segmented and list pickers: value and title of each entry.
    std::vector<std::pair<std::string, std::string>> options;
    int minimum = 0;
    int maximum = 0;
    //! Button title and symbol.
    std::string title;
    std::string symbol;
    bool enabled = true;
    //! What a press or change starts; the view-model's action table knows it.
    std::string actionId;
    bool operator==(const ControlRow&) const = default;
};

//! How a card is drawn: an operation with its example and controls, a numbered step of a
//! walkthrough, an action of the command line, an explanatory line over a code block, or a
//! numbered recipe with its example.
//! An address card lists address rows over its line (`description` in `tone`).
enum class CardKind { operation, step, shortcut, code, address, recipe };

struct DocCard {
    std::string id;
    Method method = Method::get;
    std::string description;
    std::string curl;
    FMScriptSnippet::Example fm;
    std::vector<ControlRow> controls;
    CardKind kind = CardKind::operation;
    //! Steps and shortcuts: the title; shortcuts: the symbol; steps: the number.
    // Initialized, so that older aggregate initializations need not name them.
    std::string title{};
    std::string symbol{};
    int number = 0;
    NamedColour tone = NamedColour::secondary;
    bool operator==(const DocCard&) const = default;
};

struct DocCards {
    using Builder = std::function<std::vector<DocCard>(const APIDocumentationState&, const ExampleContext&)>;

    //! Replaces the page's builder.
    static void registerBuilder(Endpoint page, Builder builder);
    //! The page's cards; none for a page without a builder.
    static std::vector<DocCard> build(Endpoint page, const APIDocumentationState& state, const ExampleContext& kontext);
    static bool hasBuilder(Endpoint page);

    //! The page's introduction in documentation markup; empty until registered.
    static void registerIntroText(Endpoint page, std::string text);
    static std::string introText(Endpoint page);

    //! A try-it may start: the server runs, no request is in flight and no file is being read.
    static bool canRun(const APIDocumentationState& state);
    //! The run button with its enabling rule.
    static ControlRow runButton(const APIDocumentationState& state, std::string actionId);
    //! The example text a card shows: the FileMaker display text in FileMaker mode, else
    //! the laid-out curl text.
    static std::string exampleText(const DocCard& card, std::string_view exampleMode);
};

//! The builders this library brings (ping, the document, task and guide pages) and every page's introduction.
void registerBuiltInCards();

}  // namespace kelvane::apidocs
