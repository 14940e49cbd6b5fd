// The prompt field editor's state against a host string: reading, drafts and their rules,
// adding, templates, the row actions and their move targets, and the write-back.
#include "Kelvane/editors/doctypes/ui/PromptfeldEditorViewModel.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvane;

// Stands in for the owner of the prompt. An edit by the view model comes in through setPrompt(),
// which counts it and emits the signal; a test can also assign the string and emit the signal
// itself, which looks like a change from elsewhere and is not counted. Q_OBJECT in a .cpp file
// needs the .moc include at the end of the file.
class PromptHost : public QObject {
    Q_OBJECT
public:
    QString prompt;
    // Counts calls, not differences: writing the same text again counts too. That lets the tests
    // tell an edit that was refused from one that was written without effect.
    int writes = 0;
    void setPrompt(const QString& text) {
        ++writes;
        prompt = text;
        Q_EMIT promptChanged();
    }
Q_SIGNALS:
    void promptChanged();
};

namespace {

using Pfad = std::vector<std::string>;
// The ellipsis that stands as the value of a text field without a hint; such a field reads back
// with an empty hint.
const QString ell = QString::fromUtf8("\xE2\x80\xA6");

// The model's callbacks capture this and reach into the host, so an Editor must stay where it was
// built. The host is declared before the model and therefore outlives it.
struct Editor {
    PromptHost host;
    std::unique_ptr<PromptfeldEditorViewModel> vm;

    explicit Editor(QString prompt) {
        // The prompt is assigned directly and before the model exists, so the model can read it
        // from the start and the write count begins at 0.
        host.prompt = std::move(prompt);
        vm = std::make_unique<PromptfeldEditorViewModel>([this] { return host.prompt; },
                                                         [this](const QString& t) { host.setPrompt(t); });
        // Ties reading to the signal, so the model's own write and a change made elsewhere both
        // lead to a new read.
        vm->promptChangesWith(&host, &PromptHost::promptChanged);
    }
    // Finds a field by its full path. A missing one is reported as a test failure and answered
    // with an empty field, so the caller still gets a valid reference. Tests that need a field
    // after an edit keep a copy, because the edit can rename or move it.
    const Promptfelder::Feld& feld(const Pfad& pfad) const {
        for (const auto& f : vm->felder())
            if (f.pfad == pfad) return f;
        static Promptfelder::Feld none;
        ADD_FAILURE() << "no field " << (pfad.empty() ? "" : pfad.back());
        return none;
    }
    // The ids in display order. An id is the path joined with the character 0x1F, so "c" in the
    // group "g" is "g", 0x1F, "c".
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& f : vm->felder()) out.push_back(f.id());
        return out;
    }
    // Setting the draft writes nothing; uebernehmen() with the field's name focus applies it, as
    // Return does in the view.
    void rename(const Pfad& pfad, const QString& text) {
        vm->setEntwurf(feld(pfad), text);
        vm->uebernehmen(PromptfeldEditorViewModel::nameFocus(feld(pfad)));
    }
};

TEST(PromptfeldEditorViewModel, WithoutASkeleton) {
    Editor blank("  \n ");
    EXPECT_EQ(blank.vm->titel(), "FIELDS (0)");
    EXPECT_FALSE(blank.vm->geruest());
    EXPECT_EQ(blank.vm->leerText(),
              QString::fromUtf8("Insert a template, write a prompt with a JSON structure or create one \xE2\x80\x93 "
                                "the fields then appear here."));
    // An empty object counts as no skeleton. As the prompt is not blank, the other of the two
    // hints is expected.
    Editor text("Read it. {}");
    EXPECT_EQ(text.vm->leerText(),
              "The prompt contains no readable JSON structure, so the fields can only be edited in the text.");
    EXPECT_EQ(text.vm->jsonText(), "");

    // Every edit but "Create a structure" does nothing.
    Promptfelder::Feld f;
    // A path that does not exist in the prompt.
    f.pfad = {"x"};
    text.vm->hinzufuegen({});
    text.vm->entfernen(f);
    text.vm->vorlageEinfuegen(Promptfelder::vorlagen().front());
    EXPECT_EQ(text.host.writes, 0);

    Editor leer("");
    leer.vm->geruestAnlegen();
    EXPECT_EQ(leer.host.writes, 1);
    EXPECT_EQ(leer.vm->titel(), "FIELDS (1)");
    EXPECT_EQ(leer.names(), (std::vector<std::string>{"field1"}));
}

