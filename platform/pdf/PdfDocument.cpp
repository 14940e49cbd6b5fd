#include "platform/pdf/PdfDocument.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <glib.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace kelvane::platform {

namespace {

// Poppler reports every syntax problem of a damaged file on stderr; the callers see the
// outcome (no document, no page, no text) instead.
void silencePoppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::string utf8(const poppler::ustring& text) {
    poppler::byte_array bytes = text.to_utf8();
    std::string out(bytes.begin(), bytes.end());
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// Poppler wraps right-to-left runs in embeddings, and producers add embeddings, overrides
// and isolates of their own (U+202A–U+202E, U+2066–U+2069); inside a word they stop it
// from matching a search, so the page text carries none.
void dropBidiControls(std::string& text) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
                (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                i += 3;
                continue;
            }
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

// Some producers (Qt's PDF writer among them) map Arabic glyphs to the presentation forms of
// their letters (U+FB50–U+FDFF, U+FE70–U+FEFE) instead of the letters; a search for the word
// as typed would never match them, so each becomes the letters it stands for.
void unfoldPresentationForms(std::string& text) {
    const char* end = text.data() + text.size();
    bool any = false;
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        const gunichar c = g_utf8_get_char_validated(at, end - at);
        if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE)) {
            any = true;
            break;
        }
    }
    if (!any || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    std::string out;
    out.reserve(text.size());
    for (const char* at = text.data(); at < end;) {
        const char* next = g_utf8_next_char(at);
        const gunichar c = g_utf8_get_char(at);
        gunichar letters[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
        const gsize count = ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE))
                                ? g_unichar_fully_decompose(c, TRUE, letters, G_UNICHAR_MAX_DECOMPOSITION_LENGTH)
                                : 0;
        if (count == 0 || (count == 1 && letters[0] == c)) {
            out.append(at, static_cast<std::size_t>(next - at));
        } else {
            for (gsize k = 0; k < count; ++k) {
                char bytes[6];
                out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(letters[k], bytes)));
            }
        }
        at = next;
    }
    text = std::move(out);
}

// What a reader searches: no bidi controls, letters instead of their presentation forms.
void makeSearchable(std::string& text) {
    dropBidiControls(text);
    unfoldPresentationForms(text);
}

std::string grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// What Poppler's lookups cost for the form fields of a PDF, walked before Poppler sees it (qpdf
// reads objects on demand, object streams included, and each one once). Every walk is bounded:
// down the fields' kids and up their parents at most maximumFieldDepth levels, each field once.
class FormShape {
public:
    explicit FormShape(QPDF& pdf) : pdf_(pdf) {}

    std::optional<std::string> refusal() {
        QPDFObjectHandle root = pdf_.getRoot();
        QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle();
        QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle();
        // Down from the form's fields, as Poppler builds its field tree.
        std::vector<std::pair<QPDFObjectHandle, int>> open;
        if (fields.isArray())
            for (int i = fields.getArrayNItems() - 1; i >= 0; --i) open.emplace_back(fields.getArrayItem(i), 1);
        while (!open.empty() && !refused_) {
            auto [field, depth] = open.back();
            open.pop_back();
            if (!field.isDictionary() || !count(field)) continue;
            if (depth > PdfDocument::maximumFieldDepth) return tooDeep();
            QPDFObjectHandle kids = field.getKey("/Kids");
            if (kids.isArray())
                for (int i = kids.getArrayNItems() - 1; i >= 0; --i) open.emplace_back(kids.getArrayItem(i), depth + 1);
        }
        // Every widget a page lists, with or without the form: its lookups go up its parents.
        if (!refused_)
            for (auto& page : QPDFPageDocumentHelper(pdf_).getAllPages()) {
                QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
                if (!annotations.isArray()) continue;
                for (int i = 0, n = annotations.getArrayNItems(); i < n && !refused_; ++i) {
                    QPDFObjectHandle annotation = annotations.getArrayItem(i);
                    if (annotation.isDictionary() && annotation.getKey("/Parent").isDictionary()) count(annotation);
                }
                if (refused_) break;
            }
        return refused_;
    }

private:
    struct Chain {
        int depth = 0;
        std::uint64_t lookups = 0;
    };

