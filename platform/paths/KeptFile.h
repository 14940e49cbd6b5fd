// A file the program keeps for the user (its settings, its keys) read whole, and told apart:
// missing, read, or one that is there but cannot be read. What cannot be read is never
// replaced for that reason: a file whose bytes do not make sense is first kept aside as a
// copy next to it ("<name>.unreadable", else "<name>.unreadable-2" …), and one that cannot be
// opened (permissions, another account's) is not written at all. Either is said in one sentence.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform {

struct KeptFile {
    //! What reading found.
    enum class State { missing, read, unreadable };
    State state = State::missing;
    //! The bytes when read.
    std::string bytes;
    //! errno of a file that cannot be read.
    int error = 0;

    static KeptFile read(const std::filesystem::path& file);
    //! Read, and nothing in it but white space: nothing of the user's to keep.
    bool blank() const { return state == State::read && bytes.find_first_not_of(" \t\r\n") == std::string::npos; }

    //! Keeps `bytes` of `file` aside, in a copy next to it: the first free "<name>.unreadable",
    //! "<name>.unreadable-2" … or one that holds the same bytes already. The copy's path, or
    //! none when no copy could be written (then the file must not be replaced).
    static std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file, std::string_view bytes);

    //! Why `bytes` are not a JSON object, as the user finds it in the file ("it is not valid
    //! JSON at line 3", "it holds no object").
    static std::string whyNotAnObject(const std::string& bytes);

    //! "The <what> file “…” cannot be read (<why>); <then> and leaves the file as it is."
    static std::string unreadableSentence(std::string_view what, const std::filesystem::path& file, int error,
                                          std::string_view then);
    //! "The <what> file “…” could not be read (<why>); it was kept as “…”, and <then>." With no
    //! copy: "…; no copy of it could be kept, so <then> and leaves the file as it is."
    static std::string damagedSentence(std::string_view what, const std::filesystem::path& file, std::string_view why,
                                       const std::optional<std::filesystem::path>& kept, std::string_view then);
};

}  // namespace kelvane::platform
