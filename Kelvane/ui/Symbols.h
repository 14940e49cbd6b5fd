// Symbols by the names the rest of the system stores ("car.fill"): each name in use maps to
// a monochrome glyph of the Material Design Icons font, drawn in the colour it is given.
// An unknown name gets one fallback glyph.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string_view>

namespace kelvane {

class Symbols {
public:
    //! The glyph's code point in the font, none for a name not in the table.
    static std::optional<char32_t> codePoint(std::string_view name);
    //! The glyph to draw: the name's, else the fallback's.
    static char32_t glyph(std::string_view name);
    static constexpr std::string_view fallbackName = "questionmark.circle";

    //! The icon font at a pixel size (loaded once; needs a QGuiApplication).
    static QFont font(int pixelSize);
    //! Whether the font was found; without it glyphs come out as empty boxes.
    static bool fontLoaded();
    static QPixmap pixmap(std::string_view name, const QColor& tint, int pixelSize);
    static QIcon icon(std::string_view name, const QColor& tint, int pixelSize = 16);
};

}  // namespace kelvane
