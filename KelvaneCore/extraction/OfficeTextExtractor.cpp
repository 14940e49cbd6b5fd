// Each XML part is read by one collector that receives element starts (name as written,
// prefix included: no namespace processing), element ends and character data. CDATA
// sections are not collected. A part with a document type declaration is stopped there:
// no Office part has one, and refusing it keeps entity expansion and external entities
// out entirely.
#include "KelvaneCore/extraction/OfficeTextExtractor.h"

#include "KelvaneCore/extraction/WorkingFiles.h"
#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/extraction/ZipContainer.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "KelvaneCore/services/TextFolding.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

namespace kelvane {

namespace {

const std::string noReadableText = "No readable text found in the document.";
const std::string noPreview = "This iWork document contains no preview – please export it as PDF and add that.";

// The one place that raises this reader's store errors.
[[noreturn]] void throwStoreError(const std::string& sentence) {
    // A file this reader cannot take: its sentence is about the file, not about the store.
    throw KBStoreError::refusedFile(sentence);
}

// ---- XML events ---------------------------------------------------------------------

class Attributes {
public:
    explicit Attributes(const XML_Char** list) : list_(list) {}
    std::optional<std::string_view> get(std::string_view name) const {
        for (const XML_Char** a = list_; a && a[0]; a += 2) {
            if (name == a[0]) return std::string_view(a[1]);
        }
        return std::nullopt;
    }

private:
    const XML_Char** list_;
};

class Collector {
public:
    virtual ~Collector() = default;
    virtual void start(std::string_view, const Attributes&) {}
    virtual void end(std::string_view) {}
    virtual void characters(std::string_view) {}
};

struct ParseState {
    XML_Parser parser;
    Collector* collector;
    bool inCdata = false;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    try {
        state->collector->start(name, Attributes(attributes));
    } catch (...) {
        XML_StopParser(state->parser, XML_FALSE);
    }
}
void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    try {
        state->collector->end(name);
    } catch (...) {
        XML_StopParser(state->parser, XML_FALSE);
    }
}
void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (state->inCdata) return;
    try {
        state->collector->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
        XML_StopParser(state->parser, XML_FALSE);
    }
}
void XMLCALL onCdataStart(void* data) {
    static_cast<ParseState*>(data)->inCdata = true;
}
void XMLCALL onCdataEnd(void* data) {
    static_cast<ParseState*>(data)->inCdata = false;
}
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XML_StopParser(static_cast<ParseState*>(data)->parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Feeds one part to the collector; false when the part is missing or cannot be read.
// A part that is not well-formed ends at the error, keeping what was collected.
bool readPart(ZipContainer& container, std::string_view name, Collector& collector) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    ParseState state{parser.get(), &collector};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onCharacters);
    XML_SetCdataSectionHandler(parser.get(), onCdataStart, onCdataEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    bool failed = false;
    // Once the parser has stopped (an error, a spent budget) nothing more is unpacked.
    bool found = container.readWhile(name, [&](std::string_view piece) {
        failed = XML_Parse(parser.get(), piece.data(), static_cast<int>(piece.size()), XML_FALSE) != XML_STATUS_OK;
        return !failed;
    });
    if (!found) return false;
    if (!failed) XML_Parse(parser.get(), "", 0, XML_TRUE);
    return true;
}

std::optional<long long> decimal(std::string_view text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// ---- Output budget ------------------------------------------------------------------

// Shared strings, repeated spaces and tabs let a few kilobytes of XML stand for gigabytes
// of text. One budget per document bounds everything its readers hand out; past it the
// text is cut, and the parts read so far still count.
class OutputBudget {
public:
    explicit OutputBudget(const ZipContainer& container)
        : left_(static_cast<std::size_t>(
              std::min<std::uint64_t>(OfficeTextExtractor::maxTextBytes,
                                      std::min(container.declaredTotalSize(), OfficeTextExtractor::maxTextBytes) *
                                          OfficeTextExtractor::maxTextPerUnpackedByte))) {}

    // Thrown by a collector whose next piece does not fit; it ends the part's reading.
    struct Spent {};

    bool spent() const { return spent_; }
    // Claims `count` bytes, or throws Spent and stays spent.
    void claim(std::size_t count) {
        if (spent_ || count > left_) {
            spent_ = true;
            throw Spent();
        }
        left_ -= count;
    }
    // Appends what fits of `piece`, never half a character; throws Spent when not all of
    // it did.
    void append(std::string& text, std::string_view piece) {
        if (!spent_ && piece.size() > left_) {
            std::size_t cut = left_;
            while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) --cut;
            text.append(piece.substr(0, cut));
            left_ = 0;
        }
        claim(piece.size());
        text.append(piece);
    }
    void append(std::string& text, std::size_t count, char c) {
        if (!spent_ && count > left_) {
            text.append(left_, c);
            left_ = 0;
        }
        claim(count);
        text.append(count, c);
    }

private:
    std::size_t left_;
    bool spent_ = false;
};

