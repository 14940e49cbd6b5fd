// Hands a reply written in the system to the user's mail program as a new, visible
// message (xdg-email): a reply subject, the text and at most one recipient. Nothing is
// sent; the user reviews and sends it there. The program gets an argument list, never
// a shell command, so the body arrives as written.
#pragma once

#include "KelvaneCore/services/LogManager.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct MailComposer {
    //! Compared with the lower-cased subject, in this order.
    static const std::array<std::string_view, 17> replyPrefixes;
    static constexpr std::string_view tooLongSentence =
        "The draft is too long to hand to the mail program; shorten it, or copy it into a new message yourself.";

    //! Starts the hand-off on the shared thread pool and returns at once; the outcome
    //! goes to the shared log and the core log ("MAIL DRAFT").
    static void openDraft(const std::optional<std::string>& to, const std::string& subject, const std::string& body);
    //! The hand-off itself, blocking; true when the mail program took the message.
    static bool handOff(const std::optional<std::string>& to, const std::string& subject, const std::string& body,
                        LogManager& log = LogManager::shared());
    struct Failure {
        std::string sentence;  //!< as the log has it
        //! No mail program to take it: xdg-email is not installed, or found no mail program.
        bool noMailProgram = false;
        //! Too long for a command line; nothing was started.
        bool tooLong = false;
    };
    //! The same; none when the mail program took the message.
    static std::optional<Failure> handOffFailure(const std::optional<std::string>& to, const std::string& subject,
                                                 const std::string& body, LogManager& log = LogManager::shared());

    //! The address between the last "<" and a later ">", else the whole trimmed text when
    //! it has an "@" and no blank; nothing otherwise.
    static std::optional<std::string> emailAddress(std::string_view text);
    //! The trimmed subject when it begins with a reply prefix (any letter case), else "Re: " + it.
    static std::string replySubject(std::string_view subject);
};

}  // namespace kelvane