    static std::uint64_t kidsOf(QPDFObjectHandle& node) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        return kids.isArray() ? static_cast<std::uint64_t>(kids.getArrayNItems()) : 0;
    }

    std::optional<std::string> tooDeep() {
        refused_ = "The PDF could not be read: its form fields nest more than " +
                   std::to_string(PdfDocument::maximumFieldDepth) + " deep.";
        return refused_;
    }

    // Counts a field once, with the lookups through its ancestors; false when it was
    // counted before or the form is refused.
    bool count(QPDFObjectHandle node) {
        if (node.isIndirect() && !counted_.insert(node.getObjGen()).second) return false;
        if (counted_.size() > PdfDocument::maximumFields) {
            refused_ =
                "The PDF could not be read: its form has more than " + grouped(PdfDocument::maximumFields) + " fields.";
            return false;
        }
        auto chain = chainOf(node);
        if (!chain) return false;
        lookups_ += chain->lookups;
        if (lookups_ > PdfDocument::maximumFieldLookups) {
            refused_ = "The PDF could not be read: its form fields take more than " +
                       grouped(PdfDocument::maximumFieldLookups) + " lookups through the groups they are in.";
            return false;
        }
        return true;
    }

    // The field's ancestors up its parents: how deep it is and what looking through them costs.
    std::optional<Chain> chainOf(QPDFObjectHandle node) {
        std::vector<QPDFObjectHandle> path{node};
        std::set<QPDFObjGen> onPath;
        if (node.isIndirect()) onPath.insert(node.getObjGen());
        Chain top;
        for (;;) {
            QPDFObjectHandle at = path.back();
            if (at.isIndirect())
                if (auto known = chains_.find(at.getObjGen()); known != chains_.end()) {
                    top = known->second;
                    break;
                }
            QPDFObjectHandle parent = at.getKey("/Parent");
            // A parent that holds itself (a cycle) ends the walk, as it ends Poppler's.
            if (!parent.isDictionary() || (parent.isIndirect() && !onPath.insert(parent.getObjGen()).second)) break;
            path.push_back(parent);
            if (static_cast<int>(path.size()) > PdfDocument::maximumFieldDepth) {
                tooDeep();
                return std::nullopt;
            }
        }
        // From the top down: each entry's chain is its parent's and one step through it.
        Chain chain = top;
        remember(path.back(), chain);
        for (auto i = static_cast<std::ptrdiff_t>(path.size()) - 2; i >= 0; --i) {
            chain.depth += 1;
            chain.lookups += 8 + kidsOf(path[static_cast<std::size_t>(i) + 1]);
            if (chain.depth >= PdfDocument::maximumFieldDepth) {
                tooDeep();
                return std::nullopt;
            }
            remember(path[static_cast<std::size_t>(i)], chain);
        }
        return chain;
    }

    void remember(QPDFObjectHandle& node, Chain chain) {
        if (node.isIndirect()) chains_.emplace(node.getObjGen(), chain);
    }

    QPDF& pdf_;
    std::set<QPDFObjGen> counted_;
    std::map<QPDFObjGen, Chain> chains_;
    std::uint64_t lookups_ = 0;
    std::optional<std::string> refused_;
};