// ---- Collectors ---------------------------------------------------------------------

class TextCollector : public Collector {
public:
    explicit TextCollector(OutputBudget& budget) : budget(budget) {}
    std::string text;

protected:
    void add(std::string_view piece) { budget.append(text, piece); }
    void add(char c) { budget.append(text, 1, c); }
    void add(std::size_t count, char c) { budget.append(text, count, c); }
    OutputBudget& budget;
};

// The table is held while the sheets are read, so it gets a budget of its own, as large as
// the text's: past it the remaining strings are left out (cells naming them stay empty).
class SharedStringsCollector : public Collector {
public:
    explicit SharedStringsCollector(std::size_t room) : left(room) {}
    std::vector<std::string> strings;
    void start(std::string_view name, const Attributes&) override {
        if (name == "si") current.clear();
        if (name == "t") inText = true;
    }
    void end(std::string_view name) override {
        if (name == "t") inText = false;
        if (name == "si") {
            // A string's place in the vector costs too: an empty string counts as one byte.
            const std::size_t cost = std::max<std::size_t>(current.size(), 1);
            if (cost > left) throw OutputBudget::Spent();
            left -= cost;
            strings.push_back(current);
        }
    }
    void characters(std::string_view text) override {
        if (!inText) return;
        if (text.size() > left || current.size() > left - text.size()) throw OutputBudget::Spent();
        current.append(text);
    }

private:
    std::string current;
    std::size_t left;
    bool inText = false;
};

class RelsCollector : public Collector {
public:
    std::map<std::string, std::string> targets;
    void start(std::string_view name, const Attributes& attributes) override {
        if (name != "Relationship") return;
        auto id = attributes.get("Id");
        auto target = attributes.get("Target");
        if (id && target) targets[std::string(*id)] = std::string(*target);
    }
};

class WorkbookCollector : public Collector {
public:
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relId
    void start(std::string_view name, const Attributes& attributes) override {
        if (name != "sheet") return;
        auto sheetName = attributes.get("name");
        auto id = attributes.get("r:id");
        if (!id) id = attributes.get("relId");
        if (sheetName && id) sheets.emplace_back(*sheetName, *id);
    }
};

// Writes each cell's line "name!reference: value" and its line feed straight into the
// workbook's text: one copy of the text, however many cells repeat a shared string.
class SheetCollector : public Collector {
public:
    SheetCollector(const std::vector<std::string>& sharedStrings, std::string_view sheetName, OutputBudget& budget,
                   std::string& text)
        : sharedStrings(sharedStrings), sheetName(sheetName), budget(budget), text(text) {}
    std::size_t cells = 0;

    void start(std::string_view name, const Attributes& attributes) override {
        if (name == "c") {
            cellReference = attributes.get("r").value_or("");
            cellType = attributes.get("t").value_or("");
            value.clear();
        } else if (name == "v") {
            inValue = true;
        } else if (name == "t") {
            inInlineText = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "v")
            inValue = false;
        else if (name == "t")
            inInlineText = false;
        else if (name == "c")
            finishCell();
    }
    void characters(std::string_view text) override {
        if (inValue || inInlineText) value.append(text);
    }

private:
    void finishCell() {
        std::string_view result = value;
        if (cellType == "s" && !value.empty()) {
            auto index = decimal(value);
            if (index && *index >= 0 && static_cast<unsigned long long>(*index) < sharedStrings.size()) {
                result = sharedStrings[static_cast<std::size_t>(*index)];
            }
        }
        const std::string trimmed = trimmedWhiteSpace(std::string(result));
        if (trimmed.empty() || cellReference.empty()) return;
        budget.claim(sheetName.size() + cellReference.size() + trimmed.size() + 4);
        text.append(sheetName).append("!").append(cellReference).append(": ").append(trimmed).append("\n");
        ++cells;
    }

