// The window's field reading with a scripted reader on the real thread pool: what a run reads,
// its counts and message, the log lines, stopping, and a second start replacing the first.
#include "Kelvane/knowledge/ui/FieldReadingRun.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kelvane::testing {
namespace {

// Each test hands documents to a run that the window model owns, then pumps the main executor from
// the test thread until the run reports it is no longer running. The reader and the debug hook are
// replaced in SetUp, so no model is asked: the reader notes the document id, carries out that id's
// scripted step and returns a record holding just the id. Worker threads and the test thread share
// the noted ids, the script and the debug lines, with a mutex around the hooks' access. Results
// are checked through the window's field table state and the fixture's log. A script has to be in
// place before the run that uses it starts.
struct FieldReadingRunTest : KnowledgeBaseFixture {
    BelegdatenIndex index{settings};
    std::unique_ptr<KnowledgeBaseViewModel> window;
    // Held by the reader and debug hooks, which run off the test thread, while they touch read,
    // script and debugZeilen.
    std::mutex mutex;
    std::vector<std::string> read;
    std::vector<std::pair<std::string, std::string>> debugZeilen;
    //! By document id: what its reading does (nothing: read).
    std::map<std::string, std::function<void(RequestContext&)>> script;
    // True while a scripted step is under way; tests wait for it so that a stop or a second start
    // lands in the middle of a reading.
    std::atomic<bool> isReading{false};
    //! The runs' workers: a run replaced by a second start may still be reporting its late
    //! failure when the test ends, into the log of a manager that goes with the fixture.
    std::unique_ptr<ThreadPool> workers = std::make_unique<ThreadPool>(2, "field reading");

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        auto s = services();
        // The window gets the same index that alt() fills, so a record put there counts as an
        // earlier reading.
        s.belegIndex = &index;
        window = std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
        auto& env = run().environment();
        // The environment gets a bare pointer; the pool stays owned by the fixture, which is why
        // TearDown decides when it goes.
        env.executor = workers.get();
        env.auslesen = [this](const KBDocument& d, RequestContext& context) {
            // The step is copied out under the lock and called after it is released. A step may
            // spin until it is stopped, and holding the mutex that long would block the other
            // worker's reading and the debug hook.
            std::function<void(RequestContext&)> step;
            {
                std::lock_guard lock(mutex);
                read.push_back(d.id);
                if (auto found = script.find(d.id); found != script.end()) step = found->second;
            }
            // Clears the flag on every way out, including a step that throws, so the next wait for
            // isReading cannot be met by a reading that has already ended.
            struct Markiert {
                std::atomic<bool>& flag;
                ~Markiert() { flag = false; }
            } markiert{isReading};
            isReading = true;
            if (step) step(context);
            Belegdatensatz satz;
            satz.docId = d.id;
            return satz;
        };
        env.debug = [this](const std::string& tag, const std::string& text) {
            std::lock_guard lock(mutex);
            debugZeilen.emplace_back(tag, text);
        };
    }
    void TearDown() override {
        // The pool goes before the window, because work still on it may use the window's run and
        // the hooks that capture this fixture.
        workers.reset();
        window.reset();
        KnowledgeBaseFixture::TearDown();
    }
    FieldReadingRun& run() { return window->fieldReading(); }
    const KnowledgeBaseState::FieldTable& table() { return window->state().fieldTable(); }
    template <typename Condition>
    void bis(Condition condition) {
        while (!condition()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    void bisFertig() {
        bis([this] { return !run().laeuft(); });
        // One more drain, for main thread work still queued when the run stopped counting as
        // running.
        MainExecutor::shared().drain();
    }
    // One chunk by default makes a document readable; tests pass 0 for one without any text
    // chunks.
    static KBDocument doc(const std::string& id, int chunks = 1) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = id + ".pdf";
        d.chunkCount = chunks;
        return d;
    }
    // Files a record with empty fields for the id, which is enough for a start without reading
    // again to pass the document over.
    void alt(const std::string& id) {
        Belegdatensatz s;
        s.docId = id;
        s.projectId = storeA;
        s.filename = id + ".pdf";
        s.felderJSON = "{}";
        index.aktualisiere(s);
    }
    std::optional<std::string> meldung() {
        const auto& m = table().belegMeldung;
        return m ? std::optional<std::string>(m->first) : std::nullopt;
    }
    int warnings() {
        // Flushed first so that entries still on their way are counted. The count covers the whole
        // test so far, not just the last run.
        log.flush();
        int n = 0;
        for (const auto& e : log.entries())
            if (e.level == LogLevel::warning && e.message.starts_with("Fields could not be read for ")) ++n;
        return n;
    }
};

TEST_F(FieldReadingRunTest, NothingToReadChangesNothing) {
    alt("a");
    // A message put up beforehand shows whether a start with nothing to do touches it.
    window->state().updateFieldTable([](auto& f) { f.belegMeldung = std::make_pair("alt", std::nullopt); });
    // Without reading again nothing is left: "a" has a record and "leer" has no chunks. The next
    // start asks to read again but has an empty list.
    run().starten({doc("a"), doc("leer", 0)}, false);
    run().starten({}, true);
    EXPECT_FALSE(table().belegAuslesen);
    EXPECT_FALSE(table().belegAuslesenAufgabe);
    EXPECT_FALSE(run().laeuft());
    EXPECT_EQ(meldung(), "alt");
    EXPECT_TRUE(read.empty());
}

TEST_F(FieldReadingRunTest, ReadAgainTakesEveryDocumentInOrderAndEndsIdle) {
    alt("a");
    run().starten({doc("a"), doc("leer", 0), doc("b")}, true);
    // The progress pair stands at 0 of 3 as soon as starten returns, before anything is drained;
    // with reading again, the recorded "a" and the empty "leer" both count.
    EXPECT_EQ(table().belegAuslesen, std::make_pair(0, 3));
    EXPECT_TRUE(table().belegAuslesenAufgabe);
    bisFertig();
    EXPECT_EQ(read, (std::vector<std::string>{"a", "leer", "b"}));
    EXPECT_FALSE(table().belegAuslesen);
    EXPECT_FALSE(table().belegAuslesenAufgabe);
}

TEST_F(FieldReadingRunTest, CountsDecideTheClosingMessage) {
    const auto fehler = [](RequestContext&) { throw Error("model down"); };
    const auto ohneTyp = [](RequestContext&) { throw Belegdaten::Fehler::keinTyp("Quittung"); };
    // A missing type name appears in the debug line as a dash.
    const auto withoutName = [](RequestContext&) { throw Belegdaten::Fehler::keinTyp(std::nullopt); };
    struct Fall {
        std::string name;
        std::map<std::string, std::function<void(RequestContext&)>> script;
        std::string meldung;
        int warnings;
        std::vector<std::string> beleg;
        std::vector<std::string> documents = {"a", "b", "c"};
    };
    // The message names the documents, the first three with why, so that the user can find them.
    const std::vector<Fall> cases = {
        {"all fail",
         {{"a", fehler}, {"b", [](RequestContext&) { throw Belegdaten::Fehler::keinText(); }}, {"c", fehler}},
         "3 documents could not be read: \"a.pdf\" (model down), \"b.pdf\" (No readable text in this document), "
         "\"c.pdf\" (model down) \u2013 see the log.",
         3,
         {}},
        {"skipped and failed",
         {{"a", ohneTyp}, {"b", fehler}},
         "1 document could not be read: \"b.pdf\" (model down) \u2013 see the log.",
         1,
         {"a.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen"}},
        {"skipped only",
         {{"a", ohneTyp}, {"c", withoutName}},
         "2 documents skipped \u2013 no matching document type: \"a.pdf\", \"c.pdf\".",
         0,
         {"a.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen",
          "c.pdf: kein Dokumenttyp f\u00FCr \u2013, \u00FCbersprungen"}},
        {"more skipped than named",
         {{"a", ohneTyp}, {"b", ohneTyp}, {"c", ohneTyp}, {"d", ohneTyp}, {"e", ohneTyp}},
         "5 documents skipped \u2013 no matching document type: \"a.pdf\", \"b.pdf\", \"c.pdf\" and 2 more.",
         0,
         {"a.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen",
          "b.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen",
          "c.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen",
          "d.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen",
          "e.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen"},
         {"a", "b", "c", "d", "e"}},
        {"neither", {}, "earlier", 0, {}},
    };
    // The log keeps growing across cases, so each case is judged by the difference: 3 warnings
    // after the first and 4 after the second means the second added 1.
    int vorher = 0;
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        script = f.script;
        debugZeilen.clear();
        window->state().updateFieldTable([](auto& t) { t.belegMeldung = std::make_pair("earlier", std::nullopt); });
        std::vector<KBDocument> documents;
        for (const auto& id : f.documents) documents.push_back(doc(id));
        // The scripted reader only returns its record and this test files none in the index, so
        // the same ids are due again in every case even without reading again.
        run().starten(documents, false);
        bisFertig();
        EXPECT_EQ(meldung(), f.meldung);
        const int jetzt = warnings();
        EXPECT_EQ(jetzt - vorher, f.warnings);
        vorher = jetzt;
        std::vector<std::string> beleg;
        for (const auto& [tag, text] : debugZeilen) {
            EXPECT_EQ(tag, "BELEG");
            beleg.push_back(text);
        }
        EXPECT_EQ(beleg, f.beleg);
    }
}

