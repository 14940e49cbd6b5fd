/*
 * Computes what a tag section displays from the tags, role and hover state passed in, keeping
 * nothing between calls except one table of named colours. Suggestions come from a
 * case-insensitive filter over the tags. Whether a chip can be removed combines the hovered id
 * with the role check. The colour menu is built from the table and marks the tag's current colour.
 */
#include "Kelvane/knowledge/inspector/TagSections.h"

#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/views/ProjectEditorModel.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

namespace kelvane::inspector {

namespace {

icu::Locale localeFor(const std::string& locale) {
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
}

std::string upperHex(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

}  // namespace

std::vector<KBTag> tagSuggestions(std::string_view input, const std::vector<KBTag>& all,
                                  const std::set<std::string>& assigned, const std::string& locale) {
    // Input that givenname::accepted turns down ends here, so it never acts as an empty needle
    // that would match every name.
    const auto given = givenname::accepted(input);
    if (!given) return {};
    const std::string& query = *given;
    const icu::Locale loc = localeFor(locale);
    icu::UnicodeString needle = icu::UnicodeString::fromUTF8(query);
    needle.toLower(loc);
    std::vector<KBTag> out;
    for (const auto& tag : all) {
        if (assigned.count(tag.id)) continue;
        icu::UnicodeString name = icu::UnicodeString::fromUTF8(tag.name);
        name.toLower(loc);
        // Both sides were lowered with the same locale, so "INV" finds "Invoices" and also "Old
        // invoices".
        if (name.indexOf(needle) < 0) continue;
        out.push_back(tag);
        if (out.size() == maxTagSuggestions) break;
    }
    return out;
}

std::set<std::string> tagIds(const std::vector<KBTag>& tags) {
    std::set<std::string> ids;
    for (const auto& tag : tags) ids.insert(tag.id);
    return ids;
}

std::vector<KBTag> folderTags(const KBFolder& folder, const std::vector<KBTag>& all) {
    std::vector<KBTag> out;
    for (const auto& id : folder.tagIds) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const KBTag& t) { return t.id == id; });
        if (found != all.end()) out.push_back(*found);
    }
    return out;
}

std::optional<std::string> hoverAfterLeave(const std::optional<std::string>& hovered, const std::string& tagId) {
    return hovered == tagId ? std::nullopt : hovered;
}

bool tagsEditable(const std::optional<ShareRole>& role) {
    // A missing role compares unequal to read, so an unshared project stays editable.
    return role != ShareRole::read;
}

bool removeButtonShown(const std::optional<std::string>& hovered, const std::string& tagId,
                       const std::optional<ShareRole>& role) {
    return hovered == tagId && tagsEditable(role);
}

const std::array<TagColor, 10>& tagColors() {
    static const std::array<TagColor, 10> colors = [] {
        constexpr std::array<std::string_view, 10> names{"Teal", "Blue",   "Indigo", "Purple", "Pink",
                                                         "Red",  "Orange", "Ochre",  "Green",  "Gray"};
        std::array<TagColor, 10> out{};
        // Names and palette pair up by index alone; reordering either one would put names on the
        // wrong colours.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = {names[i], ProjectEditorModel::palette[i]};
        return out;
    }();
    return colors;
}

std::vector<TagColorEntry> tagColorEntries(const std::optional<std::string>& colorHex) {
    // Without a colour, or with one outside the palette, no entry is checked.
    const std::optional<std::string> current = colorHex ? std::optional(upperHex(*colorHex)) : std::nullopt;
    std::vector<TagColorEntry> out;
    for (const auto& color : tagColors())
        out.push_back({std::string(color.name), std::string(color.hex), current && upperHex(color.hex) == *current});
    return out;
}

}  // namespace kelvane::inspector