// Poppler takes the number of pages from the page tree's /Count and reads none when it is
// wrong: larger than the file's objects, zero, negative or missing. The pages are the ones the
// tree's kids hold; qpdf walks them and writes the tree anew with its true count.
std::optional<std::vector<std::uint8_t>> withTruePageCount(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle tree = root.isDictionary() ? root.getKey("/Pages") : QPDFObjectHandle();
    if (!tree.isDictionary() || !tree.isIndirect()) return std::nullopt;
    QPDFObjectHandle count = tree.getKey("/Count");
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const auto found = static_cast<long long>(pages.size());
    if (found == 0 || (count.isInteger() && count.getIntValue() == found)) return std::nullopt;
    // Each page takes what it inherits, so the tree can hold the pages as its direct kids.
    pdf.pushInheritedAttributesToPage();
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (auto& page : pages) {
        page.getObjectHandle().replaceKey("/Parent", tree);
        kids.appendItem(page.getObjectHandle());
    }
    tree.replaceKey("/Kids", kids);
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(found));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    const auto* begin = buffer->getBuffer();
    return std::vector<std::uint8_t>(begin, begin + buffer->getSize());
}

// Why Poppler is not given these bytes, or nothing; with a wrong page count, the bytes are
// the ones written with the true count. A file qpdf cannot read is left to Poppler as it came.
std::optional<std::string> formRefusal(std::vector<std::uint8_t>& bytes) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("document", reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto refused = FormShape(pdf).refusal()) return refused;
        if (auto mended = withTruePageCount(pdf)) bytes = std::move(*mended);
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

struct PdfDocument::Impl {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<poppler::document> document;
    bool locked = false;
    mutable std::mutex mutex;  // Poppler documents are not safe for concurrent use

    std::unique_ptr<poppler::page> page(int index) const {
        if (locked || index < 0 || index >= document->pages()) return nullptr;
        return std::unique_ptr<poppler::page>(document->create_page(index));
    }
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const std::vector<std::uint8_t>& bytes,
                                               std::optional<std::string>* refused) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return open(std::vector<std::uint8_t>(bytes), refused);
}

std::unique_ptr<PdfDocument> PdfDocument::open(std::vector<std::uint8_t>&& bytes, std::optional<std::string>* refused) {
    silencePoppler();
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    if (auto why = formRefusal(bytes)) {
        if (refused) *refused = std::move(why);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->document.reset(poppler::document::load_from_raw_data(reinterpret_cast<const char*>(impl->bytes.data()),
                                                               static_cast<int>(impl->bytes.size())));
    if (!impl->document) return nullptr;
    impl->locked = impl->document->is_locked();
    return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
}

int PdfDocument::pageCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->locked ? 0 : impl_->document->pages();
}

bool PdfDocument::hasPage(int index) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->page(index) != nullptr;
}

