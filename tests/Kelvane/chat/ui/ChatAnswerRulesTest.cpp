// The rules behind an answer's bubble, without widgets: light Markdown, citations and chip
// choice, chip labels, the mail reply, the form photo, device symbols, links, and the texts
// of the source sheets, the inspector and the photo views.
#include "Kelvane/chat/ui/ChatAnswerRules.h"

#include <gtest/gtest.h>

#include <memory>

#include <QLocale>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kelvane {
namespace {

// Qt parses the HTML here, so the tests compare the characters and formats a reader gets, not the
// markup. A change in the tags that renders the same therefore breaks no test.
std::unique_ptr<QTextDocument> rendered(const QString& text) {
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(ChatAnswerRules::renderMarkdown(text));
    return document;
}

// Paragraph separators (U+2029) and line separators (U+2028) both become a newline, so
// expectations hold whether a line break was rendered as a new block or as a break inside one.
QString plain(const QString& text) {
    return rendered(text)->toPlainText().replace(QChar(0x2029), '\n').replace(QChar(0x2028), '\n');
}

// The character format at the first occurrence of `word` in the rendered text.
QTextCharFormat formatAt(const std::unique_ptr<QTextDocument>& document, const QString& word) {
    QTextCursor found = document->find(word);
    // EXPECT records the miss but does not stop, so after a failure here the format returned
    // belongs to some other place and later failures on it mean nothing.
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    QTextCursor at(document.get());
    // charFormat() gives the format of the character before the cursor. One step past the start of
    // the match therefore reads the word's first character; at the start itself it would read the
    // one in front of it.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(ChatAnswerRules, CitedNumbers) {
    struct Case {
        std::string text;
        std::set<std::int64_t> cited;
    };
    // A bracket counts only if it holds nothing but ASCII digits, commas and white space, so a
    // range, a letter or an Arabic-Indic digit voids it. A number too large for 64 bits yields
    // nothing. Zero and years such as 2024 do come through: whether a source exists for a number
    // is decided later, by chipOffsets.
    for (const auto& c : std::vector<Case>{{"As stated [1].", {1}},
                                           {"[1, 3]", {1, 3}},
                                           {"[2 4]", {2, 4}},
                                           {"[1,,5]", {1, 5}},
                                           {"[1][2]", {1, 2}},
                                           {"[1-3]", {}},
                                           {"[a1]", {}},
                                           {"[\u0663]", {}},
                                           {"[0]", {0}},
                                           {"[99999999999999999999]", {}},
                                           {"[ , ]", {}},
                                           {"[1,\n2]", {1, 2}},
                                           {"In [2024] and [7]", {2024, 7}},
                                           {"nothing cited", {}}})
        EXPECT_EQ(ChatAnswerRules::citedIndices(c.text), c.cited) << c.text;
}

TEST(ChatAnswerRules, ChipsFollowTheListNotTheCitationOrder) {
    using Offsets = std::vector<std::size_t>;
    // Citations count from one and offsets from zero, so 5 and 2 become 4 and 1, given in list
    // order.
    EXPECT_EQ(ChatAnswerRules::chipOffsets(6, ChatAnswerRules::citedIndices("[5] then [2]")), (Offsets{1, 4}));
    EXPECT_EQ(ChatAnswerRules::chipOffsets(3, ChatAnswerRules::citedIndices("[2] and again [2]")), (Offsets{1}));
    // A citation outside the list leaves no chip at all. That differs from an answer citing
    // nothing, where every source gets one: {9} with three sources gives none, {} gives 0, 1 and
    // 2.
    EXPECT_EQ(ChatAnswerRules::chipOffsets(3, ChatAnswerRules::citedIndices("[9]")), Offsets{});
    EXPECT_EQ(ChatAnswerRules::chipOffsets(3, ChatAnswerRules::citedIndices("[0]")), Offsets{});
    EXPECT_EQ(ChatAnswerRules::chipOffsets(3, {}), (Offsets{0, 1, 2}));
}

TEST(ChatAnswerRules, SourceLabels) {
    struct Case {
        RAGSource source;
        std::string label;
    };
    // Document and id stay fixed, so the cases differ only in the three optional parts of the
    // label.
    auto source = [](std::optional<std::string> store, std::optional<std::string> heading, std::optional<int> page) {
        RAGSource s;
        s.document = "Lease.pdf";
        s.docId = "d";
        s.projectName = std::move(store);
        s.heading = std::move(heading);
        s.page = page;
        return s;
    };
    // Empty and absent are not treated alike throughout: an empty heading is dropped like a
    // missing one, but an empty store name still puts its separator in front. Page 0 is printed,
    // so a page is left out only when it has no value.
    for (const auto& c : std::vector<Case>{
             {source("Office", "4 Rent", 3), "Office \u203A Lease.pdf \u203A 4 Rent, p. 3"},
             {source("Office", "", 3), "Office \u203A Lease.pdf, p. 3"},
             {source("", std::nullopt, std::nullopt), " \u203A Lease.pdf"},
             {source(std::nullopt, "Terms", std::nullopt), "Lease.pdf \u203A Terms"},
             {source(std::nullopt, std::nullopt, 0), "Lease.pdf, p. 0"},
         })
        EXPECT_EQ(ChatAnswerRules::sourceLabel(c.source).toStdString(), c.label);
}

TEST(ChatAnswerRules, ListMarkersBecomeBulletsKeepingIndentation) {
    struct Case {
        QString in;
        QString out;
    };
    // A marker needs a space after it and only spaces before it, which is why "-item" and the
    // tab-indented line stay as they are. Only the first marker of a line changes, so "* * *"
    // keeps its last two stars. Blank lines and the final newline survive.
    for (const auto& c : std::vector<Case>{{"* item", "\u2022 item"},
                                           {"  - item", "  \u2022 item"},
                                           {"-item", "-item"},
                                           {"\t- item", "\t- item"},
                                           {"* * *", "\u2022 * *"},
                                           {"**bold** text", "**bold** text"},
                                           {"# Title", "# Title"},
                                           {"a\n\n- b\n", "a\n\n\u2022 b\n"}})
        EXPECT_EQ(ChatAnswerRules::listMarkers(c.in), c.out) << c.in.toStdString();
}

TEST(ChatAnswerRules, InlineMarkdownKeepsLinesAndRendersSpans) {
    struct Case {
        QString in;
        QString plain;
    };
    // The text passes through HTML on its way here, so typed tags and ampersands must be escaped
    // to come back literally, and double spaces must survive HTML's collapsing of white space.
    // Headings keep their "#", and stars or underscores that form no span stay visible.
    for (const auto& c : std::vector<Case>{
             {"* item\n  - sub", "\u2022 item\n  \u2022 sub"},
             {"# Title\n\nnext", "# Title\n\nnext"},
             {"**bold** text", "bold text"},
             {"an *emphasis* here", "an emphasis here"},
             {"a `x * y` b", "a x * y b"},
             {"2 * 3 and a lone **", "2 * 3 and a lone **"},
             {"snake_case_name", "snake_case_name"},
             {"see [the page](https://example.com)", "see the page"},
             {"[not a link] (here)", "[not a link] (here)"},
             {"<b>tags</b> & more", "<b>tags</b> & more"},
             {"\\*not emphasis\\*", "*not emphasis*"},
             {"two  spaces", "two  spaces"},
         })
        EXPECT_EQ(plain(c.in).toStdString(), c.plain.toStdString()) << c.in.toStdString();

    // Plain text only shows that the markers are gone. The formats show that the span took effect
    // and, with "text", that it ended at the closing stars.
    const auto bold = rendered("**bold** text");
    EXPECT_EQ(formatAt(bold, "bold").fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(bold, "text").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(rendered("an *emphasis* here"), "emphasis").fontItalic());
    const auto link = rendered("see [the page](https://example.com)");
    EXPECT_EQ(formatAt(link, "page").anchorHref().toStdString(), "https://example.com");
    const auto code = rendered("a `x * y` b");
    // The code font is compared with that of the surrounding text instead of a named family, since
    // the installed fonts differ between systems.
    EXPECT_NE(formatAt(code, "x * y").fontFamilies(), formatAt(code, "b").fontFamilies()) << "a code font";
}

TEST(ChatAnswerRules, DeepNestingFallsBackToThePlainText) {
    // Links inside link texts, forty deep.
    QString deep = QString(40, '[') + "x";
    for (int i = 0; i < 40; ++i) deep += "](u)";
    // No value means the inline parser gave up, which is distinct from an empty result.
    // renderMarkdown then has to show the source unchanged, brackets and all, as the next check
    // demands.
    EXPECT_FALSE(ChatAnswerRules::inlineMarkdown(deep).has_value());
    EXPECT_EQ(plain(deep), deep);
}

// A model's embedding, override or isolate never reorders what is shown: "\u202Elive" reads
// "live", not "evil", and every other character, right-to-left script and marks too, stays.
TEST(ChatAnswerRules, BidiControlsOfTheModelReorderNothing) {
    struct Case {
        QString text, shown;
    };
    // Forty open brackets as in the nesting test, followed by overrides: the controls must go from
    // such text as well, not just from ordinary spans.
    const QString deep = QString(40, '[') + "x" + QString(40, u'\u202E');
    const Case cases[] = {
        {QStringLiteral("\u202Elive\u202C and on"), QStringLiteral("live and on")},
        {QStringLiteral("a\u202Ab\u202Bc\u202Dd"), QStringLiteral("abcd")},
        {QStringLiteral("x \u2066y\u2067z\u2068w\u2069"), QStringLiteral("x yzw")},
        {QStringLiteral("**\u202Ebold** and `\u202Ecode`"), QStringLiteral("bold and code")},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u200F\u200E\u061C!"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u200F\u200E\u061C!")},
        {deep, QString(40, '[') + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(plain(c.text), c.shown);
    }
}

