/*
 * Drives a knowledge base view model and its dialogs object through the answers a user can give in
 * sheets and alerts, and checks the resulting state, texts, stored rows and directories. The
 * fixture replaces outward calls such as opening files or delayed hand-overs with recorders, so a
 * test sees what was asked for and decides when a delayed step fires. A typical case fills the
 * store, refreshes, opens a window, puts a request into the window's state, calls the dialog
 * method that answers it, and then looks at whether the request is gone and what was done. Work
 * handed to the worker has to be synced and settled before the store is read, or the result may
 * not be there yet.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using namespace KnowledgeBaseRecords;
using Mode = KnowledgeBaseViewModel::Mode;
using Form = BelegExport::Form;

// Fixture whose windows report into the vectors below instead of acting on the desktop. The
// recorders belong to the test, not to a window: two windows opened through window() write into
// the same lists.
struct KnowledgeBaseDialogsTest : KnowledgeBaseFixture {
    //! Delayed hand-overs, fired by the test.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;
    // Log in the order of arrival, for example "read doc-1" or "folder F A". One shared list lets
    // a test check the order between different kinds of calls.
    std::vector<std::string> events;
    std::vector<std::filesystem::path> opened;
    // One inner list per call, so a file and its folder shown together can be told apart from two
    // separate calls.
    std::vector<std::vector<std::filesystem::path>> revealed;

    // Opens the window first and swaps the environment's functions afterwards, so whatever the
    // opening itself calls directly is not recorded here. The lambdas hold the fixture's this
    // pointer, not a copy of the lists.
    KnowledgeBaseViewModel& window(const std::string& projectId, Mode mode = Mode::documents, bool withWindow = true) {
        auto& w = open(projectId, mode, std::nullopt, withWindow);
        auto& env = w.dialogs().environment();
        // Keeps the delay as a value and does not wait. Tests can therefore check for 250 ms
        // without sleeping and look at the state between the request and its delayed effect.
        env.later = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            delayed.emplace_back(delay, std::move(fire));
        };
        env.markRead = [this](const std::string& id) { events.push_back("read " + id); };
        env.openFile = [this](const std::filesystem::path& p) { opened.push_back(p); };
        env.reveal = [this](const std::vector<std::filesystem::path>& p) { revealed.push_back(p); };
        // The suffix " deleted" is what separates a removal from a creation in the log; the ids
        // before it read the same in both cases.
        env.folderChanged = [this](const std::string& folderId, const std::string& projectId, bool deleted) {
            events.push_back("folder " + folderId + " " + projectId + (deleted ? " deleted" : ""));
        };
        return w;
    }
    void fireDelayed() {
        // The due entries are moved out before they run. A callback that queues another step then
        // appends to the member and not to the vector being looped over, and the new step waits
        // for the next call.
        auto due = std::move(delayed);
        // Makes the member empty whatever the move left in it, before a callback can append to it.
        delayed.clear();
        for (auto& [delay, fire] : due) fire();
    }
    // Writes to the store and files the document in its folder as a second step; without a folder
    // that step is skipped. Windows list it once refresh() has run, so call that before looking it
    // up with listed().
    std::string doc(const std::string& projectId, const std::string& name,
                    const std::optional<std::string>& folder = std::nullopt) {
        auto id = document(projectId, name);
        if (folder) store.setDocumentFolder(id, folder);
        return id;
    }
    // Rereads the lists and waits for the result, for rows that a test wrote straight into the
    // store.
    void refresh() {
        manager->refresh();
        settleAll();
    }
    // A record held in memory that is not in the store, enough for code that looks at id and
    // filename. It is static so that plain TEST cases without a fixture object can use it too.
    static KBDocument named(const std::string& id, const std::string& filename) {
        KBDocument d;
        d.id = id;
        d.filename = filename;
        return d;
    }
    // Searches what the window has loaded, not the store. A document that was added without a
    // refresh is missing here, and the exception then names its id instead of letting the test go
    // on with a wrong record.
    const KBDocument& listed(KnowledgeBaseViewModel& w, const std::string& id) {
        for (const auto& d : w.scope().documents())
            if (d.id == id) return d;
        throw std::runtime_error("not listed: " + id);
    }
};

// ---- Records and the export's sequencing ----

TEST(KnowledgeBaseRecordsTest, IdentitiesTellRequestsApart) {
    KBFolder x;
    x.id = "X";
    x.parentId = "P";
    EXPECT_EQ((FolderSheetTarget{std::nullopt, std::nullopt}.id()), "root");
    // With no folder to edit, the parent's id names the request; with neither, the fixed word
    // "root" does.
    EXPECT_EQ((FolderSheetTarget{std::string("X"), std::nullopt}.id()), "X");
    // The folder being edited wins over its parent: parent P and folder X give X, not P.
    EXPECT_EQ((FolderSheetTarget{x.parentId, x}.id()), "X");
    // A check without an export form has an id of its own; with a form, the form's name is the id.
    EXPECT_EQ((BelegPruefungAnfrage{std::nullopt}.id()), "pruefen");
    EXPECT_EQ((BelegPruefungAnfrage{Form::excel}.id()), "excel");
    EXPECT_EQ((BelegExportAnfrage{Form::csv, std::nullopt}.id()), "csv");
    KiUmbenennenFrage frage{{KnowledgeBaseDialogsTest::named("a", "x"), KnowledgeBaseDialogsTest::named("bc", "y")},
                            {}};
    // The document ids are joined in order with nothing between them: "a" and "bc" give "abc".
    EXPECT_EQ(frage.id(), "abc");
}

// Pasting one address twice must count as two requests, so the id cannot be made from the address
// alone. Otherwise the second paste would look like no change.
TEST_F(KnowledgeBaseDialogsTest, TwoCrawlRequestsForOneAddressAreDifferentRequests) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    ASSERT_TRUE(w.handlePastedURL({"https://example.com/a"}, std::nullopt));
    // A copy, because the second paste puts another target into the state.
    const auto first = w.state().dialogs().crawlTarget->id();
    ASSERT_TRUE(w.handlePastedURL({"https://example.com/a"}, std::nullopt));
    EXPECT_NE(w.state().dialogs().crawlTarget->id(), first);
    EXPECT_EQ(w.dialogs().crawlInputs(*w.state().dialogs().crawlTarget),
              std::make_pair(storeA, std::optional<std::string>("https://example.com/a")));
    // A target without an address passes on an empty optional, not an empty string.
    EXPECT_EQ(w.dialogs().crawlInputs(CrawlTarget{"u", std::nullopt}).second, std::nullopt);
}

// An export either goes straight to the column sheet or first through the check, depending on the
// entries that the hook delivers. The table covers the statuses by themselves and together with
// cell errors.
TEST_F(KnowledgeBaseDialogsTest, TheStartRuleSendsAnExportThroughTheCheckOnlyWhenAnEntryNeedsIt) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    using S = BelegPruefstatus;
    auto check = [](S status, std::vector<std::string> zellfehler = {}) {
        BelegPruefung p;
        p.status = status;
        p.zellfehler = std::move(zellfehler);
        return p;
    };
    struct Case {
        std::vector<BelegPruefung> checks;
        bool throughCheck;
    };
    // One entry in need is enough: the ungelesen between two bereit sends the whole export through
    // the check. A cell error does so too, even beside a status that passes without it:
    // nichtLesbar goes straight through in the second row but not in the seventh, where "betrag"
    // is listed. An empty list needs no check.
    const Case cases[] = {
        {{}, false},
        {{check(S::bereit), check(S::nichtLesbar)}, false},
        {{check(S::bereit), check(S::ungelesen), check(S::bereit)}, true},
        {{check(S::veraltet)}, true},
        {{check(S::andererFeldsatz)}, true},
        {{check(S::ohneTreffer)}, true},
        {{check(S::nichtLesbar, {"betrag"})}, true},
        {{check(S::bereit, {"datum"})}, true},
    };
    for (const auto& c : cases) {
        // One window serves the whole table, so both requests are cleared first. A request left by
        // the previous row could otherwise fulfil or break the next expectation.
        w.state().updateFieldTable([](auto& f) {
            f.belegPruefung.reset();
            f.belegExportAnfrage.reset();
        });
        // Set anew in each round because it refers to that round's case. It is called while
        // belegExportStarten runs, before the loop variable goes away.
        w.dialogs().hooks().belegPruefEintraege = [&] {
            std::vector<BelegCheckEntry> out;
            for (const auto& p : c.checks) out.push_back({named("d", "d.pdf"), p});
            return out;
        };
        w.dialogs().belegExportStarten(Form::excel);
        const auto& f = w.state().fieldTable();
        // Exactly one of the two requests may be set, and whichever it is carries the chosen form
        // as its id.
        if (c.throughCheck) {
            ASSERT_TRUE(f.belegPruefung);
            EXPECT_EQ(f.belegPruefung->id(), "excel");
            EXPECT_FALSE(f.belegExportAnfrage);
        } else {
            ASSERT_TRUE(f.belegExportAnfrage);
            EXPECT_EQ(f.belegExportAnfrage->id(), "excel");
            // Going straight to the columns names no documents. That differs from coming out of
            // the check, which hands over a list, even if it is empty.
            EXPECT_FALSE(f.belegExportAnfrage->dokumente);
            EXPECT_FALSE(f.belegPruefung);
        }
    }
}

TEST_F(KnowledgeBaseDialogsTest, ContinuingFromTheCheckOpensTheColumnsLaterWithTheDocumentsThatHaveData) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    auto& d = w.dialogs();
    // Makes "b" the one document with data, so the lists below show whether the others are
    // filtered out.
    d.hooks().belegHatDaten = [](const KBDocument& doc) { return doc.id == "b"; };
    EXPECT_EQ(KnowledgeBaseDialogs::weiterTitel({Form::excel}), QString("Continue to Excel"));
    EXPECT_EQ(KnowledgeBaseDialogs::weiterTitel({Form::csv}), QString("Continue to CSV"));
    EXPECT_EQ(KnowledgeBaseDialogs::weiterTitel({std::nullopt}), std::nullopt);

    // A check without export has nothing to continue to.
    d.openBelegPruefung();
    // "b" has data, so it is the missing form that keeps the hand-over from being queued, not an
    // empty selection.
    d.continuePruefung({named("a", "a.pdf"), named("b", "b.pdf")});
    EXPECT_TRUE(delayed.empty());

    w.state().updateFieldTable([](auto& f) { f.belegPruefung = BelegPruefungAnfrage{Form::csv}; });
    // The document offered here has no data, which leads to the empty list checked below.
    d.continuePruefung({named("a", "a.pdf")});
    ASSERT_EQ(delayed.size(), 1u);
    EXPECT_EQ(delayed[0].first, 250ms);
    // The column request must not appear before the delay is over; until then it exists merely as
    // a queued function.
    EXPECT_FALSE(w.state().fieldTable().belegExportAnfrage);
    fireDelayed();
    ASSERT_TRUE(w.state().fieldTable().belegExportAnfrage);
    EXPECT_EQ(w.state().fieldTable().belegExportAnfrage->form, Form::csv);
    // "a" was filtered out, and what remains is a list with nothing in it, not an absent one. The
    // difference matters, because an absent list stands for an export that named no documents.
    EXPECT_EQ(w.state().fieldTable().belegExportAnfrage->dokumente, std::vector<KBDocument>{});

    // No new check request is set before this call, so the form must still be available after the
    // first continue. Without it nothing would be queued and the old empty list would remain.
    d.continuePruefung({named("a", "a.pdf"), named("b", "b.pdf")});
    fireDelayed();
    ASSERT_EQ(w.state().fieldTable().belegExportAnfrage->dokumente->size(), 1u);
    EXPECT_EQ(w.state().fieldTable().belegExportAnfrage->dokumente->front().id, "b");
}

TEST_F(KnowledgeBaseDialogsTest, ReadingAgainSetsTheProgressAndStopCancelsTheReading) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    std::vector<std::vector<KBDocument>> read;
    w.dialogs().hooks().belegAuslesenStarten = [&](const std::vector<KBDocument>& docs) { read.push_back(docs); };
    // An empty selection neither calls the hook nor sets a progress, so no progress display is
    // left standing for a reading that has not begun.
    w.dialogs().rereadFromCheck({});
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(w.state().fieldTable().belegAuslesen);
    w.dialogs().rereadFromCheck({named("a", "a"), named("b", "b")});
    ASSERT_EQ(read.size(), 1u);
    // Nought of two: the total is the number of documents handed over, and the progress is already
    // set although the hook here does no reading.
    EXPECT_EQ(w.state().fieldTable().belegAuslesen, std::make_pair(0, 2));

    // The state gets a copy of this handle. Copies share the cancelled flag, which is how the
    // local one shows below that stopPruefung reached the task.
    TaskHandle task;
    w.state().updateFieldTable([&](auto& f) { f.belegAuslesenAufgabe = task; });
    w.dialogs().stopPruefung();
    EXPECT_TRUE(task.isCancelled());
    // Stopping also drops the handle from the state, so the cancelled task is no longer taken for
    // a running one.
    EXPECT_FALSE(w.state().fieldTable().belegAuslesenAufgabe);
    settleAll();
}

TEST_F(KnowledgeBaseDialogsTest, TheColumnSheetRemembersTheColumnsAndExportsLater) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    struct Run {
        Form form;
        std::vector<std::string> spalten;
        bool mitDateien;
        std::optional<std::vector<KBDocument>> dokumente;
    };
    std::vector<Run> runs;
    // Records the arguments instead of writing a file. The dialogs object thus has to pass on
    // form, columns, file option and documents unchanged.
    w.dialogs().hooks().belegExportieren = [&](Form form, const std::vector<std::string>& spalten, bool mit,
                                               const std::optional<std::vector<KBDocument>>& docs) {
        runs.push_back({form, spalten, mit, docs});
    };
    EXPECT_EQ(KnowledgeBaseDialogs::spaltenTitel({Form::excel, std::nullopt}), QString("Save as Excel"));
    EXPECT_EQ(KnowledgeBaseDialogs::spaltenTitel({Form::csv, std::nullopt}), QString("Save as CSV"));

    const std::vector<KBDocument> docs{named("a", "a.pdf")};
    // The request carries its own documents, to show further down that they survive the delay.
    w.state().updateFieldTable([&](auto& f) { f.belegExportAnfrage = BelegExportAnfrage{Form::excel, docs}; });
    w.dialogs().exportWithColumns({"datum", "betrag"}, true);
    // The columns are saved at once, under a key that contains the store's id, while the export
    // itself is still waiting. They are remembered per store, and in the order in which they were
    // chosen.
    EXPECT_EQ(settings.object("belegExportSpalten:" + storeA), nlohmann::json({"datum", "betrag"}));
    EXPECT_TRUE(runs.empty());
    ASSERT_EQ(delayed.size(), 1u);
    EXPECT_EQ(delayed[0].first, 200ms);
    fireDelayed();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].form, Form::excel);
    EXPECT_EQ(runs[0].spalten, (std::vector<std::string>{"datum", "betrag"}));
    EXPECT_TRUE(runs[0].mitDateien);
    // The documents come from the request that was in the state when the sheet was confirmed.
    EXPECT_EQ(runs[0].dokumente, docs);

    // The clipboard opens no sheet: the remembered columns, no files, the default documents.
    w.state().updateFieldTable([](auto& f) { f.belegExportAnfrage.reset(); });
    w.dialogs().copyBelegToClipboard();
    EXPECT_FALSE(w.state().fieldTable().belegExportAnfrage);
    EXPECT_FALSE(w.state().fieldTable().belegPruefung);
    // The second run is there as soon as the call returns, with no fireDelayed() in between: there
    // is no sheet whose closing would have to be waited for.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].form, Form::zwischenablage);
    EXPECT_EQ(runs[1].spalten, (std::vector<std::string>{"datum", "betrag"}));
    EXPECT_FALSE(runs[1].mitDateien);
    EXPECT_FALSE(runs[1].dokumente);
}

TEST_F(KnowledgeBaseDialogsTest, AnExportsOutcomeReachesTheMessageLineAndTheAlerts) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    // Listens from before the first outcome, so the count of 0 further down covers cancelling,
    // success and the clipboard together.
    QSignalSpy failed(&w.dialogs(), &KnowledgeBaseDialogs::exportFailed);
    // A cancelled export leaves the message line as it was, here empty.
    w.dialogs().exportFinished(KnowledgeBaseDialogs::ExportAbgebrochen{});
    EXPECT_FALSE(w.state().fieldTable().belegMeldung);

    BelegExportErfolg success{"/tmp/out/Belege.csv", std::nullopt, 0, 0, 4};
    w.dialogs().exportFinished(success);
    // The text shows the file's name while the second part carries the full path, so the message
    // can lead to the file.
    EXPECT_EQ(w.state().fieldTable().belegMeldung,
              std::make_pair(std::string("Saved: Belege.csv"), std::optional<std::string>("/tmp/out/Belege.csv")));
    // Besides the message line, a success also sets the request for the success alert, whose id is
    // the path.
    ASSERT_TRUE(w.state().fieldTable().belegExportErfolg);
    EXPECT_EQ(w.state().fieldTable().belegExportErfolg->id(), "/tmp/out/Belege.csv");

    w.dialogs().exportFinished(KnowledgeBaseDialogs::ExportZwischenablage{7});
    EXPECT_EQ(w.state().fieldTable().belegMeldung->first, "7 rows copied to the clipboard.");
    // Nothing was written to disk, so the path left by the earlier success must be gone along with
    // its text.
    EXPECT_FALSE(w.state().fieldTable().belegMeldung->second);
    EXPECT_EQ(failed.count(), 0);

    // A failure goes two ways: into the message line like the other outcomes, and out through the
    // signal, once and with the same text.
    w.dialogs().exportFinished(KnowledgeBaseDialogs::ExportFehler{"The disk is full."});
    EXPECT_EQ(w.state().fieldTable().belegMeldung->first, "The disk is full.");
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), "The disk is full.");
}

TEST(KnowledgeBaseDialogsTextTest, TheSuccessAlertReadsAsItsThreeCases) {
    struct Case {
        BelegExportErfolg success;
        const char* message;
    };
    // The numbers after the folder are files copied, files not found and rows. So 3, 2, 12 reads
    // as 12 rows, 3 files copied and 2 missing. Without a folder the second line is left out, and
    // without missing files its last sentence is.
    const Case cases[] = {
        {{"/x/Belege.xlsx", std::nullopt, 0, 0, 12}, "12 rows saved to “Belege.xlsx”."},
        {{"/x/Belege.xlsx", std::filesystem::path("/x/Belege Dateien"), 3, 0, 12},
         "12 rows saved to “Belege.xlsx”.\n3 files copied to “Belege Dateien”."},
        {{"/x/Belege.xlsx", std::filesystem::path("/x/Belege Dateien"), 3, 2, 12},
         "12 rows saved to “Belege.xlsx”.\n3 files copied to “Belege Dateien”. 2 files were not found and are "
         "missing in the folder."},
    };
    for (const auto& c : cases) {
        auto texts = KnowledgeBaseDialogs::exportSuccessTexts(c.success);
        EXPECT_EQ(texts.title, "Export saved");
        EXPECT_EQ(texts.message.toStdString(), c.message);
    }
}

TEST(KnowledgeBaseDialogsTextTest, TheDocumentTypeSheetGetsTheReadFieldsAndTheProposedName) {
    BelegTypVorschlag vorschlag;
    vorschlag.satz.docId = "doc-1";
    vorschlag.satz.felderJSON = R"({"betrag":"12,00","datum":"2024-01-01"})";
    EXPECT_EQ(vorschlag.id(), "doc-1");
    // The record keeps its fields as the text of a JSON object; the sheet gets them as a map from
    // field name to value. The values stay strings, so "12,00" is not turned into a number.
    auto [felder, name] = KnowledgeBaseDialogs::dokumenttypInputs(vorschlag);
    EXPECT_EQ(felder, (std::map<std::string, std::string>{{"betrag", "12,00"}, {"datum", "2024-01-01"}}));
    // With no type in the record, the proposed name is an empty string that the sheet can show as
    // it is.
    EXPECT_EQ(name, "");
    vorschlag.satz.dokumenttyp = "Rechnung";
    EXPECT_EQ(KnowledgeBaseDialogs::dokumenttypInputs(vorschlag).second, "Rechnung");
}

TEST_F(KnowledgeBaseDialogsTest, TheSuccessAlertOpensOrShowsFileAndFolderTogether) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    // A success with a folder, so that showing it has two paths to pass on.
    const BelegExportErfolg withFolder{"/x/B.csv", std::filesystem::path("/x/B Dateien"), 1, 0, 1};
    w.dialogs().exportFinished(withFolder);
    w.dialogs().showExportSuccess();
    ASSERT_EQ(revealed.size(), 1u);
    // File and folder arrive in a single call, the file first.
    EXPECT_EQ(revealed[0], (std::vector<std::filesystem::path>{"/x/B.csv", "/x/B Dateien"}));
    EXPECT_FALSE(w.state().fieldTable().belegExportErfolg);

    // Showing, opening and closing each use up the alert's request, so a new success is reported
    // before the next answer is tried.
    w.dialogs().exportFinished(BelegExportErfolg{"/x/C.csv", std::nullopt, 0, 0, 1});
    w.dialogs().showExportSuccess();
    EXPECT_EQ(revealed[1], (std::vector<std::filesystem::path>{"/x/C.csv"}));
    w.dialogs().exportFinished(BelegExportErfolg{"/x/C.csv", std::nullopt, 0, 0, 1});
    w.dialogs().openExportSuccess();
    EXPECT_EQ(opened, (std::vector<std::filesystem::path>{"/x/C.csv"}));
    w.dialogs().exportFinished(BelegExportErfolg{"/x/C.csv", std::nullopt, 0, 0, 1});
    // Closing clears the alert and does nothing else: the counts below stay at one opened file and
    // two reveals.
    w.dialogs().closeExportSuccess();
    EXPECT_FALSE(w.state().fieldTable().belegExportErfolg);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(revealed.size(), 2u);
}

TEST_F(KnowledgeBaseDialogsTest, AProposedFieldSetOpensItsEditorLaterAndSavingStoresAndAssignsIt) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    std::vector<std::string> assigned;
    // Stands in for the assignment, so the test can see which id is assigned after saving.
    w.dialogs().hooks().feldsatzZuordnen = [&](const std::string& id) { assigned.push_back(id); };
    Feldsatz satz;
    satz.id = "vorschlag-1";
    satz.name = "Rechnungen";
    w.dialogs().feldsatzProposed(satz);
    ASSERT_EQ(delayed.size(), 1u);
    // The draft that opens the editor waits in the queue for this long; the state must not hold it
    // earlier.
    EXPECT_EQ(delayed[0].first, 300ms);
    EXPECT_FALSE(w.state().fieldTable().feldsatzEntwurf);
    fireDelayed();
    ASSERT_TRUE(w.state().fieldTable().feldsatzEntwurf);
    EXPECT_EQ(w.state().fieldTable().feldsatzEntwurf->id(), "vorschlag-1");

    w.dialogs().feldsatzSaved(satz);
    // Read back from the settings, not from the window, which proves that the set was really
    // stored. The window's own list must then equal the stored one.
    const auto stored = FeldsatzStore::load(settings);
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](const Feldsatz& f) { return f.id == "vorschlag-1"; }));
    EXPECT_EQ(w.state().fieldTable().feldsaetze, stored);
    EXPECT_EQ(assigned, std::vector<std::string>{"vorschlag-1"});
}

// The question comes up as soon as one of the chosen files already has a name in the form. Its
// answers are renaming everything, renaming just the others, or cancelling, and each of them
// clears the question.
TEST_F(KnowledgeBaseDialogsTest, RenamingAsksOnlyWhenSomeNamesAreAlreadyInTheForm) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    std::vector<std::vector<std::string>> started;
    w.dialogs().hooks().kiUmbenennenStarten = [&](const std::vector<KBDocument>& docs) {
        std::vector<std::string> ids;
        for (const auto& d : docs) ids.push_back(d.id);
        started.push_back(ids);
    };
    const auto plain1 = named("p1", "scan.pdf");
    const auto plain2 = named("p2", "IMG_0001.jpg");
    const auto done1 = named("d1", "2024-03-01 - Rechnung - Strom.pdf");
    // Date and type without details also count as being in the form, as the count of 2 of 2 below
    // shows.
    const auto done2 = named("d2", "2024-04-02 - Vertrag.pdf");

    w.dialogs().requestAiRename({plain1, plain2});
    // No name is in the form yet, so there is nothing to ask and the renaming starts at once.
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"p1", "p2"}}));
    EXPECT_FALSE(w.state().panel().kiUmbenennenFrage);

    w.dialogs().requestAiRename({done1, done2});
    ASSERT_TRUE(w.state().panel().kiUmbenennenFrage);
    // With every file already in the form there are no others. The answer is then absent, not 0,
    // so a choice for the others need not be offered.
    EXPECT_EQ(w.dialogs().kiUmbenennenOthers(), std::nullopt);
    EXPECT_EQ(w.dialogs().kiUmbenennenTexts().title,
              "2 of 2 files already carry a name in the form “Date - Type - Details”.");
    w.dialogs().aiRenameAll();
    EXPECT_EQ(started.back(), (std::vector<std::string>{"d1", "d2"}));
    EXPECT_FALSE(w.state().panel().kiUmbenennenFrage);

    // The two plain names stand around the finished one in an order that differs from their ids.
    // The filtered list below must keep it: p2, then p1.
    w.dialogs().requestAiRename({plain2, done1, plain1});
    EXPECT_EQ(w.dialogs().kiUmbenennenOthers(), 2);
    EXPECT_EQ(w.dialogs().kiUmbenennenTexts().title,
              "1 of 3 files already carry a name in the form “Date - Type - Details”.");
    EXPECT_EQ(w.dialogs().kiUmbenennenTexts().message,
              "Renaming again costs one model call per file and may change names you already know.");
    w.dialogs().kiUmbenennenOnlyOthers();
    EXPECT_EQ(started.back(), (std::vector<std::string>{"p2", "p1"}));
    EXPECT_FALSE(w.state().panel().kiUmbenennenFrage);

    w.dialogs().requestAiRename({plain1, done1});
    // Taken before cancelling, since the earlier answers have already filled the list.
    const auto before = started.size();
    w.dialogs().cancelAiRename();
    EXPECT_FALSE(w.state().panel().kiUmbenennenFrage);
    EXPECT_EQ(started.size(), before);
    // The texts can still be asked for once the question is gone; they then count an empty list
    // and do not fail.
    EXPECT_EQ(w.dialogs().kiUmbenennenTexts().title,
              "0 of 0 files already carry a name in the form “Date - Type - Details”.");
}

// ---- Removal confirmations ----

TEST_F(KnowledgeBaseDialogsTest, TheConfirmationsSayWhatRemovalMeansInEachKindOfStore) {
    // The last argument decides the wording: false gives a store that removes its own entries,
    // true one where the files themselves move to the Trash.
    project(storeA, "Plain", false);
    project(storeB, "Bound", true);
    auto& plain = window(storeA);
    auto& bound = window(storeB);
    // Both kinds of request are filled side by side. The text for one document reads
    // pendingDelete, the one for several counts pendingDeleteDocs, and neither may take from the
    // other.
    for (auto* w : {&plain, &bound}) {
        w->state().updateDialogs([](auto& d) {
            d.pendingDelete = named("1", "Offer.pdf");
            d.pendingDeleteDocs = {named("1", "a"), named("2", "b"), named("3", "c")};
        });
    }
    struct Case {
        KnowledgeBaseViewModel* window;
        const char* title;
        const char* message;
        const char* destructive;
        const char* severalTitle;
        const char* severalMessage;
    };
    // What is promised about the file differs between the rows: the plain store leaves the
    // original alone, the bound one moves it along with its entries, tags and notes. The
    // destructive button must name the same action as the title.
    const Case cases[] = {
        {&plain, "Remove from document store?",
         "\"Offer.pdf\" and its index entries will be removed. The original file is not affected.", "Remove",
         "Remove 3 documents from the document store?",
         "3 documents and their index entries will be removed. The original files are not affected."},
        {&bound, "Move to Trash?",
         "The file “Offer.pdf” is moved to the Trash, together with its index entries, tags and notes. You can get "
         "it back from the Trash.",
         "Move to Trash", "Move 3 files to the Trash?",
         "3 files are moved to the Trash, together with their index entries, tags and notes. You can get them back "
         "from the Trash."},
    };
    for (const auto& c : cases) {
        const auto single = c.window->dialogs().singleDeleteTexts();
        EXPECT_EQ(single.title, c.title);
        EXPECT_EQ(single.message.toStdString(), c.message);
        EXPECT_EQ(single.destructive, c.destructive);
        EXPECT_EQ(single.cancel, "Cancel");
        const auto several = c.window->dialogs().deleteManyTexts();
        EXPECT_EQ(several.title, c.severalTitle);
        EXPECT_EQ(several.message.toStdString(), c.severalMessage);
        EXPECT_EQ(several.destructive, c.destructive);
    }
    // One document through the confirmation for several (a request that names one): singular.
    for (auto* w : {&plain, &bound}) w->state().updateDialogs([](auto& d) { d.pendingDeleteDocs = {named("1", "a")}; });
    EXPECT_EQ(plain.dialogs().deleteManyTexts().title, "Remove 1 document from the document store?");
    EXPECT_EQ(plain.dialogs().deleteManyTexts().message,
              "1 document and its index entries will be removed. The original file is not affected.");
    EXPECT_EQ(bound.dialogs().deleteManyTexts().title, "Move 1 file to the Trash?");
    EXPECT_EQ(bound.dialogs().deleteManyTexts().message,
              "1 file is moved to the Trash, together with its index entries, tags and notes. You can get it back "
              "from the Trash.");
}

// Confirming has to take the documents out of the state at once, delete them one after another in
// the order of the request, and reread the lists at the end.
TEST_F(KnowledgeBaseDialogsTest, ConfirmingDeletesInOrderAfterTheAlertHasClosed) {
    project(storeA, "A", false);
    const auto a = doc(storeA, "a.txt");
    const auto b = doc(storeA, "b.txt");
    const auto c = doc(storeA, "c.txt");
    const auto kept = doc(storeA, "kept.txt");
    refresh();
    auto& w = window(storeA);
    std::vector<std::pair<std::string, std::size_t>> deleted;  // id, documents listed before
    std::vector<bool> refreshed;
    // The deletions wait until the test has looked at the alert's state.
    std::promise<void> go;
    // Shared, because the lambda below is stored in a std::function, which needs a callable that
    // can be copied; a plain future can only be moved.
    std::shared_future<void> gate = go.get_future().share();
    // Waits at the gate and so has to run on another thread than the test's own. If it ran on the
    // test's thread, the line that opens the gate would not be reached.
    w.dialogs().environment().deleteDocument = [&, gate](const std::string& id, bool refresh) {
        gate.wait();
        // Counted before the deletion, so each number shows that the previous document had already
        // left the store.
        deleted.emplace_back(id, store.listDocuments(storeA, std::nullopt).size());
        refreshed.push_back(refresh);
        // Deletes right here instead of queueing the work, which is what makes the falling counts
        // exact.
        manager->loescheDokumentNow(id, refresh);
    };
    // The order c, a, b differs from the order of creation, so a sorted or store-ordered deletion
    // would be noticed.
    w.state().updateDialogs([&](auto& d) { d.pendingDeleteDocs = {listed(w, c), listed(w, a), listed(w, b)}; });
    w.dialogs().deleteManyConfirmed();
    EXPECT_TRUE(w.state().dialogs().pendingDeleteDocs.empty());  // gone before the first deletion ends
    // Three documents make one task: the deletions run in a row inside it and not next to each
    // other.
    EXPECT_EQ(w.dialogs().runningTasks(), 1);
    go.set_value();
    // Lets the worker finish before the recorded lists are read; until then it may still be
    // writing to them. Settling afterwards brings the result into the window.
    blocking([&] {
        worker.sync();
        return 0;
    });
    settleAll();
    // Four documents are listed before c goes, three before a and two before b, which leaves the
    // one called kept.
    EXPECT_EQ(deleted, (std::vector<std::pair<std::string, std::size_t>>{{c, 4}, {a, 3}, {b, 2}}));
    // The lists are read once the last one is gone, not after each: with thousands selected
    // every refresh reads them all.
    EXPECT_EQ(refreshed, (std::vector<bool>{false, false, true}));
    ASSERT_EQ(w.scope().documents().size(), 1u);
    EXPECT_EQ(w.scope().documents()[0].id, kept);

    // Nothing waiting: nothing deleted.
    w.dialogs().deleteManyConfirmed();
    w.dialogs().singleDeleteConfirmed();
    settleAll();
    EXPECT_EQ(deleted.size(), 3u);

    // The single confirmation has a request of its own, so the empty list for several documents
    // does not stop it.
    w.state().updateDialogs([&](auto& d) { d.pendingDelete = listed(w, kept); });
    w.dialogs().singleDeleteConfirmed();
    EXPECT_FALSE(w.state().dialogs().pendingDelete);
    blocking([&] {
        worker.sync();
        return 0;
    });
    settleAll();
    EXPECT_TRUE(w.scope().documents().empty());
}

TEST_F(KnowledgeBaseDialogsTest, CancellingEitherConfirmationKeepsEverything) {
    project(storeA, "A", false);
    doc(storeA, "a.txt");
    doc(storeA, "b.txt");
    refresh();
    auto& w = window(storeA);
    // The same records go into both requests; a confirmation taken by mistake would therefore show
    // in the store's count below.
    const auto docs = w.scope().documents();
    w.state().updateDialogs([&](auto& d) {
        d.pendingDelete = docs[0];
        d.pendingDeleteDocs = docs;
    });
    w.dialogs().singleDeleteCancelled();
    w.dialogs().deleteManyCancelled();
    EXPECT_FALSE(w.state().dialogs().pendingDelete);
    EXPECT_TRUE(w.state().dialogs().pendingDeleteDocs.empty());
    settleAll();
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 2u);
    // Cancelling starts no task at all, so there is nothing that could still delete later.
    EXPECT_EQ(w.dialogs().runningTasks(), 0);
}

// ---- Drop notice and store sheets ----

TEST_F(KnowledgeBaseDialogsTest, TheDropNoticeShowsItsTextAndOkClearsIt) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    const auto texts = KnowledgeBaseDialogs::dropHintTexts(std::string("2 files went into the store."));
    EXPECT_EQ(texts.title, "Added to the knowledge store");
    EXPECT_EQ(texts.message, "2 files went into the store.");
    EXPECT_EQ(texts.cancel, "OK");
    // Without a notice the message is an empty string, so the texts can be built even when the
    // state holds none.
    EXPECT_EQ(KnowledgeBaseDialogs::dropHintTexts(std::nullopt).message, "");
    w.state().updateDialogs([](auto& d) { d.smartDropHinweis = "x"; });
    w.dialogs().dropHintClosed();
    EXPECT_FALSE(w.state().dialogs().smartDropHinweis);
}

TEST_F(KnowledgeBaseDialogsTest, ANewSmartFolderTakesTheSearchTextAsTypedAndIsAddedToTheStore) {
    project(storeA, "A", false);
    auto& w = window(storeA);
    // The spaces at both ends are there on purpose: the query must come through untouched, unlike
    // a folder's name, which is trimmed on saving.
    w.state().updateSearch([](auto& s) { s.searchQuery = "  invoice 2024 "; });
    const auto first = w.dialogs().newSmartFolder();
    EXPECT_EQ(first.query, "  invoice 2024 ");
    EXPECT_EQ(first.projectId, storeA);
    EXPECT_EQ(first.name, "");
    EXPECT_FALSE(first.colorHex);
    // A second call with the same search text makes another id, so two drafts do not get mixed up.
    EXPECT_NE(w.dialogs().newSmartFolder().id, first.id);
    w.state().updateSearch([](auto& s) { s.searchQuery.clear(); });
    EXPECT_EQ(w.dialogs().newSmartFolder().query, "");

    w.dialogs().smartFolderSpeichern("Invoices", "invoice", std::string("#FF0000"));
    settleAll();
    const auto searches = store.listSmartSearches(storeA);
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].name, "Invoices");

    w.dialogs().qaSpeichern("What is due?", "The rent.");
    // The pair is saved by way of the worker, so the test waits for it before settling.
    blocking([&] {
        worker.sync();
        return 0;
    });
    settleAll();
    EXPECT_EQ(w.scope().qaPairs().size(), 1u);
}

// ---- Document sheets and the chunk inspector ----

TEST_F(KnowledgeBaseDialogsTest, TheInspectorOpensAfterTheDeliveryIsReadAndEveryTimeItIsAsked) {
    project(storeA, "A", false);
    // This test builds its own view model because the function that opens windows is part of the
    // services handed to the constructor. The fixture's window() is bypassed, so the read mark has
    // to be recorded by hand below.
    auto s = services(&view);
    s.openWindow = [this](const std::string& scene, const SceneValue& value) {
        // The scene must come with a string as its value; std::get throws on any other
        // alternative, which would fail the test.
        events.push_back(scene + " " + std::get<std::string>(value));
    };
    KnowledgeBaseViewModel w(s, {storeA, Mode::documents, std::nullopt});
    w.dialogs().environment().markRead = [this](const std::string& id) { events.push_back("read " + id); };
    const auto d = named("doc-1", "a.pdf");
    w.state().updateSelection([&](auto& sel) { sel.inspectingDocument = d; });
    // The request is taken out of the state as soon as it has been acted on. That is why setting
    // the same document again counts as a new request.
    EXPECT_FALSE(w.state().selection().inspectingDocument);
    w.state().updateSelection([&](auto& sel) { sel.inspectingDocument = d; });
    // Two requests for one document give two pairs, and within each pair the read mark comes
    // before the window opens.
    EXPECT_EQ(events,
              (std::vector<std::string>{"read doc-1", "chunk-inspector doc-1", "read doc-1", "chunk-inspector doc-1"}));
    settleAll();
}

TEST_F(KnowledgeBaseDialogsTest, NoteAndDeadlineSheetsStartFromWhatTheScopeHolds) {
    project(storeA, "A", false);
    const auto withNote = doc(storeA, "n.txt");
    const auto withDeadline = doc(storeA, "d.txt");
    store.setNote(withNote, storeA, "n.txt", "Call back", std::vector<float>{1.0f, 0.0f, 0.0f});
    KBDeadline deadline;
    deadline.docId = withDeadline;
    deadline.date = std::chrono::system_clock::now();
    deadline.leadDays = 3;
    store.setDeadline(deadline);
    // Documents, note and deadline went straight into the store; listed() finds the two documents
    // once the lists have been reread.
    refresh();
    auto& w = window(storeA);
    EXPECT_EQ(w.dialogs().notizAnfang(listed(w, withNote)), "Call back");
    // A document without a note starts with an empty text, one without a deadline with an absent
    // value.
    EXPECT_EQ(w.dialogs().notizAnfang(listed(w, withDeadline)), "");
    ASSERT_TRUE(w.dialogs().initialDeadline(listed(w, withDeadline)));
    EXPECT_EQ(w.dialogs().initialDeadline(listed(w, withDeadline))->leadDays, 3);
    EXPECT_FALSE(w.dialogs().initialDeadline(listed(w, withNote)));
}

TEST_F(KnowledgeBaseDialogsTest, CreatingATagAttachesItAndClosesCancellingCreatesNothing) {
    project(storeA, "A", false);
    const auto id = doc(storeA, "a.txt");
    refresh();
    auto& w = window(storeA);
    w.state().updateDialogs([&](auto& d) { d.newTagDocId = id; });
    w.state().updateDialogs([](auto& d) { d.newTagDocId.reset(); });  // the sheet cancelled
    settleAll();
    EXPECT_TRUE(store.listTags().empty());

    w.state().updateDialogs([&](auto& d) { d.newTagDocId = id; });
    // The document is taken from newTagDocId, which is set just before. The call uses it and then
    // clears it, which closes the sheet.
    w.dialogs().newTag("Urgent", std::string("#FF0000"));
    EXPECT_FALSE(w.state().dialogs().newTagDocId);
    settleAll();
    const auto tags = w.scope().tagsByDoc();
    // Checked before the lookups below, because at() throws for a document without an entry.
    ASSERT_EQ(tags.count(id), 1u);
    ASSERT_EQ(tags.at(id).size(), 1u);
    EXPECT_EQ(tags.at(id)[0].name, "Urgent");
}

// ---- Folders ----

TEST_F(KnowledgeBaseDialogsTest, ANewFolderIsTrimmedPlacedInItsParentAndOpened) {
    project(storeA, "A", false);
    // The row gets the fixed id "F" besides its name, so the targets below can point to it as the
    // parent.
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), "F", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    refresh();
    auto& w = window(storeA);
    // A target with a parent and no folder to edit asks for a new folder under F. It is put in
    // place before each try, and the row is written on the worker, hence the sync before settling.
    auto save = [&](const std::string& name) {
        w.state().updateDialogs([](auto& d) {
            d.folderSheetTarget = FolderSheetTarget{std::string("F"), std::nullopt};
        });
        w.dialogs().saveFolder(name, std::string("folder.fill"), std::nullopt);
        blocking([&] {
            worker.sync();
            return 0;
        });
        settleAll();
    };
    save("  Plans  ");
    auto folders = store.listFolders(storeA);
    ASSERT_EQ(folders.size(), 2u);
    // The order in which the store lists the folders is left open; with exactly two rows, the one
    // not called Plans is the parent.
    const auto plans = folders[0].name == "Plans" ? folders[0] : folders[1];
    EXPECT_EQ(plans.name, "Plans");
    EXPECT_EQ(plans.parentId, std::optional<std::string>("F"));
    EXPECT_EQ(plans.icon, std::optional<std::string>("folder.fill"));
    // Parent and new folder are both unfolded. With the parent closed, the new row would stay
    // hidden.
    EXPECT_EQ(w.state().selection().expandedFolders, (std::set<std::string>{"F", plans.id}));
    EXPECT_EQ(events, std::vector<std::string>{"folder " + plans.id + " " + storeA});

    // Blank names and names that cannot be one directory step are refused alike, but told
    // differently: the blank ones silently, the rest with the sentence that givenname::judge gives
    // for them.
    for (const char* name : {"", " \t ", "a/b", "..", ".", "../x"}) {
        // Cleared before each try, so a message found afterwards belongs to this name and not to
        // the previous one.
        manager->lastError.set(std::nullopt);
        save(name);
        EXPECT_EQ(store.listFolders(storeA).size(), 2u) << name;
        if (givenname::isBlank(name))
            EXPECT_FALSE(manager->lastError()) << name;
        else
            EXPECT_EQ(manager->lastError(), givenname::judge(name, "name", givenname::NameKind::folder).shownRefusal)
                << name;
    }
    // A second folder of one name beside the first is refused with a sentence; elsewhere it is made.
    manager->lastError.set(std::nullopt);
    save("Plans");
    EXPECT_EQ(store.listFolders(storeA).size(), 2u);
    EXPECT_EQ(manager->lastError(), "There is already a folder named “Plans” here.");
    // The same name is free here because it is compared with the folders beside it: F stands at
    // the top level, the first Plans lies inside F.
    w.state().updateDialogs([](auto& d) { d.folderSheetTarget = FolderSheetTarget{std::nullopt, std::nullopt}; });
    w.dialogs().saveFolder("Plans", std::nullopt, std::nullopt);
    blocking([&] {
        worker.sync();
        return 0;
    });
    settleAll();
    EXPECT_EQ(store.listFolders(storeA).size(), 3u) << "a top-level \"Plans\" beside \"F\"";
}

TEST_F(KnowledgeBaseDialogsTest, InABoundStoreTheNewFoldersDirectoryIsMadeInsideItsParents) {
    project(storeA, "A", false);
    BoundFolders watcher;
    const auto bound = home.path() / "bound";
    // This entry is what makes the store a bound one: the manager finds the directory for the
    // store's id here.
    watcher.bound[storeA] = bound;
    KnowledgeBaseManager::DocumentServices documentServices;
    // The manager gets a pointer to the local object, so it has to stay alive until the work below
    // has settled.
    documentServices.folders = &watcher;
    manager->useDocumentServices(documentServices);
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("X"), "X", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    refresh();
    auto& w = window(storeA);
    w.state().updateDialogs([](auto& d) { d.folderSheetTarget = FolderSheetTarget{std::string("X"), std::nullopt}; });
    w.dialogs().saveFolder("Plans", std::nullopt, std::nullopt);
    blocking([&] {
        worker.sync();
        return 0;
    });
    settleAll();
    // The path follows the folders' names from the bound directory down. The test made neither
    // that directory nor X, so missing parents are created along the way.
    EXPECT_TRUE(std::filesystem::is_directory(bound / "X" / "Plans"));
    EXPECT_EQ(store.listFolders(storeA).size(), 2u);
}

// A new folder that cannot be made (the database refuses it, as on a full disk; a bound store's
// directory cannot be made) is told by name and leaves no row behind.
TEST_F(KnowledgeBaseDialogsTest, AFolderThatCannotBeMadeIsToldByNameAndLeavesNothing) {
    project(storeA, "A", false);
    BoundFolders watcher;
    const auto bound = home.path() / "bound";
    watcher.bound[storeA] = bound;
    KnowledgeBaseManager::DocumentServices documentServices;
    documentServices.folders = &watcher;
    manager->useDocumentServices(documentServices);
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("X"), "X", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    refresh();
    auto& w = window(storeA);
    // Tries the same folder again and returns the message, with an empty string for success. The
    // old message is cleared first so that each try reports for itself.
    const auto make = [&] {
        manager->lastError.set(std::nullopt);
        w.state().updateDialogs([](auto& d) {
            d.folderSheetTarget = FolderSheetTarget{std::string("X"), std::nullopt};
        });
        w.dialogs().saveFolder("Plans", std::nullopt, std::nullopt);
        blocking([&] {
            worker.sync();
            return 0;
        });
        settleAll();
        return manager->lastError().value_or("");
    };

    // The trigger refuses new folder rows from here on, while X, which was inserted earlier,
    // stays. That plays a full disk without needing one.
    execSQL(
        "CREATE TRIGGER full BEFORE INSERT ON kb_folders BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
        "END");
    EXPECT_THAT(make(), ::testing::StartsWith("The folder “Plans” was not made: "));
    EXPECT_EQ(store.listFolders(storeA).size(), 1u);
    execSQL("DROP TRIGGER full");

    // Where the directory should go, a file is in the way.
    std::filesystem::create_directories(bound);
    // A plain file sits where the parent's directory belongs, so X/Plans cannot be created below
    // it. The database would accept the row this time, yet none may remain.
    writeFile(bound / "X", "not a folder");
    EXPECT_THAT(make(), ::testing::StartsWith("The folder “Plans” was not made: "));
    EXPECT_EQ(store.listFolders(storeA).size(), 1u);

    // With the obstacle gone the same request goes through, which shows that the failed tries left
    // nothing behind to take up the name.
    std::filesystem::remove(bound / "X");
    EXPECT_EQ(make(), "");
    EXPECT_TRUE(std::filesystem::is_directory(bound / "X" / "Plans"));
    EXPECT_EQ(store.listFolders(storeA).size(), 2u);
}

TEST_F(KnowledgeBaseDialogsTest, RenamingAFolderGoesThroughTheManager) {
    project(storeA, "A", false);
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Old"), "F", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    refresh();
    auto& w = window(storeA);
    // A copy, because the list it comes from is reread after the renaming.
    const KBFolder folder = w.scope().folders().at(0);
    // A target with a folder in it makes the save an edit of that folder and not the creation of a
    // new one.
    w.state().updateDialogs([&](auto& d) { d.folderSheetTarget = FolderSheetTarget{std::nullopt, folder}; });
    w.dialogs().saveFolder(" New ", std::nullopt, std::string("#00FF00"));
    settleAll();
    const auto folders = store.listFolders(storeA);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, "New");
    EXPECT_EQ(folders[0].colorHex, std::optional<std::string>("#00FF00"));
    // Creating unfolds folders, renaming does not touch which ones are open.
    EXPECT_TRUE(w.state().selection().expandedFolders.empty());

    // Not to the name of a folder beside it.
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Taken"), "T",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    refresh();
    // Fetched again after the refresh, so the target holds the current name "New". The folder must
    // be in the list, since the result of the search is used without a check.
    const KBFolder renamed = *std::find_if(w.scope().folders().begin(), w.scope().folders().end(),
                                           [](const KBFolder& f) { return f.id == "F"; });
    w.state().updateDialogs([&](auto& d) { d.folderSheetTarget = FolderSheetTarget{std::nullopt, renamed}; });
    w.dialogs().saveFolder("Taken", std::nullopt, std::nullopt);
    settleAll();
    // Searched by id because there are two folders by now and their order is left open.
    for (const auto& f : store.listFolders(storeA))
        if (f.id == "F") {
            EXPECT_EQ(f.name, "New");
        }
    EXPECT_EQ(manager->lastError(), "There is already a folder named “Taken” here.");
}

TEST_F(KnowledgeBaseDialogsTest, TheDeletionConfirmationCountsWhatItRemovesTheRowsCountThroughTheFilters) {
    project(storeA, "A", false);
    const auto now = std::chrono::system_clock::now();
    // Three levels, F over S over E: two documents lie in F, three in S, none in E, and one more
    // stays outside at the top.
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Projects"), "F", now, std::nullopt,
                       std::nullopt, {}, std::nullopt);
    store.createFolder(storeA, std::string("F"), kelvane::testing::folderName("Sub"), "S", now, std::nullopt,
                       std::nullopt, {}, std::nullopt);
    store.createFolder(storeA, std::string("S"), kelvane::testing::folderName("Empty"), "E", now, std::nullopt,
                       std::nullopt, {}, std::nullopt);
    const auto tagged = doc(storeA, "f1.txt", std::string("F"));
    doc(storeA, "f2.txt", std::string("F"));
    for (const char* n : {"s1.txt", "s2.txt", "s3.txt"}) doc(storeA, n, std::string("S"));
    const auto outside = doc(storeA, "top.txt");
    // One tagged document lies inside F and one outside, so the filter has something to hide in
    // the folder and something that must survive its deletion.
    const auto tag = store.createTag(kelvane::testing::tagName("Red"), std::nullopt);
    store.setTag(tagged, tag.id, true);
    store.setTag(outside, tag.id, true);
    refresh();
    auto& w = window(storeA);
    KBFolder projects;
    for (const auto& f : w.scope().folders())
        if (f.id == "F") projects = f;
    w.state().updateDialogs([&](auto& d) { d.folderToDelete = projects; });
    // Five documents are the two in F plus the three in S. The two subfolders are S and E; the
    // folder being deleted is not counted itself.
    const QString expected =
        "\"Projects\" and EVERYTHING inside will be removed from the knowledge store files: 5 "
        "documents and 2 subfolders. The chat loses their contents too.";
    auto texts = w.dialogs().deleteFolderTexts();
    EXPECT_EQ(texts.title, "Delete folder?");
    EXPECT_EQ(texts.message, expected);
    EXPECT_EQ(texts.destructive, "Delete Folder");
    EXPECT_EQ(texts.cancel, "Cancel");
    EXPECT_EQ(w.dialogs().recursiveDocumentCount("F"), 5);
    EXPECT_EQ(w.dialogs().recursiveDocumentCount("S"), 3);
    EXPECT_EQ(w.dialogs().recursiveDocumentCount("E"), 0);

    // With the filter on, the row's count for F falls from 5 to 1, as f1.txt alone has the tag.
    // The confirmation keeps its 5, because the deletion also takes what the filter hides.
    w.setSelectedTagIds({tag.id});
    EXPECT_EQ(w.dialogs().recursiveDocumentCount("F"), 1);
    EXPECT_EQ(w.dialogs().deleteFolderTexts().message, expected);

    w.dialogs().deleteFolderCancelled();
    EXPECT_FALSE(w.state().dialogs().folderToDelete);
    // With the request gone the text still builds, with an empty name and zeros.
    EXPECT_EQ(w.dialogs().deleteFolderTexts().message,
              "\"\" and EVERYTHING inside will be removed from the knowledge store files: 0 documents and 0 "
              "subfolders. The chat loses their contents too.");
    settleAll();
    EXPECT_EQ(store.listFolders(storeA).size(), 3u);
    // Six is the whole stock of two, three and one: cancelling removed nothing.
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 6u);

    w.state().updateDialogs([&](auto& d) { d.folderToDelete = projects; });
    // The tag filter is still set here, yet the untagged documents in F and S go as well. What
    // remains is the document outside the tree, although it carries the same tag as one that was
    // deleted.
    w.dialogs().deleteFolderConfirmed();
    EXPECT_FALSE(w.state().dialogs().folderToDelete);
    settleAll();
    EXPECT_TRUE(store.listFolders(storeA).empty());
    ASSERT_EQ(store.listDocuments(storeA, std::nullopt).size(), 1u);
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt)[0].id, outside);
}

}  // namespace
}  // namespace kelvane::testing
