// Export through the scripted save dialog, the sections an export receives, copying, filing
// into the store through the filing seam, the header's check button and the notices.
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include "Kelvane/ui/FileChooser.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/Process.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Zug = DocumentDraftViewModel::Zug;
using Format = DraftExport::Format;

// Sends a loaded draft out by export, clipboard and filing, and reads back what arrived: files on
// disk, recorded clipboard entries, or the records of the filing callback. The fixture hands
// clipboard and callback to the view model through adjust, while a FileChooser::Script answers the
// save dialog. Filing runs on the thread pool, so its tests wait with until(); notices expire by
// the hand clock. The tests that read Word files start /usr/bin/python3 and need python-docx
// installed there.
struct RecordingClipboard final : platform::Clipboard {
    void clear() override { entries.clear(); }
    void declareTypes(const std::vector<std::string>&) override {}
    bool setData(std::string_view bytes, const std::string& type) override {
        entries[type] = std::string(bytes);
        return true;
    }
    bool setText(const std::string& text) override {
        entries["text/plain"] = text;
        return true;
    }
    std::map<std::string, std::string> entries;
};

// Holds copies of what the callback was given, so a test can look at them after the filing thread
// has finished.
struct Filed {
    std::string filename, mimeType, data, projectId;
};

struct ExportFiling : EditorFixture {
    RecordingClipboard clipboard;
    // Guards the records and the failure text, which the filing thread uses while the test thread
    // may be running.
    std::mutex mutex;
    std::vector<Filed> filed;
    // Once set, the callback throws with this text; it has to be set before ablegen() is called.
    std::optional<std::string> failure;
    // Keeps a filing in progress for as long as the test wants. It is atomic because the test
    // thread changes it while the filing thread spins on it.
    std::atomic<bool> hold{false};

    void SetUp() override {
        EditorFixture::SetUp();
        // Applied when an editor is created, so the fixture's clipboard and callback reach each
        // view model opened after SetUp.
        adjust = [this](VM::Services& s) {
            s.clipboard = &clipboard;
            s.filing = [this](const std::string& filename, const std::string& mime, const std::string& data,
                              const std::string& projectId) {
                while (hold) std::this_thread::yield();
                // Taken after the wait on hold, so a held filing does not block others on the
                // mutex.
                std::lock_guard lock(mutex);
                // Throws before anything is recorded: a failed filing leaves filed as it was.
                if (failure) throw std::runtime_error(*failure);
                filed.push_back({filename, mime, data, projectId});
            };
        };
    }
    //! Serves the main executor until `done` holds (filing runs on the thread pool).
    template <typename F>
    void until(F done) {
        // Real time and not the hand clock, because the thread pool does not follow the latter.
        // The limit turns a filing that never ends into a failure instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            // A fatal assertion needs a void function and leaves just this one; the test itself
            // goes on after until().
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never happened";
            settleAll();
            std::this_thread::yield();
        }
        // Once more after the condition holds, so that follow-up work such as storing the draft's
        // status is done before the test looks at it.
        settleAll();
    }
    std::unique_ptr<VM> openedDraft(const std::string& title, const std::string& text) {
        const auto target = newDraft(storeA, title);
        // Stored before the editor opens, because loading reads the sections from the store. The
        // text goes in as one section without a heading, even if it contains heading lines.
        putSections(target.draftId, {section(target.draftId, 0, "", text)});
        return opened(target);
    }
};

TEST_F(ExportFiling, SectionsForExport) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> sections;
    };
    // A heading without text below it is still a section, but a "#" without words is no heading:
    // text below it goes into a section with an empty heading, and with no text there is no
    // section at all. Blanks around headings and at both ends of a body are removed, while the
    // blank line inside "Just text\n\nmore" stays.
    const std::vector<Case> cases{
        {"Intro\n## A\nx\n### B\ny", {{"", "Intro"}, {"A", "x"}, {"B", "y"}}},
        {"Just text\n\nmore", {{"", "Just text\n\nmore"}}},
        {"", {}},
        {" \n\t\n", {}},
        {"###   Word  \nbody", {{"Word", "body"}}},
        {"#\n", {}},
        {"#\nbelow", {{"", "below"}}},
        {"  ## Indented\n  kept as typed  \n", {{"Indented", "kept as typed"}}},
        {"## Empty\n## Next\ntext", {{"Empty", ""}, {"Next", "text"}}},
    };
    const auto target = newDraft(storeA, "Sections");
    auto vm = opened(target);
    // One editor serves all rows, so a row also shows that nothing of the text before it remains.
    for (const auto& c : cases) {
        vm->setText(c.text);
        const auto sections = vm->exportAbschnitte();
        std::vector<std::pair<std::string, std::string>> got;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            got.emplace_back(sections[i].heading, sections[i].text);
            // Numbered from 0 without gaps for each text, also when it starts with a heading and
            // has no introduction.
            EXPECT_EQ(sections[i].order, static_cast<std::int64_t>(i));
            EXPECT_EQ(sections[i].draftId, target.draftId);
            // Exported sections count as finished, even though this text was just typed and not
            // saved.
            EXPECT_EQ(sections[i].state, DraftSectionState::fertig);
        }
        EXPECT_EQ(got, c.sections) << c.text;
    }
}