ChatMessage message(ChatRole role, std::string text, std::optional<std::string> attachment = std::nullopt,
                    std::optional<std::string> attachmentText = std::nullopt) {
    // The counter gives each call a new id, so two messages with the same text remain different
    // messages, while copies of one message keep its id.
    static int counter = 0;
    ChatMessage m;
    m.id = "m" + std::to_string(++counter);
    m.sessionId = "s";
    m.role = role;
    m.text = std::move(text);
    m.attachmentName = std::move(attachment);
    m.attachmentText = std::move(attachmentText);
    return m;
}

TEST(ChatAnswerRules, MailReplyFromTheNearestAttachment) {
    const std::string mail = "From: Ann <ann@example.com>\nTo: me\nSubject: Rent\n\nHello";
    using Reply = ChatAnswerRules::MailReply;
    struct Case {
        std::string name;
        std::vector<ChatMessage> before;
        std::string answer;
        std::optional<Reply> reply;
    };
    // The nearest earlier message with an attachment decides: a question without one is passed
    // over, but a PDF hides the mail before it. The extension matches in either case. A sender is
    // required, while a subject may be empty. A "From:" in line seven comes too late to be read,
    // and of two such lines the second wins.
    const std::vector<Case> cases{
        {"mail", {message(ChatRole::user, "q", "letter.eml", mail)}, "Yes.", Reply{"Ann <ann@example.com>", "Rent"}},
        {"msg upper case",
         {message(ChatRole::user, "q", "LETTER.MSG", mail)},
         "Yes.",
         Reply{"Ann <ann@example.com>", "Rent"}},
        {"a later text question",
         {message(ChatRole::user, "q", "a.eml", mail), message(ChatRole::assistant, "a"),
          message(ChatRole::user, "more?")},
         "Yes.",
         Reply{"Ann <ann@example.com>", "Rent"}},
        {"a PDF after the mail",
         {message(ChatRole::user, "q", "a.eml", mail), message(ChatRole::user, "q", "b.pdf", "x")},
         "Yes.",
         std::nullopt},
        {"no attachment text", {message(ChatRole::user, "q", "a.eml")}, "Yes.", std::nullopt},
        {"From in line seven",
         {message(ChatRole::user, "q", "a.eml", "1\n2\n3\n4\n5\n6\nFrom: late@example.com")},
         "Yes.",
         std::nullopt},
        {"no sender", {message(ChatRole::user, "q", "a.eml", "Subject: Only")}, "Yes.", std::nullopt},
        {"error answer", {message(ChatRole::user, "q", "a.eml", mail)}, "\u274C Failed.", std::nullopt},
        {"later lines win",
         {message(ChatRole::user, "q", "a.eml", "From: a@x\nFrom: b@x\nSubject: \n")},
         "Yes.",
         Reply{"b@x", ""}},
    };
    for (const auto& c : cases) {
        // The session is copied and ends with the very answer being asked about, because replyMail
        // looks only at what comes before that answer in the session.
        auto session = c.before;
        const auto answer = message(ChatRole::assistant, c.answer);
        session.push_back(answer);
        EXPECT_EQ(ChatAnswerRules::replyMail(answer, session), c.reply) << c.name;
    }
    const auto stranger = message(ChatRole::assistant, "Yes.");
    // This session does hold a mail, so the missing result comes from the answer's absence alone.
    EXPECT_FALSE(ChatAnswerRules::replyMail(stranger, cases[0].before).has_value()) << "not in the session";
    auto question = cases[0].before;
    EXPECT_FALSE(ChatAnswerRules::replyMail(question[0], question).has_value()) << "a question replies to nothing";

    // Citations leave together with the space before them, so "word [1, 2]." becomes "word." with
    // no gap. The brackets that stay, [a] and [1-2], are of the kinds citedIndices ignores.
    EXPECT_EQ(ChatAnswerRules::mailBody("word [1, 2]. Next [3] and [a] [1-2]"), "word. Next and [a] [1-2]");
}