std::optional<std::string> PdfDocument::pageText(int index) const {
    std::lock_guard lock(impl_->mutex);
    auto page = impl_->page(index);
    if (!page) return std::nullopt;
    std::string text = utf8(page->text());
    if (!text.empty() && text.back() == '\f') text.pop_back();  // Poppler's page separator
    makeSearchable(text);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<PdfRect> PdfDocument::mediaBox(int index) const {
    std::lock_guard lock(impl_->mutex);
    auto page = impl_->page(index);
    if (!page) return std::nullopt;
    poppler::rectf box = page->page_rect(poppler::media_box);
    return PdfRect{box.x(), box.y(), box.width(), box.height()};
}

int PdfDocument::rotation(int index) const {
    std::lock_guard lock(impl_->mutex);
    auto page = impl_->page(index);
    if (!page) return 0;
    switch (page->orientation()) {
        case poppler::page::portrait: return 0;
        case poppler::page::landscape: return 90;
        case poppler::page::upside_down: return 180;
        case poppler::page::seascape: return 270;
    }
    return 0;
}

namespace {

// The page as displayed at `scale` pixels per point on white, in `format`; nothing when it is
// not rendered or would be absurdly large.
std::optional<poppler::image> renderedPage(poppler::page* page, double scale, poppler::image::format_enum format) {
    if (!page || !(scale > 0)) return std::nullopt;
    poppler::rectf box = page->page_rect(poppler::crop_box);
    double pixels = std::abs(box.width() * scale) * std::abs(box.height() * scale);
    if (!(pixels > 0) || pixels > static_cast<double>(PdfDocument::maximumRenderPixels)) return std::nullopt;

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(format);
    poppler::image image = renderer.render_page(page, 72.0 * scale, 72.0 * scale);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    return image;
}

}  // namespace

std::optional<PdfPageImage> PdfDocument::render(int index, double scale) const {
    std::lock_guard lock(impl_->mutex);
    auto page = impl_->page(index);
    auto image = renderedPage(page.get(), scale, poppler::image::format_gray8);
    if (!image) return std::nullopt;

    PdfPageImage out;
    out.width = image->width();
    out.height = image->height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const char* data = image->const_data();
    for (int row = 0; row < out.height; ++row) {
        const auto* source =
            reinterpret_cast<const std::uint8_t*>(data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_row());
        std::copy(source, source + out.width, out.pixels.begin() + static_cast<std::ptrdiff_t>(row) * out.width);
    }
    return out;
}

std::optional<PdfPageColorImage> PdfDocument::renderColor(int index, double scale) const {
    std::lock_guard lock(impl_->mutex);
    auto page = impl_->page(index);
    // 32-bit pixels are one native-endian word 0xAARRGGBB each.
    auto image = renderedPage(page.get(), scale, poppler::image::format_argb32);
    if (!image) return std::nullopt;

    PdfPageColorImage out;
    out.width = image->width();
    out.height = image->height();
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    const char* data = image->const_data();
    std::size_t at = 0;
    for (int row = 0; row < out.height; ++row) {
        const char* source = data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_row();
        for (int column = 0; column < out.width; ++column) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, source + static_cast<std::ptrdiff_t>(column) * 4, 4);
            out.rgb[at++] = static_cast<std::uint8_t>(pixel >> 16);
            out.rgb[at++] = static_cast<std::uint8_t>(pixel >> 8);
            out.rgb[at++] = static_cast<std::uint8_t>(pixel);
        }
    }
    return out;
}

std::vector<PdfTextBox> PdfDocument::textBoxes(int index) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<PdfTextBox> out;
    auto page = impl_->page(index);
    if (!page) return out;
    // Poppler measures from the top of the displayed page.
    const poppler::rectf displayed = page->page_rect(poppler::crop_box);
    const bool turned =
        page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    const double pageHeight = turned ? displayed.width() : displayed.height();
    for (const poppler::text_box& word : page->text_list(poppler::page::text_list_include_font)) {
        const poppler::rectf box = word.bbox();
        std::string text = utf8(word.text());
        makeSearchable(text);
        out.push_back({std::move(text),
                       {box.x(), pageHeight - box.bottom(), box.width(), box.height()},
                       word.has_font_info() ? word.get_font_name() : std::string(),
                       word.has_font_info() ? word.get_font_size() : 0.0});
    }
    return out;
}

bool PdfDocument::isEncrypted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->locked || impl_->document->is_encrypted();
}

bool PdfDocument::isLocked() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->locked;
}

PdfAttributes PdfDocument::attributes() const {
    std::lock_guard lock(impl_->mutex);
    PdfAttributes out;
    if (impl_->locked) return out;
    auto text = [&](const char* key) -> std::optional<std::string> {
        std::string value = utf8(impl_->document->info_key(key));
        if (value.empty()) return std::nullopt;
        return value;
    };
    auto date = [&](const char* key) -> std::optional<std::time_t> {
        if (!text(key)) return std::nullopt;
        std::time_t value = impl_->document->info_date_t(key);
        if (value == static_cast<std::time_t>(-1)) return std::nullopt;
        return value;
    };
    out.title = text("Title");
    out.author = text("Author");
    out.subject = text("Subject");
    out.keywords = text("Keywords");
    out.creator = text("Creator");
    out.producer = text("Producer");
    out.creationDate = date("CreationDate");
    out.modificationDate = date("ModDate");
    return out;
}

const std::vector<std::uint8_t>& PdfDocument::bytes() const {
    return impl_->bytes;
}

}  // namespace kelvane::platform
