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

struct FieldReadingRunTest : KnowledgeBaseFixture {
    BelegdatenIndex index{settings};
    std::unique_ptr<KnowledgeBaseViewModel> window;
    std::mutex mutex;
    std::vector<std::string> gelesen;
    std::vector<std::pair<std::string, std::string>> debugZeilen;
    //! By document id: what its reading does (nothing: read).
    std::map<std::string, std::function<void(RequestContext&)>> skript;
    std::atomic<bool> inLesung{false};

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        auto s = services();
        s.belegIndex = &index;
        window = std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
        auto& env = run().environment();
        env.auslesen = [this](const KBDocument& d, RequestContext& context) {
            std::function<void(RequestContext&)> schritt;
            {
                std::lock_guard lock(mutex);
                gelesen.push_back(d.id);
                if (auto found = skript.find(d.id); found != skript.end()) schritt = found->second;
            }
            struct Markiert {
                std::atomic<bool>& flag;
                ~Markiert() { flag = false; }
            } markiert{inLesung};
            inLesung = true;
            if (schritt) schritt(context);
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
        MainExecutor::shared().drain();
    }
    static KBDocument doc(const std::string& id, int chunks = 1) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = id + ".pdf";
        d.chunkCount = chunks;
        return d;
    }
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
    int warnungen() {
        log.flush();
        int n = 0;
        for (const auto& e : log.entries())
            if (e.level == LogLevel::warning && e.message.starts_with("Fields could not be read for ")) ++n;
        return n;
    }
};

TEST_F(FieldReadingRunTest, NothingToReadChangesNothing) {
    alt("a");
    window->state().updateFieldTable([](auto& f) { f.belegMeldung = std::make_pair("alt", std::nullopt); });
    run().starten({doc("a"), doc("leer", 0)}, false);
    run().starten({}, true);
    EXPECT_FALSE(table().belegAuslesen);
    EXPECT_FALSE(table().belegAuslesenAufgabe);
    EXPECT_FALSE(run().laeuft());
    EXPECT_EQ(meldung(), "alt");
    EXPECT_TRUE(gelesen.empty());
}

TEST_F(FieldReadingRunTest, ReadAgainTakesEveryDocumentInOrderAndEndsIdle) {
    alt("a");
    run().starten({doc("a"), doc("leer", 0), doc("b")}, true);
    EXPECT_EQ(table().belegAuslesen, std::make_pair(0, 3));
    EXPECT_TRUE(table().belegAuslesenAufgabe);
    bisFertig();
    EXPECT_EQ(gelesen, (std::vector<std::string>{"a", "leer", "b"}));
    EXPECT_FALSE(table().belegAuslesen);
    EXPECT_FALSE(table().belegAuslesenAufgabe);
}

TEST_F(FieldReadingRunTest, CountsDecideTheClosingMessage) {
    const auto fehler = [](RequestContext&) { throw Error("model down"); };
    const auto ohneTyp = [](RequestContext&) { throw Belegdaten::Fehler::keinTyp("Quittung"); };
    const auto ohneName = [](RequestContext&) { throw Belegdaten::Fehler::keinTyp(std::nullopt); };
    struct Fall {
        std::string name;
        std::map<std::string, std::function<void(RequestContext&)>> skript;
        std::string meldung;
        int warnungen;
        std::vector<std::string> beleg;
    };
    const std::vector<Fall> faelle = {
        {"all fail",
         {{"a", fehler}, {"b", [](RequestContext&) { throw Belegdaten::Fehler::keinText(); }}, {"c", fehler}},
         "3 document(s) could not be read \u2013 see the log.",
         3,
         {}},
        {"skipped and failed",
         {{"a", ohneTyp}, {"b", fehler}},
         "1 document(s) could not be read \u2013 see the log.",
         1,
         {"a.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen"}},
        {"skipped only",
         {{"a", ohneTyp}, {"c", ohneName}},
         "2 document(s) skipped \u2013 no matching document type.",
         0,
         {"a.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen",
          "c.pdf: kein Dokumenttyp f\u00FCr \u2013, \u00FCbersprungen"}},
        {"neither", {}, "earlier", 0, {}},
    };
    int vorher = 0;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        skript = f.skript;
        debugZeilen.clear();
        window->state().updateFieldTable([](auto& t) { t.belegMeldung = std::make_pair("earlier", std::nullopt); });
        run().starten({doc("a"), doc("b"), doc("c")}, false);
        bisFertig();
        EXPECT_EQ(meldung(), f.meldung);
        const int jetzt = warnungen();
        EXPECT_EQ(jetzt - vorher, f.warnungen);
        vorher = jetzt;
        std::vector<std::string> beleg;
        for (const auto& [tag, text] : debugZeilen) {
            EXPECT_EQ(tag, "BELEG");
            beleg.push_back(text);
        }
        EXPECT_EQ(beleg, f.beleg);
    }
}

TEST_F(FieldReadingRunTest, StopDuringTheFirstReadsNoMore) {
    struct Fall {
        std::string name;
        //! What the first reading does once stopped.
        std::function<void()> danach;
        std::optional<std::string> meldung;
    };
    const std::vector<Fall> faelle = {
        {"cancelled", [] { throw Belegdaten::Abgebrochen(); }, std::nullopt},
        {"completes", [] {}, std::nullopt},
        {"fails", [] { throw Error("model down"); }, "1 document(s) could not be read \u2013 see the log."},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        gelesen.clear();
        window->state().updateFieldTable([](auto& t) { t.belegMeldung.reset(); });
        skript = {{"a", [&f](RequestContext& context) {
                       while (!context.stop.stop_requested()) std::this_thread::yield();
                       f.danach();
                   }}};
        run().starten({doc("a"), doc("b")}, true);
        bis([this] { return inLesung.load(); });
        // The check sheet's stop reaches the run.
        window->dialogs().pruefungStopp();
        bisFertig();
        EXPECT_EQ(gelesen, std::vector<std::string>{"a"});
        EXPECT_FALSE(table().belegAuslesen);
        EXPECT_FALSE(table().belegAuslesenAufgabe);
        EXPECT_EQ(meldung(), f.meldung);
    }
}

TEST_F(FieldReadingRunTest, ASecondStartStopsTheFirst) {
    skript = {{"a", [](RequestContext& context) {
                   while (!context.stop.stop_requested()) std::this_thread::yield();
                   throw Error("stopped late");
               }}};
    run().starten({doc("a"), doc("b")}, true);
    bis([this] { return inLesung.load(); });
    run().starten({doc("x"), doc("y")}, true);
    EXPECT_EQ(table().belegAuslesen, std::make_pair(0, 2));
    bisFertig();
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(gelesen.begin(), gelesen.end(), "b"), 0);
    EXPECT_EQ(std::count(gelesen.begin(), gelesen.end(), "x"), 1);
    EXPECT_EQ(std::count(gelesen.begin(), gelesen.end(), "y"), 1);
    EXPECT_FALSE(table().belegAuslesen);
    // The replaced run's late failure is not reported.
    EXPECT_FALSE(table().belegMeldung);
}

}  // namespace
}  // namespace kelvane::testing
