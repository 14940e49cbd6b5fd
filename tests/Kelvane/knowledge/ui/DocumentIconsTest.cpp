/*
 * Drives DocumentFileIcon, FileDateCache and FolderGlyph with files in a temporary home and checks
 * what they show, what they cache and how often they ask. An icon gets an id, file name, size, two
 * flags and a revision through setInput(), then takes a path or a text from the fixture's
 * DocumentSource. finish() runs the main executor and the event loop until that load has ended,
 * and the result is read after it. The icon cache is shared by the whole process, so each test
 * uses ids of its own; a reused id could find a preview left by another test.
 */
#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "KelvaneCore/services/Executors.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Shows = DocumentFileIcon::Shows;

// The two maps stand in for a document store. The callbacks lock the mutex and the counters are
// atomic so that an icon may ask from another thread while the test thread goes on. Tests that
// fill a map without the lock do so before an icon starts.
struct DocumentIconsTest : ::testing::Test {
    TempHome home;
    std::mutex mutex;
    std::map<std::string, fs::path> files;
    std::map<std::string, std::string> texts;
    std::atomic<int> fileAsks{0};
    std::atomic<int> textAsks{0};

    // The callbacks hold this fixture's address, so an icon must be gone before the fixture is;
    // the tests keep their icons as locals. A request is counted before the lookup, so one that
    // finds nothing counts too.
    DocumentSource source() {
        return {[this](const std::string& id) -> std::optional<fs::path> {
                    ++fileAsks;
                    std::lock_guard lock(mutex);
                    auto found = files.find(id);
                    if (found == files.end()) return std::nullopt;
                    return found->second;
                },
                [this](const std::string& id) {
                    ++textAsks;
                    std::lock_guard lock(mutex);
                    // The contains() check keeps operator[] from adding an empty entry for an
                    // unknown id.
                    return texts.contains(id) ? texts[id] : std::string();
                }};
    }
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = home.path() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path pdf(const std::string& id) {
        const auto path = write(id + ".pdf", makePdf({FixturePage{.texts = {FixtureText{"Page of " + id}}}}));
        std::lock_guard lock(mutex);
        files[id] = path;
        return path;
    }
    //! Until the icon's run has ended.
    static void finish(DocumentFileIcon& icon, QSignalSpy& spy, int expected) {
        while (icon.loading()) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        EXPECT_EQ(spy.count(), expected);
    }
};

TEST_F(DocumentIconsTest, APdfAtSixteenGetsAPreviewAWordFileNeverAsks) {
    pdf("icons-pdf16");
    DocumentFileIcon icon(nullptr, source());
    QSignalSpy spy(&icon, &DocumentFileIcon::previewChanged);
    icon.setInput({"icons-pdf16", "Scan.PDF", 16, false, false, 1});
    finish(icon, spy, 1);
    EXPECT_EQ(icon.shows(), Shows::thumbnail);
    // The cache key joins the id and the revision, here icons-pdf16 and 1.
    EXPECT_TRUE(DocumentIconCache::shared().contains("thumb512-icons-pdf16#1"));

    // The PDF icon above has already asked for its file, so the count starts again for the Word
    // file.
    fileAsks = 0;
    DocumentFileIcon word(nullptr, source());
    QSignalSpy wordSpy(&word, &DocumentFileIcon::previewChanged);
    word.setInput({"icons-word16", "letter.docx", 16, false, false, 1});
    finish(word, wordSpy, 0);
    EXPECT_EQ(word.shows(), Shows::typeIcon);
    EXPECT_EQ(fileAsks.load(), 0);
    EXPECT_EQ(textAsks.load(), 0);
}

TEST_F(DocumentIconsTest, WhatAnIconShowsWithoutAPreview) {
    struct Case {
        const char* filename;
        double size;
        bool flexible;
        bool email;
        Shows shows;
    };
    const Case cases[] = {
        {"SETUP.SH", 16, false, false, Shows::terminal},    {"SETUP.SH", 200, true, false, Shows::terminal},
        {"run.command", 80, false, false, Shows::terminal}, {"Report.eml", 30, false, true, Shows::email},
        {"notes.txt", 30, false, false, Shows::typeIcon},
    };
    int n = 0;
    for (const auto& c : cases) {
        DocumentFileIcon icon(nullptr, source());
        QSignalSpy spy(&icon, &DocumentFileIcon::previewChanged);
        // The running number gives each case its own id, so no case can pick up a result of the
        // one before.
        icon.setInput({"icons-plain-" + std::to_string(n++), c.filename, c.size, c.flexible, c.email, 0});
        finish(icon, spy, 0);
        EXPECT_EQ(icon.shows(), c.shows) << c.filename;
    }
    // Scripts never ask, at any size.
    EXPECT_EQ(textAsks.load(), 0);
}

