// Keyword search over a library indexed by keyword only, against a plain FTS5 table over
// the very same sections, timed in the same run on the same core.
//
// The corpus is invented: German and English letters, invoices and notes of 1-40 KB, cut
// by the program's own chunker and written through the store's own API without vectors.
// Each of the 50 questions is asked about one known document, in the words a user would
// type (so its common words match most sections); a search finds it when that document is
// among the first 6 hits. Both sides get the question's words OR-ed: the store as the
// search route asks it (k = 6, no neighbour text) and as the answer engine asks it
// (neighbour text 300), the plain table with "SELECT rowid ... ORDER BY bm25 LIMIT 6".
//
// KELVANE_BENCH_DOCUMENTS sets the corpus size (default 2000); 20,000 documents make
// about 170,000 sections and take some minutes to write:
//   KELVANE_BENCH_DOCUMENTS=20000 build/bench/KelvaneCore/retrieval/bench_retrieval
#include "KelvaneCore/answers/TextChunker.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;
using kelvane::TextChunker;

const std::string storeId = "C0000000-0000-4000-8000-000000000138";
// The two SQL statements in build() carry this limit as a literal 6, so a change here has to be
// made there as well or the sides return different numbers of hits.
constexpr int k = 6;
constexpr int questionCount = 50;
constexpr int rounds = 5;

// An unset variable, text that is no number (atoi gives 0) and values below 50 all lead to 2000.
// The lower bound gives each of the 50 questions a document of its own.
int documentCount() {
    if (const char* value = std::getenv("KELVANE_BENCH_DOCUMENTS")) {
        const int n = std::atoi(value);
        if (n >= questionCount) return n;
    }
    return 2000;
}

// ---- Invented text ----

const std::vector<std::string> germanCommon = {
    "der",       "die",     "und",        "in",      "den",      "von",          "zu",         "das",       "mit",
    "sich",      "des",     "auf",        "für",     "ist",      "im",           "dem",        "nicht",     "ein",
    "eine",      "als",     "auch",       "es",      "an",       "werden",       "aus",        "er",        "hat",
    "dass",      "sie",     "nach",       "wird",    "bei",      "einer",        "um",         "am",        "sind",
    "noch",      "wie",     "einem",      "über",    "einen",    "so",           "zum",        "war",       "haben",
    "nur",       "oder",    "aber",       "vor",     "zur",      "bis",          "mehr",       "durch",     "man",
    "sein",      "wurde",   "sei",        "wir",     "Ihnen",    "Sie",          "bitte",      "wann",      "was",
    "wer",       "welche",  "Rechnung",   "Betrag",  "Zahlung",  "Termin",       "Vertrag",    "Lieferung", "Kunde",
    "Auftrag",   "Angebot", "Frist",      "Mahnung", "Konto",    "Überweisung",  "Woche",      "Monat",     "Jahr",
    "Schreiben", "Anfrage", "Bestellung", "Wohnung", "Miete",    "Versicherung", "Schaden",    "Reparatur", "Heizung",
    "Strom",     "Wasser",  "Gebühr",     "Steuer",  "Bescheid", "Antrag",       "Unterlagen", "Kosten"};
// The order matters: Prose::word() favours the front of the list, so moving an entry changes how
// frequent it is in the corpus.
const std::vector<std::string> englishCommon = {
    "the",      "of",        "and",     "to",       "in",      "is",       "that",     "for",      "it",      "as",
    "was",      "with",      "be",      "by",       "on",      "not",      "he",       "this",     "are",     "or",
    "his",      "from",      "at",      "which",    "but",     "have",     "an",       "had",      "they",    "you",
    "were",     "their",     "one",     "all",      "we",      "can",      "her",      "has",      "there",   "been",
    "if",       "more",      "when",    "will",     "would",   "who",      "so",       "no",       "what",    "did",
    "please",   "invoice",   "amount",  "payment",  "meeting", "contract", "delivery", "customer", "order",   "offer",
    "deadline", "reminder",  "account", "transfer", "week",    "month",    "year",     "letter",   "request", "flat",
    "rent",     "insurance", "damage",  "repair",   "heating", "power",    "water",    "fee",      "tax",     "notice",
    "claim",    "documents", "costs",   "service",  "support", "project",  "schedule", "report",   "review",  "budget"};
