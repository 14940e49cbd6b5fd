// The chat's command vocabulary: the four built-in slash commands with their hints,
// the suggestions shown while a command is typed, the image test, and the lookup of a
// typed "/name question" among the user's quick commands. Carrying a command out is
// the chat window's work.
//
// Quick commands are records of the store; the functions here take any record with a
// `name` and a `prompt`, and the lookup uses the record's own static normalizedName().
#pragma once

#include <concepts>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

//! Posted on NotificationCenter::shared() whenever a quick command is saved or deleted,
//! with the store id as object (none for a global command).
inline constexpr std::string_view customCommandsChanged = "com.oskadel.kelvane.customCommandsChanged";

template <typename C>
concept QuickCommand = requires(const C& c) {
    { c.name } -> std::convertible_to<std::string>;
    { c.prompt } -> std::convertible_to<std::string>;
};

template <typename C>
concept NormalisableQuickCommand = QuickCommand<C> && requires(const std::string& typed) {
    { C::normalizedName(typed) } -> std::convertible_to<std::string>;
};

struct ChatBefehle {
    struct Vorschlag {
        std::string name;  // without the slash
        std::string hint;  // for a quick command: its whole instruction
        bool operator==(const Vorschlag&) const = default;
    };

    struct Gruppe {
        std::string title;  // "Actions" or "Quick Commands"
        std::vector<Vorschlag> items;
        bool operator==(const Gruppe&) const = default;
    };

    //! Commands that read an attached image.
    static const std::set<std::string>& brauchenBild();

    //! The built-ins in their fixed order, the hint of "extract" chosen by the image.
    static std::vector<Vorschlag> eingebaute(bool bildAngehaengt);

    //! Suggestions for the input so far: nothing unless it begins with "/" and holds no
    //! white space; built-ins first, then quick commands (one per name, sorted).
    template <QuickCommand C>
    static std::vector<Gruppe> vorschlaege(std::string_view entwurf, bool bildAngehaengt,
                                           const std::vector<C>& eigene) {
        auto query = searchTerm(entwurf);
        if (!query) return {};
        std::vector<Vorschlag> quick;
        std::set<std::string> seen;
        for (auto it = eigene.rbegin(); it != eigene.rend(); ++it) {
            std::string name = it->name;
            if (!seen.insert(name).second) continue;  // the one nearest the end wins
            if (name.compare(0, query->size(), *query) == 0) quick.push_back({name, std::string(it->prompt)});
        }
        return gruppen(*query, bildAngehaengt, std::move(quick));
    }

    //! Whether the input's first word is "/extract" or "/to-json", in any letter case.
    static bool brauchtBild(std::string_view text);

    //! Splits a command line into its command word (without the slash) and the rest:
    //! nothing unless the trimmed text begins with "/" and is longer than the slash.
    static std::optional<std::pair<std::string, std::string>> commandLine(std::string_view text);

    //! The quick command typed as "/name question" and the question (trimmed, possibly
    //! empty). Searches from the end of the list, so the caller puts the preferred last.
    template <NormalisableQuickCommand C>
    static std::optional<std::pair<C, std::string>> resolve(std::string_view text, const std::vector<C>& commands) {
        auto line = commandLine(text);
        if (!line) return std::nullopt;
        std::string name = C::normalizedName(line->first);
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (std::string(it->name) == name) return std::pair<C, std::string>(*it, line->second);
        }
        return std::nullopt;
    }

private:
    //! The lower-cased query after the slash, or nothing when no suggestion applies.
    static std::optional<std::string> searchTerm(std::string_view entwurf);
    static std::vector<Gruppe> gruppen(const std::string& query, bool bildAngehaengt, std::vector<Vorschlag> quick);
};

}  // namespace kelvane
