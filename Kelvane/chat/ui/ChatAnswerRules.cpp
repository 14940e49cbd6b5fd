/*
 * Works out what a bubble shows from the messages alone; nothing but compiled patterns is kept
 * between calls. Answer text passes through renderMarkdown, which yields HTML that linkCitations
 * can fill with citation links, and citationOf reads such a link back into its number. The mail
 * reply and the form photo are found by walking back from an answer to earlier user messages.
 * shownText and shownStart cut long text at the same limit, one on UTF-8 and one on UTF-16, and
 * must go on counting characters alike.
 */
#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/chat/ChatStore.h"

#include "Kelvane/ui/LatinDigits.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/views/InlineMarkdown.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace kelvane {

namespace {

// Double quotes are escaped too, so the result fits between tags as well as inside the
// double-quoted href built below.
QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Compares ids, so a copy of a message is found as well. Callers must test for end() before
// walking back from the result.
std::vector<ChatMessage>::const_iterator positionOf(const ChatMessage& message,
                                                    const std::vector<ChatMessage>& session) {
    return std::find_if(session.begin(), session.end(), [&](const ChatMessage& m) { return m.id == message.id; });
}

}  // namespace

// Turns list markers at the start of a line into bullets and keeps the indentation: "  - milk"
// becomes "  • milk". The blank after the marker is required, so "-5" and "**bold**" stay as they
// are.
QString ChatAnswerRules::listMarkers(const QString& text) {
    QStringList lines = text.split('\n', Qt::KeepEmptyParts);
    for (QString& line : lines) {
        qsizetype blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        const QStringView rest = QStringView(line).mid(blanks);
        if (rest.startsWith(u"* ") || rest.startsWith(u"- "))
            line = line.left(blanks) + QChar(0x2022) + rest.mid(1).toString();
    }
    return lines.join('\n');
}

std::optional<QString> ChatAnswerRules::inlineMarkdown(const QString& text) {
    // Both sides count in UTF-16 units, so QString's buffer can be passed without conversion.
    const auto parsed =
        InlineMarkdown::tokenize(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
    // No result means the text could not be tokenized; renderMarkdown then shows it as plain
    // escaped text.
    if (!parsed) return std::nullopt;
    const QString visible = QString::fromUtf16(parsed->text.data(), static_cast<qsizetype>(parsed->text.size()));
    QString html;
    for (const auto& run : parsed->runs) {
        // Run offsets refer to the visible text, so each piece is cut first and escaped
        // afterwards. Escaping first would shift them: "a<b" has 3 units, "a&lt;b" has 6.
        QString piece = escaped(visible.mid(static_cast<qsizetype>(run.start), static_cast<qsizetype>(run.length)));
        piece.replace('\n', QStringLiteral("<br/>"));
        // The order of these tests is the order of nesting, code innermost and the link outermost.
        // Text both strong and emphasized becomes <b><i>x</i></b>.
        if (run.intents & InlineMarkdown::code) piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (run.intents & InlineMarkdown::strikethrough) piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        if (run.intents & InlineMarkdown::emphasis) piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.intents & InlineMarkdown::strong) piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (run.intents & InlineMarkdown::link) {
            // The target is escaped as well, or a quote in it would end the attribute early.
            const QString target = QString::fromUtf16(run.target.data(), static_cast<qsizetype>(run.target.size()));
            piece = QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(target), piece);
        }
        html += piece;
    }
    return html;
}

QString ChatAnswerRules::shownModelText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These are the Unicode embedding, override and isolate controls, which can make text
        // display in another order than it is stored. All lie outside the surrogate range, so
        // testing single units leaves surrogate pairs whole.
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) continue;
        out += c;
    }
    return out;
}

QString ChatAnswerRules::renderMarkdown(const QString& given) {
    // Removed before the lists are handled, so a control character in front of "- " does not hide
    // the marker.
    const QString text = shownModelText(given);
    const auto html = inlineMarkdown(listMarkers(text));
    // The fallback starts from the text without bullets, so its list markers appear as typed.
    const QString body = html ? *html : escaped(text).replace('\n', QStringLiteral("<br/>"));
    // pre-wrap keeps runs of blanks, such as the indentation listMarkers leaves in place, which
    // HTML would otherwise collapse.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + body + QStringLiteral("</span>");
}