    const std::vector<std::string>& sharedStrings;
    std::string_view sheetName;
    OutputBudget& budget;
    std::string& text;
    std::string cellReference;
    std::string cellType;
    bool inValue = false;
    bool inInlineText = false;
    std::string value;
};

class SlideCollector : public TextCollector {
public:
    using TextCollector::TextCollector;
    void start(std::string_view name, const Attributes&) override {
        if (name == "a:t") inText = true;
    }
    void end(std::string_view name) override {
        if (name == "a:t")
            inText = false;
        else if (name == "a:p")
            add('\n');
    }
    void characters(std::string_view data) override {
        if (inText) add(data);
    }

private:
    bool inText = false;
};

class DocxCollector : public TextCollector {
public:
    using TextCollector::TextCollector;
    void start(std::string_view name, const Attributes&) override {
        // Only a w:tab directly in a run is a tab; in w:pPr/w:tabs it defines a tab stop.
        const bool inRun = !runElements.empty() && runElements.back();
        runElements.push_back(name == "w:r");
        if (name == "w:t")
            inTextElement = true;
        else if (name == "w:tab" && inRun)
            add('\t');
        else if (name == "w:br" || name == "w:cr")
            add('\n');
    }
    void end(std::string_view name) override {
        if (!runElements.empty()) runElements.pop_back();
        if (name == "w:t")
            inTextElement = false;
        else if (name == "w:p")
            add('\n');
    }
    void characters(std::string_view data) override {
        if (inTextElement) add(data);
    }

private:
    bool inTextElement = false;
    std::vector<bool> runElements;  // per open element: whether it is a w:r
};

class OdtCollector : public TextCollector {
public:
    using TextCollector::TextCollector;
    void start(std::string_view name, const Attributes& attributes) override {
        if (name == "text:p" || name == "text:h") {
            ++paragraphDepth;
        } else if (name == "text:tab") {
            add('\t');
        } else if (name == "text:line-break") {
            add('\n');
        } else if (name == "text:s" && paragraphDepth > 0) {
            // Spaces belong to a paragraph's text; elsewhere (styles, frames, fields of a
            // template) they would only pad the text.
            long long count = 1;
            if (auto c = attributes.get("text:c")) count = decimal(*c).value_or(1);
            // A huge count in a small file must not become a huge text.
            count = std::clamp<long long>(count, 1, 10'000);
            add(static_cast<std::size_t>(count), ' ');
        }
    }
    void end(std::string_view name) override {
        if (name == "text:p" || name == "text:h") {
            --paragraphDepth;
            add('\n');
        }
    }
    void characters(std::string_view data) override {
        if (paragraphDepth > 0) add(data);
    }

private:
    int paragraphDepth = 0;
};

// ---- Assembly -----------------------------------------------------------------------

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// In place: the text may be as large as the whole budget.
void collapseLineFeeds(std::string& text) {
    std::size_t run = 0, kept = 0;
    for (char c : text) {
        run = c == '\n' ? run + 1 : 0;
        if (run <= 2) text[kept++] = c;
    }
    text.resize(kept);
}

ZipContainer openContainer(const std::filesystem::path& file) {
    std::string refusal;
    auto container = ZipContainer::open(file, ZipContainer::defaultMaxTotalSize, refusal);
    // A file refused for its size says so: its text might be fine.
    if (!container && refusal.ends_with("unpacks to more bytes than there is room for"))
        throw ZipContainer::SizeCapExceeded();
    if (!container) throwStoreError(noReadableText);
    return std::move(*container);
}

std::filesystem::path newPreviewName() {
    return platform::TemporaryWork::path(platform::TemporaryWork::Kind::iWorkPreview, ".pdf");
}

[[noreturn]] void throwCopyError(const std::filesystem::path& target) {
    throw std::filesystem::filesystem_error("cannot write the preview copy", target,
                                            std::make_error_code(std::errc::io_error));
}

// A private 0600 copy under a new name.
std::filesystem::path writePreviewCopy(const std::string& bytes) {
    std::filesystem::path target = newPreviewName();
    if (!platform::AtomicFile::write(target, bytes, 0600)) throwCopyError(target);
    return target;
}

// A PDF's header "%PDF-" starts within its first 1024 bytes; `head` holds at least that
// many bytes, or all there are.
constexpr std::size_t pdfHeaderWindow = 1024;
bool startsAsPDF(std::string_view head) {
    const std::size_t at = head.substr(0, pdfHeaderWindow + 4).find("%PDF-");
    return at != std::string_view::npos && at < pdfHeaderWindow;
}

// The entry streamed into a private copy, or nothing when it is no PDF or larger than a
// preview may be: neither is unpacked further than it takes to tell.
std::optional<std::filesystem::path> copyPreviewEntry(ZipContainer& container, const std::string& name) {
    const std::filesystem::path target = newPreviewName();
    if (!platform::AtomicFile::write(target, "", 0600)) throwCopyError(target);
    struct RemovedUnlessKept {
        const std::filesystem::path& path;
        bool kept = false;
        ~RemovedUnlessKept() {
            std::error_code ignored;
            if (!kept) std::filesystem::remove(path, ignored);
        }
    } copy{target};
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throwCopyError(target);
    std::string head;
    bool streaming = false, refused = false;
    std::uint64_t size = 0;
    const auto emit = [&](std::string_view bytes) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    };
    const bool read = container.readWhile(name, [&](std::string_view piece) {
        size += piece.size();
        if (size > OfficeTextExtractor::maxPreviewBytes) {
            refused = true;
            return false;
        }
        if (streaming) return emit(piece);
        head.append(piece);
        if (head.size() < pdfHeaderWindow + 4) return true;
        if (!startsAsPDF(head)) {
            refused = true;
            return false;
        }
        streaming = true;
        return emit(std::exchange(head, std::string()));
    });
    if (!read || refused) return std::nullopt;
    if (!streaming) {
        if (!startsAsPDF(head)) return std::nullopt;
        emit(head);
    }
    out.close();
    if (!out) throwCopyError(target);
    copy.kept = true;
    return target;
}

