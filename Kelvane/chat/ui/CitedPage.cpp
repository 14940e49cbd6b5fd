/*
 * Finds the 1-based PDF page that supports a citation, and the section a citation belongs to.
 * citingWords collects the words of the answer's sentences that carry the citation's number;
 * bestPage scores the pages of the cited section by those words. Where that settles nothing,
 * needle cuts a short phrase out of the excerpt or section text and locate searches the PDF for
 * it. ofCitation runs these steps from strongest to weakest and ends at the recorded page. The
 * functions keep no document between calls, so one ofCitation call may load the PDF up to three
 * times.
 */
#include "Kelvane/chat/ui/CitedPage.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace kelvane::CitedPage {

namespace {

// Length of the search phrase in words; a shorter text gives a shorter needle.
constexpr int needleWords = 6;

// Collapsing white space matters as much as the lower case: a phrase wrapped over two lines in the
// PDF still equals the same phrase on one line of the excerpt.
QString folded(const QString& text) {
    return text.toLower().simplified();
}

// A heading line is the section path itself or one of its parts.
bool isHeading(const QString& line, const QStringList& parts, const QString& path) {
    const QString shown = folded(line);
    // Blank lines count as heading, so needle skips them in front of the body too.
    if (shown.isEmpty()) return true;
    if (shown == path) return true;
    for (const auto& part : parts)
        if (shown == part) return true;
    return false;
}

// Words as runs of letters and digits, lower-cased: "€15,000.00" gives "15", "000" and "00"
// on both sides alike.
QStringList tokens(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
            continue;
        }
        if (!word.isEmpty()) words << word;
        word.clear();
    }
    // A word that runs to the end of the text has no separator after it to flush it.
    if (!word.isEmpty()) words << word;
    return words;
}

// How many closing words of a section are searched for to find the page it ends on.
constexpr int tailWords = 6;

}  // namespace

// Gives the distinct words, lower-cased, in order of first appearance. A sentence counts when one
// of its markers lists the number: "[1, 3]" cites both 1 and 3. Empty when no sentence cites it.
std::vector<std::string> citingWords(const std::string& answer, std::size_t number) {
    static const QRegularExpression marker(QStringLiteral("\\[([\\d\\s,]+)\\]"));
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    // Sentences end at a full stop, question or exclamation mark before white space, and at
    // line ends; a marker after the full stop still belongs to the sentence before it.
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])(?:\\s*\\[[\\d\\s,]+\\])*(?:\\s+|$)|\\n+"));
    std::vector<std::string> words;
    std::set<QString> seen;
    const QString text = QString::fromStdString(answer);
    qsizetype from = 0;
    auto take = [&](const QString& sentence) {
        bool cites = false;
        auto markers = marker.globalMatch(sentence);
        while (markers.hasNext() && !cites) {
            auto numbers = digits.globalMatch(markers.next().captured(1));
            while (numbers.hasNext())
                if (numbers.next().captured().toULongLong() == number) cites = true;
        }
        if (!cites) return;
        // Markers go first, or their numbers would be scored as words of the sentence.
        for (const auto& word : tokens(QString(sentence).remove(marker)))
            if (seen.insert(word).second) words.push_back(word.toStdString());
    };
    auto ends = end.globalMatch(text);
    while (ends.hasNext()) {
        const auto match = ends.next();
        // The markers the match swallowed stay with their sentence.
        take(text.mid(from, match.capturedEnd() - from));
        from = match.capturedEnd();
    }
    // The rest after the last sentence end, such as a closing line without a full stop; an empty
    // rest cites nothing.
    take(text.mid(from));
    return words;
}