TEST(ChatAnswerRules, FormPhotoFromTheNearestEarlierQuestionWithOne) {
    auto photo = message(ChatRole::user, "read this");
    photo.imageData = Data{'j', 'p', 'g'};
    const auto text = message(ChatRole::user, "and?");
    const auto readout = message(ChatRole::assistant, "Read.");
    // The search goes back past the text question and the earlier answer to the photo three
    // messages before the readout.
    EXPECT_EQ(ChatAnswerRules::formularbild(readout, {photo, message(ChatRole::assistant, "a"), text, readout}),
              photo.imageData);
    EXPECT_FALSE(ChatAnswerRules::formularbild(readout, {text, readout}).has_value());
    EXPECT_FALSE(ChatAnswerRules::formularbild(readout, {readout, photo}).has_value()) << "later photos do not count";
    // The list holds a photo but not the readout, so there is no position to search back from and
    // nothing is found.
    EXPECT_FALSE(ChatAnswerRules::formularbild(readout, {photo}).has_value());
}

TEST(ChatAnswerRules, DeviceSymbolsAndLinks) {
    // The match is case-sensitive: "REST client" is a network client, while "Rest" falls through
    // to the phone symbol, as does an empty name.
    for (const auto& [device, symbol] :
         std::vector<std::pair<std::string, std::string>>{{"REST client", "network"},
                                                          {"Rest", "iphone"},
                                                          {"iPad Air", "ipad"},
                                                          {"MacBook Pro", "desktopcomputer"},
                                                          {"", "iphone"}})
        EXPECT_EQ(ChatAnswerRules::deviceSymbol(device), symbol) << device;
    // Only the web schemes open. QUrl lowercases the scheme while parsing, which lets "HTTP" pass,
    // and a relative path has no scheme at all.
    for (const auto& [link, opens] : std::vector<std::pair<QString, bool>>{{"https://example.com/a", true},
                                                                           {"HTTP://example.com", true},
                                                                           {"file:///etc/passwd", false},
                                                                           {"javascript:alert(1)", false},
                                                                           {"mailto:a@example.com", false},
                                                                           {"relative/path", false},
                                                                           {"kelvane:kb", false}})
        EXPECT_EQ(ChatAnswerRules::opensInBrowser(QUrl(link)), opens) << link.toStdString();
}