// The preview inside a package folder, found without following any link: every step of
// the relative path must be a real folder or, last, a regular file.
std::optional<std::string> previewInFolder(const std::filesystem::path& folder, std::string_view relative) {
    std::filesystem::path current = folder;
    std::error_code error;
    std::filesystem::file_status status;
    for (const auto& part : std::filesystem::path(relative)) {
        current /= part;
        status = std::filesystem::symlink_status(current, error);
        if (error || std::filesystem::is_symlink(status) || !std::filesystem::exists(status)) return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(status)) return std::nullopt;
    // Told again by the opened file: a pipe put at the name meanwhile is not waited on.
    auto file = platform::OpenedFile::open(current);
    if (!file || !file->regular()) return std::nullopt;
    auto bytes = file->whole(OfficeTextExtractor::maxPreviewBytes);
    if (!bytes && errno == EFBIG) return std::nullopt;
    if (!bytes) {
        throw std::filesystem::filesystem_error("cannot read the preview", current,
                                                std::make_error_code(std::errc::io_error));
    }
    if (!startsAsPDF(*bytes)) return std::nullopt;
    return bytes;
}

const std::vector<std::string> previewNames = {"QuickLook/Preview.pdf", "preview.pdf", "QuickLook/preview.pdf"};

}  // namespace

