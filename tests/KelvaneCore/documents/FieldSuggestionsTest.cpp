/*
 * Checks how field suggestions for a kind of document are put together from three sources in
 * order: names learned from earlier drafts, fields of matching templates, then built-in starters.
 * A name already supplied by an earlier source is not repeated, and the list ends at eight. The
 * Drafts stub stands in for the store, counts its calls and can throw, which shows that storage
 * errors cost suggestions but never reach the caller in these cases.
 */
#include "KelvaneCore/documents/FieldSuggestions.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace kelvane {
namespace {

// Either the whole listing or just the draft with the id "broken" can be made to fail. An id
// without an entry yields an empty field list.
struct Drafts : DraftSource {
    std::vector<KBDraft> drafts;
    std::map<std::string, std::vector<KBDraftField>> fields;
    bool failList = false;
    int calls = 0;
    std::vector<KBDraft> listDrafts(const std::string&) override {
        ++calls;
        if (failList) throw std::runtime_error("db");
        return drafts;
    }
    std::vector<KBDraftField> listDraftFields(const std::string& id) override {
        ++calls;
        if (id == "broken") throw std::runtime_error("db");
        return fields[id];
    }
};

KBDraft draft(std::string id, std::string kind) {
    KBDraft d;
    d.id = std::move(id);
    d.kind = std::move(kind);
    return d;
}

KBDraftField field(std::int64_t order, std::string name, KBFieldType type) {
    KBDraftField f;
    f.order = order;
    f.name = std::move(name);
    f.type = type;
    return f;
}

KBDocTemplate vorlage(std::string kind, std::vector<KBTemplateField> fields) {
    KBDocTemplate t;
    t.kind = std::move(kind);
    t.fields = std::move(fields);
    return t;
}

std::vector<std::string> names(const std::vector<KBTemplateField>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.name);
    return out;
}

TEST(FieldSuggestions, BlankKindReadsNothing) {
    Drafts store;
    EXPECT_TRUE(FieldSuggestions::fuer("  \n", "p", store, {}).empty());
    // The blank kind is caught before the store is touched.
    EXPECT_EQ(store.calls, 0);
}

TEST(FieldSuggestions, LearnedThenTemplatesThenStarters) {
    Drafts store;
    // Kinds match after trimming and without regard to case, so three drafts qualify, listed
    // newest first. The one that throws is passed over and the other two still count.
    store.drafts = {draft("new", " Rechnung "), draft("broken", "rechnung"), draft("old", "RECHNUNG"),
                    draft("other", "Brief")};
    // IBAN occurs twice in this draft and not in the older one, yet it comes ahead of the
    // template's Recipient: a repeat within one draft counts towards learning. "Only once" has a
    // single occurrence and stays out, as does the blank name.
    store.fields["new"] = {field(0, "Amount", KBFieldType::currency), field(1, "IBAN", KBFieldType::string),
                           field(2, "IBAN", KBFieldType::string), field(3, " ", KBFieldType::string)};
    store.fields["old"] = {field(0, "amount", KBFieldType::number), field(5, "Only once", KBFieldType::string)};
    const std::vector<KBDocTemplate> vorlagen{
        vorlage("Rechnung", {{"Recipient", KBFieldType::contact, "hint", "question?", std::nullopt}}),
        vorlage("Angebot", {{"Price", KBFieldType::currency, std::nullopt, std::nullopt, std::nullopt}})};
    const auto result = FieldSuggestions::fuer("rechnung", "p", store, vorlagen);
    EXPECT_EQ(names(result),
              (std::vector<std::string>{"Amount", "IBAN", "Recipient", "Invoice number", "Service", "Payment term"}));
    EXPECT_EQ(result[0].type, KBFieldType::number);  // type from the oldest draft, name from the newest
    EXPECT_EQ(result[2].hint, "hint");               // the template's field, not the starter one
}

TEST(FieldSuggestions, OneDraftLearnsNothingAndFailuresAreSkipped) {
    Drafts store;
    store.drafts = {draft("a", "Vertrag")};
    store.fields["a"] = {field(0, "Partei", KBFieldType::string), field(1, "Partei", KBFieldType::string)};
    // A single draft of the kind is not enough to learn from, even with a name repeated in it.
    EXPECT_EQ(FieldSuggestions::fuer("Vertrag", "p", store, {}).size(), 6u);
    // From here on listing throws. Starters are still offered for a known kind, and a kind without
    // any gives an empty list.
    store.failList = true;
    EXPECT_EQ(names(FieldSuggestions::fuer("Cover letter", "p", store, {})),
              (std::vector<std::string>{"Recipient", "Subject", "Reason"}));
    EXPECT_TRUE(FieldSuggestions::fuer("Protokoll", "p", store, {}).empty());
}

TEST(FieldSuggestions, CapOfEight) {
    Drafts store;
    store.drafts = {draft("a", "Mahnung"), draft("b", "Mahnung")};
    // Both drafts hold the same ten names, so all ten qualify and F8 and F9 fall to the limit.
    for (int i = 0; i < 10; ++i)
        for (const char* id : {"a", "b"})
            store.fields[id].push_back(field(i, "F" + std::to_string(i), KBFieldType::string));
    const auto result = FieldSuggestions::fuer("Mahnung", "p", store, {});
    EXPECT_EQ(names(result), (std::vector<std::string>{"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"}));
}

}  // namespace
}  // namespace kelvane