TEST(ChatAnswerRules, QuestionAndAnswerChunks) {
    // The answer starts after the first "A: " that follows a line break. At the very start of a
    // chunk the same letters are ordinary text, and a second marker stays part of the answer. A
    // marker with nothing behind it gives an empty answer, whereas a chunk without one comes back
    // whole.
    for (const auto& [chunk, answer] :
         std::vector<std::pair<std::string, std::string>>{{"Q: x\nA: line1\nline2", "line1\nline2"},
                                                          {"no marker at all", "no marker at all"},
                                                          {"A: at the very start", "A: at the very start"},
                                                          {"Q: x\nA: one\nA: two", "one\nA: two"},
                                                          {"Q: x\nA: ", ""},
                                                          {"", ""}})
        EXPECT_EQ(ChatAnswerRules::qaAnswer(chunk).toStdString(), answer) << chunk;
}

TEST(ChatAnswerRules, InspectorLabelsAndScoresInEveryLocale) {
    const QLocale before;
    // German writes a decimal comma, so the scores below would read "0,813" if they followed the
    // default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The position counts from zero and the label from one. Without a page the dot and the page
    // part both drop out.
    EXPECT_EQ(ChatAnswerRules::inspectorLabel(0, {"Lease.pdf", 3, "t", 0.8127f}).toStdString(),
              "[1] Lease.pdf \u00B7 Page 3");
    EXPECT_EQ(ChatAnswerRules::inspectorLabel(1, {"Notes.txt", std::nullopt, "t", 1.0f}).toStdString(),
              "[2] Notes.txt");
    for (const auto& [score, text] :
         std::vector<std::pair<float, std::string>>{{0.8127f, "0.813"}, {1.0f, "1.000"}, {0.0f, "0.000"}})
        EXPECT_EQ(ChatAnswerRules::inspectorScore(score).toStdString(), text);
    // The default locale belongs to the whole process, so it has to be put back for later tests.
    // The checks above use EXPECT, not ASSERT, so a failing one still reaches this line.
    QLocale::setDefault(before);
}