TEST_F(DocumentIconsTest, ANoteWithoutAFileShowsAPageOfItsText) {
    texts["icons-note"] = "A typed note\nwith two lines";
    // White space alone counts as no text, so this one falls back to the type icon instead of
    // showing an empty page.
    texts["icons-blank"] = "  \n\t \n";
    DocumentFileIcon note(nullptr, source());
    QSignalSpy spy(&note, &DocumentFileIcon::previewChanged);
    note.setInput({"icons-note", "Note", 40, true, false, 0});
    finish(note, spy, 1);
    ASSERT_EQ(note.shows(), Shows::thumbnail);

    DocumentFileIcon blank(nullptr, source());
    QSignalSpy blankSpy(&blank, &DocumentFileIcon::previewChanged);
    blank.setInput({"icons-blank", "Blank.txt", 40, true, false, 0});
    finish(blank, blankSpy, 0);
    EXPECT_EQ(blank.shows(), Shows::typeIcon);
}

TEST_F(DocumentIconsTest, TheTextPageIsWhiteWithInkAtTheTopLeft) {
    // One unbroken run of 2000 letters has no place to wrap between words and is far too long for
    // one line, which puts the page's insets to the test.
    const QImage page = DocumentFileIcon::textPage(QString(2000, QChar('x')), 1);
    EXPECT_EQ(page.size(), QSize(360, 480));
    EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(359, 479), QColor(Qt::white));
    bool ink = false;
    // Searches the area where the first line starts, from 22 across and 24 down, and stops at the
    // first dark pixel.
    for (int y = 24; y < 44 && !ink; ++y)
        for (int x = 22; x < 120 && !ink; ++x) ink = page.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(ink);
    // Nothing is drawn into the bottom inset.
    for (int x = 0; x < 360; x += 7) EXPECT_EQ(page.pixelColor(x, 470), QColor(Qt::white));
}

TEST_F(DocumentIconsTest, TheTextPageKeepsTheFilesLineBreaks) {
    // Ink in the band of the n-th line (0 the first), left part of the page.
    const auto inkOnLine = [](const QImage& page, int n) {
        const int height = QFontMetrics([] {
                               QFont f;
                               f.setPixelSize(13);
                               return f;
                           }())
                               .height();
        for (int y = 24 + n * height + 2; y < 24 + (n + 1) * height - 2; ++y)
            for (int x = 22; x < 200; ++x)
                if (page.pixelColor(x, y).lightness() < 128) return true;
        return false;
    };
    // The first case is the control: its text fits on one line, so ink on the second can come just
    // from a break. If "\r\n" counted as two breaks, the second line would be blank and the last
    // case would fail.
    const struct {
        const char* what;
        QString text;
        bool secondLine;
    } cases[] = {
        {"one line", "Internal memo The safe", false},
        {"a line break", "Internal memo\nThe safe", true},
        {"a Windows line break", "Internal memo\r\nThe safe", true},
    };
    for (const auto& c : cases) {
        const QImage page = DocumentFileIcon::textPage(c.text, 1);
        EXPECT_TRUE(inkOnLine(page, 0)) << c.what;
        EXPECT_EQ(inkOnLine(page, 1), c.secondLine) << c.what;
    }
}

TEST_F(DocumentIconsTest, ANewRevisionClearsTheOldPreviewFirst) {
    pdf("icons-rev");
    DocumentFileIcon icon(nullptr, source());
    QSignalSpy spy(&icon, &DocumentFileIcon::previewChanged);
    icon.setInput({"icons-rev", "rev.pdf", 30, false, false, 1});
    finish(icon, spy, 1);
    ASSERT_EQ(icon.shows(), Shows::thumbnail);
    icon.setInput({"icons-rev", "rev.pdf", 30, false, false, 2});
    // Checked before the event loop runs again, so the old preview has to be dropped inside
    // setInput() itself, not when the new one arrives.
    EXPECT_EQ(icon.shows(), Shows::typeIcon);
    finish(icon, spy, 2);
    EXPECT_EQ(icon.shows(), Shows::thumbnail);
    EXPECT_TRUE(DocumentIconCache::shared().contains("thumb512-icons-rev#2"));
}