// Only a marker with a single number of up to four digits can become a link; "[1, 2]" remains
// text.
QString ChatAnswerRules::linkCitations(const QString& html, std::size_t count) {
    // Only outside tags, so an address or an attribute holding "[2]" stays as it is.
    static const QRegularExpression citation(QStringLiteral("\\[(\\d{1,4})\\](?![^<]*>)"));
    QString out;
    qsizetype from = 0;
    auto matches = citation.globalMatch(html);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto number = match.captured(1).toULongLong();
        out += html.mid(from, match.capturedStart() - from);
        // With three sources "[2]" becomes a link, while "[0]" and "[7]" are copied unchanged
        // because no source answers to them.
        if (number >= 1 && number <= count)
            out += QStringLiteral("<a href=\"kelvane-cite:%1\">[%1]</a>").arg(number);
        else
            out += match.captured(0);
        from = match.capturedEnd();
    }
    // Adds what follows the last marker; without any marker this is the whole input.
    return out + html.mid(from);
}

// The reverse of linkCitations: "kelvane-cite:12" gives 12, while a missing number, letters or 0
// give nothing. No upper bound is applied, so the caller has to compare the number with its
// sources.
std::optional<std::size_t> ChatAnswerRules::citationOf(const QString& link) {
    static const QString prefix = QStringLiteral("kelvane-cite:");
    if (!link.startsWith(prefix)) return std::nullopt;
    bool ok = false;
    const auto number = link.mid(prefix.size()).toULongLong(&ok);
    if (!ok || number == 0) return std::nullopt;
    return static_cast<std::size_t>(number);
}

// Collects the numbers of single and grouped markers: "[1, 3] and [2]" gives 1, 2 and 3. The set
// drops repeats.
std::set<std::int64_t> ChatAnswerRules::citedIndices(const std::string& text) {
    static const QRegularExpression marker(QStringLiteral("\\[([\\d\\s,]+)\\]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    std::set<std::int64_t> cited;
    if (!marker.isValid()) return cited;
    auto matches = marker.globalMatch(QString::fromStdString(text));
    while (matches.hasNext()) {
        const QString group = matches.next().captured(1);
        QString piece;
        // Closes the number gathered so far. Runs of separators such as ", " call it with an empty
        // piece, which it ignores.
        auto take = [&] {
            if (piece.isEmpty()) return;
            const std::string digits = piece.toStdString();
            std::int64_t value = 0;
            const bool ascii = std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; });
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // The pattern also lets through digits of other scripts, which the ASCII test drops. A
            // number too large for 64 bits fails in from_chars and is left out instead of wrapping
            // around.
            if (ascii && error == std::errc{} && end == digits.data() + digits.size()) cited.insert(value);
            piece.clear();
        };
        for (const QChar c : group) {
            if (c.isNumber())
                piece += c;
            else
                take();
        }
        // The last number of a group has no separator after it and would be lost without this
        // call.
        take();
    }
    return cited;
}

// Returns positions from 0 for citations from 1: of four sources with 2 and 4 cited, 1 and 3
// remain. If nothing is cited, all chips stay; if only numbers beyond the sources are cited, none
// do.
std::vector<std::size_t> ChatAnswerRules::chipOffsets(std::size_t count, const std::set<std::int64_t>& cited) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < count; ++i)
        if (cited.empty() || cited.contains(static_cast<std::int64_t>(i) + 1)) offsets.push_back(i);
    return offsets;
}

// Builds store, document and heading from left to right, as in "Store › Report › Intro, p. 3".
// Absent parts, and an empty heading, leave no separator behind.
QString ChatAnswerRules::sourceLabel(const RAGSource& source) {
    const QString separator = QStringLiteral(" \u203A ");
    QString label = QString::fromStdString(source.document);
    if (source.projectName) label = QString::fromStdString(*source.projectName) + separator + label;
    if (source.heading && !source.heading->empty()) label += separator + QString::fromStdString(*source.heading);
    if (source.page) return tr("%1, p. %2").arg(label).arg(*source.page);
    return label;
}