TEST_F(FieldReadingRunTest, AnEarlierRunsFailuresGoOnceEveryDocumentIsRead) {
    const auto fehler = [](RequestContext&) { throw Error("model down"); };
    const auto ohneTyp = [](RequestContext&) { throw Belegdaten::Fehler::keinTyp("Quittung"); };
    struct Fall {
        std::string name;
        std::map<std::string, std::function<void(RequestContext&)>> first;
        //! Put up between the two runs (none: the first run's report stands).
        std::optional<std::string> between;
        std::map<std::string, std::function<void(RequestContext&)>> second;
        std::optional<std::string> meldung;
    };
    // A fully successful run removes a report left by an earlier run, but not a message something
    // else put up since, such as the saved export. A cancelled run has not read everything, so the
    // old report stays; a run with failures of its own replaces it.
    const std::vector<Fall> cases = {
        {"failed, then all read", {{"a", fehler}, {"b", fehler}}, std::nullopt, {}, std::nullopt},
        {"skipped, then all read", {{"a", ohneTyp}}, std::nullopt, {}, std::nullopt},
        {"failed, an export saved, then all read", {{"a", fehler}}, "Saved: Fields.csv", {}, "Saved: Fields.csv"},
        {"failed, then cancelled",
         {{"a", fehler}},
         std::nullopt,
         {{"a", [](RequestContext&) { throw Belegdaten::Abgebrochen(); }}},
         "1 document could not be read: \"a.pdf\" (model down) \u2013 see the log."},
        {"failed, then failed fewer",
         {{"a", fehler}, {"b", fehler}},
         std::nullopt,
         {{"b", fehler}},
         "1 document could not be read: \"b.pdf\" (model down) \u2013 see the log."},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        // Cleared per case, since a report left standing by the previous one would otherwise pass
        // for this one's.
        window->state().updateFieldTable([](auto& t) { t.belegMeldung.reset(); });
        script = f.first;
        run().starten({doc("a"), doc("b")}, true);
        bisFertig();
        if (f.between)
            window->state().updateFieldTable(
                [&](auto& t) { t.belegMeldung = std::make_pair(*f.between, std::nullopt); });
        script = f.second;
        run().starten({doc("a"), doc("b")}, true);
        bisFertig();
        EXPECT_EQ(meldung(), f.meldung);
    }
}

