// The draft editor's wording: display names and instructions of the tones, labels of the
// key-fact types, the sentence on an unsuitable model, the growth test of a rewrite, the
// answer without citation markers and one Markdown line as a styled line. Stateless and
// Qt-free: the editor, the structure suggestion and the template sheet share them.
#pragma once

#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct DraftWording {
    static std::string tonName(DraftTone tone);
    //! The tone as written into the model's style note.
    static std::string tonAnweisung(DraftTone tone);
    static std::string typName(KBFieldType type);
    //! The types a key fact can be given in the editor, in menu order.
    static const std::vector<KBFieldType>& feldtypen();
    //! Why the model is unsuitable or doubtful; `tokens` is its context window (none: 0).
    static std::string grundtext(std::string_view reason, std::optional<std::int64_t> tokens);
    //! Whether a rewrite of a short passage (at most 399 characters) grew far beyond it.
    static bool starkGewachsen(std::string_view vorher, std::string_view nachher);
    //! The answer without "[1]"/"[1, 2]" markers (and one blank before each), trimmed.
    static std::string ohneZitate(std::string_view answer);

    //! One line of Markdown as the change view shows it.
    struct Zeile {
        std::string text;
        //! Point size.
        double size = 11;
        bool semibold = false;
        //! The number of "#" marks of a heading; none for other lines.
        std::optional<int> headingLevel;
        //! The text is inline Markdown (emphasis, code, links) to render; shown plain when
        //! it cannot be read. Headings are verbatim.
        bool inlineMarkdown = false;
        bool operator==(const Zeile&) const = default;
    };
    static Zeile zeilentext(std::string_view line);

    DraftWording() = delete;
};

}  // namespace kelvane