TEST(PromptfeldEditorViewModel, AddingPutsTheFocusInTheNewName) {
    // At the top level "field1" and "field3" are taken, so the first free name is "field2". The
    // group has its own numbering: it holds only "field1", so "field2" is free there too. The new
    // field comes first at the top level but last in the group.
    Editor e("{\"field1\": 1, \"field3\": 2, \"g\": {\"field1\": \"\xE2\x80\xA6\"}}");
    e.vm->hinzufuegen({});
    EXPECT_EQ(e.names().front(), "field2");
    EXPECT_EQ(e.vm->felder().front().art, Promptfelder::Art::text);
    EXPECT_FALSE(e.vm->fokus()) << "the focus moves on a later turn";
    QCoreApplication::processEvents();
    ASSERT_TRUE(e.vm->fokus());
    // A name focus is the field's id behind the prefix "n:".
    EXPECT_EQ(*e.vm->fokus(), "n:field2");

    e.vm->hinzufuegen({"g"});
    QCoreApplication::processEvents();
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the "f" of "field2" would become part of the escape. Names that start with another letter,
    // such as "gross", need no split.
    EXPECT_EQ(e.names().back(),
              "g\x1F"
              "field2");
    EXPECT_EQ(*e.vm->fokus(),
              "n:g\x1F"
              "field2");
}

TEST(PromptfeldEditorViewModel, NameDrafts) {
    struct Case {
        const char* titel;
        QString entwurf;
        bool shouldWrite;
        bool shouldBeep;
        std::string name;
    };
    // Three outcomes: written, dropped silently, or dropped with a beep. Only a name that a
    // sibling already has beeps; "c" is allowed because it is used inside "g", and names need to
    // differ only within one level. " a" with a tab trims to "a" and so counts as unchanged.
    const std::vector<Case> cases = {
        {"trimmed", " x ", true, false, "x"},
        {"unchanged", " a\t", false, false, "a"},
        {"blank", "   ", false, false, "a"},
        {"empty", "", false, false, "a"},
        {"quoted", "a\"b", false, false, "a"},
        {"a sibling's name", "b", false, true, "a"},
        {"another group's name", "c", true, false, "c"},
    };
    for (const auto& c : cases) {
        Editor e("{\"a\": 1, \"b\": 2, \"g\": {\"c\": 3}}");
        QSignalSpy beeps(e.vm.get(), &PromptfeldEditorViewModel::beep);
        e.rename({"a"}, c.entwurf);
        EXPECT_EQ(e.host.writes, c.shouldWrite ? 1 : 0) << c.titel;
        EXPECT_EQ(beeps.size(), c.shouldBeep ? 1 : 0) << c.titel;
        EXPECT_EQ(e.vm->felder().front().name, c.name) << c.titel;
        // Whatever the outcome, no draft remains. The id is taken after the rename because the
        // name is part of it.
        EXPECT_FALSE(e.vm->hasDraft(QString::fromStdString(e.vm->felder().front().id()))) << c.titel;
    }
}

TEST(PromptfeldEditorViewModel, FocusChangesApplyTheDraftOnce) {
    Editor e("{\"a\": 1, \"b\": \"\xE2\x80\xA6\"}");
    // A copy, since the field is called "z" after the write below.
    const auto a = e.feld({"a"});
    e.vm->setFokus(PromptfeldEditorViewModel::nameFocus(a));
    e.vm->setEntwurf(a, "z");
    // While a draft exists, nameText() returns it in place of the stored name.
    EXPECT_EQ(e.vm->nameText(a), "z");
    EXPECT_EQ(e.host.writes, 0) << "typing writes nothing";
    // Moving the focus to another field is what applies the draft of the field being left.
    e.vm->setFokus(PromptfeldEditorViewModel::hintFokus(e.feld({"b"})));
    EXPECT_EQ(e.host.writes, 1);
    EXPECT_EQ(e.vm->felder().front().name, "z");

    // Return, then leaving: one write.
    const auto b = e.feld({"b"});
    e.vm->setHinweisEntwurf(b, "  the hint ");
    e.vm->uebernehmen(PromptfeldEditorViewModel::hintFokus(b));
    // The draft was used up by uebernehmen(), so leaving the field finds nothing to write and the
    // count goes from 1 to 2, not 3.
    e.vm->setFokus(std::nullopt);
    EXPECT_EQ(e.host.writes, 2);
    EXPECT_EQ(e.feld({"b"}).hinweis, "the hint");
}

