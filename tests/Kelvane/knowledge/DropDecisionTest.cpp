// Drops onto a store, from a payload as the window fills it from the drag's data.
#include "Kelvane/knowledge/DropDecision.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::TempHome;

// Kept as a std::string so that it fits into the format lists and can be joined to string literals
// in the expected log text.
const std::string docRefType(drop::docRefMimeType);

// The defaults describe a drag from another program: own is false and there is no reference data.
// A case for one of our own drags therefore has to pass both own and docRef explicitly.
DropPayload payload(std::vector<std::string> formats, std::vector<std::string> urls = {}, bool own = false,
                    std::optional<std::string> docRef = std::nullopt) {
    // The fields are filled by position, and their order (formats, own, docRef, urls) differs from
    // the order of the parameters above.
    return DropPayload{std::move(formats), own, std::move(docRef), std::move(urls)};
}

// Pins the order of precedence: a usable reference of our own first, then local files, then a web
// address, and Refused when none of these applies. The rows that fall through combine or damage
// the inputs so that the next step has to answer.
TEST(DropDecisionTest, DecisionOrder) {
    using drop::DocRef;
    using drop::Files;
    using drop::Refused;
    using drop::WebURL;
    // Rows are initialised by position, and the three flags are all bool. Swapping two of them
    // still compiles, so keep the order alt, takesDocRefs, takesWebURLs, which is also the
    // argument order of drop::decide.
    struct Case {
        std::string name;
        DropPayload payload;
        bool alt;
        bool takesDocRefs;
        bool takesWebURLs;
        drop::Decision expected;
    };
    const std::string uriList = "text/uri-list";
    const std::vector<Case> cases = {
        {"own reference moves", payload({docRefType}, {}, true, "docs:a,b"), false, true, true,
         DocRef{"docs:a,b", false}},
        {"own reference with Alt copies", payload({docRefType}, {}, true, "folder:f1"), true, true, true,
         DocRef{"folder:f1", true}},
        {"the reference wins over its file URLs", payload({docRefType, uriList}, {"file:///tmp/a.pdf"}, true, "docs:a"),
         false, true, true, DocRef{"docs:a"}},
        // Another program may offer the same type name; it is no reference of ours.
        {"a foreign reference is not taken", payload({docRefType}, {}, false, "docs:a"), false, true, true, Refused{}},
        {"a foreign reference falls through to its URLs",
         payload({docRefType, uriList}, {"file:///tmp/a.pdf"}, false, "docs:a"), false, true, true,
         Files{{"/tmp/a.pdf"}}},
        {"no reference handler: the later steps", payload({docRefType, uriList}, {"https://x.org/"}, true, "docs:a"),
         false, false, true, WebURL{"https://x.org/"}},
        {"unreadable reference data falls through", payload({docRefType}, {}, true, std::string("docs:\xFF\xFE")),
         false, true, true, Refused{}},
        {"a reference type without data falls through", payload({docRefType}, {}, true), false, true, true, Refused{}},
        {"file URLs, decoded, in order",
         payload({uriList}, {"file:///home/u/Q3%20report.pdf", "file://localhost/tmp/b.txt", "https://x.org/"}), false,
         true, true, Files{{"/home/u/Q3 report.pdf", "/tmp/b.txt"}}},
        {"file URLs are taken without any handler", payload({uriList}, {"file:///tmp/a.pdf"}), false, false, false,
         Files{{"/tmp/a.pdf"}}},
        {"a file of another machine is no local file", payload({uriList}, {"file://server/share/a.pdf"}), false, true,
         false, Refused{}},
        {"a mailto-only drop is refused", payload({uriList}, {"mailto:someone@example.org"}), false, true, true,
         Refused{}},
        {"the first http or https URL",
         payload({uriList}, {"mailto:a@b.org", "ftp://x.org/f", "https://first.org/a?b=1", "http://second.org/"}),
         false, true, true, WebURL{"https://first.org/a?b=1"}},
        {"the scheme is compared exactly", payload({uriList}, {"HTTP://upper.org/", "http://lower.org/"}), false, true,
         true, WebURL{"http://lower.org/"}},
        {"no web handler: web addresses are refused", payload({uriList}, {"https://x.org/"}), false, true, false,
         Refused{}},
        {"nothing at all", payload({}), false, true, true, Refused{}},
    };
    // The whole decision is compared, so both the kind and its content (paths, address, copy flag)
    // have to match. The row's name is printed on failure.
    for (const auto& c : cases) {
        EXPECT_EQ(drop::decide(c.payload, c.alt, c.takesDocRefs, c.takesWebURLs), c.expected) << c.name;
    }
}

