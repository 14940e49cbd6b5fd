// The Outlook message reader and the compound-file reader under it. Besides not
// crashing, every text it hands out is well-formed UTF-8 and every attachment name is a
// safe base name (not empty, not "." or "..", no path separator, no control character).
#include "KelvaneCore/extraction/CompoundFile.h"
#include "KelvaneCore/extraction/MsgParser.h"
#include "KelvaneCore/extraction/ScalarReader.h"
#include "tests/KelvaneCore/extraction/CompoundFileFixture.h"
#include "tests/fuzz/SeedCorpus.h"

#include <cstdio>
#include <cstdlib>

namespace {

using kelvane::Data;
using kelvane::testing::buildCompoundFile;
using kelvane::testing::CfbNode;
using kelvane::testing::utf16le;
using namespace kelvane::testing::msg;

// The messages of the reader's unit tests, one feature each.
std::vector<kelvane::fuzz::Seed> seeds() {
    // The seed names tell the features apart. In "narrow" the literal is split after \xDF because
    // a hex escape takes every hex digit that follows, so the "e" would otherwise become part of
    // it. "attachments" aims at the name rules checked below: one entry has no name of its own,
    // one has both kinds of path separator, one has dots with a control character, and one has a
    // byte above 0x7F in narrow text.
    return {
        {"full", buildCompoundFile({wide("0037", "Quarterly report"), wide("0C1A", "Anna Berg"),
                                    wide("5D01", "anna@example.com"), wide("0E04", "Bo Lind; Cy Holm"),
                                    wide("1000", "First line\r\nSecond line"),
                                    wide("007D", "Received: x\r\nDate: Tue, 1 Mar 2022 10:00:00 +0100\r\n"),
                                    submitTime(116444736000000000ULL + 10'000'000'000'000'000ULL)})
                     .bytes},
        {"submit-time", buildCompoundFile({wide("0037", "S"), submitTime(~0ULL)}).bytes},
        {"narrow", buildCompoundFile({narrow("0037",
                                             "Gr\xFC\xDF"
                                             "e \x80"),
                                      narrow("0C1F", "old@example.com"), wide("1000", "Body")})
                       .bytes},
        {"attachments",
         buildCompoundFile({wide("0037", "With files"), attachment(0, {attachData("first")}),
                            attachment(1, {attachData("second"), wide("370E", "text/plain")}),
                            attachment(2, {attachData("third"), wide("3707", "..\\..\\startup/evil.exe")}),
                            attachment(3, {attachData("fourth"), wide("3707", ".. \x01"), wide("3704", "A~1.TXT")}),
                            attachment(4, {attachData("fifth"), narrow("3707", "caf\xE9.txt")})})
             .bytes},
        {"html-only", buildCompoundFile({{"__substg1.0_10130102", false, Data{'<', 'p', '>'}}}).bytes},
    };
}

// Abort is what libFuzzer records as a crash, together with the input; the text on stderr only
// tells which rule broke. Unlike assert, this stays active in builds with NDEBUG.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_msg: %s\n", what);
    std::abort();
}

bool isUTF8(const std::string& text) {
    return kelvane::ScalarReader::istGueltig(text);
}

}  // namespace

// libFuzzer calls this once, before the first input. The arguments are left untouched, so its own
// options still apply.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One copy serves both readers: libFuzzer owns the buffer and it must not be changed.
    const Data bytes(data, data + size);

    // The compound file on its own: every sibling tree and stream reachable from the root.
    if (auto file = kelvane::CompoundFile::open(bytes)) {
        // No recursion is needed for nested storages: each storage has an entry of its own in this
        // list, so its children are collected when the loop gets there. The contents are thrown
        // away, since only a crash or a sanitizer report counts here.
        for (const auto& entry : file->entries()) {
            if (entry.isStorage) {
                for (const auto& child : file->collectSiblings(entry.childId)) {
                    if (!child.isStorage) (void)file->contents(child);
                }
            }
        }
    }

    // The parser gets the bytes even if the compound file above did not open, so its own refusal
    // is exercised too. No message is a normal result for damaged input.
    auto mail = kelvane::MsgParser::parse(bytes);
    if (!mail) return 0;
    // Recipients, date and attachments do not count: a message that has only those must be refused
    // by the parser, not returned.
    check(!mail->subject.empty() || !mail->from.empty() || !mail->bodyText.empty(), "an empty message was returned");
    // Pointers let the loop visit the five fields without copying a body that may be long.
    for (const std::string* text : {&mail->subject, &mail->from, &mail->to, &mail->bodyText, &mail->date})
        check(isUTF8(*text), "a message field is no UTF-8");
    for (const auto& attachment : mail->attachments) {
        const std::string& name = attachment.filename;
        check(isUTF8(name) && isUTF8(attachment.mimeType), "an attachment field is no UTF-8");
        // These names have no separator, so the character loop below would let them through, yet
        // as a path they mean the folder itself or its parent.
        check(!name.empty() && name != "." && name != "..", "an unsafe attachment name");
        // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative
        // and fail the 0x20 test. So "é", the bytes 0xC3 0xA9, passes as 195 and 169.
        for (unsigned char c : name)
            check(c != '/' && c != '\\' && c >= 0x20 && c != 0x7F, "an unsafe attachment name");
    }
    return 0;
}