std::optional<ChatAnswerRules::MailReply> ChatAnswerRules::replyMail(const ChatMessage& message,
                                                                     const std::vector<ChatMessage>& session) {
    if (message.role != ChatRole::assistant || message.text.starts_with("\u274C")) return std::nullopt;
    const auto at = positionOf(message, session);
    if (at == session.end()) return std::nullopt;
    // A reverse iterator made from `at` begins at the message just before the answer, so the
    // nearest earlier attachment is met first.
    for (auto it = std::make_reverse_iterator(at); it != session.rend(); ++it) {
        if (it->role != ChatRole::user || !it->attachmentName) continue;
        const QString extension = QFileInfo(QString::fromStdString(*it->attachmentName)).suffix().toLower();
        // The nearest attachment decides. If it is no e-mail the search ends, so an answer about a
        // later file is not offered as a reply to an older mail.
        if (extension != QLatin1String("eml") && extension != QLatin1String("msg")) return std::nullopt;
        if (!it->attachmentText) return std::nullopt;
        MailReply reply;
        const QStringList lines = QString::fromStdString(*it->attachmentText).split('\n', Qt::KeepEmptyParts);
        // Only the first six lines count as the header, so a quoted "From: " further down does not
        // change the recipient. The offsets 6 and 9 are the lengths of the two prefixes.
        for (qsizetype i = 0; i < std::min<qsizetype>(6, lines.size()); ++i) {
            if (lines[i].startsWith(QLatin1String("From: "))) reply.recipient = lines[i].mid(6).toStdString();
            if (lines[i].startsWith(QLatin1String("Subject: "))) reply.subject = lines[i].mid(9).toStdString();
        }
        // A reply needs a recipient; a missing subject is left empty.
        if (reply.recipient.empty()) return std::nullopt;
        return reply;
    }
    return std::nullopt;
}