// Tests the conversion behind the file step by itself, including forms that the table above leaves
// out.
TEST(DropDecisionTest, FileURLsToPaths) {
    struct Case {
        std::string url;
        // Empty means the URL yields no local path at all, not an empty path.
        std::optional<fs::path> path;
    };
    // Decoding works on bytes: %C3%BC together give ü, and %2F becomes a real separator, so
    // uns.txt ends up inside the folder über. A cut-off escape (%2), one without hex digits (%zz)
    // or a zero byte (%00) rejects the whole URL rather than just that part. A fragment such as
    // #page=2 is cut off, and a relative path or a plain path without a scheme gives nothing.
    const std::vector<Case> cases = {
        {"file:///tmp/a.pdf", fs::path("/tmp/a.pdf")},
        {"file:/tmp/a.pdf", fs::path("/tmp/a.pdf")},
        {"file:///tmp/%C3%BCber%2Funs.txt", fs::path("/tmp/über/uns.txt")},
        {"file:///tmp/a%2", std::nullopt},
        {"file:///tmp/a%zz", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"file:///tmp/a.pdf#page=2", fs::path("/tmp/a.pdf")},
        {"file:relative.txt", std::nullopt},
        {"https://x.org/a.pdf", std::nullopt},
        {"/tmp/a.pdf", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(drop::localFile(c.url), c.path) << c.url;
}

// Covers the operation shown while the drag is still over the target, before anything is dropped.
TEST(DropDecisionTest, HoverShowsMoveOnlyForOwnReferences) {
    struct Case {
        DropPayload payload;
        bool alt;
        DropOperation expected;
    };
    // The third row carries the same reference text as the first but with own false, and the
    // answer changes from move to copy. The reference type alone is therefore not enough for a
    // move.
    const std::vector<Case> cases = {
        {payload({docRefType}, {}, true, "docs:a"), false, DropOperation::move},
        {payload({docRefType}, {}, true, "docs:a"), true, DropOperation::copy},
        {payload({docRefType}, {}, false, "docs:a"), false, DropOperation::copy},
        {payload({"text/uri-list"}, {"file:///tmp/a"}), false, DropOperation::copy},
    };
    for (const auto& c : cases) {
        // A new target for each row, because entered() leaves state behind that updated() relies
        // on.
        DropTarget target;
        target.onTargeted = [](bool) {};
        // Left unset on purpose: the answer does not depend on a reference handler.
        EXPECT_EQ(target.entered(c.payload, c.alt), c.expected);
        // updated() receives just the Alt state, so the target has to remember from entered() what
        // kind of drag this is.
        EXPECT_EQ(target.updated(c.alt), c.expected);
        // Alt may change in mid-drag. In the first row the answer turns from move to copy when Alt
        // goes down, without a second entered().
        EXPECT_EQ(target.updated(!c.alt), drop::hoverOperation(drop::isDocRefDrag(c.payload), !c.alt));
    }
}

// Runs a real DropTarget with a real debug log in a temporary home. The member order matters: the
// log refers to settings and the target to the log, so each is built after, and destroyed before,
// what it uses.
class DropTargetTest : public ::testing::Test {
protected:
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    DebugLog debugLog{settings, home.path() / "debug.log"};
    DropTarget target{&debugLog};
    // One list for all callbacks, so that the tests check their order relative to each other and
    // not just that each one ran.
    std::vector<std::string> calls;

    void SetUp() override {
        // The log is switched on before the first drop, since the tests read the entries back from
        // the file.
        settings.set(SettingsKeys::debugLogEnabled, true);
        target.onTargeted = [this](bool on) { calls.push_back(on ? "targeted on" : "targeted off"); };
        target.onDrop = [this](const std::vector<fs::path>& paths) {
            std::string text = "drop";
            for (const auto& p : paths) text += " " + p.string();
            calls.push_back(text);
        };
        target.onWebURL = [this](const std::string& url) { calls.push_back("web " + url); };
        target.onDocRef = [this](const std::string& text, bool copy) {
            calls.push_back("ref " + text + (copy ? " copy" : " move"));
        };
    }
    // Syncs before reading. A log file that does not exist reads as empty text, so a missing entry
    // shows up as a failed search.
    std::string debugText() {
        debugLog.sync();
        return fs::exists(debugLog.file()) ? kelvane::testing::readFile(debugLog.file()) : std::string();
    }
};

// Takes one target through a hover that leaves again and four drops: reference, files, web address
// and a refused one.
TEST_F(DropTargetTest, EachDropReachesItsCallbackAndIsLogged) {
    target.entered(payload({docRefType, "text/plain"}, {}, true, "docs:d1"), false);
    target.exited();
    EXPECT_TRUE(target.perform(payload({docRefType, "text/plain"}, {}, true, "docs:d1"), true));
    EXPECT_TRUE(target.perform(payload({"text/uri-list"}, {"file:///tmp/a.pdf", "file:///tmp/b.eml"}), false));
    EXPECT_TRUE(
        target.perform(payload({"text/uri-list", "text/x-moz-url"}, {"mailto:x@y.org", "https://x.org/p"}), false));
    // A refused drop returns false and reaches no callback, yet it still reports "targeted off",
    // which is the last entry in the list below.
    EXPECT_FALSE(target.perform(payload({"text/uri-list"}, {"mailto:x@y.org"}), false));
    // The first two entries come from entered() and exited(). After that each perform() reports
    // "targeted off" before its callback, even though no entered() came before it.
    EXPECT_EQ(calls, (std::vector<std::string>{"targeted on", "targeted off", "targeted off", "ref docs:d1 copy",
                                               "targeted off", "drop /tmp/a.pdf /tmp/b.eml", "targeted off",
                                               "web https://x.org/p", "targeted off"}));

    const auto text = debugText();
    EXPECT_NE(text.find("===== KB DROP ENTER =====\n" + docRefType + ", text/plain\n"), std::string::npos) << text;
    EXPECT_NE(text.find("===== KB DROP PERFORM =====\ntext/uri-list, text/x-moz-url\n"), std::string::npos) << text;
    EXPECT_NE(text.find("===== KB DROP URL =====\nhttps://x.org/p\n"), std::string::npos) << text;
    // Only the taken address is logged, not the refused mailto drop.
    const auto first = text.find("===== KB DROP URL =====");
    EXPECT_EQ(text.find("===== KB DROP URL =====", first + 1), std::string::npos) << text;
    // Four drops were performed but one drag entered, so perform() must not write an ENTER entry
    // of its own.
    EXPECT_EQ(text.find("KB DROP ENTER", text.find("KB DROP ENTER") + 1), std::string::npos) << text;
}

// Which callbacks are set decides what the target accepts, with one exception: files.
TEST_F(DropTargetTest, UnsetCallbacksDecideTheLaterSteps) {
    target.onDocRef = nullptr;
    target.onDrop = nullptr;
    // Without a reference handler an own reference carrying a web address is that address.
    EXPECT_TRUE(target.perform(payload({docRefType, "text/uri-list"}, {"https://x.org/"}, true, "docs:a"), false));
    // Files are taken even when nobody receives them.
    EXPECT_TRUE(target.perform(payload({"text/uri-list"}, {"file:///tmp/a.pdf"}), false));
    // With no receiver for web addresses left, the same kind of URL that was taken above is now
    // refused.
    target.onWebURL = nullptr;
    EXPECT_FALSE(target.perform(payload({"text/uri-list"}, {"https://x.org/"}), false));
    // Three drops give three "targeted off" entries. The file drop adds nothing more because
    // onDrop is empty, although perform() returned true for it.
    EXPECT_EQ(calls, (std::vector<std::string>{"targeted off", "web https://x.org/", "targeted off", "targeted off"}));
}

}  // namespace
}  // namespace kelvane