TEST_F(DocumentIconsTest, AnImageShowsItselfAndABrokenOneItsTypeIcon) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const fs::path png = home.path() / "pic.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
    files["icons-png"] = png;
    // Four bytes that are no image under an image's name: the file is found, but decoding it
    // fails, and no change is signalled.
    files["icons-broken"] = write("broken.png", {1, 2, 3, 4});
    DocumentFileIcon icon(nullptr, source());
    QSignalSpy spy(&icon, &DocumentFileIcon::previewChanged);
    icon.setInput({"icons-png", "pic.PNG", 16, false, false, 0});
    finish(icon, spy, 1);
    EXPECT_EQ(icon.shows(), Shows::thumbnail);

    DocumentFileIcon broken(nullptr, source());
    QSignalSpy brokenSpy(&broken, &DocumentFileIcon::previewChanged);
    broken.setInput({"icons-broken", "broken.png", 100, false, false, 0});
    finish(broken, brokenSpy, 0);
    EXPECT_EQ(broken.shows(), Shows::typeIcon);
    // A failure is not remembered.
    EXPECT_FALSE(DocumentIconCache::shared().contains("thumb512-icons-broken#0"));
}

TEST_F(DocumentIconsTest, TypeIconsShareOneEntryPerExtension) {
    DocumentFileIcon::typeIcon("Scan.PDF");
    EXPECT_TRUE(DocumentIconCache::shared().contains("type-pdf"));
    const auto* first = DocumentIconCache::shared().object("type-pdf");
    DocumentFileIcon::typeIcon("scan.pdf");
    // The same address means that the second call used the stored entry and did not put a new one
    // in its place; the extension's case makes no difference to the key.
    EXPECT_EQ(DocumentIconCache::shared().object("type-pdf"), first);
    EXPECT_FALSE(DocumentFileIcon::typeIcon("README").isNull());
    EXPECT_TRUE(DocumentIconCache::shared().contains("type-none"));
    EXPECT_FALSE(DocumentFileIcon::typeIcon("odd.qqqzzz").isNull());
}

TEST_F(DocumentIconsTest, FileDatesAreReadOncePerRevision) {
    const fs::path file = home.path() / "stored.pdf";
    std::ofstream(file) << "content";
    std::vector<std::pair<std::string, bool>> asked;
    // Records each lookup and knows two ids: "plain" just as an unsealed copy and "sealed" just as
    // a sealed one. Others get no path.
    FileDateCache cache([&](const std::string& id, bool sealed) -> std::optional<fs::path> {
        asked.emplace_back(id, sealed);
        if (id == "sealed" && sealed) return file;
        if (id == "plain" && !sealed && fs::exists(file)) return file;
        return std::nullopt;
    });
    KBDocument d;
    d.id = "plain";
    d.fileRevision = 1;
    const auto first = cache.dates(d);
    ASSERT_TRUE(first.modified);
    EXPECT_EQ(cache.dates(d), first);
    EXPECT_EQ(cache.reads(), 1);
    // With the file gone, equal dates can come just from memory. The new revision below forces a
    // second read, which finds nothing and gives empty dates.
    fs::remove(file);
    EXPECT_EQ(cache.dates(d), first);  // remembered for the revision
    d.fileRevision = 2;
    EXPECT_EQ(cache.dates(d), FileDateCache::Dates{});
    EXPECT_EQ(cache.reads(), 2);

    std::ofstream(file) << "again";
    KBDocument sealed;
    sealed.id = "sealed";
    EXPECT_TRUE(cache.dates(sealed).modified);
    EXPECT_EQ(asked.back(), (std::pair<std::string, bool>{"sealed", true}));

    // A document of a store's folder has no stored copy: its dates are those of its file there.
    const fs::path inFolder = home.path() / "folder" / "lease.txt";
    fs::create_directories(inFolder.parent_path());
    std::ofstream(inFolder) << "lease";
    KBDocument bound;
    bound.id = "bound";
    // The lookup above returns no path for the id "bound", so the dates can come just from
    // sourcePath.
    bound.sourcePath = inFolder.string();
    const auto dates = cache.dates(bound);
    ASSERT_TRUE(dates.modified);
    EXPECT_EQ(dates.modified->time_since_epoch().count() > 0, true);
}

// No symbol and the two plain folder symbols need no badge, as the glyph is a folder already;
// another symbol is drawn on it as one.
TEST(FolderGlyphTest, BadgeOnlyForOtherSymbols) {
    EXPECT_FALSE(FolderGlyph::hasBadge(std::nullopt));
    EXPECT_FALSE(FolderGlyph::hasBadge(std::string("folder")));
    EXPECT_FALSE(FolderGlyph::hasBadge(std::string("folder.fill")));
    EXPECT_TRUE(FolderGlyph::hasBadge(std::string("star.fill")));
    FolderGlyph glyph(std::string("star.fill"), Qt::blue, 24, Qt::white);
    EXPECT_EQ(glyph.size(), QSize(24, 24));
}

}  // namespace
}  // namespace kelvane::testing