TEST_F(FieldReadingRunTest, StopDuringTheFirstReadsNoMore) {
    struct Fall {
        std::string name;
        //! What the first reading does once stopped.
        std::function<void()> danach;
        std::optional<std::string> meldung;
    };
    const std::vector<Fall> cases = {
        {"cancelled", [] { throw Belegdaten::Abgebrochen(); }, std::nullopt},
        {"completes", [] {}, std::nullopt},
        {"fails", [] { throw Error("model down"); },
         "1 document could not be read: \"a.pdf\" (model down) \u2013 see the log."},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        read.clear();
        window->state().updateFieldTable([](auto& t) { t.belegMeldung.reset(); });
        // The step refers to the case in the loop, which stays valid because bisFertig waits for
        // the run before the loop moves on.
        script = {{"a", [&f](RequestContext& context) {
                       while (!context.stop.stop_requested()) std::this_thread::yield();
                       f.danach();
                   }}};
        run().starten({doc("a"), doc("b")}, true);
        // Stopping only once "a" is being read makes sure it is noted; an earlier stop could leave
        // nothing read at all.
        bis([this] { return isReading.load(); });
        // The check sheet's stop reaches the run.
        window->dialogs().stopPruefung();
        bisFertig();
        // "b" is never begun, even when "a" completes normally after the stop.
        EXPECT_EQ(read, std::vector<std::string>{"a"});
        EXPECT_FALSE(table().belegAuslesen);
        EXPECT_FALSE(table().belegAuslesenAufgabe);
        EXPECT_EQ(meldung(), f.meldung);
    }
}

TEST_F(FieldReadingRunTest, ASecondStartStopsTheFirst) {
    // This reading ends only when its own run is stopped, so it reaches the throw only if the
    // second start requests that stop.
    script = {{"a", [](RequestContext& context) {
                   while (!context.stop.stop_requested()) std::this_thread::yield();
                   throw Error("stopped late");
               }}};
    run().starten({doc("a"), doc("b")}, true);
    bis([this] { return isReading.load(); });
    run().starten({doc("x"), doc("y")}, true);
    // The progress already belongs to the new run: 0 of its 2 documents.
    EXPECT_EQ(table().belegAuslesen, std::make_pair(0, 2));
    bisFertig();
    // bisFertig waits for the current run; the replaced one may still have a worker in the hooks,
    // so the list is read under the lock.
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(read.begin(), read.end(), "b"), 0);
    EXPECT_EQ(std::count(read.begin(), read.end(), "x"), 1);
    EXPECT_EQ(std::count(read.begin(), read.end(), "y"), 1);
    EXPECT_FALSE(table().belegAuslesen);
    // The replaced run's late failure is not reported.
    EXPECT_FALSE(table().belegMeldung);
}

}  // namespace
}  // namespace kelvane::testing
