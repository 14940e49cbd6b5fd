#include "platform/pdf/PdfCanvas.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>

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
    pango_cairo_show_layout_line(context_, line);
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