TEST(PromptfeldEditorViewModel, HintDrafts) {
    Editor e("{\"t\": \"old\"}");
    // Looks the field up on every call, so each step works on the state the step before it left.
    auto apply = [&](const QString& text) {
        e.vm->setHinweisEntwurf(e.feld({"t"}), text);
        e.vm->uebernehmen(PromptfeldEditorViewModel::hintFokus(e.feld({"t"})));
    };
    apply(" old\n");
    EXPECT_EQ(e.host.writes, 0) << "unchanged after trimming";
    // The whole draft is discarded, not just the quotes, so nothing is written.
    apply("say \"x\"");
    EXPECT_EQ(e.host.writes, 0) << "a quote is dropped";
    // An empty hint is a valid edit, unlike an empty name. It is written as the ellipsis.
    apply("");
    EXPECT_EQ(e.host.writes, 1);
    EXPECT_EQ(e.host.prompt, "{\n  \"t\": \"" + ell + "\"\n}");
    EXPECT_EQ(e.feld({"t"}).hinweis, "");
}

TEST(PromptfeldEditorViewModel, ADraftWhoseFieldMovedIsDropped) {
    Editor e("{\"a\": 1, \"g\": {\"c\": 1}}");
    const auto a = e.feld({"a"});
    e.vm->setEntwurf(a, "renamed");
    e.vm->setHinweisEntwurf(a, "hint");
    // Moving writes once and keeps the stored name: the field ends up as "a" in "g", not as
    // "renamed".
    e.vm->inGruppe(a, {"g"});
    EXPECT_EQ(e.host.writes, 1);
    // The copy still has the old path {"a"}, where no field is left. Nothing may be written, and
    // afterwards neither the name draft nor the hint draft exists.
    e.vm->uebernehmen(PromptfeldEditorViewModel::nameFocus(a));
    EXPECT_EQ(e.host.writes, 1);
    const QString id = QString::fromStdString(a.id());
    EXPECT_FALSE(e.vm->hasDraft(id));
    EXPECT_FALSE(e.vm->hasHintDraft(id));
    EXPECT_EQ(e.names(), (std::vector<std::string>{"g",
                                                   "g\x1F"
                                                   "c",
                                                   "g\x1F"
                                                   "a"}));
}

TEST(PromptfeldEditorViewModel, TemplatesAndTheJSONText) {
    Editor e("Before {\"a\": 1, \"b\": [1, 2]} after");
    // Only the structure is shown, without the text around it. Each field gets its own line, while
    // the array of plain values stays on one.
    EXPECT_EQ(e.vm->jsonText(), "{\n  \"a\": 1,\n  \"b\": [1, 2]\n}") << "spread before any edit";
    QSignalSpy beeps(e.vm.get(), &PromptfeldEditorViewModel::beep);
    const auto& vatRates = Promptfelder::vorlagen().back();
    e.vm->vorlageEinfuegen(vatRates);
    EXPECT_EQ(e.host.writes, 1);
    EXPECT_EQ(e.names().back(), "vatRates\x1Fgross");
    // The group "vatRates" now exists, so inserting it again is refused with a beep and no write.
    e.vm->vorlageEinfuegen(vatRates);
    EXPECT_EQ(e.host.writes, 1);
    EXPECT_EQ(beeps.size(), 1);
    EXPECT_TRUE(e.host.prompt.startsWith("Before {\n"));
    EXPECT_TRUE(e.host.prompt.endsWith("\n} after"));
    EXPECT_EQ(PromptfeldEditorViewModel::templateTitle(Promptfelder::vorlagen().front()).endsWith("  (invoiceNumber)"),
              true);
}

TEST(PromptfeldEditorViewModel, IndentationAndNameWidths) {
    // Each level indents by 16 and takes the same 16 from the name's width of 150, down to a floor
    // of 110. At depth 4 that would be 150 - 48 = 102, so 110 applies.
    const std::vector<std::pair<int, int>> expected = {{0, 150}, {16, 134}, {32, 118}, {48, 110}, {64, 110}};
    for (std::size_t depth = 1; depth <= expected.size(); ++depth) {
        Promptfelder::Feld f;
        // The depth is just the length of the path; the field need not belong to a prompt.
        f.pfad.assign(depth, "x");
        EXPECT_EQ(PromptfeldEditorViewModel::einzug(f), expected[depth - 1].first) << depth;
        EXPECT_EQ(PromptfeldEditorViewModel::nameMaxBreite(f), expected[depth - 1].second) << depth;
    }
}

