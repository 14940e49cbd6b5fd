// What the bubbles of one chat do beyond drawing, on QtCore only: the kind of a source chip
// (worked out from stored file names, never by decrypting), opening a source, the mail
// reply, filing a form read-out once, proposing a document type, the trace and the context
// used, the context-menu flags and the links of answer text. It holds the view state the
// chat's sheets are presented from.
#pragma once

#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/store/KBRecords.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class ChatViewModel;

//! The sheet a chip asks for.
struct SourcePreviewTarget {
    enum class Kind { pdf, qa, mail };
    Kind kind = Kind::pdf;
    std::filesystem::path url;  // pdf
    std::string title;          // pdf: the source's document
    std::optional<int> page;    // pdf
    std::string docId;
    std::string question;                       // qa: the source's document
    std::vector<std::string> sections{};        // mail: the texts of its sections in order
    std::optional<std::size_t> citedSection{};  // mail: the cited one among them
    bool operator==(const SourcePreviewTarget&) const = default;
};

//! A form read-out for which the document-type sheet opens.
struct Typvorschlag {
    std::string id;  // fresh for every proposal
    nlohmann::json daten;
};

class ChatAnswerActions final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatAnswerActions)

public:
    //! The view the document-type proposal is presented with, once registered.
    static constexpr const char* typeSheetView = "DokumenttypAusAuslesungSheet";

    struct Hooks {
        //! Shows a document in its knowledge store.
        std::function<void(const std::string& docId)> openDocument{};
        //! Default: the desktop's browser.
        std::function<void(const QUrl&)> openUrl{};
        //! Default: MailComposer::openDraft.
        std::function<void(const std::optional<std::string>&, const std::string&, const std::string&)> mailDraft{};
        //! Default: the "answer-trace" scene.
        std::function<void(const AnswerTraceTarget&)> openTrace{};
        //! The host's own links ("kelvane:kb"); true when handled.
        std::function<bool(const QString&)> openLink{};
    };

    enum class ChipKind { qa, pdf, mail, document };
    enum class TraceButton { none, trace, context };

    ChatAnswerActions(ChatViewModel& model, Hooks hooks);
    ~ChatAnswerActions() override;

    ChatViewModel& model() const { return model_; }

    // ---- Sources ----

    //! Decoded sources; none when absent or undecodable.
    static std::vector<RAGSource> sources(const ChatMessage& message);
    bool showsSources() const;
    //! Whether the chip row is drawn: sources shown, some there, not a no-information answer.
    bool showsChips(const ChatMessage& message) const;
    ChipKind chipKind(const RAGSource& source) const;
    //! The store of a chip: only with both name and id, the store of that id.
    std::optional<KBProject> chipProject(const RAGSource& source) const;
    //! A click on a chip: the question-and-answer sheet, the PDF (decrypted now, into the
    //! private preview folder) at the page where `excerpt` begins, the e-mail beside the chat
    //! with the cited section in view, or the document in its store.
    //! `words` are those of the answer's sentence that cites it; the page found is kept under
    //! `key` (a message's citation) for its chip.
    void clickChip(const RAGSource& source, const std::optional<std::string>& excerpt = std::nullopt,
                   const std::vector<std::string>& words = {}, const std::string& key = {});
    //! The page the chip of citation `number` (from 1) of a message shows: the page of a PDF
    //! that holds the citing sentence best, once found off the main thread (a `changed` tells),
    //! the source's own page until then.
    std::optional<int> chipPage(const std::string& messageId, const std::string& answerText, std::size_t number,
                                const RAGSource& source);
    //! A click on citation `number` (from 1) of a message of this chat: its source, with the
    //! excerpt the answer was given from.
    void clickCitation(const std::string& messageId, std::size_t number);
    //! The readable file if it is a PDF, else the document in its store.
    void openSource(const RAGSource& source, const std::optional<std::string>& excerpt = std::nullopt,
                    const std::vector<std::string>& words = {});
    //! The text of excerpt `number` (from 1) as the model was given it, from the answer's trace.
    static std::optional<std::string> citedExcerpt(const ChatMessage& message, std::size_t number);

    // ---- Actions ----

    std::optional<ChatAnswerRules::MailReply> replyMail(const ChatMessage& message) const;
    void openMailDraft(const ChatMessage& message);
    //! A read-out in a one-store chat whose photo is found.
    bool offersSaveForm(const ChatMessage& message) const;
    bool isFiled(const ChatMessage& message) const { return abgelegteAuslesungen_.contains(message.id); }
    //! The name of the document that held the read-out's photo before it was saved, which
    //! kept its own rows and values; none when the save made the document.
    std::optional<std::string> filedBefore(const ChatMessage& message) const;
    bool isFiling(const ChatMessage& message) const { return filing_.contains(message.id); }
    //! Files the photo with the read-out once; a second press while it runs does nothing.
    void saveForm(const ChatMessage& message);
    bool offersDocumentType(const ChatMessage& message) const;
    void proposeDocumentType(const ChatMessage& message);
    bool showsTraceButton() const;
    TraceButton traceButton(const ChatMessage& message) const;
    static bool hasTrace(const ChatMessage& message) { return message.traceJSON && !message.traceJSON->empty(); }
    void openTrace(const ChatMessage& message);
    void inspectContext(const ChatMessage& message);
    void setPinned(const ChatMessage& message, bool on);
    void setExcluded(const ChatMessage& message, bool on);
    void compact(const ChatMessage& message);
    //! A link in answer text: web addresses to the browser, "kelvane:" ones to the host,
    //! anything else nowhere.
    void activateLink(const QString& link);

    // ---- Presented state ----

    const std::optional<SourcePreviewTarget>& previewTarget() const { return previewTarget_; }
    const std::optional<std::vector<RAGEngine::UsedContextEntry>>& contextInspection() const {
        return contextInspection_;
    }
    const std::optional<Typvorschlag>& typvorschlag() const { return typvorschlag_; }
    void clearPreview() { previewTarget_.reset(); }
    void clearInspection() { contextInspection_.reset(); }
    void clearTypvorschlag() { typvorschlag_.reset(); }
    //! A string that changes whenever what every bubble shows of this state changes.
    std::string signature() const;
    //! A string that changes whenever what the bubble of `message` shows of this state
    //! changes (its form saved or being saved, the pages of its chips): only that bubble is
    //! drawn anew.
    std::string signature(const ChatMessage& message) const;

Q_SIGNALS:
    void changed();
    void previewRequested();
    void inspectionRequested();
    void typvorschlagRequested();

private:
    void setPreview(SourcePreviewTarget target);
    const std::vector<ChatMessage>& session() const;
    void notePage(const std::string& key, std::optional<int> page);

    ChatViewModel& model_;
    Hooks hooks_;
    std::set<std::string> abgelegteAuslesungen_;
    //! Of those, the ones whose photo the store held already, with that document's name.
    std::map<std::string, std::string> filedBefore_;
    std::set<std::string> filing_;
    std::optional<SourcePreviewTarget> previewTarget_;
    std::optional<std::vector<RAGEngine::UsedContextEntry>> contextInspection_;
    std::optional<Typvorschlag> typvorschlag_;
    std::map<std::string, std::optional<int>> pages_;
    std::set<std::string> pagesAsked_;
    std::uint64_t opens_ = 0;
    KeyedTask openTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