// A bubble shows a text up to the limit whole and a longer one by its first characters,
// cut between characters however many bytes each takes.
TEST(ChatAnswerRules, ShownTextCutsLongTextsOnWholeCharacters) {
    const std::size_t limit = ChatAnswerRules::shownCharacters;
    auto times = [](std::string_view unit, std::size_t n) {
        std::string out;
        out.reserve(unit.size() * n);
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    struct Case {
        std::string name;
        std::string text;
        std::size_t characters;
        std::size_t shownBytes;
    };
    // Characters are code points, while shownBytes counts UTF-8 bytes. With a limit of 20,000 the
    // mixed case has 19,999 letters, then one four-byte emoji that fills the last place: 20,003
    // bytes are shown, and the second emoji and the "b" are dropped.
    const std::vector<Case> cases{
        {"empty", "", 0, 0},
        {"short", "What does it say?", 17, 17},
        {"ASCII at the limit", times("a", limit), limit, limit},
        {"ASCII one past", times("a", limit + 1), limit + 1, limit},
        {"two-byte letters", times("\u00E9", limit + 3), limit + 3, 2 * limit},
        {"three-byte letters", times("\u4E2D", 2 * limit), 2 * limit, 3 * limit},
        {"outside the BMP", times("\U0001F600", limit + 1), limit + 1, 4 * limit},
        {"mixed at the cut", times("a", limit - 1) + "\U0001F600\U0001F600b", limit + 2, limit - 1 + 4},
        {"five megabytes", times("word ", 1'000'000), 5'000'000, limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = ChatAnswerRules::shownText(c.text);
        // This is the length of the whole text, not of the part shown.
        EXPECT_EQ(shown.characters, c.characters);
        EXPECT_EQ(shown.shortened, c.characters > limit);
        EXPECT_EQ(shown.text.size(), c.shownBytes);
        // The result points into the given text, even when that is empty, so it must not outlive
        // it.
        EXPECT_EQ(shown.text.data(), c.text.data()) << "the start of the text, not a copy";
        const QString q = QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size()));
        // QString counts UTF-16 units, two for each emoji, so the comparison goes through UCS-4 to
        // count characters.
        EXPECT_EQ(static_cast<std::size_t>(q.toUcs4().size()), std::min(c.characters, limit));
        // fromUtf8 puts U+FFFD in place of an incomplete sequence, so its absence shows that the
        // cut fell between characters.
        EXPECT_FALSE(q.contains(QChar::ReplacementCharacter)) << "a sequence was cut";
        if (!q.isEmpty()) {
            EXPECT_FALSE(q.back().isHighSurrogate());
        }
        // A streamed text is cut at the same character.
        EXPECT_EQ(ChatAnswerRules::shownStart(QString::fromStdString(c.text)), q);
    }
}

