// The inspector window offscreen on a real store: the header rows, the content's three
// alternatives, the cards with their badges, marks and image blocks, and cards made lazily.
#include "Kelvane/chunkinspector/ui/ChunkInspectorParts.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/chunkinspector/ui/ChunkInspectorView.h"
#include "Kelvane/chunkinspector/ui/ChunkSectionCard.h"
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/MarkdownPreviewView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "tests/Kelvane/chunkinspector/ui/InspectorFixture.h"

#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace kelvane::testing {
namespace {

// Rising numbers: no run repeats, so overlaps between neighbours are exact.
std::string distinct(std::size_t count, std::size_t salt) {
    std::string out;
    // Each salt starts its own range of numbers, salt 1 at 100000 and salt 2 at 200000, so texts
    // of different salts share no long run. The loop may overshoot, and the cut below gives the
    // exact length: 25 characters of salt 1 are three numbers with their semicolons, 21 in all,
    // plus "1000".
    for (std::size_t i = salt * 100000; out.size() < count; ++i) out += std::to_string(i) + ";";
    return out.substr(0, count);
}

struct ChunkInspectorViewTest : ::testing::Test, InspectorFixture {
    // Opens a window ready for checks. The order matters: it is shown first so that it has a
    // visible area, then the load is finished, and then the cards in that area are made, because
    // cards are built lazily and findChildren sees only those that exist. The caller owns the
    // view, which must not outlive the fixture that the icon lambda refers to.
    std::unique_ptr<ChunkInspectorView> open(const std::string& docId) {
        // The icons read the fixture's originals, never the shared manager.
        DocumentSource icons{[this](const std::string& id) -> std::optional<std::filesystem::path> {
                                 // Looked up when an icon asks, so an original entered before that
                                 // moment is found.
                                 auto it = originals.find(id);
                                 if (it == originals.end()) return std::nullopt;
                                 return it->second;
                             },
                             [](const std::string&) { return std::string(); }};
        auto view = std::make_unique<ChunkInspectorView>(services(), docId, icons);
        view->show();
        finish();
        view->fillVisibleCards();
        return view;
    }
    template <typename T = QWidget>
    static T* child(QWidget* root, const char* name) {
        // The search goes through all levels below root and gives null when no widget has both
        // this name and this type.
        return root->findChild<T*>(QString::fromUtf8(name));
    }
    static bool shown(QWidget* root, const char* name) {
        auto* w = child(root, name);
        // isVisibleTo ignores whether the root itself is on screen and asks only about the widgets
        // up to it. A name that does not exist counts as not shown, so a false result covers both
        // hidden and never created.
        return w && w->isVisibleTo(root);
    }
};

TEST_F(ChunkInspectorViewTest, WindowFrameAndHeaderOfAFoundDocument) {
    addDocument("d1", "Lease agreement.pdf", std::string("https://example.org/lease"));
    addSections("d1", {{0, "first section"}, {1, "second section"}});
    const auto tag = store.createTag(kelvane::testing::tagName("Home"), std::nullopt);
    store.setTag("d1", tag.id, true);
    auto view = open("d1");
    EXPECT_EQ(view->minimumSize(), QSize(520, 420));
    EXPECT_EQ(view->sizeHint(), QSize(820, 700));
    EXPECT_EQ(view->windowTitle(), "Sections");
    EXPECT_EQ(child<ElidedLabel>(view.get(), "kb-name")->fullText(), "Lease agreement.pdf");
    EXPECT_EQ(child<QLabel>(view.get(), "kb-sections-pill")->text(), "2 sections");
    // "first section" has 13 characters and "second section" 14, which makes 27.
    EXPECT_EQ(child<QLabel>(view.get(), "kb-characters-pill")->text(), "27 characters");
    // One section is one section, in whole words.
    addDocument("d2", "Note.txt", std::nullopt);
    addSections("d2", {{0, "only"}});
    auto one = open("d2");
    EXPECT_EQ(child<QLabel>(one.get(), "kb-sections-pill")->text(), "1 section");
    EXPECT_TRUE(shown(view.get(), "kb-tag-row"));
    EXPECT_EQ(child<QLabel>(view.get(), "kb-tag-chip")->text(), "Home");
    EXPECT_TRUE(shown(view.get(), "kb-link-row"));
    // The label may shorten its text to fit, so the whole address is read from the tooltip.
    EXPECT_EQ(child<ElidedLabel>(view.get(), "kb-link")->toolTip(), "https://example.org/lease");
    EXPECT_TRUE(shown(view.get(), "kb-legend"));
    EXPECT_FALSE(shown(view.get(), "kb-md-tab"));
    EXPECT_FALSE(shown(view.get(), "kb-player-slot"));

    // The click has to travel from the button through the model to the opener in services(), which
    // records the address.
    QTest::mouseClick(child<QPushButton>(view.get(), "kb-open-url"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/lease"});
}

TEST_F(ChunkInspectorViewTest, CountsWithoutGroupingSeparators) {
    addDocument("big", "big.pdf");
    addSections("big", {{0, std::string(1234, 'x')}});
    auto view = open("big");
    EXPECT_EQ(child<QLabel>(view.get(), "kb-characters-pill")->text(), "1234 characters");
}

TEST_F(ChunkInspectorViewTest, AnUnknownIdShowsTheIdAndNoRows) {
    auto view = open("no-such-document");
    EXPECT_EQ(child<ElidedLabel>(view.get(), "kb-name")->fullText(), "no-such-document");
    EXPECT_EQ(child<QLabel>(view.get(), "kb-sections-pill")->text(), "0 sections");
    EXPECT_EQ(child<QLabel>(view.get(), "kb-characters-pill")->text(), "0 characters");
    EXPECT_FALSE(shown(view.get(), "kb-tag-row"));
    EXPECT_FALSE(shown(view.get(), "kb-link-row"));
    EXPECT_FALSE(shown(view.get(), "kb-legend"));
    auto* content = child<QStackedWidget>(view.get(), "kb-content");
    // The content area is a stack of alternatives, and the cast is null unless the placeholder is
    // the page in front.
    auto* empty = qobject_cast<ContentUnavailableView*>(content->currentWidget());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "No sections");
    EXPECT_EQ(empty->description(),
              "This document has no index entries – it is stored, but invisible to search and chat.");
}

TEST_F(ChunkInspectorViewTest, LinkRowOnlyForWebAddresses) {
    for (const char* url : {"file:///etc/hosts", "kelvane://document/x"}) {
        // The hash gives each address its own document id, so the second round does not meet the
        // first one's document.
        const std::string id = std::string("doc-") + std::to_string(std::hash<std::string>{}(url));
        addDocument(id, "local.html", std::string(url));
        auto view = open(id);
        EXPECT_FALSE(shown(view.get(), "kb-link-row")) << url;
        EXPECT_FALSE(shown(view.get(), "kb-recrawl-url")) << url;
    }
}

TEST_F(ChunkInspectorViewTest, RecrawlShowsBusyThenTheOutcome) {
    addDocument("page", "page.html", std::string("https://example.org/page"));
    addSections("page", {{0, "old"}});
    crawler = [](const std::string&, const std::string&) { return std::string("The page could not be loaded."); };
    auto view = open("page");
    QTest::mouseClick(child<QPushButton>(view.get(), "kb-recrawl-url"), Qt::LeftButton);
    // Checked before finish(), while the crawl is still running: the busy sign takes the place of
    // the button, so no second crawl can be started from here.
    EXPECT_TRUE(shown(view.get(), "kb-recrawl-busy"));
    EXPECT_FALSE(shown(view.get(), "kb-recrawl-url"));
    finish();
    EXPECT_FALSE(shown(view.get(), "kb-recrawl-busy"));
    EXPECT_TRUE(shown(view.get(), "kb-recrawl-url"));
    EXPECT_EQ(child<QLabel>(view.get(), "kb-recrawl-info")->text(), "The page could not be loaded.");
    // The failed crawl leaves the one old section, and the refresh must not add a second card next
    // to it.
    EXPECT_EQ(view->findChildren<ChunkSectionCard*>().size(), 1);
}

TEST_F(ChunkInspectorViewTest, MarkdownOpensOnThePreviewAndSwitchesToText) {
    const auto file = home.path() / "notes.md";
    writeFile(file, "# Notes\n\nSome *text*.");
    addDocument("md", "notes.md");
    addSections("md", {{0, "Notes"}});
    originals["md"] = file;
    auto view = open("md");
    EXPECT_TRUE(shown(view.get(), "kb-md-tab"));
    EXPECT_EQ(child(view.get(), "kb-md-tab")->width(), 220);
    auto* content = child<QStackedWidget>(view.get(), "kb-content");
    EXPECT_EQ(content->currentWidget()->objectName(), "kb-markdown");
    EXPECT_NE(content->currentWidget()->findChild<MarkdownPreviewView*>(), nullptr);
    EXPECT_TRUE(child<QToolButton>(view.get(), "kb-md-tab-preview")->isChecked());
    // The click must change both sides, the page in front and the model's tab, which goes from 1
    // to 0.
    QTest::mouseClick(child<QToolButton>(view.get(), "kb-md-tab-text"), Qt::LeftButton);
    EXPECT_EQ(content->currentWidget()->objectName(), "kb-sections");
    EXPECT_EQ(view->model().previewTab(), 0);
}

TEST_F(ChunkInspectorViewTest, AudioShowsThePlayerAboveTheSections) {
    const auto file = home.path() / "memo.m4a";
    // The content is no audio on purpose: the player slot depends on the extension and the
    // original being there, and nothing is played.
    writeFile(file, "not really audio");
    addDocument("a1", "memo.m4a");
    addSections("a1", {{0, "transcript"}});
    originals["a1"] = file;
    auto view = open("a1");
    EXPECT_TRUE(shown(view.get(), "kb-player-slot"));
    EXPECT_NE(child(view.get(), "kb-player"), nullptr);
}

TEST_F(ChunkInspectorViewTest, CardsShowBadgesPrioritiesAndSharedMarks) {
    // These 25 characters end section 0 and begin section 1, which makes them the overlap that
    // both cards should mark.
    const std::string shared = distinct(25, 1);
    addDocument("d1", "Lease.pdf");
    addSections(
        "d1", {{-3, "Reader notes " + distinct(30, 2)}, {0, distinct(40, 3) + shared}, {1, shared + distinct(40, 4)}});
    auto view = open("d1");
    auto cards = view->findChildren<ChunkSectionCard*>();
    ASSERT_EQ(cards.size(), 3);
    // The number in a card's name is its position in the sorted list, not the section's own
    // number: section -3 comes first and is card 0, so sections 0 and 1 are cards 1 and 2.
    auto* annotations = child(view.get(), "kb-section-card-0");
    EXPECT_EQ(child<QLabel>(annotations, "kb-card-badge")->text(), "Annotations");
    // rgb() reports the colour as opaque, so a different alpha value in the fill would not show up
    // here.
    EXPECT_EQ(child<QLabel>(annotations, "kb-card-badge")->property("fill").value<QColor>().rgb(),
              Style::color(SemanticColor::systemOrange).rgb());
    auto* priority = child<QLabel>(annotations, "kb-card-priority");
    EXPECT_EQ(priority->text(), "Search priority: high");
    EXPECT_EQ(priority->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(priority->toolTip().startsWith("Ranking factor ×1.5 – "));
    // The label is not created at all when nothing is shared, so the check is for null and not for
    // a hidden widget.
    EXPECT_EQ(child(annotations, "kb-card-shared"), nullptr);

    auto* first = child(view.get(), "kb-section-card-1");
    // Content sections are numbered from 1 for the reader, so section 0 shows "1".
    EXPECT_EQ(child<QLabel>(first, "kb-card-badge")->text(), "1");
    EXPECT_EQ(child<QLabel>(first, "kb-card-priority")->text(), "Search priority: normal");
    EXPECT_TRUE(child<QLabel>(first, "kb-card-priority")->toolTip().startsWith("Ranking factor ×1.0 – "));
    // The length is the 40 own characters plus the 25 shared ones.
    EXPECT_EQ(child<QLabel>(first, "kb-card-length")->text(), "65 characters");
    EXPECT_EQ(child<QLabel>(first, "kb-card-shared")->text(), "25 shared");
    // A mark is a start and an end position, the end not included: the overlap begins after the 40
    // own characters and runs to 65. In the next card the same text stands at the front, hence 0
    // to 25.
    EXPECT_EQ(child<SectionTextView>(first, "kb-card-text")->marks(), (std::vector<std::pair<int, int>>{{40, 65}}));

    auto* second = child(view.get(), "kb-section-card-2");
    EXPECT_EQ(child<SectionTextView>(second, "kb-card-text")->marks(), (std::vector<std::pair<int, int>>{{0, 25}}));
    EXPECT_EQ(child<SectionTextView>(second, "kb-card-text")->toPlainText(),
              QString::fromStdString(shared + distinct(40, 4)));
}

TEST_F(ChunkInspectorViewTest, AStoredFactorShowsOnEveryCardButTheAnnotations) {
    // Set before the window opens, so the cards are built with it. The normal factor applies to
    // content and additional knowledge alike, while annotations keep their 1.5.
    settings.set("kbPriorityFactor.normal", 1.3);
    addDocument("d1", "Lease.pdf");
    addSections("d1", {{-3, "notes"}, {-1, "extra knowledge"}, {0, "content"}});
    auto view = open("d1");
    const char* expected[] = {"Ranking factor ×1.5", "Ranking factor ×1.3", "Ranking factor ×1.3"};
    for (int i = 0; i < 3; ++i) {
        // The temporary byte array behind constData() lives until the end of this statement, which
        // is long enough for the lookup; keeping the pointer any longer would leave it dangling.
        auto* card = child(view.get(), QStringLiteral("kb-section-card-%1").arg(i).toUtf8().constData());
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(child<QLabel>(card, "kb-card-priority")->toolTip().startsWith(expected[i])) << i;
    }
    EXPECT_EQ(child<QLabel>(child(view.get(), "kb-section-card-1"), "kb-card-badge")->text(), "Additional knowledge");
}

// The tooltip tells how retrieval weighs a section: annotations are raised, additional
// knowledge and summaries are not.
TEST_F(ChunkInspectorViewTest, TheRankingTooltipDescribesTheRankingInUse) {
    addDocument("d1", "Lease.pdf");
    addSections("d1", {{-3, "notes"}, {-2, "summary"}, {-1, "extra knowledge"}, {0, "content"}});
    auto view = open("d1");
    for (int i = 0; i < 4; ++i) {
        auto* card = child(view.get(), QStringLiteral("kb-section-card-%1").arg(i).toUtf8().constData());
        ASSERT_NE(card, nullptr);
        const QString tip = child<QLabel>(card, "kb-card-priority")->toolTip();
        // The same sentence has to stand on every card, whatever its kind. The two checks below
        // rule out wording that would promise a raised rank to the other kinds.
        EXPECT_TRUE(tip.contains("annotations rank above all other sections")) << i << tip.toStdString();
        EXPECT_FALSE(tip.contains("knowledge ranks above")) << i;
        EXPECT_FALSE(tip.contains("above content")) << i;
    }
}

TEST_F(ChunkInspectorViewTest, ImageBlocksShowTitleTextIconAndOpenTheirDocument) {
    // Two images of one name in the inspected store test which one is opened, and far.png exists
    // only in the other store, so its block must stay without a document.
    addDocument("d1", "Receipts.pdf");
    addDocument("img-1", "scan.png");
    addDocument("img-2", "scan.png");
    addDocument("img-far", "far.png", std::nullopt, KBSourceType::document, otherStore);
    // Three shapes of an image block: one with title, text and end mark, one with neither text nor
    // end mark, and one that is closed but empty.
    addSections("d1", {{0, "[Image: scan.png | Receipt]\nTOTAL 12.00\n[/Image]"},
                       {1, "Before\n[Image: plain.png]\nAfter"},
                       {2, "[Image: far.png]\n\n[/Image]"}});
    auto view = open("d1");

    auto* card = child(view.get(), "kb-section-card-0");
    auto blocks = card->findChildren<ImageBlockView*>();
    ASSERT_EQ(blocks.size(), 1);
    // The section is nothing but the block, so no ordinary text view is made beside it.
    EXPECT_EQ(card->findChild<SectionTextView*>("kb-card-text"), nullptr);
    EXPECT_FALSE(blocks[0]->expanded());
    // The content widget already exists while the block is collapsed and is merely hidden, so its
    // children can be found before it is expanded.
    EXPECT_FALSE(child(blocks[0], "kb-image-content")->isVisibleTo(blocks[0]));
    EXPECT_EQ(child<QLabel>(blocks[0], "kb-image-title")->text(), "Receipt  ·  scan.png");
    blocks[0]->setExpanded(true);
    EXPECT_TRUE(child(blocks[0], "kb-image-content")->isVisibleTo(blocks[0]));
    EXPECT_EQ(child<SectionTextView>(blocks[0], "kb-image-text")->toPlainText(), "TOTAL 12.00");
    auto* icon = blocks[0]->findChild<DocumentFileIcon*>();
    ASSERT_NE(icon, nullptr);
    // The icon and the open button must agree on the document: both lead to img-1, the first of
    // the two equal names.
    EXPECT_EQ(icon->input().docId, "img-1");
    EXPECT_EQ(icon->input().size, 72);
    QTest::mouseClick(child<QPushButton>(blocks[0], "kb-image-open"), Qt::LeftButton);
    // Opening an image document goes to the inspector callback and not to the browser, so the id
    // is recorded in inspected.
    EXPECT_EQ(inspected, std::vector<std::string>{"img-1"});

    auto* mixed = child(view.get(), "kb-section-card-1");
    // Pieces are numbered with the image block included: "Before" is 0, the block is 1 and "After"
    // is 2. The line breaks next to the block are not part of the text pieces.
    EXPECT_EQ(child<SectionTextView>(mixed, "kb-card-piece-0")->toPlainText(), "Before");
    EXPECT_EQ(child<SectionTextView>(mixed, "kb-card-piece-2")->toPlainText(), "After");
    auto* plain = mixed->findChild<ImageBlockView*>();
    EXPECT_EQ(child<QLabel>(plain, "kb-image-title")->text(), "plain.png");
    // The block has no end mark and so no recorded text, which brings up the notice. It does not
    // depend on a document being found: far.png below has none either, but its closed, empty block
    // shows an empty text and no notice.
    EXPECT_NE(child(plain, "kb-image-missing"), nullptr);
    EXPECT_EQ(plain->findChild<DocumentFileIcon*>(), nullptr);
    EXPECT_EQ(child(plain, "kb-image-open"), nullptr);

    auto* far = child(view.get(), "kb-section-card-2")->findChild<ImageBlockView*>();
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(child<SectionTextView>(far, "kb-image-text")->toPlainText(), "");
    // Neither icon nor button may appear for far.png, although a document of that name exists,
    // because it belongs to another store.
    EXPECT_EQ(child(far, "kb-image-missing"), nullptr);
    EXPECT_EQ(far->findChild<DocumentFileIcon*>(), nullptr);
    EXPECT_EQ(child(far, "kb-image-open"), nullptr);
}

TEST_F(ChunkInspectorViewTest, ImageSectionsCountSharedTextButMarkNothing) {
    const std::string shared = distinct(30, 5);
    addDocument("d1", "Receipts.pdf");
    // The 30 shared characters stand before the image block, so they end up in a text piece of a
    // card that also holds a block.
    addSections("d1", {{0, "Lead " + distinct(20, 6) + shared}, {1, shared + "\n[Image: scan.png]\nrest of it"}});
    auto view = open("d1");
    auto* card = child(view.get(), "kb-section-card-1");
    EXPECT_EQ(child<QLabel>(card, "kb-card-shared")->text(), "30 shared");
    // The count is taken over the whole section, while its text is spread over several views, and
    // none of these gets a mark.
    for (auto* text : card->findChildren<SectionTextView*>()) EXPECT_TRUE(text->marks().empty());
}

TEST_F(ChunkInspectorViewTest, AnEmptySectionHasAnEmptyBody) {
    addDocument("d1", "Empty.pdf");
    // Spaces and line breaks alone are trimmed away, which leaves 0 characters. The section still
    // gets its card, with an empty text view in it.
    addSections("d1", {{0, "  \n\n "}});
    auto view = open("d1");
    auto* card = child(view.get(), "kb-section-card-0");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(child<QLabel>(card, "kb-card-length")->text(), "0 characters");
    EXPECT_EQ(child<SectionTextView>(card, "kb-card-text")->toPlainText(), "");
}

TEST_F(ChunkInspectorViewTest, CardsAreMadeAsTheyScrollIntoView) {
    addDocument("long", "long.pdf");
    std::vector<std::pair<long long, std::string>> sections;
    // The running number serves as salt, so neighbours share no text, and 200 sections of over 300
    // characters are far more than the window can show at once.
    for (long long i = 0; i < 200; ++i)
        sections.push_back({i, "Section " + std::to_string(i) + " " + distinct(300, i)});
    addSections("long", sections);
    auto view = open("long");
    const int first = view->builtCards();
    EXPECT_GT(first, 0);
    // The upper bound is the point: if all cards were built at the start, the scroll check at the
    // end could not show any growth.
    EXPECT_LT(first, 200);
    auto* scroll = child<QScrollArea>(view.get(), "kb-sections");
    // Cards shown after the window was: their layout settles over a few rounds of the loop.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Moving the bar is enough to have more cards made; fillVisibleCards() is not called here, so
    // the view has to react to the scrolling by itself.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_GT(view->builtCards(), first);
}

TEST_F(ChunkInspectorViewTest, TheSceneOpensAWindowPerDocument) {
    addDocument("d1", "Lease.pdf");
    SceneRegistry scenes;
    ChunkInspectorView::registerScene(scenes, [this] { return services(); });
    QWidget* window = scenes.open("chunk-inspector", std::string("d1"));
    ASSERT_NE(qobject_cast<ChunkInspectorView*>(window), nullptr);
    finish();
    EXPECT_EQ(child<ElidedLabel>(window, "kb-name")->fullText(), "Lease.pdf");
    // The document id identifies the window, so opening it again returns the one that is already
    // there.
    EXPECT_EQ(scenes.open("chunk-inspector", std::string("d1")), window);
    window->close();
    // Lets the events of closing run while the registry and the fixture still exist.
    QApplication::processEvents();
}

// Opened from a citation, the cited section's card names the page the citation opens, where
// the section's own page says where its first character lies; the other cards, and the same
// document's window opened from its store, keep their sections' pages.
TEST_F(ChunkInspectorViewTest, ACitationsWindowNamesThePageTheCitationOpens) {
    addDocument("d1", "Report.pdf");
    const std::vector<float> vector(4, 0.5f);
    // The sections lie on pages 1 and 4. The last list runs parallel to them and gives a heading
    // to the second one only.
    store.insertChunks("d1", inspectedStore,
                       {{0, 1, "The whole report in one section, three pages long.", vector},
                        {1, 4, "The terms of the report.", vector}},
                       {std::nullopt, std::string("Terms")});
    SceneRegistry scenes;
    ChunkInspectorView::registerScene(scenes, [this] { return services(); });
    // Finishes the load and builds the cards before reading, since the page labels belong to cards
    // that do not exist earlier. The cast is unchecked, so only inspector windows may be passed.
    const auto pages = [&](QWidget* window) {
        finish();
        static_cast<ChunkInspectorView*>(window)->fillVisibleCards();
        std::vector<QString> out;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-card-page"))) out.push_back(label->text());
        return out;
    };
    // The first three values pick the section by document, its own page 1 and no heading; the last
    // is the page to name. The card for page 1 therefore reads "Page 3", and the one for page 4 is
    // unchanged.
    const SectionsTarget citation{"d1", 1, std::nullopt, 3};
    QWidget* cited = scenes.open("chunk-inspector", citation);
    ASSERT_NE(qobject_cast<ChunkInspectorView*>(cited), nullptr);
    EXPECT_EQ(pages(cited), (std::vector<QString>{"Page 3", "Page 4"}));
    // An equal citation finds its window again, while the bare document id below gets a window of
    // its own, so the replaced page number does not leak into it.
    EXPECT_EQ(scenes.open("chunk-inspector", citation), cited);
    QWidget* plain = scenes.open("chunk-inspector", std::string("d1"));
    ASSERT_NE(plain, cited);
    EXPECT_EQ(pages(plain), (std::vector<QString>{"Page 1", "Page 4"}));
    // Page 4 with the heading "Terms" picks the second section, so now that card changes, from 4
    // to 5, and the first keeps page 1.
    QWidget* other = scenes.open("chunk-inspector", SectionsTarget{"d1", 4, std::string("Terms"), 5});
    EXPECT_EQ(pages(other), (std::vector<QString>{"Page 1", "Page 5"}));
    for (auto* window : {cited, plain, other}) window->close();
    QApplication::processEvents();
}

}  // namespace
}  // namespace kelvane::testing
