/*
 * Runs a BridgeWriter on a temporary data folder and then reads the requests and inbox folders
 * directly, so file names, contents and counts are checked along with return values. A request is
 * a JSON file, with a payload file beside it when there are contents to hand over; an inbox entry
 * is a .json and a .bin file under one id. Tests make entries through the writer, or by hand where
 * they need a chosen id, a missing half or unreadable JSON. After a failed call they look at the
 * folder again, because a failure must leave neither half a pair nor a changed one.
 */
#include "drive/BridgeWriter.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::BridgeInboxEntry;
using drive::BridgeRequest;
using drive::BridgeWriter;
using drive::FileProviderStore;
using drive::InboxListing;

// Names only, sorted, because directory iteration has no set order. A folder that does not exist
// gives an empty list, so an "empty" check also passes where nothing was ever created.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Splits the time into whole seconds and nanoseconds: 1700000000.4 becomes 1700000000 s and about
// 400000000 ns. Access and modification time get the same value.
void setModified(const fs::path& file, double seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((seconds - double(times[0].tv_sec)) * 1e9);
    // A failed ASSERT in a helper ends the helper, not the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Members are initialised in the order they stand, so each path can build on the one above it. The
// fixture itself writes nothing into `data`, which the last test relies on.
class BridgeWriterTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path data = home.path() / "data";
    fs::path requests = data / "FileProvider" / "requests";
    fs::path inbox = data / "FileProvider" / "inbox";
    BridgeWriter writer{FileProviderStore(data)};

    fs::path source(const std::string& name, const std::string& contents) {
        // Sources lie outside `data`, so they never show up in the listings of requests or inbox.
        const fs::path file = home.path() / "sources" / name;
        writeFile(file, contents);
        return file;
    }

    //! An entry written by hand under `id`, so tests can choose ids and leave files out.
    void putEntry(const std::string& id, const std::string& json, const std::optional<std::string>& bin) {
        writeFile(inbox / (id + ".json"), json);
        if (bin) writeFile(inbox / (id + ".bin"), *bin);
    }
};

// In ascending order, since listings are compared in order of id.
const std::string id1 = "11111111-1111-4111-8111-111111111111";
const std::string id2 = "22222222-2222-4222-8222-222222222222";
const std::string id3 = "33333333-3333-4333-8333-333333333333";

TEST(BridgeRecordsTest, JSONInFieldOrderWithoutUnsetFieldsAndWithEscapedSlashes) {
    EXPECT_EQ(BridgeRequest({"rename", "42", "Notes", std::nullopt}).json(),
              R"({"action":"rename","docId":"42","name":"Notes"})");
    EXPECT_EQ(BridgeRequest({"delete", "42", std::nullopt, std::nullopt}).json(),
              R"({"action":"delete","docId":"42"})");
    // A slash in a value is written as "\/", which JSON readers take as a plain slash.
    EXPECT_EQ(BridgeRequest({"rename", "42", "A/B", std::nullopt}).json(),
              R"({"action":"rename","docId":"42","name":"A\/B"})");
    EXPECT_EQ(BridgeInboxEntry({"S", std::nullopt, "a.pdf"}).json(), R"({"projectId":"S","filename":"a.pdf"})");
    EXPECT_EQ(BridgeInboxEntry({"S", "F", "a.pdf"}).json(), R"({"projectId":"S","folderId":"F","filename":"a.pdf"})");
    // The byte 0xFF cannot occur in UTF-8, so there is no JSON for this record and json() returns
    // nothing.
    EXPECT_EQ(BridgeRequest({"rename", "42", std::string("\xFF"), std::nullopt}).json(), std::nullopt);
}