// Picks the page between the recorded one and the section's end that holds the most telling words.
// `words` must be distinct and split as tokens does, since a repeated word would be counted twice
// per page. None when the PDF cannot be loaded or no page stands out.
std::optional<int> bestPage(const std::filesystem::path& pdf, std::optional<int> recorded,
                            const std::string& sectionText, const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    QPdfDocument document;
    if (document.load(QString::fromStdString(pdf.string())) != QPdfDocument::Error::None) return std::nullopt;
    // Zero-based and clamped: page 12 recorded for a 10-page PDF starts at index 9. A document
    // without pages gives -1 here and ends on the next line.
    const int first = recorded && *recorded >= 1 ? std::min(*recorded, document.pageCount()) - 1 : 0;
    if (first < 0) return std::nullopt;
    std::vector<QStringList> pages;
    QStringList all;
    // Runs parallel to `all`: the page each word stands on, so a run of words may cross a page
    // break.
    std::vector<int> pageOf;
    for (int page = first; page < document.pageCount(); ++page) {
        pages.push_back(tokens(document.getAllText(page).text()));
        for (const auto& word : pages.back()) {
            all << word;
            pageOf.push_back(page);
        }
    }
    // The section ends on the page where its last words end.
    int last = document.pageCount() - 1;
    QString section = QString::fromStdString(sectionText);
    if (section.endsWith(QChar(0x2026))) {
        section.chop(1);
        // The cut may have split the last word.
        if (!section.isEmpty() && !section.back().isSpace())
            while (!section.isEmpty() && section.back().isLetterOrNumber()) section.chop(1);
    }
    QStringList tail = tokens(section);
    if (tail.size() > tailWords) tail = tail.mid(tail.size() - tailWords);
    if (!tail.isEmpty())
        for (qsizetype at = 0; at + tail.size() <= all.size(); ++at) {
            bool same = true;
            for (qsizetype k = 0; k < tail.size() && same; ++k) same = all[at + k] == tail[k];
            if (!same) continue;
            // The page of the tail's last word, not its first, as the tail itself may run over a
            // page break.
            last = pageOf[static_cast<std::size_t>(at + tail.size() - 1)];
            break;
        }
    std::vector<std::set<QString>> held;
    for (int page = first; page <= last; ++page) {
        const auto& list = pages[static_cast<std::size_t>(page - first)];
        held.emplace_back(list.begin(), list.end());
    }
    // For each word, the number of the section's pages that hold it; words on none of them get no
    // entry.
    std::map<QString, int> pagesHolding;
    for (const auto& word : words) {
        const QString w = QString::fromStdString(word);
        for (const auto& set : held)
            if (set.contains(w)) ++pagesHolding[w];
    }
    std::optional<int> best;
    double bestScore = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        double score = 0;
        // Rare words weigh more: in a four-page section a word on one page adds 1, on two pages
        // 0.5 each, and one on all four adds nothing because it tells no page from another.
        for (const auto& [word, count] : pagesHolding)
            if (count < static_cast<int>(held.size()) && held[i].contains(word)) score += 1.0 / count;
        // Strictly greater, so the earliest page wins a tie and a score of 0 picks none.
        if (score > bestScore) {
            bestScore = score;
            best = first + static_cast<int>(i) + 1;
        }
    }
    // A one-page section holds every word on its only page.
    if (!best && held.size() == 1 && !pagesHolding.empty()) best = first + 1;
    return best;
}

// The first words of the body, folded as locate folds the pages. "…ayment due within thir…" gives
// "due within": both cut words are dropped.
std::string needle(const std::string& excerpt, const std::optional<std::string>& headingPath) {
    const QString path = headingPath ? folded(QString::fromStdString(*headingPath)) : QString();
    QStringList parts;
    for (const auto& part : path.split(QStringLiteral(" \u203A "), Qt::SkipEmptyParts)) parts << part.trimmed();
    QString text = QString::fromStdString(excerpt);
    const QChar ellipsis(0x2026);
    // A window cut from a longer section: its first and last words may be pieces of words.
    const bool cutBefore = text.startsWith(ellipsis);
    const bool cutAfter = text.endsWith(ellipsis);
    if (cutBefore) text.remove(0, 1);
    if (cutAfter) text.chop(1);
    QStringList words;
    bool body = false;
    bool dropFirst = cutBefore && !text.isEmpty() && !text.front().isSpace();
    for (const auto& line : text.split(u'\n')) {
        // Headings are skipped only in front of the body; a later line that equals one stays. A
        // window cut at its start begins inside the text, so there nothing is skipped.
        if (!body && !cutBefore && isHeading(line, parts, path)) continue;
        body = true;
        for (const auto& word : folded(line).split(u' ', Qt::SkipEmptyParts)) {
            if (dropFirst) {
                dropFirst = false;
                continue;
            }
            words << word;
            if (words.size() == needleWords) break;
        }
        if (words.size() == needleWords) break;
    }
    // Fewer words than the limit means the loop reached the cut, where the last word may be a
    // piece.
    if (cutAfter && words.size() < needleWords && !words.isEmpty() && !text.back().isSpace()) words.removeLast();
    return words.join(u' ').toStdString();
}