const std::vector<std::string> firstNames = {"Anna",   "Lukas", "Marie",  "Jonas",  "Sophie", "Felix",  "Lea",   "Paul",
                                             "Emma",   "Leon",  "Clara",  "Max",    "Julia",  "Tim",    "Laura", "Jan",
                                             "Sarah",  "David", "Lena",   "Tom",    "Grace",  "Oliver", "Emily", "Jack",
                                             "Olivia", "Harry", "Amelia", "George", "Isla",   "Noah"};
const std::vector<std::string> months = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// Pronounceable invented words, distinct per index: names, places, products.
std::string invented(int index) {
    // Writes index + 17 in base 16, lowest digit first, one syllable per digit. Index 0 becomes 17
    // and gives roro; 2500 becomes 2517 with digits 5, 13, 9 and gives sanwalti. No syllable is
    // the beginning of another, so different indexes give different words. The index must not be
    // negative: the offset guarantees two syllables from 0 upward, and callers write to the first
    // character.
    static const char* syllables[] = {"ka", "ro", "mi",  "te", "lu",  "san", "vo", "ber",
                                      "ne", "ti", "gra", "fo", "den", "wal", "ho", "rin"};
    std::string w;
    int n = index + 17;
    while (n > 0) {
        w += syllables[n % 16];
        n /= 16;
    }
    return w;
}

// The facts of one document. documentText() writes them into the text and question() asks with the
// same ones, so both must be given the same object.
struct Known {
    std::string surname;
    std::string place;
    std::string item;
    std::string number;
    std::string first;
    bool german = false;
    int kind = 0;  // 0 letter, 1 invoice, 2 note
};