TEST(ChatAnswerRules, ShortenedLineSaysTheWholeLength) {
    const QLocale before;
    // The locale is fixed because the expected text contains its grouping commas.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ChatAnswerRules::shortenedLine(4'812'345).toStdString(),
              "Shortened in the window \u2013 the message has 4,812,345 characters; its first 20,000 are shown.");
    // Egyptian Arabic has its own digits by default. Only the middle group "812" is searched for,
    // so the check does not depend on which separator stands between the groups.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_NE(ChatAnswerRules::shortenedLine(4'812'345).indexOf(QStringLiteral("812")), -1)
        << "the digits are Latin as everywhere";
    QLocale::setDefault(before);
}

TEST(ChatAnswerRules, PhotoSizes) {
    // The longer side shrinks to 280 and the other follows in proportion: 1000 by 500 is scaled by
    // 0.28 to 280 by 140.
    EXPECT_EQ(ChatAnswerRules::thumbnailSize({1000, 500}), QSizeF(280, 140)) << "a wide photo is limited by its width";
    EXPECT_EQ(ChatAnswerRules::thumbnailSize({300, 600}), QSizeF(140, 280)) << "a tall one by its height";
    const QSizeF screen(1600, 1000);
    // The cap is 80 percent of the screen, here 1280 by 800, and a smaller photo keeps its size.
    // Each side is capped on its own, so 4000 by 500 becomes 1280 by 500 and the proportions are
    // not kept.
    EXPECT_EQ(ChatAnswerRules::fitSize({1024, 768}, screen), QSizeF(1024, 768));
    EXPECT_EQ(ChatAnswerRules::fitSize({4000, 500}, screen), QSizeF(1280, 500));
    EXPECT_EQ(ChatAnswerRules::fitSize({500, 4000}, screen), QSizeF(500, 800));
    // With no screen known, a fixed cap of 1152 by 720 applies.
    EXPECT_EQ(ChatAnswerRules::fitSize({4000, 4000}, std::nullopt), QSizeF(1152, 720));
    EXPECT_EQ(ChatAnswerRules::sizeText({1024, 768}).toStdString(), "1024 \u00D7 768");
    // Sizes are rounded to the nearest whole number, so 99.6 gives 100 and 0.4 gives 0.
    EXPECT_EQ(ChatAnswerRules::sizeText({99.6, 0.4}).toStdString(), "100 \u00D7 0");
}

}  // namespace
}  // namespace kelvane