// The editor's "#", "##" and "###" lines and its lists, exported to Markdown and to Word and
// read back by python-docx: each "#" line a section heading below the title, whatever its
// number of "#", lists in Word's list styles, numbered by Word's numbering with each numbered
// list starting at 1.
TEST_F(ExportFiling, EveryHeadingLineIsASectionHeadingAndListsSurviveIntoMarkdownAndWord) {
    auto vm = opened(newDraft(storeA, "Offer"));
    vm->setText(
        "# Overview\nIntro text.\n## Terms\n- first point\n* second point\n### Payment\n1. Pay within 14 days\n"
        "2. Quote the number\nClosing words.\n## Steps\n1. Sign\n2. Send back");
    const auto sections = vm->exportAbschnitte();
    // "#", "##" and "###" all come out as "##", because the title takes the single "#". List lines
    // keep their own marker, so "* second point" is not changed to "-".
    EXPECT_EQ(DraftExport::markdown("Offer", sections),
              "# Offer\n\n## Overview\n\nIntro text.\n\n## Terms\n\n- first point\n* second point\n\n## Payment\n\n"
              "1. Pay within 14 days\n2. Quote the number\nClosing words.\n\n## Steps\n\n1. Sign\n2. Send back\n");

    const auto file = home.path() / "Offer.docx";
    const auto script = home.path() / "read.py";
    const auto seen = home.path() / "seen.json";
    // For each paragraph the script writes its text, its style name, and its numbering id with the
    // format of that numbering's first level. Word may keep the id on the paragraph or on its
    // style, so the script tries the paragraph first. Without an id the third entry is empty.
    writeFile(script, R"(import docx, json, sys
d = docx.Document(sys.argv[1])
nums = {}
for n in d.part.numbering_part.element.findall(docx.oxml.ns.qn("w:num")):
    abstract = n.find(docx.oxml.ns.qn("w:abstractNumId")).get(docx.oxml.ns.qn("w:val"))
    fmt = d.part.numbering_part.element.xpath("w:abstractNum[@w:abstractNumId='%s']/w:lvl/w:numFmt/@w:val" % abstract)[0]
    nums[n.get(docx.oxml.ns.qn("w:numId"))] = fmt
out = []
for p in d.paragraphs:
    ids = p._p.xpath("w:pPr/w:numPr/w:numId/@w:val") or p.style.element.xpath("w:pPr/w:numPr/w:numId/@w:val")
    out.append([p.text, p.style.name, (ids[0] + " " + nums[ids[0]]) if ids else ""])
json.dump(out, open(sys.argv[2], "w"))
)");
    DraftExport::write("Offer", sections, Format::docx, file);
    const auto run = platform::Process::run("/usr/bin/python3", {script.string(), file.string(), seen.string()});
    // Stops here if Python or the script failed; otherwise the JSON file would be missing and the
    // parse below would hide the cause.
    ASSERT_TRUE(run.succeeded()) << run.failure << " exit " << run.exitStatus;
    std::vector<std::vector<std::string>> got;
    for (const auto& p : nlohmann::json::parse(readFile(seen))) got.push_back(p.get<std::vector<std::string>>());
    // The markers are gone from the texts, since Word draws them itself. The two numbered lists
    // have different ids, 3 and 4, so "Sign" begins a list of its own and does not continue as
    // number 3. The bullets share id 1.
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"Offer", "Heading 1", ""},
                                                          {"Overview", "Heading 2", ""},
                                                          {"Intro text.", "Normal", ""},
                                                          {"Terms", "Heading 2", ""},
                                                          {"first point", "List Bullet", "1 bullet"},
                                                          {"second point", "List Bullet", "1 bullet"},
                                                          {"Payment", "Heading 2", ""},
                                                          {"Pay within 14 days", "List Number", "3 decimal"},
                                                          {"Quote the number", "List Number", "3 decimal"},
                                                          {"Closing words.", "Normal", ""},
                                                          {"Steps", "Heading 2", ""},
                                                          {"Sign", "List Number", "4 decimal"},
                                                          {"Send back", "List Number", "4 decimal"}}));
}

