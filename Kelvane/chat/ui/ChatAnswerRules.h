// The rules behind an answer's bubble on QtCore only: the light Markdown of text blocks,
// the citation numbers and which sources become chips, the chip label, the mail reply an
// answer offers, the photo a form read-out came from, the device symbol, which links open,
// and the texts of the source sheets and the context inspector.
#pragma once

#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/answers/RAGSource.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QCoreApplication>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class ChatAnswerRules {
    Q_DECLARE_TR_FUNCTIONS(ChatAnswerRules)

public:
    //! Each line whose rest after its leading blanks begins with "* " or "- " gets the
    //! bullet "•" in place of the marker; other lines stay as written.
    static QString listMarkers(const QString& text);
    //! Escaped rich text of inline Markdown (emphasis, strong, code, links); markers
    //! without a partner stay literal; line breaks and blanks are kept. None when the
    //! text nests too deep to read.
    static std::optional<QString> inlineMarkdown(const QString& text);
    //! The rich text a text block shows: the marker rule, then the inline Markdown;
    //! the unchanged text, escaped, when that fails. Shown as `shownModelText`.
    static QString renderMarkdown(const QString& text);
    //! A model's text as the window shows it: without the explicit bidi embeddings,
    //! overrides and isolates (U+202A–U+202E, U+2066–U+2069), so that none reorders what
    //! follows it ("\u202Elive" shows "live", not "evil"); every other character is kept.
    static QString shownModelText(const QString& text);

    //! The rendered text with each "[n]" of a source it has (1 to `count`) as a link
    //! "kelvane-cite:n", which opens that source as its chip does.
    static QString linkCitations(const QString& html, std::size_t count);
    //! The source number of a citation link; none for any other link.
    static std::optional<std::size_t> citationOf(const QString& link);

    //! The numbers cited in brackets ("[1, 3]"); ASCII digits only, 0 included.
    static std::set<std::int64_t> citedIndices(const std::string& text);
    //! The 0-based offsets of the sources that become chips: all when nothing is cited,
    //! else those whose number is cited, in list order.
    static std::vector<std::size_t> chipOffsets(std::size_t count, const std::set<std::int64_t>& cited);
    static QString sourceLabel(const RAGSource& source);

    struct MailReply {
        std::string recipient;
        std::string subject;
        bool operator==(const MailReply&) const = default;
    };
    //! The e-mail an answer replies to: the nearest earlier attachment of the session
    //! decides, From and Subject from its first six lines.
    static std::optional<MailReply> replyMail(const ChatMessage& message, const std::vector<ChatMessage>& session);
    //! The answer without its citation markers (and the one blank before each).
    static std::string mailBody(const std::string& text);
    //! The photo of the nearest earlier user message that carries one.
    static std::optional<Data> formularbild(const ChatMessage& message, const std::vector<ChatMessage>& session);
    static std::string deviceSymbol(const std::string& device);
    //! Only web addresses leave the program from answer text.
    static bool opensInBrowser(const QUrl& url);

    //! The model stopped this answer before its end: at its length limit or as it kept
    //! repeating itself (its trace's stop reason says so).
    static bool cutOffAtLimit(const ChatMessage& message);
    //! The line under such an answer, saying why it ends there.
    static QString cutOffLine(const ChatMessage& message);

    //! How many characters of a message its bubble shows. Qt lays a label's text out anew at
    //! every width, about 3 ms a thousand characters, on the window's own thread.
    static constexpr std::size_t shownCharacters = 20'000;
    struct ShownText {
        std::string_view text;       //!< the start shown, ending on a whole character
        std::size_t characters = 0;  //!< of the whole text
        bool shortened = false;
    };
    //! The part of `text` (UTF-8) a bubble shows: all of it up to `shownCharacters`
    //! characters, else its first ones; one pass over the bytes, no copy.
    static ShownText shownText(std::string_view text);
    //! The same start of a text being streamed in: its first `shownCharacters` characters.
    static QString shownStart(const QString& text);
    //! The line under a shortened message, with the whole text's length.
    static QString shortenedLine(std::size_t characters);
    //! The same under a shortened text of the trace, which "Copy JSON" copies whole.
    static QString shortenedTextLine(std::size_t characters);

    //! The answer of a stored question-and-answer chunk: after the first "\nA: ", else all.
    static QString qaAnswer(const std::string& chunk);
    //! "[i] document · Page p" for the entry at `index` (from 0).
    static QString inspectorLabel(std::size_t index, const RAGEngine::UsedContextEntry& entry);
    //! "%.3f" with a full stop whatever the locale.
    static QString inspectorScore(float score);

    //! The thumbnail's size: the photo fitted into 280 × 280.
    static QSizeF thumbnailSize(const QSizeF& photo);
    //! The large view's fit size: the photo, at most 80 % of the screen's available area
    //! (1152 × 720 without a screen).
    static QSizeF fitSize(const QSizeF& photo, const std::optional<QSizeF>& screen);
    static QString sizeText(const QSizeF& photo);
};

}  // namespace kelvane