TEST(BridgeRecordsTest, ReadingIgnoresUnknownKeysTakesNullAsUnsetAndNeedsRequiredKeys) {
    // An entry needs projectId and filename as strings. A folderId that is null counts as absent,
    // but one of the wrong type spoils the whole record, as do an array at the top level and text
    // that breaks off.
    const struct {
        std::string json;
        std::optional<BridgeInboxEntry> entry;
    } cases[] = {
        {R"({"projectId":"S","filename":"a\/b","extra":[1]})", BridgeInboxEntry{"S", std::nullopt, "a/b"}},
        {R"({"filename":"a","folderId":null,"projectId":"S"})", BridgeInboxEntry{"S", std::nullopt, "a"}},
        {R"({"projectId":"S","folderId":"F","filename":"a"})", BridgeInboxEntry{"S", "F", "a"}},
        {R"({"projectId":"S"})", std::nullopt},
        {R"({"projectId":null,"filename":"a"})", std::nullopt},
        {R"({"projectId":"S","folderId":7,"filename":"a"})", std::nullopt},
        {R"(["S","a"])", std::nullopt},
        {R"({"projectId":"S",)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BridgeInboxEntry::fromJSON(c.json), c.entry) << c.json;
    EXPECT_EQ(BridgeRequest::fromJSON(R"({"action":"delete","docId":"1","name":null})"),
              (BridgeRequest{"delete", "1", std::nullopt, std::nullopt}));
    EXPECT_EQ(BridgeRequest::fromJSON(R"({"action":"delete"})"), std::nullopt);
}

TEST_F(BridgeWriterTest, RequestsNameTheirPayloadWrittenBeforeThem) {
    ASSERT_TRUE(writer.writeRequest({"rename", "42", "Notes", std::nullopt}, std::nullopt));
    auto files = filesIn(requests);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFile(requests / files[0]), R"({"action":"rename","docId":"42","name":"Notes"})");
    // Clears the folder so that the next listing holds just the files of the second request.
    fs::remove(requests / files[0]);

    ASSERT_TRUE(writer.writeRequest({"contentUpdate", "42", std::nullopt, std::nullopt}, source("new.txt", "neu")));
    files = filesIn(requests);
    ASSERT_EQ(files.size(), 2u);
    // Group 1 is the kind, group 2 the stem and group 3 the extension. The stem is a run of
    // digits, a dash and 36 characters out of upper-case hex digits and dashes.
    const std::regex pattern("(payload|request)-([0-9]+-[0-9A-F-]{36})\\.(bin|json)");
    std::smatch payload, request;
    // Sorting puts "payload-" before "request-", so index 0 is the payload.
    const std::string payloadName = files[0].string(), requestName = files[1].string();
    ASSERT_TRUE(std::regex_match(payloadName, payload, pattern)) << payloadName;
    ASSERT_TRUE(std::regex_match(requestName, request, pattern)) << requestName;
    EXPECT_EQ(payload[1], "payload");
    EXPECT_EQ(request[1], "request");
    EXPECT_EQ(payload[2], request[2]) << "one stem names both files";
    EXPECT_EQ(readFile(requests / payloadName), "neu");
    // The request was passed in without a payload name; the writer fills in the name of the file
    // it made, as the fourth field shows.
    EXPECT_EQ(BridgeRequest::fromJSON(readFile(requests / requestName)),
              (BridgeRequest{"contentUpdate", "42", std::nullopt, payloadName}));

    EXPECT_FALSE(writer.writeRequest({"contentUpdate", "7", std::nullopt, std::nullopt}, home.path() / "missing"));
    EXPECT_EQ(filesIn(requests).size(), 2u) << "no request without its payload";
}

// Three of these entries belong to store "S" and are well formed; each of the others fails on one
// point, such as another store, an upper-case extension, a .bin without .json or a name that is no
// id. id2 is written before id1 to show that the order comes from the id.
TEST_F(BridgeWriterTest, InboxListsOnlyWellNamedJSONOfTheAskedContainerById) {
    putEntry(id2, R"({"projectId":"S","filename":"b.pdf"})", "12345");
    putEntry(id1, R"({"projectId":"S","filename":"a.pdf"})", std::nullopt);
    putEntry(id3, R"({"projectId":"S","folderId":"F","filename":"c.pdf"})", "x");
    putEntry("44444444-4444-4444-8444-444444444444", R"({"projectId":"T","filename":"d.pdf"})", "x");
    writeFile(inbox / "55555555-5555-4555-8555-555555555555.JSON", R"({"projectId":"S","filename":"e.pdf"})");
    writeFile(inbox / "66666666-6666-4666-8666-666666666666.bin", "lone");
    putEntry("notes", R"({"projectId":"S","filename":"f.pdf"})", "x");
    // The form is right but the letters are lower case, and such a name does not count as an inbox
    // id.
    putEntry("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa", R"({"projectId":"S","filename":"g.pdf"})", "x");
    putEntry("77777777-7777-4777-8777-777777777777", "not json", "x");

    // The last value is the size of the .bin file: "12345" gives 5, and id1, which has none, is
    // still listed with 0. The entry in folder "F" is absent, because no folder means the top
    // level and not the whole store.
    EXPECT_EQ(
        writer.inboxEntries("S", std::nullopt),
        (std::vector<InboxListing>{{id1, {"S", std::nullopt, "a.pdf"}, 0}, {id2, {"S", std::nullopt, "b.pdf"}, 5}}));
    EXPECT_EQ(writer.inboxEntries("S", "F"), (std::vector<InboxListing>{{id3, {"S", "F", "c.pdf"}, 1}}));
    EXPECT_TRUE(writer.inboxEntries("S", "G").empty());
    EXPECT_TRUE(writer.inboxEntries("U", std::nullopt).empty());
}

// The revision is "pending", the size of the .bin file and its modification time rounded to the
// nearest second, so .4 stays at 1700000000 and .6 moves on to 1700000001.
TEST_F(BridgeWriterTest, RevisionFromSizeAndRoundedModificationTime) {
    putEntry(id1, R"({"projectId":"S","filename":"a"})", std::string(1500, 'x'));
    setModified(inbox / (id1 + ".bin"), 1700000000.4);
    EXPECT_EQ(writer.inboxRevision(id1), "pending-1500-1700000000");
    setModified(inbox / (id1 + ".bin"), 1700000000.6);
    EXPECT_EQ(writer.inboxRevision(id1), "pending-1500-1700000001");
    EXPECT_EQ(writer.inboxRevision(id2), "pending") << "no .bin file";
    // The file exists, so the plain "pending" below comes from the check of the id and not from a
    // missing file.
    writeFile(inbox / "x.bin", "x");
    EXPECT_EQ(writer.inboxRevision("x"), "pending") << "not an inbox id";
    // An id with path parts would lead out of the inbox; it gets the same answer as an unknown
    // one.
    EXPECT_EQ(writer.inboxRevision("../../KnowledgeBase"), "pending");
}

TEST_F(BridgeWriterTest, WrittenEntriesAreListedUpdatedAndRemoved) {
    const auto id = writer.writeInboxEntry({"S", std::nullopt, "Scan.pdf"}, source("scan.pdf", "alt"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(BridgeWriter::isInboxId(*id)) << *id;
    EXPECT_EQ(readFile(inbox / (*id + ".json")), R"({"projectId":"S","filename":"Scan.pdf"})");
    EXPECT_EQ(writer.inboxEntries("S", std::nullopt),
              (std::vector<InboxListing>{{*id, {"S", std::nullopt, "Scan.pdf"}, 3}}));

    ASSERT_TRUE(writer.updateInboxEntry(*id, source("new.pdf", "neuer"), "Neu.pdf"));
    EXPECT_EQ(readFile(inbox / (*id + ".bin")), "neuer");
    EXPECT_EQ(BridgeInboxEntry::fromJSON(readFile(inbox / (*id + ".json")))->filename, "Neu.pdf");

    writer.removeInboxEntry(*id);
    EXPECT_TRUE(filesIn(inbox).empty());
    // When the contents cannot be copied, no .json may remain either, or the inbox would list an
    // entry that has nothing to hand over.
    EXPECT_FALSE(writer.writeInboxEntry({"S", std::nullopt, "x"}, home.path() / "missing"));
    EXPECT_TRUE(filesIn(inbox).empty());
    // A name that is not UTF-8 leaves no contents without an entry behind.
    EXPECT_FALSE(writer.writeInboxEntry({"S", std::nullopt, "bad\xE8name.pdf"}, source("bad.pdf", "bytes")));
    EXPECT_TRUE(filesIn(inbox).empty());

    // Nor does an update to such a name change the contents: it happens whole or not at all.
    const auto kept = writer.writeInboxEntry({"S", std::nullopt, "Kept.pdf"}, source("kept.pdf", "old"));
    ASSERT_TRUE(kept);
    // The escape \xE8 ends before "n", which is no hex digit, so the name holds a single 0xE8 byte
    // followed by a letter. That is not valid UTF-8.
    EXPECT_FALSE(writer.updateInboxEntry(*kept, source("newer.pdf", "new"), "bad\xE8name.pdf"));
    EXPECT_EQ(readFile(inbox / (*kept + ".bin")), "old");
    EXPECT_EQ(BridgeInboxEntry::fromJSON(readFile(inbox / (*kept + ".json")))->filename, "Kept.pdf");
    // Two files are the .json and .bin of the kept entry, so the failed update left no temporary
    // file behind.
    EXPECT_EQ(filesIn(inbox).size(), 2u);
}

TEST_F(BridgeWriterTest, UpdatesThatChangeNothingOrFailLeaveTheEntryAsItWas) {
    // The keys stand in the opposite order to the writer's own, which puts projectId first. Had
    // the file been rewritten, the text comparison below would show it.
    putEntry(id1, R"({"filename":"a.pdf","projectId":"S"})", "old");
    // Both files get the same old time, so a rewrite of either one would make the two times
    // differ.
    setModified(inbox / (id1 + ".json"), 1000);
    setModified(inbox / (id1 + ".bin"), 1000);

    EXPECT_TRUE(writer.updateInboxEntry(id1, std::nullopt, "a.pdf"));
    EXPECT_TRUE(writer.updateInboxEntry(id1, std::nullopt, std::nullopt));
    EXPECT_EQ(readFile(inbox / (id1 + ".json")), R"({"filename":"a.pdf","projectId":"S"})");
    EXPECT_EQ(fs::last_write_time(inbox / (id1 + ".json")), fs::last_write_time(inbox / (id1 + ".bin")));
    EXPECT_EQ(writer.inboxRevision(id1), "pending-3-1000");

    // The new name is valid and only the source is missing; the name must not change on its own.
    EXPECT_FALSE(writer.updateInboxEntry(id1, home.path() / "missing", "b.pdf"));
    EXPECT_FALSE(writer.updateInboxEntry(id1, home.path(), std::nullopt)) << "a folder cannot be copied";
    EXPECT_EQ(readFile(inbox / (id1 + ".bin")), "old");
    EXPECT_EQ(BridgeInboxEntry::fromJSON(readFile(inbox / (id1 + ".json")))->filename, "a.pdf");
    EXPECT_EQ(filesIn(inbox), (std::vector<fs::path>{id1 + ".bin", id1 + ".json"}));

    EXPECT_FALSE(writer.updateInboxEntry(id2, std::nullopt, "x")) << "no entry";
    putEntry(id3, "{", "x");
    EXPECT_FALSE(writer.updateInboxEntry(id3, std::nullopt, "x")) << "unreadable entry";
}

TEST_F(BridgeWriterTest, ConcurrentUpdatesOfOneEntryLeaveOneWholeInput) {
    putEntry(id1, R"({"projectId":"S","filename":"a.pdf"})", "old");
    std::vector<fs::path> inputs;
    std::set<std::string> contents;
    for (int i = 0; i < 16; ++i) {
        // Large enough that copies overlap.
        const std::string bytes(256 * 1024 + i, char('a' + i));
        inputs.push_back(source("in" + std::to_string(i), bytes));
        contents.insert(bytes);
    }
    std::vector<std::thread> threads;
    // Not std::vector<bool>, which packs its elements into bits: threads writing neighbouring
    // results would then touch the same byte.
    std::vector<char> results(inputs.size());
    // Each thread gets its own copy of `i`, as the loop moves on while they run. The rest is held
    // by reference and outlives the threads, which are joined below.
    for (size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] { results[i] = writer.updateInboxEntry(id1, inputs[i], std::nullopt); });
    for (auto& t : threads) t.join();
    for (char ok : results) EXPECT_TRUE(ok);
    EXPECT_TRUE(contents.count(readFile(inbox / (id1 + ".bin"))));
    EXPECT_EQ(filesIn(inbox), (std::vector<fs::path>{id1 + ".bin", id1 + ".json"}));
}

TEST_F(BridgeWriterTest, RemoveTakesWhatThereIsAndOnlyInboxIds) {
    // A .bin without its .json is removed too, so half an entry can be cleared away.
    writeFile(inbox / (id1 + ".bin"), "x");
    writer.removeInboxEntry(id1);
    EXPECT_TRUE(filesIn(inbox).empty());

    writeFile(data / "FileProvider" / "revision.bin", "keep");
    writeFile(data / "FileProvider" / "revision.json", "keep");
    // Joined to the inbox path, this id would name exactly the two files written above. The inbox
    // exists by now, so only the check of the id keeps them.
    writer.removeInboxEntry("../revision");
    EXPECT_TRUE(fs::exists(data / "FileProvider" / "revision.bin"));
    EXPECT_TRUE(fs::exists(data / "FileProvider" / "revision.json"));
}

// With no data folder each writing call reports failure, listings are empty and the revision is
// the plain "pending". The removal has nothing to report and must simply return.
TEST_F(BridgeWriterTest, WithoutADataFolderNothingIsWritten) {
    const BridgeWriter none{FileProviderStore(std::nullopt)};
    EXPECT_FALSE(none.writeRequest({"delete", "1", std::nullopt, std::nullopt}, std::nullopt));
    EXPECT_FALSE(none.writeInboxEntry({"S", std::nullopt, "a"}, source("a", "a")));
    EXPECT_TRUE(none.inboxEntries("S", std::nullopt).empty());
    EXPECT_EQ(none.inboxRevision(id1), "pending");
    EXPECT_FALSE(none.updateInboxEntry(id1, std::nullopt, std::nullopt));
    none.removeInboxEntry(id1);
    EXPECT_FALSE(fs::exists(data));
}

}  // namespace
}  // namespace kelvane::testing
