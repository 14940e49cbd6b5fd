// The one rule for a name a user or a client gives: a document's, a folder's, a store's, a
// Q&A entry's question and answer, a smart folder's, a draft's or a tag's. What is blank, how
// long a name may be, and how it goes out as a download name are decided here and nowhere else.
#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {
class KnowledgeBaseStore;
}

namespace kelvane::givenname {

struct Verdict;
enum class NameKind;

//! A name that has passed the rule for its kind. Only the rule makes one (a verdict that keeps a
//! name, a name found on disk) and the store, reading a name back as it was stored; the writers
//! of names take only this, each for its kind, so no way in can skip the rule.
class Name {
public:
    const std::string& text() const { return text_; }
    NameKind kind() const { return kind_; }
    //! The text, for a writer of `kind`'s names: a name the rule passed for another kind (a tag's
    //! "a/b" as a folder's) is a fault of the caller, thrown as std::invalid_argument.
    const std::string& textAs(NameKind kind) const;
    bool operator==(const Name&) const = default;

private:
    Name(std::string text, NameKind kind) : text_(std::move(text)), kind_(kind) {}
    std::string text_;
    NameKind kind_;
    friend Verdict judge(std::string_view, std::string_view, NameKind, bool);
    friend std::optional<Name> found(std::string_view, NameKind);
    friend class kelvane::KnowledgeBaseStore;
};

//! Longest name the file systems take, in bytes; a longer name is shortened to it.
inline constexpr std::size_t maximumBytes = 255;
//! Longest extension of a name, its point included: a "." further back starts none.
inline constexpr std::size_t maximumExtensionBytes = 32;

//! Whether a code point counts for nothing in a name: Unicode White_Space (line and paragraph
//! separators among it) and the default-ignorable code points (U+200B, U+FEFF …).
bool isBlankCharacter(UChar32 c);
//! Whether `name` holds nothing but such characters (or nothing at all). A byte that is not
//! UTF-8 is content: a name of one invalid byte is not blank.
bool isBlank(std::string_view name);
//! The sentence refusing a blank `member` ("filename", "name", "question" …), the same at
//! every route and in the window.
std::string blankRefusal(std::string_view member);

//! `name` cut to at most `maxBytes` bytes: its base shortened, its extension kept (one too
//! long to leave a base is cut with it), never inside a UTF-8 character.
std::string shortened(std::string_view name, std::size_t maxBytes = maximumBytes);
//! Whether `ext` (without its point) is an extension a file's name can carry: shorter than the
//! longest extension and kept by the rule as given. An empty one is carried.
bool carriesExtension(std::string_view ext);
//! How a name beside one already there is numbered: "a 2.txt" from 2 on, or "a (1).txt" from 1
//! on (the forms a package's documents and the watched inbox's files keep).
enum class Numbering { spaced, bracketed };
//! `name` as the `n`th of its name: " n" (or " (n)") before its extension (behind it all when
//! `hasExtension` is false), its base giving way so that it stays within `maximumBytes`.
std::string numbered(std::string_view name, int n, bool hasExtension = true, Numbering form = Numbering::spaced);
//! The next free form of `name`: itself while `taken` says it is free, else the first of its
//! numbered forms up to the `last`th that is; none when every one of them is taken. The one
//! rule for a name beside a name already there.
std::optional<std::string> nextFree(std::string_view name, const std::function<bool(const std::string&)>& taken,
                                    bool hasExtension = true, int last = 100'000, Numbering form = Numbering::spaced);
//! Whether `name` is taken in the folder `folder` on disk: something is at it (a dangling link
//! too) or at one of its other canonical spellings, which are one name in a folder.
bool takenIn(const std::filesystem::path& folder, std::string_view name);
//! Whether a code point goes at either end of a name: white space, U+200B, U+2060, U+FEFF.
bool isTrimmedAtEnds(UChar32 c);
//! `name` without such characters at either end.
std::string_view trimmedBlank(std::string_view name);
//! The name as it is kept: none when blank, else trimmed and shortened.
std::optional<std::string> accepted(std::string_view name);

//! The form two names of one folder are compared in: canonically equivalent UTF-8 spellings
//! are one (NFC), while bytes that are not UTF-8 stay themselves. Names are stored as given;
//! every lookup takes this of both sides (SQL as name_key(column)).
std::string conflictKey(std::string_view name);
//! Raised whenever conflictKey() compares differently: stored forms of the earlier one are then
//! made anew.
inline constexpr int conflictKeyForm = 1;
//! Whether two names are one in a folder.
bool sameName(std::string_view a, std::string_view b);
//! The form two tags' names are compared in: ignoring letter case and by canonical equivalence
//! ("Café" in its composed and its decomposed spelling, "CAFÉ").
std::string tagKey(std::string_view name);
//! Whether two tags' names are one tag.
bool sameTag(std::string_view a, std::string_view b);

//! What a name names; the kind decides which characters it may hold and whether it is shortened.
enum class NameKind {
    document,  //!< a file's name: it may become a file on disk
    folder,    //!< a folder's name: it may become a folder on disk
    store,
    tag,
    chat,      //!< a chat's title: kept whole
    question,  //!< a Q&A entry's question, which names its document
    answer,    //!< a text: kept whole, line breaks and tabs in it
    note,      //!< a text, as an answer
    smartFolder,
};

//! What becomes of a given name, decided once for every entry point.
struct Verdict {
    enum class Outcome { asGiven, trimmed, shortened, refused };
    Outcome outcome = Outcome::asGiven;
    //! The name kept; empty when refused.
    std::string name;
    //! The one sentence refusing it, naming the request's member.
    std::string refusal;
    //! The same sentence as the window says it: "The name …", never the member.
    std::string shownRefusal;
    //! 200, or the status a route refuses it with.
    int status = 200;
    //! The name kept, as the writers take it; none when refused.
    std::optional<Name> checked;
    bool refused() const { return outcome == Outcome::refused; }
};

//! Whether a name other than a text's never holds `c`: C0, DEL, C1, the bidi controls and the
//! line and paragraph separators.
bool refusedInName(UChar32 c);

//! The verdict on `given` for the JSON member or field `member` of a `kind`; `inBoundStore`
//! when a document or folder of that name lies in a folder on disk.
Verdict judge(std::string_view given, std::string_view member, NameKind kind, bool inBoundStore = false);
//! The name a sheet would keep: the verdict's, empty when it is refused (so it cannot be saved).
std::string keptName(std::string_view given, std::string_view member, NameKind kind);

//! The sentence a sheet shows under its field: none while the field is blank (nothing is given
//! yet) or the name is taken.
std::string refusalShown(std::string_view given, std::string_view member, NameKind kind, bool inBoundStore = false);

//! The name a file or folder found on disk, or in a package, is kept under: a file's or a
//! folder's its bytes as found (shown by `shownForm`), so two names found apart stay apart and
//! a document leads back to its file; any other name trimmed, each character the rule refuses as
//! "%" and the hex digits of its bytes. None when blank, "." or "..".
std::optional<std::string> foundName(std::string_view found, NameKind kind);
//! The same name, as the writers take it.
std::optional<Name> found(std::string_view found, NameKind kind);

//! The name as text, one for each stored name: UTF-8, with "%" and two hex digits for each byte
//! of what cannot show as itself (a byte that is not UTF-8, a control or bidi character, a line
//! separator, a backslash, an invisible character at either end of a path component) and of a
//! "%" that is followed by two hex digits. Listing, the window and downloads all show this.
std::string shownForm(std::string_view name);
//! Whether a `kind`'s names are given (by a user or a client) and never found on disk as bytes:
//! a store's, a tag's and a smart folder's. The rule lets nothing through in them that needs
//! escaping, so they show as typed.
bool shownAsTyped(NameKind kind);
//! A `kind`'s name as text: a name shown as typed as
//! itself, "/", "\\" and "%" included, with only what the rule refuses (a name older than it)
//! as "%" and the hex digits of its bytes; any other as `shownForm`.
std::string shownForm(std::string_view name, NameKind kind);
//! The stored name a shown form stands for: each "%" and two hex digits as their byte.
std::string storedForm(std::string_view shown);
//! The name a field prefilled with `stored`'s shown form gives: `stored` itself while the text
//! is still that shown form (so an untouched field keeps every byte), else the text as typed.
std::string typedName(std::string_view typed, std::string_view stored);
//! The name in printable ASCII for a download's plain `filename=`: one "_" per character
//! outside it (and per quote, backslash and ";"), an invalid byte as "_" and its two hex
//! digits, so names one byte apart download under different names. Never empty.
std::string asciiForm(std::string_view name);
//! The value of a `Content-Disposition` header that downloads `name`: the ASCII form and the
//! percent-encoded UTF-8 of the shown form, shortened so that the value stays within 1 KB.
std::string attachmentDisposition(std::string_view name);

}  // namespace kelvane::givenname
