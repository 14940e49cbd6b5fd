/*
 * Turns a reply into a draft in the user's mail program and reports how that went. The recipient
 * and subject are normalised first, then the length is checked, and only then is the external
 * program run. Each failure is written to both logs and returned as a sentence with flags that
 * tell the caller which kind it was. The hand-off blocks, so openDraft moves it to the thread
 * pool.
 */
#include "KelvaneCore/services/MailComposer.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Process.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvane {
namespace {}  // namespace

// Entries must be lower case, as they are compared with a lower-cased subject. The comparison is
// by bytes, hence the separate forms with ":" and the full-width "：". The array size has to match
// the list: a slot left empty would match every subject, and no "Re: " would be added.
const std::array<std::string_view, 17> MailComposer::replyPrefixes = {
    "re:", "aw:",   "antw:",  "sv:",   "vs:",    "odp:",  "ynt:",   "res:", "rif:",
    "r:",  "回复:", "回复：", "答复:", "答复：", "回覆:", "回覆：", "رد:",
};

std::optional<std::string> MailComposer::emailAddress(std::string_view text) {
    auto open = text.rfind('<');
    auto close = text.rfind('>');
    // Once a bracket pair is found, its content decides alone: without an "@" inside, the result
    // is nothing, even if the text before it has one.
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        std::string_view inner = trimmedEndsView(text.substr(open + 1, close - open - 1), textends::spacesAndTabs);
        if (inner.find('@') != std::string_view::npos) return std::string(inner);
        return std::nullopt;
    }
    std::string_view whole = trimmedEndsView(text, textends::spacesAndTabs);
    if (whole.find('@') != std::string_view::npos && whole.find(' ') == std::string_view::npos)
        return std::string(whole);
    return std::nullopt;
}

std::string MailComposer::replySubject(std::string_view subject) {
    std::string_view trimmed = trimmedEndsView(subject, textends::spacesAndTabs);
    // The lower-cased copy serves only the comparison, so "AW: Offer" comes back unchanged, while
    // "Offer" becomes "Re: Offer".
    std::string lower = textFolding::lowercased(trimmed);
    for (auto prefix : replyPrefixes)
        if (std::string_view(lower).substr(0, prefix.size()) == prefix) return std::string(trimmed);
    return "Re: " + std::string(trimmed);
}

bool MailComposer::handOff(const std::optional<std::string>& to, const std::string& subject, const std::string& body,
                           LogManager& log) {
    return !handOffFailure(to, subject, body, log);
}

std::optional<MailComposer::Failure> MailComposer::handOffFailure(const std::optional<std::string>& to,
                                                                  const std::string& subject, const std::string& body,
                                                                  LogManager& log) {
    // Text without a usable address counts as no recipient; the draft is still opened.
    std::optional<std::string> address = to ? emailAddress(*to) : std::nullopt;
    const std::string reply = replySubject(subject);
    // The texts travel on command lines; one too long for them is refused before anything
    // starts, though a missing xdg-email is told first.
    if (!platform::Desktop::emailFitsOnACommandLine(address, reply, body) &&
        platform::Process::findOnPath("xdg-email")) {
        CoreLog::write("MAIL DRAFT", "too long for a command line: " + std::to_string(body.size()) + " bytes");
        log.log(std::string(tooLongSentence), LogLevel::error);
        return Failure{std::string(tooLongSentence), false, true};
    }
    auto result = platform::Desktop::composeEmail(address, reply, body);
    if (result.succeeded()) {
        log.log("Reply draft opened in your mail program – review and send it there.", LogLevel::success);
        return std::nullopt;
    }
    // A run that left no failure text is described by its exit status instead.
    std::string brief = result.failure.empty()
                            ? "xdg-email exited with status " + std::to_string(result.exitStatus) + "."
                            : result.failure;
    CoreLog::write("MAIL DRAFT", "script error: " + brief);
    std::string sentence = "The mail draft could not be created: " + brief;
    log.log(sentence, LogLevel::error);
    // xdg-email exits with 3 when it finds no mail program to hand the message to.
    const bool missing =
        (result.exitStatus == -1 && !platform::Process::findOnPath("xdg-email")) || result.exitStatus == 3;
    return Failure{std::move(sentence), missing};
}

void MailComposer::openDraft(const std::optional<std::string>& to, const std::string& subject,
                             const std::string& body) {
    // The lambda captures copies because the caller's strings may be gone when it runs. The result
    // is dropped; the log tells the outcome.
    ThreadPool::shared().post([to, subject, body] { handOff(to, subject, body); });
}

}  // namespace kelvane