// A draft named after its first heading, or its first line, prints that title once: in the
// Markdown and in the Word file as python-docx and our own reader read it back.
TEST_F(ExportFiling, ADraftNamedAfterItsFirstLineExportsItsTitleOnce) {
    const auto script = home.path() / "read.py";
    writeFile(script, R"(import docx, json, sys
json.dump([[p.text, p.style.name] for p in docx.Document(sys.argv[1]).paragraphs], open(sys.argv[2], "w"))
)");
    // The same content once with a heading and once with a plain first line; both have to give the
    // same Markdown and the same Word file.
    for (const std::string text : {"# Budget 2027\n\nCosts rise by 4 %.", "Budget 2027\n\nCosts rise by 4 %."}) {
        // Created without a title, so that the name can come from the text.
        auto vm = opened(newDraft(storeA, std::nullopt));
        vm->setText(text);
        // Saved, the draft takes its name from its first line.
        vm->sichern(true);
        settleAll();
        // The rest of the round compares against this title, so it stops here if the name was not
        // taken over.
        ASSERT_EQ(vm->titelText(), "Budget 2027") << text;
        const auto sections = vm->exportAbschnitte();
        // The title appears as the "#" line alone: the heading is not repeated as a "##" section,
        // nor the plain first line as body text.
        EXPECT_EQ(DraftExport::markdown(vm->titelText(), sections), "# Budget 2027\n\nCosts rise by 4 %.\n") << text;

        const auto file = home.path() / "Budget.docx";
        const auto seen = home.path() / "seen.json";
        DraftExport::write(vm->titelText(), sections, Format::docx, file);
        const auto run = platform::Process::run("/usr/bin/python3", {script.string(), file.string(), seen.string()});
        ASSERT_TRUE(run.succeeded()) << run.failure << " exit " << run.exitStatus;
        std::vector<std::vector<std::string>> got;
        for (const auto& p : nlohmann::json::parse(readFile(seen))) got.push_back(p.get<std::vector<std::string>>());
        EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"Budget 2027", "Heading 1"},
                                                              {"Costs rise by 4 %.", "Normal"}}))
            << text;
        const std::string read = OfficeTextExtractor::extractText(file);
        const auto first = read.find("Budget 2027");
        ASSERT_NE(first, std::string::npos) << read;
        // Searching on from just behind the first match finds a second one anywhere in the text,
        // so the title occurs exactly once.
        EXPECT_EQ(read.find("Budget 2027", first + 1), std::string::npos) << read;
    }
    // A heading that is not the title stays a heading of its own.
    EXPECT_EQ(DraftExport::markdown("Offer", {section("", 0, "Budget 2027", "x")}), "# Offer\n\n## Budget 2027\n\nx\n");
}