// The body words: the language's common words, often, and a long Zipf tail of invented
// ones shared by all documents.
class Prose {
public:
    // Rank r gets the weight 1/(r + 1), so the first invented word is drawn twice as often as the
    // second and a hundred times as often as the hundredth. The distribution scales the weights
    // itself.
    explicit Prose(unsigned seed) : random_(seed) {
        std::vector<double> weights(tail_);
        for (int r = 0; r < tail_; ++r) weights[r] = 1.0 / (r + 1);
        tailDraw_ = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    std::string word(bool german) {
        const auto& common = german ? germanCommon : englishCommon;
        // Seven of ten draws take a common word, the other three an invented one from the tail.
        if (std::uniform_int_distribution<int>(0, 9)(random_) < 7) {
            // Zipf over the common words too: the first ones are the most frequent.
            const int n = static_cast<int>(common.size());
            // Cubing a uniform number crowds the draws towards 0. With the 90 English words, 0.5
            // gives 90 * 0.125 = 11.25 and so entry 11, and the very first word comes up in about
            // 22 of 100 draws. The min keeps the index inside the list should the product reach n.
            const double u = std::uniform_real_distribution<double>(0, 1)(random_);
            return common[static_cast<std::size_t>(std::min(n - 1, static_cast<int>(n * u * u * u)))];
        }
        // The offset puts the tail at indexes 4000 to 33999, clear of the ranges build() uses for
        // places, items and surnames, so filler text never contains a document's surname by
        // chance.
        return invented(tailDraw_(random_) + 4000);
    }

    std::string sentence(bool german) {
        const int n = std::uniform_int_distribution<int>(6, 18)(random_);
        std::string s;
        for (int i = 0; i < n; ++i) {
            std::string w = word(german);
            // Works on one byte. A word that starts with an umlaut begins with a UTF-8 lead byte,
            // which toupper leaves alone in the default C locale, so the word stays valid but
            // lower case.
            if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            s += (i ? " " : "") + w;
        }
        return s + ". ";
    }

    // build() draws the document lengths from this same generator. Words and lengths therefore
    // form one sequence, and an added or removed draw changes all the text that follows it.
    std::mt19937& random() { return random_; }

private:
    static constexpr int tail_ = 30000;
    std::mt19937 random_;
    std::discrete_distribution<int> tailDraw_;
};

// Puts the facts in the head, fills up with sentences until the wanted size is reached and then
// adds the closing, so the result is somewhat longer than asked for.
std::string documentText(const Known& known, std::size_t bytes, Prose& prose) {
    const bool de = known.german;
    std::string text;
    const std::string name = known.first + " " + known.surname;
    switch (known.kind) {
        case 0:
            text = de ? "Brief von " + name + ", " + known.place + "\nBetreff: " + known.item + ", Zeichen " +
                            known.number + "\n\nSehr geehrte Damen und Herren,\n\n"
                      : "Letter from " + name + ", " + known.place + "\nSubject: " + known.item + ", reference " +
                            known.number + "\n\nDear Sir or Madam,\n\n";
            break;
        case 1:
            text =
                de ? "Rechnung Nr. " + known.number + "\n" + name + " " + known.place + "\nPosition: " + known.item +
                         "\n\n"
                   : "Invoice no. " + known.number + "\n" + name + " " + known.place + "\nItem: " + known.item + "\n\n";
            break;
        default:
            text = de ? "Notiz " + known.number + " von " + name + " zu " + known.item + ", " + known.place + "\n\n"
                      : "Note " + known.number + " by " + name + " on " + known.item + ", " + known.place + "\n\n";
    }
    // Drives both the blank line after each fifth sentence and the repeated facts after each 37th.
    // The repetition leaves out the person's name, which stands only in the head and the closing
    // line.
    int sentences = 0;
    while (text.size() < bytes) {
        text += prose.sentence(de);
        if (++sentences % 5 == 0) text += "\n\n";
        // The facts that tell this document apart come up again further in.
        if (sentences % 37 == 0)
            text +=
                (de ? "Es geht um " : "This concerns ") + known.item + " (" + known.number + "), " + known.place + ". ";
    }
    text += de ? "\n\nMit freundlichen Grüßen\n" + name : "\n\nKind regards\n" + name;
    return text;
}

// The caller alternates variant between 0 and 1. Letters and notes thus get the first two
// templates and invoices the last two: kind 2 with variant 1 gives 5 % 4 = 1. The template need
// not fit the kind of document, so a letter may be asked about as an invoice; what identifies the
// document is its surname or number, one of which is in each template.
std::string question(const Known& known, int variant) {
    const std::string name = known.first + " " + known.surname;
    if (known.german) {
        switch ((known.kind * 2 + variant) % 4) {
            case 0: return "Was hat " + name + " aus " + known.place + " wegen " + known.item + " geschrieben?";
            case 1: return "Wie hoch ist die Rechnung " + known.number + " für " + known.item + "?";
            case 2: return "Wann war der Termin mit " + name + " und was wurde zu " + known.item + " vereinbart?";
            default: return "Welche Frist gilt für die Zahlung an " + known.surname + " in " + known.place + "?";
        }
    }
    switch ((known.kind * 2 + variant) % 4) {
        case 0: return "What did " + name + " from " + known.place + " write about the " + known.item + "?";
        case 1: return "How much is invoice " + known.number + " for the " + known.item + "?";
        case 2: return "When was the meeting with " + name + " and what was agreed on the " + known.item + "?";
        default: return "Which deadline applies to the payment to " + known.surname + " in " + known.place + "?";
    }
}

// ---- The two sides ----

struct Corpus {
    // The SQLite handles are plain pointers with no destructor here. The object is moved out of
    // build() into built, which copies the pointers, so closing them is left to Cleanup alone; a
    // destructor that closed them would also run for the moved-from object.
    fs::path folder;
    std::unique_ptr<KnowledgeBaseStore> store;
    sqlite3* plain = nullptr;
    sqlite3_stmt* plainQuery = nullptr;
    sqlite3* index = nullptr;  // the store's own database, read beside it
    sqlite3_stmt* indexQuery = nullptr;
    std::vector<std::string> docIds;
    std::map<std::int64_t, int> plainDocOf;              // plain rowid -> document index
    std::vector<std::pair<std::string, int>> questions;  // text, document index
    std::size_t sections = 0;
    std::size_t bytes = 0;
};

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases SQLite's own buffer, so the exception
        // does not refer to freed memory.
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

kelvane::SettingsStore& benchSettings(const fs::path& folder) {
    // The folder counts only on the first call; later calls get the same settings whatever they
    // pass.
    static kelvane::SettingsStore settings(folder / "settings.json", nullptr);
    return settings;
}

Corpus build() {
    Corpus made;
    made.folder = fs::temp_directory_path() / ("kelvane-bench-keyword-scale-" + std::to_string(::getpid()));
    // A process id can be used again, so a folder left by an earlier process may exist. Starting
    // empty keeps its documents out of this corpus.
    fs::remove_all(made.folder);
    fs::create_directories(made.folder);
    made.store = std::make_unique<KnowledgeBaseStore>(made.folder / "store");
    made.store->createProject(storeId, kelvane::testing::storeName("Archiv"));
    sqlite3_open((made.folder / "plain.sqlite").c_str(), &made.plain);
    exec(made.plain, "CREATE VIRTUAL TABLE plain USING fts5(text, tokenize = 'unicode61')");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(made.plain, "INSERT INTO plain(text) VALUES (?)", -1, &insert, nullptr);
    // One transaction holds all the inserts. Without it SQLite would commit each section
    // separately, which makes the build far slower.
    exec(made.plain, "BEGIN");

    const int n = documentCount();
    Prose prose(138);
    auto& random = prose.random();
    std::set<int> asked;
    // Picks the middle of 50 equal slices of the corpus: with 2,000 documents these are 20, 60,
    // 100 and so on up to 1980. From 50 documents upward the picks are all different. The long
    // factor keeps the product from overflowing an int where long is 64 bits wide.
    for (int q = 0; q < questionCount; ++q) asked.insert(static_cast<int>((q * 2L + 1) * n / (2 * questionCount)));
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    for (int doc = 0; doc < n; ++doc) {
        Known known;
        // Language changes with each document and kind with every second one, so after six
        // documents each kind has occurred in both languages.
        known.german = doc % 2 == 0;
        known.kind = (doc / 2) % 3;
        known.first = firstNames[static_cast<std::size_t>(doc) % firstNames.size()];
        // Places and items repeat across documents; the surname and the number do not.
        known.surname = invented(40000 + doc);
        known.surname[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(known.surname[0])));
        // Places use indexes 2500 to 3199, items 3200 to 3999 and surnames 40000 upward, so the
        // ranges do not overlap. At 2,000 documents a place is shared by two or three of them,
        // which makes place and item weak clues on their own.
        known.place = invented(2500 + doc % 700) + (known.german ? "dorf" : "ton");
        known.item = invented(3200 + doc % 800) + (known.german ? "anlage" : "unit");
        // Document 7 gets 2021-10007. The year repeats every six documents; the part after the
        // hyphen is unique.
        known.number = std::to_string(2020 + doc % 6) + "-" + std::to_string(10000 + doc);
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        // Squaring favours short documents: the sizes run from 1 to 40 KB, half of them lie below
        // about 10.75 KB, and the mean is about 14 KB.
        const std::size_t bytes = 1024 + static_cast<std::size_t>(39 * 1024 * u * u);
        const std::string text = documentText(known, bytes, prose);
        made.bytes += text.size();

        static const char* kinds[] = {"brief", "rechnung", "notiz"};
        const std::string id = "doc-" + std::to_string(doc);
        made.store->addDocument(
            id, storeId,
            kelvane::testing::storedName(std::string(kinds[known.kind]) + "-" + std::to_string(doc) + ".txt"),
            kelvane::KBSourceType::document, static_cast<std::int64_t>(text.size()), "", std::nullopt, std::nullopt,
            std::chrono::system_clock::now());
        const auto chunks = TextChunker::chunk({{std::nullopt, text}}, benchSettings(made.folder));
        input.clear();
        // Runs parallel to input: entry i is the heading path of chunk i, so both must be filled
        // in the same pass. The plain table receives the chunk text without this path.
        std::vector<std::optional<std::string>> paths;
        for (const auto& chunk : chunks) {
            input.push_back({chunk.seq, std::nullopt, chunk.text, {}});
            paths.push_back(chunk.headingPath);
            // A statement that has been stepped must be reset before it accepts a new binding.
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, chunk.text.c_str(), static_cast<int>(chunk.text.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // The rowid has to be read before the next insert on this connection replaces it. The
            // map later turns a hit in the plain table back into its document.
            made.plainDocOf[sqlite3_last_insert_rowid(made.plain)] = doc;
        }
        made.store->insertChunks(id, storeId, input, paths);
        made.sections += chunks.size();
        // Pushed once per document in order, so the position in docIds equals the document index
        // that questions and plainDocOf store.
        made.docIds.push_back(id);
        if (asked.count(doc))
            made.questions.emplace_back(question(known, static_cast<int>(made.questions.size()) % 2), doc);
    }
    exec(made.plain, "COMMIT");
    sqlite3_finalize(insert);
    // FTS5's bm25 gives better matches smaller values, so the ascending order puts the best hit
    // first.
    sqlite3_prepare_v2(made.plain, "SELECT rowid FROM plain WHERE plain MATCH ? ORDER BY bm25(plain) LIMIT 6", -1,
                       &made.plainQuery, nullptr);
    sqlite3_open_v2((made.folder / "store" / "KnowledgeBase.sqlite").c_str(), &made.index, SQLITE_OPEN_READONLY,
                    nullptr);
    // The weights make a match in the table's first column count twice as much as one in the
    // second.
    sqlite3_prepare_v2(made.index,
                       "SELECT rowid FROM kb_fts WHERE kb_fts MATCH ? ORDER BY bm25(kb_fts, 2.0, 1.0) LIMIT 6", -1,
                       &made.indexQuery, nullptr);
    return made;
}

std::unique_ptr<Corpus> built;
// Declared after built, so it is destroyed first and still finds the corpus. Statements are
// finalized before their connections close, and the store is released before its folder is
// deleted.
struct Cleanup {
    ~Cleanup() {
        // Nothing was built if the benchmark was filtered out or only listed.
        if (!built) return;
        sqlite3_finalize(built->plainQuery);
        sqlite3_finalize(built->indexQuery);
        sqlite3_close_v2(built->index);
        sqlite3_close_v2(built->plain);
        built->store.reset();
        fs::remove_all(built->folder);
    }
} cleanup;

Corpus& corpus() {
    // Building on first use spares runs that never reach this benchmark the long setup.
    if (!built) built = std::make_unique<Corpus>(build());
    return *built;
}

// The question's words, each quoted, OR-ed: what a plain FTS5 search would send.
std::string plainExpression(const std::string& text) {
    // Splitting with the store's own tokenizer gives the plain table the same words the store
    // derives from the question. The set drops repeated words, and the quotes make FTS5 read each
    // word as text, even one that is also an operator.
    const auto tokens = KnowledgeBaseStore::keywordTokens(text);
    std::set<std::string> words(tokens.begin(), tokens.end());
    std::string expression;
    for (const auto& word : words) expression += (expression.empty() ? "\"" : " OR \"") + word + "\"";
    return expression;
}

// Returns document indexes, best hit first. A document appears several times when several of its
// sections are among the hits.
std::vector<int> plainSearch(Corpus& c, const std::string& expression) {
    sqlite3_reset(c.plainQuery);
    sqlite3_bind_text(c.plainQuery, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<int> docs;
    while (sqlite3_step(c.plainQuery) == SQLITE_ROW)
        docs.push_back(c.plainDocOf[sqlite3_column_int64(c.plainQuery, 0)]);
    return docs;
}

// The store's own keyword table queried the plain way: what its index alone costs.
void indexSearch(Corpus& c, const std::string& expression) {
    sqlite3_reset(c.indexQuery);
    sqlite3_bind_text(c.indexQuery, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    // The rows are discarded, but they must be stepped through, because that is when SQLite does
    // the search.
    while (sqlite3_step(c.indexQuery) == SQLITE_ROW) {
    }
}

struct Series {
    std::vector<double> millis;
    int found = 0;

    void report(benchmark::State& state, const std::string& name, bool withRecall = true) const {
        std::vector<double> sorted = millis;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double p) {
            // Takes the sample at position p * size, cut to the last one. With 250 samples the
            // median is entry 125 and the 99th percentile entry 247. At least one sample is
            // needed, since size - 1 would wrap around for an empty list.
            return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
        };
        state.counters[name + "_p50_ms"] = at(0.50);
        state.counters[name + "_p99_ms"] = at(0.99);
        state.counters[name + "_max_ms"] = sorted.back();
        if (withRecall) state.counters[name + "_found"] = found;
    }
};

template <typename F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each question in turn on every side, the sides' order changing per round; recall from
// the first round (the answers do not change).
void BM_KeywordSearchAtScale(benchmark::State& state) {
    // Fetched before the timed loop, so writing the corpus does not count as search time.
    Corpus& c = corpus();
    const std::vector<float> noVector;
    Series route, engine, plain, index;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [text, doc] : c.questions) {
                // Prepared outside the timed calls, so the plain side's figures exclude
                // tokenizing; the store receives the raw question and does its own preparation
                // within its time.
                const std::string expression = plainExpression(text);
                std::vector<kelvane::KBRetrievedChunk> routeHits, engineHits;
                std::vector<int> plainDocs;
                auto runStore = [&] {
                    route.millis.push_back(
                        timed([&] { routeHits = c.store->topK(storeId, noVector, text, k, false, 0, std::nullopt); }));
                    engine.millis.push_back(timed(
                        [&] { engineHits = c.store->topK(storeId, noVector, text, k, false, 300, std::nullopt); }));
                };
                auto runPlain = [&] {
                    plain.millis.push_back(timed([&] { plainDocs = plainSearch(c, expression); }));
                    index.millis.push_back(timed([&] { indexSearch(c, expression); }));
                };
                // Whichever side runs second may profit from warm caches. The store goes first in
                // rounds 0, 2 and 4, the plain table in rounds 1 and 3.
                if (round % 2) {
                    runPlain();
                    runStore();
                } else {
                    runStore();
                    runPlain();
                }
                // Counting in one round only keeps the found figures on a scale of 0 to 50,
                // comparable with the questions counter.
                if (round != 0) continue;
                auto storeFound = [&](const std::vector<kelvane::KBRetrievedChunk>& hits) {
                    for (std::size_t i = 0; i < hits.size() && i < static_cast<std::size_t>(k); ++i)
                        if (hits[i].docId == c.docIds[static_cast<std::size_t>(doc)]) return 1;
                    return 0;
                };
                route.found += storeFound(routeHits);
                engine.found += storeFound(engineHits);
                plain.found += std::find(plainDocs.begin(), plainDocs.end(), doc) != plainDocs.end() ? 1 : 0;
            }
        }
    }
    route.report(state, "store");
    engine.report(state, "store_answer");
    plain.report(state, "plain");
    index.report(state, "store_index", false);
    std::vector<double> a = route.millis, b = plain.millis;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // A value above 1 means the store's search takes longer than the plain table. The positions
    // match those in Series::report(), 125 and 247 of 250 samples.
    state.counters["ratio_p50"] = a[a.size() / 2] / b[b.size() / 2];
    state.counters["ratio_p99"] = a[a.size() * 99 / 100] / b[b.size() * 99 / 100];
    state.counters["documents"] = static_cast<double>(c.docIds.size());
    state.counters["sections"] = static_cast<double>(c.sections);
    state.counters["questions"] = static_cast<double>(c.questions.size());
    state.counters["corpus_MB"] = static_cast<double>(c.bytes) / 1e6;
}
// One iteration already yields 250 samples per series. A second would run round 0 again and add to
// the found counts, which could then exceed the number of questions.
BENCHMARK(BM_KeywordSearchAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
