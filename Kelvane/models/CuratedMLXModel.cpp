/*
 * Builds the fixed list of local models once and answers which of three capabilities an entry has.
 * The entries are function-local statics, created on first use, so a default such as the one in
 * AppSettings can read them at any point of program start. Lookups go through all(), and the
 * references and pointers handed out stay valid because the list is const and never rebuilt.
 * Capability checks run from satisfies() to hat(), which reads the entry itself or asks
 * DraftEngine by model id.
 */
#include "Kelvane/models/CuratedMLXModel.h"

#include "KelvaneCore/drafts/DraftEngine.h"

namespace kelvane {

std::string_view rawValue(ModellEigenschaft capability) {
    switch (capability) {
        case ModellEigenschaft::verfassen: return "verfassen";
        case ModellEigenschaft::bilder: return "bilder";
        case ModellEigenschaft::formulare: return "formulare";
    }
    // Reached only by a value cast from outside the enumerators; without it the function would end
    // with no return value.
    return "verfassen";
}

// Searches allModellEigenschaften and not the enum itself, so a new capability must also join that
// array or its raw value will not be read back. "bilder" yields bilder; "Bilder" and "" yield
// none.
std::optional<ModellEigenschaft> modellEigenschaftFromRaw(std::string_view raw) {
    for (auto capability : allModellEigenschaften)
        if (rawValue(capability) == raw) return capability;
    return std::nullopt;
}

// A value outside the enumerators gives an empty title here, whereas rawValue falls back to
// "verfassen".
std::string titel(ModellEigenschaft capability) {
    switch (capability) {
        case ModellEigenschaft::verfassen: return "Composing documents";
        case ModellEigenschaft::bilder: return "Image recognition";
        case ModellEigenschaft::formulare: return "Reading forms";
    }
    return {};
}

std::string erklaerung(ModellEigenschaft capability) {
    switch (capability) {
        case ModellEigenschaft::verfassen:
            return "Whether the model can write whole documents for you – a letter, a contract, a blog post – using "
                   "what the project knows. You pick a template, answer a few questions, and the draft is written "
                   "from your own documents. Not every model can do this: small ones lose the thread and hand back "
                   "half a letter when asked to change one marked passage. Judged by what a model has proved here, "
                   "not by its size.";
        case ModellEigenschaft::bilder:
            return "Whether the model can look at a page, not just read it. Text recognition copies the letters off a "
                   "scan – it works well on printed pages, but it only ever yields text. Image recognition means the "
                   "model sees the page itself: the layout, a table, a stamp, a signature, a photo with no text at "
                   "all. Without it, a photo reaches the model as recognized text only, and everything that is not a "
                   "letter is lost.";
        case ModellEigenschaft::formulare:
            return "Whether the model reads a filled-in form in a structured way: which box holds which entry, printed "
                   "or handwritten, so the values arrive as fields rather than as a block of text. That is a harder "
                   "job than seeing a picture – a model can do the one and still get the other wrong, because here "
                   "every digit counts.";
    }
    return {};
}

// Fields are filled by position: the two adjacent bools are isVision, then isRecommended, and
// swapping them would still compile.
const CuratedMLXModel& CuratedMLXModel::kleinstes() {
    static const CuratedMLXModel entry{"ggml-org/gemma-3-1b-it-GGUF",
                                       "Gemma 3 – 1B",
                                       "≈1 GB",
                                       false,
                                       false,
                                       "Smallest and fastest – good for short, well-structured documents",
                                       {"*Q4_K_M.gguf"}};
    return entry;
}

const CuratedMLXModel& CuratedMLXModel::gemma4E4B() {
    static const CuratedMLXModel entry{
        "ggml-org/gemma-4-E4B-it-GGUF",
        "Gemma 4 – E4B",
        "≈7 GB",
        true,
        false,
        "Noticeably better image understanding than the 7B models – needs more memory and time",
        {"*Q4_K_M.gguf", "mmproj-*.gguf"}};
    return entry;
}

// AppSettings initialises mlxModelID from this id, so returning another entry changes the model a
// fresh snapshot names. Being the default is separate from isRecommended, which is false for this
// entry.
const CuratedMLXModel& CuratedMLXModel::defaultText() {
    return gemma4E4B();
}

// The two named entries are copied into the list, so find() with the id of gemma4E4B() returns a
// different address than that function; compare ids or values, not pointers. In "*q4_k_m*.gguf"
// the second star leaves room for the part number of a split file.
const std::vector<CuratedMLXModel>& CuratedMLXModel::all() {
    static const std::vector<CuratedMLXModel> entries = {
        kleinstes(),
        // The official split files are lower-case ("qwen2.5-7b-instruct-q4_k_m-00001-of-00002.gguf").
        {"Qwen/Qwen2.5-7B-Instruct-GGUF",
         "Qwen 2.5 – 7B",
         "≈4 GB",
         false,
         false,
         "Best text quality without image support – a solid choice for PDFs and scans",
         {"*q4_k_m*.gguf"}},
        {"Qwen/Qwen3-VL-4B-Instruct-GGUF",
         "Qwen3-VL – 4B",
         "≈3 GB",
         true,
         false,
         "The smallest model here that reads images – quick, and good enough for clean scans",
         {"*Q4_K_M.gguf", "mmproj-*Q8_0.gguf"}},
        {"Qwen/Qwen3-VL-8B-Instruct-GGUF",
         "Qwen3-VL – 8B",
         "≈5 GB",
         true,
         true,
         "Best balance of quality and speed for both documents and photos",
         {"*Q4_K_M.gguf", "mmproj-*Q8_0.gguf"}},
        gemma4E4B(),
        {"ggml-org/gemma-4-12B-it-GGUF",
         "Gemma 4 – 12B",
         "≈9 GB",
         true,
         false,
         "Highest quality in this list – needs the most memory and is the slowest to respond",
         {"*Q4_0.gguf", "mmproj-*.gguf"}},
    };
    return entries;
}

// Returns a pointer into the static list, which the caller must not delete, or null for an id
// outside the catalogue.
const CuratedMLXModel* CuratedMLXModel::find(std::string_view id) {
    for (const auto& entry : all())
        if (entry.id == id) return &entry;
    return nullptr;
}

std::string CuratedMLXModel::huggingFaceURL() const {
    return "https://huggingface.co/" + id;
}

// Image support comes from the entry's own flag, the other two from DraftEngine's rating of the
// id. Only "suitable" counts; whatever else it rates is a no.
bool CuratedMLXModel::hat(ModellEigenschaft capability) const {
    switch (capability) {
        case ModellEigenschaft::bilder: return isVision;
        case ModellEigenschaft::verfassen:
            return DraftEngine::writingFitness(id) == DraftEngine::WritingFitness::suitable;
        case ModellEigenschaft::formulare:
            return DraftEngine::readingFitness(id, isVision) == DraftEngine::ReadingFitness::suitable;
    }
    return false;
}

// Stops at the first capability that is missing, in enum order. For {bilder, formulare} on
// kleinstes(), isVision is false, so the answer is false before the reading fitness is asked.
bool CuratedMLXModel::satisfies(const std::set<ModellEigenschaft>& required) const {
    for (auto capability : required)
        if (!hat(capability)) return false;
    return true;
}

}  // namespace kelvane