TEST_F(ExportFiling, OnlyATakenOverProposalAsksBeforeExporting) {
    auto vm = openedDraft("Report", "Text");
    const auto dir = home.path() / "out";
    // The folder has to exist, since the scripted answer below points into it.
    std::filesystem::create_directories(dir);
    {
        // Lives in its own block, so it is gone before the second script is created and that one
        // starts without requests.
        FileChooser::Script script;
        script.cancel();
        // A rejected proposal and one still open do not lead to the question, and the save dialog
        // opens straight away.
        vm->ergaenze(Zug{"r", Zug::Vorschlag{0, 1, "a", "b", Zug::Erledigt::verworfen}, "", {}});
        vm->ergaenze(Zug{"o", Zug::Vorschlag{0, 1, "a", "b", std::nullopt}, "", {}});
        vm->frageDannExportiere(Format::pdf);
        EXPECT_FALSE(vm->fragtVorExport());
        ASSERT_EQ(script.requests().size(), 1u);
        // Throws if the request was not for saving, so it checks the kind of dialog too.
        const auto& request = std::get<FileChooser::SaveRequest>(script.requests()[0]);
        EXPECT_EQ(request.proposedName.toStdString(), "Report.pdf");
        EXPECT_EQ(request.nameFilter.toStdString(), DraftExport::nameFilter(Format::pdf));
        // Cancelled: nothing shown.
        EXPECT_FALSE(vm->hinweis().has_value());
        EXPECT_FALSE(vm->fehler().has_value());
    }
    FileChooser::Script script;
    // Prepared in advance, yet not used until the export is confirmed; the two checks for empty
    // requests show that no dialog came earlier.
    script.answer({dir / "Report.md"});
    // One proposal taken over is enough, although the rejected and the open one are still in the
    // list.
    vm->ergaenze(Zug{"u", Zug::Vorschlag{0, 1, "a", "b", Zug::Erledigt::uebernommen}, "", {}});
    vm->frageDannExportiere(Format::markdown);
    EXPECT_TRUE(vm->fragtVorExport());
    EXPECT_TRUE(script.requests().empty());
    vm->exportConfirmed(false);
    EXPECT_FALSE(vm->fragtVorExport());
    EXPECT_TRUE(script.requests().empty());
    // The refusal is not remembered: the next export asks again, and this time the confirmation
    // leads to the dialog.
    vm->frageDannExportiere(Format::markdown);
    vm->exportConfirmed(true);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(readFile(dir / "Report.md"), DraftExport::markdown("Report", vm->exportAbschnitte()));
    EXPECT_EQ(vm->hinweis(), "Exported to Report.md.");
    // The notice stands for four seconds: still there at 3999 ms, gone at 4000.
    clock.advance(3999ms);
    EXPECT_EQ(vm->hinweis(), "Exported to Report.md.");
    clock.advance(1ms);
    EXPECT_FALSE(vm->hinweis().has_value());
}

TEST_F(ExportFiling, AFailedExportGoesIntoTheErrorLine) {
    auto vm = openedDraft("Report", "Text");
    FileChooser::Script script;
    // A file stands where the folder should be.
    writeFile(home.path() / "blocker", "x");
    // The parent of this path is a regular file, so writing below it cannot succeed, whatever
    // rights the test runs with.
    script.answer({home.path() / "blocker" / "Report.docx"});
    vm->frageDannExportiere(Format::docx);
    EXPECT_EQ(vm->fehler(), DraftExportError::fileNotWritten().description());
    EXPECT_FALSE(vm->hinweis().has_value());
}

TEST_F(ExportFiling, ANewerNoticeKeepsItsOwnFourSeconds) {
    auto vm = openedDraft("Report", "Text");
    vm->melde("first");
    clock.advance(2s);
    vm->melde("second");
    // Four seconds after "first", when its own timer falls due; that timer must not take away
    // "second", which came at 2 s and stays until 6 s.
    clock.advance(2s);
    EXPECT_EQ(vm->hinweis(), "second");
    clock.advance(1999ms);
    EXPECT_EQ(vm->hinweis(), "second");
    clock.advance(1ms);
    EXPECT_FALSE(vm->hinweis().has_value());
}

TEST_F(ExportFiling, CopyingAnUntitledDraftFillsTheClipboard) {
    auto vm = openedDraft("", "## Terms\nNet 30 days.");
    // Sets the title to empty in the editor itself, so copying has to work without one.
    vm->setTitel("");
    vm->copyToClipboard();
    EXPECT_NE(clipboard.entries["text/plain"].find("Net 30 days."), std::string::npos);
    // The same copy offers formatted text next to the plain one, so the receiving program can
    // choose.
    EXPECT_TRUE(clipboard.entries.count("text/rtf"));
    EXPECT_EQ(vm->hinweis(), "Copied to the clipboard.");
}

TEST_F(ExportFiling, TheCheckButtonFollowsTextAndTemplate) {
    auto t = makeTemplate(storeA, "Checked");
    t.checklist = {{"1", "One", std::nullopt}, {"2", "Two", std::nullopt}, {"3", "Three", "x"}};
    // Has to be saved and loaded again before the draft is opened, so that the editor finds the
    // checklist in the store.
    savedTemplate(t);
    auto vm = opened(newDraft(storeA, "Checked", t));
    // White space alone counts as no text, so the button stays off for it.
    for (const auto& [text, enabled] :
         std::vector<std::pair<std::string, bool>>{{"", false}, {" \n\t ", false}, {"x", true}}) {
        vm->setText(text);
        EXPECT_EQ(vm->kannPruefen(), enabled) << text;
    }
    // The 3 is the length of the checklist above; a draft without a template gets the other
    // sentence.
    EXPECT_EQ(vm->checkHelp().toStdString(), "Checks 3 points from the template, plus the basics");
    auto plain = openedDraft("Plain", "x");
    EXPECT_EQ(plain->checkHelp().toStdString(), "Checks the basics; a template can add its own points");
}

