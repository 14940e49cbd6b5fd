// POST "/mail-draft": hands a reply to the mail program as a draft the user reviews.
// Nothing is sent and nothing is stored; the request is only recorded.
#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/api/APIServer.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/MailComposer.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

void APIServer::handleMailDraft(const Data& body, const Headers& headers, const ConnectionPtr& connection) {
    auto request = MailDraftRequest::decode(body);
    if (!request || trimmedWhiteSpace(request->body).empty()) {
        protokolliere(connection, "/mail-draft", protokollFrageUnlesbar(body, {"body"}), headers, std::nullopt,
                      std::nullopt, std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", MailDraftRequest::failureMessage}});
        return;
    }
    // The mail program is started with the texts as its arguments, which cannot hold a NUL.
    const std::vector<std::pair<const char*, const std::optional<std::string>*>> texts = {
        {"to", &request->to}, {"subject", &request->subject}};
    std::optional<std::string> withNul;
    if (request->body.find('\0') != std::string::npos) withNul = "body";
    for (const auto& [name, text] : texts)
        if (*text && (*text)->find('\0') != std::string::npos) withNul = name;
    if (withNul) {
        protokolliere(connection, "/mail-draft", protokollFrageUnlesbar(body, {"body"}), headers, std::nullopt,
                      std::nullopt, std::nullopt);
        sendJSON(connection, 400, "Bad Request", {{"error", "\"" + *withNul + "\" must not contain NUL characters."}});
        return;
    }
    std::string question;
    for (const auto* part : {&request->to, &request->subject}) {
        if (!*part) continue;
        if (!question.empty()) question += " \xC2\xB7 ";
        question += **part;
    }
    protokolliere(connection, "/mail-draft", question, headers, std::nullopt, std::nullopt, std::nullopt);
    // The answer waits for the mail program: a draft it did not take is no draft opened.
    ThreadPool::shared().post([connection, request = std::move(*request)] {
        if (auto failure = MailComposer::handOffFailure(request.to, request.subject.value_or(""), request.body)) {
            if (failure->noMailProgram)
                sendJSON(connection, 503, "Service Unavailable",
                         {{"error",
                           "No mail program is set up on this computer to open the draft in (xdg-email "
                           "found none)."}});
            else if (failure->tooLong)
                sendJSON(connection, 413, "Payload Too Large", {{"error", failure->sentence}});
            else
                sendJSON(connection, 500, "Internal Server Error", {{"error", failure->sentence}});
            return;
        }
        sendJSON(connection, 200, "OK", {{"status", "draft opened"}});
    });
}

}  // namespace kelvane
