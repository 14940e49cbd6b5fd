// What a folder's or document's row or tile shows, as one text: a refresh keeps a row or tile
// whose look did not change, so every part it shows is in its look.
#pragma once

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/ui/list/DocumentListContent.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::shownlook {

//! The part, then a separator, so that no two looks differ only in where one part ends.
inline void add(std::string& look, std::string_view part) {
    look.append(part);
    look.push_back('\x1f');
}

//! What a folder's row and tile both show: its id, name, icon, colour and document count.
inline std::string ofFolder(const KBFolder& folder, std::int64_t documentCount) {
    std::string look;
    // One call a part: a text made for the call lives as long as the call.
    add(look, folder.id);
    add(look, folder.name);
    add(look, folder.icon.value_or(""));
    add(look, folder.colorHex.value_or(""));
    add(look, std::to_string(documentCount));
    return look;
}

//! What a document's row and tile both show: its id, name, status mark, kind and revision.
inline std::string ofDocument(const KBDocument& document, const DocumentListContent::StatusMark& mark) {
    std::string look;
    add(look, document.id);
    add(look, document.filename);
    add(look, std::to_string(mark.nameOpacity));
    if (mark.chip) {
        add(look, std::to_string(static_cast<int>(mark.chip->kind)));
        add(look, mark.chip->text.toStdString());
        add(look, mark.chip->help.toStdString());
        add(look, mark.chip->originalId);
    }
    add(look, KBBrowser::isEmailDoc(document) ? "mail" : "file");
    add(look, std::to_string(document.fileRevision));
    return look;
}

}  // namespace kelvane::shownlook