TEST_F(ExportFiling, FilingRightAfterATitleChangeFilesOnceAndMarksTheDraftFinal) {
    auto vm = openedDraft("Report", "## A\nx");
    vm->setTitel("Q3: Report");
    // Leaves a delayed save waiting for the clock. Filing must not depend on it: the new title has
    // to reach both the file name and the store.
    vm->sichern(false);
    // Set before the first call, so that filing is surely still running when the second call
    // comes. That second call is then ignored, as the single record shows.
    hold = true;
    vm->ablegen(Format::markdown);
    vm->ablegen(Format::markdown);
    EXPECT_TRUE(vm->legtAb());
    hold = false;
    until([&] { return !vm->legtAb(); });
    ASSERT_EQ(filed.size(), 1u);
    // The colon becomes "-" in the file name; the content and the stored title keep it.
    EXPECT_EQ(filed[0].filename, "Q3- Report.md");
    EXPECT_EQ(filed[0].mimeType, "text/markdown");
    EXPECT_EQ(filed[0].projectId, storeA);
    EXPECT_EQ(filed[0].data, DraftExport::markdown("Q3: Report", vm->exportAbschnitte()));
    EXPECT_EQ(vm->hinweis(), "Filed in the document store as Q3- Report.md.");
    // Read from the store and not from the editor, whose own copy keeps its old status.
    const auto stored = storedDraft(vm->target().draftId, storeA);
    EXPECT_EQ(stored->status, DraftStatus::endgueltig);
    EXPECT_EQ(stored->title, "Q3: Report");
    // The cancelled delayed save never runs.
    clock.advance(1s);
    settleAll();
    // A late save would write the editor's copy, still inArbeit as the next check shows, over the
    // final status in the store.
    EXPECT_EQ(storedDraft(vm->target().draftId, storeA)->status, DraftStatus::endgueltig);
    EXPECT_EQ(vm->draft()->status, DraftStatus::inArbeit);
}

TEST_F(ExportFiling, AFailedImportLeavesTheDraftInProgress) {
    auto vm = openedDraft("Report", "x");
    failure = "The store is locked.";
    vm->ablegen(Format::docx);
    until([&] { return !vm->legtAb(); });
    // The text of the exception goes into the error line as it is.
    EXPECT_EQ(vm->fehler(), "The store is locked.");
    EXPECT_FALSE(vm->hinweis().has_value());
    // The status changes after a successful import and not before, so there is nothing to take
    // back here.
    EXPECT_EQ(storedDraft(vm->target().draftId, storeA)->status, DraftStatus::inArbeit);
}

TEST_F(ExportFiling, WithoutALoadedDraftFilingDoesNothing) {
    // An id the store does not have. The test uses editor() because opened() expects the draft to
    // be loaded.
    auto missing = editor({"0D000000-0000-4000-8000-0000000000FF", storeA});
    missing->laden();
    settleAll();
    missing->ablegen(Format::docx);
    EXPECT_FALSE(missing->legtAb());
    // laden() is not called, so the draft exists in the store but the editor has not loaded it.
    auto loading = editor(newDraft(storeA, "Not yet"));
    loading->ablegen(Format::docx);
    EXPECT_FALSE(loading->legtAb());
    settleAll();
    EXPECT_TRUE(filed.empty());
}

TEST_F(ExportFiling, TheFilingDialogFilesOnlyWithAFormat) {
    auto vm = openedDraft("Report", "x");
    vm->setFragtVorAblage(true);
    // No format stands for a dialog closed without a choice: the question goes away and nothing
    // starts.
    vm->filingConfirmed(std::nullopt);
    EXPECT_FALSE(vm->fragtVorAblage());
    EXPECT_FALSE(vm->legtAb());
    vm->setFragtVorAblage(true);
    vm->filingConfirmed(Format::docx);
    // The question closes with the answer and does not wait for the filing to end.
    EXPECT_FALSE(vm->fragtVorAblage());
    until([&] { return !vm->legtAb(); });
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].mimeType, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(filed[0].filename, "Report.docx");
}

}  // namespace
}  // namespace kelvane::testing