namespace {

std::string workbookText(ZipContainer& container, OutputBudget& budget) {
    SharedStringsCollector shared(static_cast<std::size_t>(OfficeTextExtractor::maxTextBytes));
    readPart(container, "xl/sharedStrings.xml", shared);

    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    RelsCollector rels;
    WorkbookCollector workbook;
    if (container.contains("xl/workbook.xml") && container.contains("xl/_rels/workbook.xml.rels") &&
        readPart(container, "xl/_rels/workbook.xml.rels", rels) && readPart(container, "xl/workbook.xml", workbook)) {
        for (const auto& [name, relId] : workbook.sheets) {
            auto target = rels.targets.find(relId);
            if (target == rels.targets.end()) continue;
            const std::string& path = target->second;
            sheets.emplace_back(name, path.starts_with("/") ? path.substr(1) : "xl/" + path);
        }
    }
    if (sheets.empty()) {
        std::vector<std::string> names;
        for (auto& name : container.namesIn("xl/worksheets")) {
            if (name.ends_with(".xml")) names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        for (std::size_t k = 0; k < names.size(); ++k) {
            sheets.emplace_back("Sheet " + std::to_string(k + 1), "xl/worksheets/" + names[k]);
        }
    }

    // Each cell's line ends in a line feed and each sheet with cells in one more; the very
    // last line feed is dropped.
    std::string text;
    for (const auto& [name, part] : sheets) {
        if (budget.spent()) break;
        SheetCollector sheet(shared.strings, name, budget, text);
        readPart(container, part, sheet);
        if (sheet.cells) text.push_back('\n');
    }
    if (!text.empty()) text.pop_back();
    return text;
}

std::string presentationText(ZipContainer& container, OutputBudget& budget) {
    std::vector<std::pair<long long, std::string>> slides;
    for (auto& name : container.namesIn("ppt/slides")) {
        if (!name.starts_with("slide") || !name.ends_with(".xml") || name.size() < 9) continue;
        long long number = decimal(std::string_view(name).substr(5, name.size() - 9)).value_or(0);
        slides.emplace_back(number, std::move(name));
    }
    std::stable_sort(slides.begin(), slides.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    for (const auto& [number, name] : slides) {
        if (budget.spent()) break;
        SlideCollector slide(budget);
        if (!readPart(container, "ppt/slides/" + name, slide)) continue;
        std::string text = trimmedWhiteSpace(slide.text);
        if (!text.empty()) texts.push_back(std::move(text));
    }
    return joined(texts, "\n\n");
}

}  // namespace

std::string OfficeTextExtractor::xlsxText(ZipContainer& container) {
    OutputBudget budget(container);
    return workbookText(container, budget);
}

std::string OfficeTextExtractor::docxText(ZipContainer& container) {
    OutputBudget budget(container);
    DocxCollector collector(budget);
    readPart(container, "word/document.xml", collector);
    return std::move(collector.text);
}

std::string OfficeTextExtractor::pptxText(ZipContainer& container) {
    OutputBudget budget(container);
    return presentationText(container, budget);
}

std::string OfficeTextExtractor::extractText(const std::filesystem::path& file) {
    const std::string extension = textFolding::asciiLowercased(file.extension().string());
    ZipContainer container = openContainer(file);
    OutputBudget budget(container);
    std::string text;
    // Unpacking past the cap is the reason, not a missing text: it goes out as it is.
    if (extension == ".xlsx") {
        text = workbookText(container, budget);
    } else if (extension == ".pptx") {
        text = presentationText(container, budget);
    } else {
        const bool docx = extension == ".docx";
        DocxCollector docxCollector(budget);
        OdtCollector odtCollector(budget);
        TextCollector& collector = docx ? static_cast<TextCollector&>(docxCollector) : odtCollector;
        if (!readPart(container, docx ? "word/document.xml" : "content.xml", collector))
            throwStoreError(noReadableText);
        text = std::move(collector.text);
    }
    if (budget.spent()) {
        textbudget::logCut(file, text.size());
    }
    collapseLineFeeds(text);
    text = trimmedWhiteSpace(text);
    if (text.empty()) throwStoreError(noReadableText);
    return text;
}

bool OfficeTextExtractor::foundNoText(const std::exception& error) {
    const auto* store = dynamic_cast<const KBStoreError*>(&error);
    return store && store->kind() == KBStoreError::Case::refusedFile && store->payload() == noReadableText;
}

std::filesystem::path OfficeTextExtractor::embeddedPreviewPDF(const std::filesystem::path& document) {
    std::error_code error;
    const bool singleFile = std::filesystem::exists(document, error) && !std::filesystem::is_directory(document, error);
    if (singleFile) {
        ZipContainer container = openContainer(document);
        for (const auto& name : previewNames) {
            if (!container.contains(name)) continue;
            std::optional<std::filesystem::path> copy = copyPreviewEntry(container, name);
            if (copy) return *copy;
        }
    } else {
        for (const auto& name : previewNames) {
            if (auto bytes = previewInFolder(document, name)) return writePreviewCopy(*bytes);
        }
    }
    throwStoreError(noPreview);
}

}  // namespace kelvane
