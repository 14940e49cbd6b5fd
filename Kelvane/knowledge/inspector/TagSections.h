// Qt-free rules of the info panel's tag sections (a document's and a folder's): the typed
// name as it is committed, the suggestions under the input, the chips a folder shows, the
// remove button's hover rule, and the ten tag colours of a chip's menu.
#pragma once

#include "Kelvane/knowledge/inspector/PanelRules.h"
#include "KelvaneCore/store/KBRecords.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::inspector {

//! At most this many suggestions show.
inline constexpr std::size_t maxTagSuggestions = 6;

//! The tags of `all`, in its order, whose name contains the trimmed input ignoring case by
//! the locale's rules, without those in `assigned`; none for an empty query. `locale` an ICU
//! id, empty: the user's.
std::vector<KBTag> tagSuggestions(std::string_view input, const std::vector<KBTag>& all,
                                  const std::set<std::string>& assigned, const std::string& locale = {});

//! The ids of a document's tags as the store lists them.
std::set<std::string> tagIds(const std::vector<KBTag>& tags);

//! The folder's tags in the order of its `tagIds`, each the first tag of `all` with that id;
//! ids of tags that no longer exist are left out.
std::vector<KBTag> folderTags(const KBFolder& folder, const std::vector<KBTag>& all);

//! The hover id after the pointer left the chip of `tagId`: cleared only while it is still
//! that chip's, so a late leave of one chip keeps the next one's button.
std::optional<std::string> hoverAfterLeave(const std::optional<std::string>& hovered, const std::string& tagId);

//! Whether the chip shows its remove button: hovered, and the role is not `read`.
bool removeButtonShown(const std::optional<std::string>& hovered, const std::string& tagId,
                       const std::optional<ShareRole>& role);

//! Inputs, suggestions, remove buttons and the chip menu: every role but `read`.
bool tagsEditable(const std::optional<ShareRole>& role);

struct TagColor {
    std::string_view name;  // the English key, translated where it is shown
    std::string_view hex;   // "#" and six upper-case digits
};
//! Teal, Blue, Indigo, Purple, Pink, Red, Orange, Ochre, Green, Gray: the store palette's
//! colours with their names.
const std::array<TagColor, 10>& tagColors();

struct TagColorEntry {
    std::string name;
    std::string hex;
    bool checked = false;  // the tag's colour: a check mark in place of the swatch
    bool operator==(const TagColorEntry&) const = default;
};
//! The ten entries of the "Tag Color" section for a tag of this colour ("No Color" follows
//! them, never checked); the check goes to the entry equal to the colour ignoring case.
std::vector<TagColorEntry> tagColorEntries(const std::optional<std::string>& colorHex);

}  // namespace kelvane::inspector