TEST(PromptfeldEditorViewModel, MoveTargets) {
    Editor e(R"({"A": {"x": "…", "B": {"y": "…"}}, "C": [{"z": 0.0}], "d": "…"})");
    auto targets = [&](const Pfad& pfad) {
        std::vector<std::string> out;
        for (const auto& g : e.vm->gruppenZiele(e.feld(pfad))) out.push_back(g.id());
        return out;
    };
    using N = std::vector<std::string>;
    // A field is not offered the group it is in, but the group above that one is a target.
    EXPECT_EQ(targets({"A", "B", "y"}), (N{"A", "C"}));
    EXPECT_EQ(targets({"A", "x"}), (N{"A\x1F"
                                      "B",
                                      "C"}));
    // A group is offered neither its parent nor itself.
    EXPECT_EQ(targets({"A", "B"}), (N{"C"}));
    EXPECT_EQ(targets({"C", "z"}), (N{"A",
                                      "A\x1F"
                                      "B"}));
    // "B" is missing because it lies inside "A", and a group cannot move into its own content.
    EXPECT_EQ(targets({"A"}), (N{"C"}));
    EXPECT_EQ(targets({"d"}), (N{"A",
                                 "A\x1F"
                                 "B",
                                 "C"}));

    Editor only(R"({"g": {"x": 1}, "Adresse": {"k": 1}, "Adresse2": {"m": 1}})");
    EXPECT_TRUE(only.vm->gruppenZiele(only.feld({"g", "x"})).size() == 2);
    Editor alone(R"({"g": {"x": 1}})");
    // The model's list leaves out the top level; the view puts that entry in front of these
    // targets.
    EXPECT_TRUE(alone.vm->gruppenZiele(alone.feld({"g", "x"})).empty()) << "only Top level is offered";
    EXPECT_TRUE(alone.vm->gruppenZiele(alone.feld({"g"})).empty());
    // A group named Adresse2 does not lie below Adresse.
    std::vector<std::string> adresse;
    for (const auto& g : only.vm->gruppenZiele(only.feld({"Adresse"}))) adresse.push_back(g.id());
    // The id "Adresse2" starts with the text "Adresse", so a plain prefix comparison of ids would
    // wrongly leave it out.
    EXPECT_EQ(adresse, (std::vector<std::string>{"g", "Adresse2"}));
}

TEST(PromptfeldEditorViewModel, RowActionsWriteBack) {
    Editor e("  {\"g\": {\"c\": 1}, \"t\": \"hint\"}  tail");
    // "g" is already first and true moves towards the front, so the order stays. The write still
    // happens and turns the structure into its spread form, leaving the text around it alone.
    e.vm->verschieben(e.feld({"g"}), true);
    EXPECT_EQ(e.host.writes, 1) << "also when nothing changed";
    EXPECT_EQ(e.host.prompt, "  {\n  \"g\": {\"c\": 1},\n  \"t\": \"hint\"\n}  tail");

    e.vm->artSetzen(e.feld({"g"}), Promptfelder::Art::text);
    EXPECT_EQ(e.names(), (std::vector<std::string>{"g", "t"})) << "the children are gone";
    e.vm->artSetzen(e.feld({"t"}), Promptfelder::Art::gruppe);
    EXPECT_EQ(e.feld({"t"}).art, Promptfelder::Art::gruppe);

    e.vm->entfernen(e.feld({"g"}));
    e.vm->entfernen(e.feld({"t"}));
    // Removing the last field leaves "{}" in the prompt, which then counts as no skeleton.
    EXPECT_EQ(e.host.prompt, "  {}  tail");
    EXPECT_FALSE(e.vm->geruest());
    EXPECT_EQ(e.vm->titel(), "FIELDS (0)");
}

TEST(PromptfeldEditorViewModel, ReReadsOnAnyChangeOfTheHost) {
    Editor e("nothing");
    QSignalSpy changed(e.vm.get(), &PromptfeldEditorViewModel::changed);
    // Assigned past setPrompt(), so the count stays 0 and only the signal tells the model about
    // the new text.
    e.host.prompt = "{\"a\": 1}";
    Q_EMIT e.host.promptChanged();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(e.vm->titel(), "FIELDS (1)");
    EXPECT_EQ(e.host.writes, 0) << "reading never writes";
}

}  // namespace

#include "PromptfeldEditorViewModelTest.moc"