// Takes one whitespace character before the marker along with it, so "as agreed [1, 2]." becomes
// "as agreed." without a gap before the full stop.
std::string ChatAnswerRules::mailBody(const std::string& text) {
    static const QRegularExpression marker(QStringLiteral("\\s?\\[\\d+(,\\s*\\d+)*\\]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return QString::fromStdString(text).remove(marker).toStdString();
}

std::optional<Data> ChatAnswerRules::formularbild(const ChatMessage& message, const std::vector<ChatMessage>& session) {
    const auto at = positionOf(message, session);
    if (at == session.end()) return std::nullopt;
    // Walks back to the nearest user message with a photo. Messages without one are passed over,
    // whatever else they carry.
    for (auto it = std::make_reverse_iterator(at); it != session.rend(); ++it)
        if (it->role == ChatRole::user && it->imageData) return it->imageData;
    return std::nullopt;
}

std::string ChatAnswerRules::deviceSymbol(const std::string& device) {
    const QString lower = QString::fromStdString(device).toLower();
    // Tested first because the rest of the name may hold one of the words below: "REST iPad" is
    // "network". An empty or unknown name ends at "iphone".
    if (lower.startsWith(QLatin1String("rest "))) return "network";
    if (lower.contains(QLatin1String("ipad"))) return "ipad";
    if (lower.contains(QLatin1String("mac"))) return "desktopcomputer";
    return "iphone";
}

// Names the schemes that are allowed, so file: links and any other scheme are refused without
// being listed.
bool ChatAnswerRules::opensInBrowser(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool ChatAnswerRules::cutOffAtLimit(const ChatMessage& message) {
    return ChatStore::cutOffByModel(message);
}

// Only chooses the wording and does not test whether the answer was cut off; that is for
// cutOffAtLimit. Any stop reason other than a loop gets the length line.
QString ChatAnswerRules::cutOffLine(const ChatMessage& message) {
    if (ModelReply::endedInALoop(ChatStore::stopReasonOf(message)))
        return tr("The answer was cut off as the model kept repeating itself – it ends here, not complete.");
    return tr("The answer was cut off at the model's length limit – it ends here, not complete.");
}

ChatAnswerRules::ShownText ChatAnswerRules::shownText(std::string_view text) {
    ShownText shown{text, 0, false};
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character begins at every byte that does not continue a sequence.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Remembers the byte where the first character beyond the limit begins, so no sequence is
        // split. With a limit of 3, "äbcd" is cut at byte 4 and leaves "äbc". Counting goes on to
        // the end, as the notice names the full number.
        if (shown.characters == shownCharacters) cut = i;
        ++shown.characters;
    }
    // A text of exactly the limit is shown whole and not marked as shortened.
    if (shown.characters > shownCharacters) {
        shown.text = text.substr(0, cut);
        shown.shortened = true;
    }
    return shown;
}

namespace {

QString shownCount(std::size_t count) {
    return latinDigits(QLocale().toString(static_cast<qulonglong>(count)));
}

}  // namespace

QString ChatAnswerRules::shownStart(const QString& text) {
    // Characters counted as shownText counts them: a surrogate pair is one and stays whole.
    qsizetype end = 0;
    // A surrogate pair advances by two units but counts once; a lone surrogate advances by one.
    // With a limit of 3, "a", a pair and "b" end at unit 4.
    for (std::size_t count = 0; end < text.size() && count < shownCharacters; ++count)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return end == text.size() ? text : text.left(end);
}

// Both numbers go into one arg() call, which replaces the places in a single pass, so an inserted
// text is not searched for placeholders again.
QString ChatAnswerRules::shortenedLine(std::size_t characters) {
    return tr("Shortened in the window \u2013 the message has %1 characters; its first %2 are shown.")
        .arg(shownCount(characters), shownCount(shownCharacters));
}

QString ChatAnswerRules::shortenedTextLine(std::size_t characters) {
    return tr("Shortened in the window \u2013 the text has %1 characters; its first %2 are shown, "
              "\u201CCopy JSON\u201D copies all of it.")
        .arg(shownCount(characters), shownCount(shownCharacters));
}

// Cuts at the first marker only: "Q: Open?\nA: 9 to 5" gives "9 to 5", and a later "\nA: " stays
// part of the answer. A chunk without the marker is shown whole.
QString ChatAnswerRules::qaAnswer(const std::string& chunk) {
    static constexpr std::string_view marker = "\nA: ";
    const auto at = chunk.find(marker);
    if (at == std::string::npos) return QString::fromStdString(chunk);
    return QString::fromStdString(chunk.substr(at + marker.size()));
}

// The index counts from 0 and the label from 1, so the first entry reads "[1] Report · Page 4".
QString ChatAnswerRules::inspectorLabel(std::size_t index, const RAGEngine::UsedContextEntry& entry) {
    QString label = QStringLiteral("[%1] ").arg(index + 1) + QString::fromStdString(entry.document);
    if (entry.page) label += QStringLiteral(" \u00B7 ") + tr("Page %1").arg(*entry.page);
    return label;
}

QString ChatAnswerRules::inspectorScore(float score) {
    return QString::number(static_cast<double>(score), 'f', 3);
}

QSizeF ChatAnswerRules::thumbnailSize(const QSizeF& photo) {
    // An empty size has no ratio to scale by and gets no thumbnail. Other photos are scaled up as
    // well as down: 1400 by 700 and 100 by 50 both become 280 by 140.
    if (photo.isEmpty()) return {0, 0};
    return photo.scaled(QSizeF(280, 280), Qt::KeepAspectRatio);
}

// Limits each side by itself and never enlarges. On a 1920 by 1080 screen the limits are 1536 and
// 864, so 4000 by 600 gives 1536 by 600.
QSizeF ChatAnswerRules::fitSize(const QSizeF& photo, const std::optional<QSizeF>& screen) {
    const double width = screen ? 0.8 * screen->width() : 1152.0;
    const double height = screen ? 0.8 * screen->height() : 720.0;
    return {std::min(photo.width(), width), std::min(photo.height(), height)};
}

// Rounds to whole numbers and adds no grouping, whatever the locale: "4032 × 3024".
QString ChatAnswerRules::sizeText(const QSizeF& photo) {
    return QStringLiteral("%1 \u00D7 %2")
        .arg(QString::number(photo.width(), 'f', 0), QString::number(photo.height(), 'f', 0));
}

}  // namespace kelvane