// Searches from the recorded page onwards, never before it. None when the needle is empty, the PDF
// does not load or the phrase is not there.
std::optional<int> locate(const std::filesystem::path& pdf, std::optional<int> recorded, const std::string& needle) {
    if (needle.empty()) return std::nullopt;
    QPdfDocument document;
    if (document.load(QString::fromStdString(pdf.string())) != QPdfDocument::Error::None) return std::nullopt;
    const QString wanted = QString::fromStdString(needle);
    const int first = recorded && *recorded >= 1 ? *recorded - 1 : 0;
    // The pages' texts one after the other, with where each begins, so a needle that runs on
    // to the next page is found on the page it begins on.
    QString all;
    std::vector<std::pair<qsizetype, int>> starts;
    for (int page = first; page < document.pageCount(); ++page) {
        const QString text = folded(document.getAllText(page).text());
        // Pages without text are left out, as their separators would put two spaces where the
        // folded needle has one.
        if (text.isEmpty()) continue;
        // A match not found so far can only end in the text added now.
        const qsizetype from = std::max<qsizetype>(0, all.size() - wanted.size());
        if (!all.isEmpty()) all += u' ';
        starts.emplace_back(all.size(), page);
        all += text;
        const qsizetype at = all.indexOf(wanted, from);
        if (at < 0) continue;
        int found = starts.front().second;
        // The last page that begins at or before the match. With pages beginning at 0, 500 and
        // 900, a match at 480 belongs to the first, even if it ends on the second.
        for (const auto& [offset, index] : starts)
            if (offset <= at) found = index;
        return found + 1;
    }
    return std::nullopt;
}

std::optional<int> find(const std::filesystem::path& pdf, std::optional<int> recorded, const std::string& needle) {
    if (const auto page = locate(pdf, recorded, needle)) return page;
    return recorded;
}

std::optional<int> ofCitation(const std::vector<KBChunkPreview>& sections, std::optional<int> page,
                              const std::optional<std::string>& heading, const std::filesystem::path& pdf,
                              const std::optional<std::string>& excerpt, const std::vector<std::string>& words) {
    const KBChunkPreview* cited = nullptr;
    for (const auto& chunk : sections) {
        const std::optional<int> first = chunk.page ? std::optional<int>(static_cast<int>(*chunk.page)) : std::nullopt;
        // Page and heading must both agree; none on both sides counts as equal. The first such
        // section is taken.
        if (first != page || chunk.headingPath != heading) continue;
        cited = &chunk;
        break;
    }
    if (!words.empty()) {
        const std::string text = cited ? cited->text : excerpt.value_or(std::string());
        if (const auto best = bestPage(pdf, page, text, words)) return best;
    }
    if (excerpt)
        if (const auto found = locate(pdf, page, needle(*excerpt, heading))) return found;
    // The section's own text is the last search; find gives the recorded page back when it fails
    // too.
    if (cited) return find(pdf, page, needle(cited->text, cited->headingPath));
    return page;
}

// Index of the section an excerpt came from: by the whole excerpt, then by its needle, then by
// page and heading.
std::optional<std::size_t> section(const std::vector<KBChunkPreview>& sections, std::optional<int> page,
                                   const std::optional<std::string>& heading,
                                   const std::optional<std::string>& excerpt) {
    std::vector<QString> texts;
    texts.reserve(sections.size());
    for (const auto& s : sections) texts.push_back(folded(QString::fromStdString(s.text)));
    const auto holding = [&](const QString& wanted) -> std::optional<std::size_t> {
        // Every text contains the empty string, so without this an empty phrase would pick the
        // first section.
        if (wanted.isEmpty()) return std::nullopt;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i].contains(wanted)) return i;
        return std::nullopt;
    };
    if (excerpt) {
        // Sections overlap: their first words may stand at the end of the one before too,
        // the whole excerpt only in its own.
        QString whole = QString::fromStdString(*excerpt);
        const QChar ellipsis(0x2026);
        QStringList words = folded(QString(whole).remove(ellipsis)).split(u' ', Qt::SkipEmptyParts);
        // A letter right after the ellipsis marks a cut word, which is dropped; after a space the
        // first word is whole and stays. The end is treated alike.
        if (whole.startsWith(ellipsis) && whole.size() > 1 && !whole.at(1).isSpace() && !words.isEmpty())
            words.removeFirst();
        if (whole.endsWith(ellipsis) && whole.size() > 1 && !whole.at(whole.size() - 2).isSpace() && !words.isEmpty())
            words.removeLast();
        if (const auto found = holding(words.join(u' '))) return found;
        if (const auto found = holding(QString::fromStdString(needle(*excerpt, heading)))) return found;
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        const std::optional<int> at = s.page ? std::optional<int>(static_cast<int>(*s.page)) : std::nullopt;
        if (at == page && s.headingPath == heading) return i;
    }
    return std::nullopt;
}

}  // namespace kelvane::CitedPage
