#include "platform/pdf/PdfCanvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kelvane::platform {

namespace {

template <typename Sink>
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<Sink*>(closure);
    try {
        sink->bytes.insert(sink->bytes.end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        sink->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

// Pango warns about and cuts text that is not UTF-8; outside text is mended to U+FFFD first.
std::string validUtf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* mended = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(mended);
    g_free(mended);
    return out;
}

// The characters of `text` (UTF-8) in reverse order, each kept whole.
std::string reversedCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        out.append(text.substr(begin, end - begin));
        end = begin;
    }
    return out;
}

// cairo writes a right-to-left run's glyphs in the text's order, each placed left of the one
// before, and Poppler reads such glyphs as one word per letter in display order. Written left
// to right, each glyph mapped to its characters in display order, the run reads back as
// right-to-left text from other writers does: whole words that the reader turns into logical order.
// Draws the run at the current point and moves the point past it; false when it holds a glyph
// no font has (pango draws those as boxes of their own).
bool showRightToLeftRun(cairo_t* context, const char* lineText, PangoGlyphItem* run) {
    PangoGlyphString* glyphs = run->glyphs;
    for (int k = 0; k < glyphs->num_glyphs; ++k) {
        if (glyphs->glyphs[k].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
    }
    cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
    if (font == nullptr) return false;
    double x = 0;
    double y = 0;
    cairo_get_current_point(context, &x, &y);
    const std::string_view item(lineText + run->item->offset, static_cast<std::size_t>(run->item->length));

    std::vector<cairo_glyph_t> shown;
    std::vector<cairo_text_cluster_t> clusters;
    std::string text;
    double pen = x;
    int k = 0;
    while (k < glyphs->num_glyphs) {
        // A cluster is the glyphs sharing one start in the text; in display order, the glyph
        // to its left starts later, so the cluster's text ends where that one's begins.
        const int start = glyphs->log_clusters[k];
        const std::size_t end = k > 0 ? static_cast<std::size_t>(glyphs->log_clusters[k - 1]) : item.size();
        const std::string characters =
            end > static_cast<std::size_t>(start) ? reversedCharacters(item.substr(start, end - start)) : std::string();
        // The cluster's characters go with its first glyph that advances (a base, not a mark
        // drawn over it), so the reader sees them where that glyph stands and not as a gap.
        int owner = -1;
        for (int j = k; j < glyphs->num_glyphs && glyphs->log_clusters[j] == start; ++j) {
            if (glyphs->glyphs[j].glyph != PANGO_GLYPH_EMPTY && glyphs->glyphs[j].geometry.width > 0) {
                owner = j;
                break;
            }
        }
        bool given = false;
        for (; k < glyphs->num_glyphs && glyphs->log_clusters[k] == start; ++k) {
            const PangoGlyphInfo& glyph = glyphs->glyphs[k];
            if (glyph.glyph != PANGO_GLYPH_EMPTY) {
                shown.push_back({glyph.glyph, pen + static_cast<double>(glyph.geometry.x_offset) / PANGO_SCALE,
                                 y + static_cast<double>(glyph.geometry.y_offset) / PANGO_SCALE});
                const bool owns = !given && (owner < 0 || owner == k);
                clusters.push_back({owns ? static_cast<int>(characters.size()) : 0, 1});
                given = given || owns;
            }
            pen += static_cast<double>(glyph.geometry.width) / PANGO_SCALE;
        }
        if (given) {
            text += characters;
        } else if (!characters.empty()) {
            clusters.push_back({static_cast<int>(characters.size()), 0});
            text += characters;
        }
    }
    cairo_save(context);
    cairo_set_scaled_font(context, font);
    cairo_show_text_glyphs(context, text.data(), static_cast<int>(text.size()), shown.data(),
                           static_cast<int>(shown.size()), clusters.data(), static_cast<int>(clusters.size()),
                           cairo_text_cluster_flags_t(0));
    cairo_restore(context);
    cairo_move_to(context, pen, y);
    return true;
}

// The line at the current point, runs in display order.
void showLine(cairo_t* context, PangoLayout* layout, PangoLayoutLine* line) {
    const char* text = pango_layout_get_text(layout);
    for (GSList* node = line->runs; node != nullptr; node = node->next) {
        auto* run = static_cast<PangoGlyphItem*>(node->data);
        if (run->item->analysis.level % 2 == 1 && showRightToLeftRun(context, text, run)) continue;
        double x = 0;
        double y = 0;
        cairo_get_current_point(context, &x, &y);
        pango_cairo_show_glyph_item(context, text, run);
        cairo_move_to(context, x + static_cast<double>(pango_glyph_string_get_width(run->glyphs)) / PANGO_SCALE, y);
    }
}

}  // namespace

PdfCanvas::PdfCanvas(double width, double height) : width_(width), height_(height) {
    // cairo writes whatever size it is given, "nan" and zero widths included.
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) return;
    surface_ = cairo_pdf_surface_create_for_stream(&appendBytes<Sink>, &sink_, width, height);
    context_ = cairo_create(surface_);
}

PdfCanvas::~PdfCanvas() {
    if (context_) cairo_destroy(context_);
    if (surface_) cairo_surface_destroy(surface_);
}

void PdfCanvas::beginPage() {
    if (finished_ || !context_) return;
    // cairo draws onto an open first page; every later page begins by showing the one before.
    if (pagesBegun_ > 0) cairo_show_page(context_);
    ++pagesBegun_;
}

void PdfCanvas::fillRect(double x, double y, double width, double height, PdfColor color) {
    if (finished_ || !context_) return;
    cairo_set_source_rgb(context_, color.red, color.green, color.blue);
    cairo_rectangle(context_, x, height_ - y - height, width, height);
    cairo_fill(context_);
}

void PdfCanvas::textLine(std::string_view text, double x, double baselineY, bool bold, double size, PdfColor color) {
    // Pango keeps sizes as integers of 1/1024 point; a larger one would overflow.
    if (finished_ || !context_ || !(size > 0 && size <= largestTextSize)) return;
    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(context_));
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(pango_font_description_from_string("Sans"));
    pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Absolute: `size` points on the page, not scaled by pangocairo's 96 dpi.
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    const std::string utf8 = validUtf8(text);
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    unknownGlyphs_ += pango_layout_get_unknown_glyphs_count(layout.get());

    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    if (line == nullptr) return;
    cairo_set_source_rgb(context_, color.red, color.green, color.blue);
    cairo_move_to(context_, x, height_ - baselineY);
    showLine(context_, layout.get(), line);
}

std::vector<std::uint8_t> PdfCanvas::finish() {
    if (finished_) return {};
    finished_ = true;
    if (!context_) return {};
    if (pagesBegun_ > 0) cairo_show_page(context_);
    bool failed = cairo_status(context_) != CAIRO_STATUS_SUCCESS;
    cairo_destroy(context_);
    context_ = nullptr;
    cairo_surface_finish(surface_);
    failed = failed || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || sink_.failed;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (failed) return {};
    return std::move(sink_.bytes);
}

}  // namespace kelvane::platform
