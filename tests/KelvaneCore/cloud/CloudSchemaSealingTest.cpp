// Record names, the zone change fields and sealed payloads.
#include "KelvaneCore/cloud/CloudPayloads.h"
#include "KelvaneCore/cloud/CloudSchema.h"
#include "KelvaneCore/cloud/CloudSealing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvane {
namespace {

Data bytes(std::string_view text) {
    return Data(text.begin(), text.end());
}

// Gives dates in the unit of the JSON numbers: at(12.25) is expected as "createdAt":12.25 in the
// opened text below.
Date at(double secondsSince2001) {
    return dateFromSeconds(978307200.0 + secondsSince2001);
}

TEST(CloudSchema, VersionRecordNames) {
    // An empty id is allowed and gives the bare prefix, which versionId turns back into an empty
    // id and not into "no id".
    EXPECT_EQ(CloudSchema::versionRecordName(""), "v_");
    EXPECT_EQ(CloudSchema::versionRecordName("A1"), "v_A1");
    struct Case {
        std::string name;
        std::optional<std::string> id;
    };
    const std::vector<Case> cases = {
        {"v_", std::string("")},                                     // present, empty
        {"v_A1", std::string("A1")}, {"v_v_x", std::string("v_x")},  // one prefix only
        {"V_x", std::nullopt},       {"vx", std::nullopt},          {"v", std::nullopt},
        {"", std::nullopt},          {"x_v_1", std::nullopt},
    };
    // The optional tells "not a version record" from "a version with an empty id". The prefix must
    // stand at the very start and in lower case, so x_v_1 and V_x give nothing.
    for (const auto& c : cases) EXPECT_EQ(CloudSchema::versionId(c.name), c.id) << c.name;
    // An id that itself begins with the prefix is the delicate one: "v_" becomes "v_v_", and
    // removing a single prefix gives "v_" back.
    for (const std::string id : {"", "v_", "0A/3 ü", "V_"})
        EXPECT_EQ(CloudSchema::versionId(CloudSchema::versionRecordName(id)), id);
}

TEST(CloudSchema, ZoneChangeKeysAndRecordTypes) {
    // The comparison goes position by position, so adding or moving a key in the schema means
    // changing this list too.
    const std::vector<std::string_view> expected = {
        "name",     "createdAt", "icon",       "colorHex",     "customIcon", "isVault",     "vaultKeys",
        "addedAt",  "payload",   "sealed",     "keepOnRevoke", "docId",      "projectId",   "documentName",
        "fromUser", "fromName",  "fromDevice", "toUser",       "message",    "messageLine", "readAt",
        "parentId", "tagIds",    "notes",      "type",         "position",   "query",       "versionDefault"};
    EXPECT_EQ(std::vector<std::string_view>(CloudSchema::zoneChangeKeys.begin(), CloudSchema::zoneChangeKeys.end()),
              expected);
    EXPECT_EQ(std::count(CloudSchema::zoneChangeKeys.begin(), CloudSchema::zoneChangeKeys.end(), "file"), 0);
    EXPECT_EQ(CloudSchema::RecordType::project, "Project");
    EXPECT_EQ(CloudSchema::RecordType::documentVersion, "DocumentVersion");
    // Both field names also occur in the zone change keys above; renaming one here without the
    // other would leave that field out of the requested keys.
    EXPECT_EQ(CloudSealing::plainField, "payload");
    EXPECT_EQ(CloudSealing::sealedField, "sealed");
}

TEST(CloudSealing, SealsAndOpensPayloadsUnderTheirKey) {
    // Keys are random on each run, so the test relies on sizes and round trips and not on fixed
    // sealed bytes.
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    const SymmetricKey other(VaultCrypto::randomBytes(32));
    const CloudFolderPayload folder{std::string("p/1"),     "Invoices",   at(12.25),   std::nullopt,
                                    std::string("#ff0000"), {"t1", "t2"}, std::nullopt};

    const Data first = CloudSealing::seal(folder, key);
    const Data second = CloudSealing::seal(folder, key);
    EXPECT_NE(first, second) << "a fresh nonce every time";
    // Sealing adds 28 bytes to the JSON text, whatever its length. Empty input therefore seals to
    // exactly 28 bytes, and anything shorter cannot be opened.
    EXPECT_EQ(first.size(), CloudJSON::text(folder.json()).size() + 28);
    EXPECT_EQ(CloudSealing::open<CloudFolderPayload>(first, key), folder);
    EXPECT_EQ(CloudSealing::open<CloudFolderPayload>(second, key), folder);
    const Data json = CloudSealing::openJSON(first, key);
    EXPECT_EQ(std::string(json.begin(), json.end()),
              R"({"parentId":"p\/1","name":"Invoices","createdAt":12.25,"colorHex":"#ff0000","tagIds":["t1","t2"]})");

    const Data empty = CloudSealing::sealJSON({}, key);
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_TRUE(CloudSealing::openJSON(empty, key).empty());

    // Returns the kind of cipher error, or an empty optional when the data opens. The last return
    // spells out its type because both returns must agree for the lambda's type to be deduced.
    auto cipherCase = [&](const Data& sealed, const SymmetricKey& k) {
        try {
            CloudSealing::openJSON(sealed, k);
        } catch (const VaultCipherError& e) {
            return std::optional(e.kind());
        }
        return std::optional<VaultCipherError::Case>();
    };
    // With 27 bytes the size check refuses the data; with 28 the size passes and authentication
    // fails instead.
    EXPECT_EQ(cipherCase(Data(27, 0), key), VaultCipherError::Case::incorrectSize);
    EXPECT_EQ(cipherCase(Data(28, 0), key), VaultCipherError::Case::authenticationFailure);
    EXPECT_EQ(cipherCase(first, other), VaultCipherError::Case::authenticationFailure);
    // Flipping a single bit is enough to fail authentication, so altered data yields an error and
    // not changed JSON.
    Data altered = first;
    altered[14] ^= 1;
    EXPECT_EQ(cipherCase(altered, key), VaultCipherError::Case::authenticationFailure);

    // JSON without the folder's required keys opens but does not decode.
    const Data partial = CloudSealing::sealJSON(bytes(R"({"name":"x","tagIds":[]})"), key);
    try {
        // Decryption succeeds here and decoding throws. The name and tagIds keys are present,
        // which leaves createdAt as the key to be named.
        CloudSealing::open<CloudFolderPayload>(partial, key);
        ADD_FAILURE() << "createdAt is required";
    } catch (const CloudCodingError& e) {
        EXPECT_EQ(e.kind(), CloudCodingError::Case::keyNotFound);
        EXPECT_EQ(e.key(), "createdAt");
    }
}

TEST(CloudSealing, AValueThatCannotBeWrittenSealsNothing) {
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    // Infinity is a valid double but has no JSON number, so the record can be built and the
    // problem shows when it is written.
    const KBRecurrence endless(KBRhythm::monthly, 1, at(0), std::nullopt, std::nullopt,
                               std::numeric_limits<double>::infinity(), std::string("EUR"), std::nullopt, std::nullopt,
                               KBNoticeTarget::anytime);
    const CloudDeadlinePayload deadline("event", at(100), 3, std::nullopt, std::nullopt, endless);
    try {
        // The JSON is made before anything is encrypted, so the exception leaves no sealed data
        // behind. The error names the recurrence as a whole and not the amount within it.
        CloudSealing::seal(deadline, key);
        ADD_FAILURE() << "an infinite amount has no JSON form";
    } catch (const CloudCodingError& e) {
        EXPECT_EQ(e.kind(), CloudCodingError::Case::invalidValue);
        EXPECT_EQ(e.key(), "recurrence");
    }
    const auto document = CloudDocumentPayload::fromJSON(CloudJSON::parse(
        R"({"filename":"a.pdf","type":"pdf","pageCount":1,"byteSize":2,"status":"ok","extractedText":"t","tagIds":[]})"));
    auto dated = document;
    dated.deadline = deadline;
    EXPECT_THROW(CloudSealing::seal(dated, key), CloudCodingError) << "also nested in a document";
}

}  // namespace
}  // namespace kelvane
