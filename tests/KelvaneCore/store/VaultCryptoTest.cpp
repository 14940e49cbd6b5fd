/*
 * Exercises the key handling behind vaults: a random 32-byte data key is wrapped under a password,
 * a recovery code and optional participant invite codes, and each route has to give back that same
 * key. Most tests build a bundle with makeBundle at a low iteration count, unlock it, then change
 * one input and compare the kind of the error thrown through failureOf. The rest pin the formats
 * beneath: the sealed byte layout, the bundle's JSON, strict Base64, the shape of recovery codes
 * and the password strength table. The tests share no state; each one makes its own key and
 * bundle.
 */
#include "KelvaneCore/store/VaultCrypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

using namespace kelvane;

namespace {

// Low enough to keep the suite fast; bundles carry their own count.
constexpr std::uint32_t testIterations = 1000;

// A fresh random 32-byte key per call, so two calls in one test also serve as a right key and a
// wrong one.
SymmetricKey newKey() {
    return SymmetricKey(VaultCrypto::randomBytes(32));
}

// Runs the body and hands back the kind of VaultCryptoError it threw; an exception of another type
// passes through and fails the test by itself. When nothing is thrown, ADD_FAILURE has already
// marked the test as failed, and the value returned after it only gives the caller something to
// compare.
VaultCryptoError::Case failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const VaultCryptoError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no VaultCryptoError thrown";
    return VaultCryptoError::Case::keyDerivationFailed;
}

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold.
std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// std::remove only moves the kept characters forward, so erase has to cut the tail. A 39-character
// code comes out as its 32 symbols.
std::string withoutDashes(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    return s;
}

}  // namespace

TEST(VaultCryptoTest, CreatedBundleUnlocksWithItsPasswordAndRecoveryCode) {
    // The one test at the real count: two derivations.
    auto created = VaultCrypto::createBundle("correct horse battery");
    EXPECT_EQ(created.dek.size(), 32u);
    EXPECT_EQ(created.bundle.passwordIterations, 600000);
    EXPECT_EQ(created.bundle.formatVersion, 1);
    EXPECT_EQ(created.bundle.passwordSalt.size(), 16u);
    EXPECT_EQ(created.bundle.recoverySalt.size(), 16u);
    // A 32-byte key sealed with 12 bytes in front and a 16-byte tag behind is 60 bytes;
    // SealAndOpen checks the same layout.
    EXPECT_EQ(created.bundle.passwordWrappedKey.size(), 60u);
    EXPECT_EQ(created.bundle.recoveryWrappedKey.size(), 60u);
    EXPECT_FALSE(created.bundle.participantWraps.has_value());
    // Eight groups of four symbols joined by seven dashes: 32 + 7 = 39.
    EXPECT_EQ(created.recoveryCode.size(), 39u);
    // Comparing inside EXPECT_TRUE reports only true or false on a mismatch, so no key bytes are
    // printed.
    EXPECT_TRUE(VaultCrypto::unlockWithPassword(created.bundle, "correct horse battery") == created.dek);
    EXPECT_TRUE(VaultCrypto::unlockWithRecoveryCode(created.bundle, created.recoveryCode) == created.dek);
}

TEST(VaultCryptoTest, WrongPasswordIsReportedAsSuch) {
    auto dek = newKey();
    auto bundle = VaultCrypto::makeBundle(dek, "secret", VaultCrypto::generateRecoveryCode(), testIterations);
    EXPECT_TRUE(VaultCrypto::unlockWithPassword(bundle, "secret") == dek);
    // The password counts exactly as typed: another letter case, a trailing space or an empty
    // string is a different password, with no trimming or folding.
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithPassword(bundle, "Secret"); }),
              VaultCryptoError::Case::wrongPassword);
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithPassword(bundle, "secret "); }),
              VaultCryptoError::Case::wrongPassword);
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithPassword(bundle, ""); }), VaultCryptoError::Case::wrongPassword);

    // Cut to 20 bytes, the wrap is shorter than the 28 bytes even an empty sealed message takes.
    // It is still reported as wrongPassword, so callers have one kind to handle for both a bad
    // password and a damaged wrap.
    auto damaged = bundle;
    damaged.passwordWrappedKey.resize(20);
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithPassword(damaged, "secret"); }),
              VaultCryptoError::Case::wrongPassword);
}

TEST(VaultCryptoTest, RecoveryCodeIsReadHoweverItIsTyped) {
    auto dek = newKey();
    std::string code = VaultCrypto::generateRecoveryCode();
    auto bundle = VaultCrypto::makeBundle(dek, "pw", code, testIterations);
    std::string bare = withoutDashes(code);
    std::string spaced, lines;
    // Rebuilds the 32 bare symbols as eight groups of four; the test on i leaves the separator out
    // before the first group, so neither string starts with a space or a line break.
    for (std::size_t i = 0; i < bare.size(); i += 4) {
        spaced += (i ? " " : "") + bare.substr(i, 4);
        lines += (i ? "\n" : "") + bare.substr(i, 4);
    }
    // Seven spellings of one code: letter case, dashes, inner spaces, line breaks and surrounding
    // blanks must all drop out before the key is derived.
    for (const std::string& typed :
         {code, lowercased(code), bare, lowercased(bare), spaced, lines, "  " + code + "\n"}) {
        SCOPED_TRACE(typed);
        EXPECT_TRUE(VaultCrypto::unlockWithRecoveryCode(bundle, typed) == dek);
    }
    // The letter O read off the screen as a zero.
    const std::string withO = "OO" + code.substr(2);
    // Both leading symbols are replaced so that the code surely holds an O, which a random one may
    // not. Typing them as "0o" then covers the digit and the lower-case letter in one go.
    auto bundleWithO = VaultCrypto::makeBundle(dek, "pw", withO, testIterations);
    EXPECT_TRUE(VaultCrypto::unlockWithRecoveryCode(bundleWithO, "0o" + code.substr(2)) == dek);
}

TEST(VaultCryptoTest, MalformedCodesFailBeforeAnyKeyWork) {
    auto dek = newKey();
    std::string code = VaultCrypto::generateRecoveryCode();
    auto bundle = VaultCrypto::makeBundle(dek, "pw", code, testIterations);
    std::string bare = withoutDashes(code);
    // One symbol short (31), one too many (33), nothing at all, and dashes only, which leave
    // nothing once they are stripped.
    std::vector<std::string> malformed = {bare.substr(0, 31), bare + "A", "", "----"};
    // 1, 8 and 9 lie outside the alphabet. 0 is missing from this list because it is read as the
    // letter O.
    for (char digit : {'1', '8', '9'}) {
        std::string replaced = bare;
        // The replacement is made in the dashless form, so the length stays 32 and the foreign
        // digit alone makes the code malformed.
        replaced[5] = digit;
        malformed.push_back(replaced);
    }
    for (const auto& typed : malformed) {
        SCOPED_TRACE(typed);
        // The kind tells a mistyped code from a well-formed one that belongs elsewhere, which
        // gives wrongRecoveryCode instead.
        EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithRecoveryCode(bundle, typed); }),
                  VaultCryptoError::Case::malformedRecoveryCode);
        EXPECT_EQ(failureOf([&] { VaultCrypto::normalizeRecoveryCode(typed); }),
                  VaultCryptoError::Case::malformedRecoveryCode);
    }
    auto invite = VaultCrypto::makeParticipantWrap(dek, "p1");
    // Invite codes go through the same shape check, so a short one is reported as
    // malformedRecoveryCode and not as wrongInviteCode.
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithInviteCode(invite.wrap, bare.substr(0, 31)); }),
              VaultCryptoError::Case::malformedRecoveryCode);
    // Making a bundle checks the code as well. The letters of "short" are all in the alphabet; its
    // length of five is what fails.
    EXPECT_EQ(failureOf([&] { VaultCrypto::makeBundle(dek, "pw", "short", testIterations); }),
              VaultCryptoError::Case::malformedRecoveryCode);
}

TEST(VaultCryptoTest, CodesOnlyOpenTheirOwnWraps) {
    auto dek = newKey();
    std::string code = VaultCrypto::generateRecoveryCode();
    auto bundle = VaultCrypto::makeBundle(dek, "pw", code, testIterations);
    auto invite = VaultCrypto::makeParticipantWrap(dek, "participant-1");
    EXPECT_EQ(invite.wrap.participantId, "participant-1");
    EXPECT_EQ(invite.wrap.wrappedKey.size(), 60u);
    EXPECT_TRUE(VaultCrypto::unlockWithInviteCode(invite.wrap, invite.code) == dek);

    // Another vault's well-formed code.
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithRecoveryCode(bundle, VaultCrypto::generateRecoveryCode()); }),
              VaultCryptoError::Case::wrongRecoveryCode);
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithInviteCode(invite.wrap, VaultCrypto::generateRecoveryCode()); }),
              VaultCryptoError::Case::wrongInviteCode);

    // The labels differ, so the same code and salt still give another key.
    VaultParticipantWrap recoveryAsInvite{"x", bundle.recoverySalt, bundle.recoveryWrappedKey, {}};
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithInviteCode(recoveryAsInvite, code); }),
              VaultCryptoError::Case::wrongInviteCode);
    // The opposite direction: the invite's salt and wrapped key are put in the recovery fields,
    // and the invite's own code still does not open them there.
    auto inviteAsRecovery = bundle;
    inviteAsRecovery.recoverySalt = invite.wrap.salt;
    inviteAsRecovery.recoveryWrappedKey = invite.wrap.wrappedKey;
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithRecoveryCode(inviteAsRecovery, invite.code); }),
              VaultCryptoError::Case::wrongRecoveryCode);
}

TEST(VaultCryptoTest, RewrapReplacesOnlyThePasswordWrap) {
    auto dek = newKey();
    std::string code = VaultCrypto::generateRecoveryCode();
    auto bundle = VaultCrypto::makeBundle(dek, "old", code, testIterations);
    // A participant wrap is added so that the rewrap has one to carry over; makeBundle leaves that
    // field empty.
    bundle.participantWraps = std::vector<VaultParticipantWrap>{VaultCrypto::makeParticipantWrap(dek, "p1").wrap};
    const auto before = bundle;

    // Rewrapping needs the data key itself, not the old password. It returns a new bundle and
    // leaves its argument as it was, which the copy taken before the call verifies.
    auto rewrapped = VaultCrypto::rewrap(dek, "new", bundle, testIterations);
    EXPECT_EQ(bundle, before);
    EXPECT_EQ(rewrapped.passwordIterations, testIterations);
    // The new password gets a new salt, while the recovery and participant parts are taken over
    // byte for byte. That is why codes already handed out go on working.
    EXPECT_NE(rewrapped.passwordSalt, before.passwordSalt);
    EXPECT_EQ(rewrapped.recoverySalt, before.recoverySalt);
    EXPECT_EQ(rewrapped.recoveryWrappedKey, before.recoveryWrappedKey);
    EXPECT_EQ(rewrapped.participantWraps, before.participantWraps);
    EXPECT_EQ(rewrapped.formatVersion, before.formatVersion);

    EXPECT_TRUE(VaultCrypto::unlockWithPassword(rewrapped, "new") == dek);
    EXPECT_TRUE(VaultCrypto::unlockWithRecoveryCode(rewrapped, code) == dek);
    EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithPassword(rewrapped, "old"); }),
              VaultCryptoError::Case::wrongPassword);
}

// Even with the same key, password and code, each bundle draws its own salts, so neither the salts
// nor the wrapped keys of two bundles match.
TEST(VaultCryptoTest, BundlesForTheSameInputsDiffer) {
    auto dek = newKey();
    std::string code = VaultCrypto::generateRecoveryCode();
    auto a = VaultCrypto::makeBundle(dek, "pw", code, testIterations);
    auto b = VaultCrypto::makeBundle(dek, "pw", code, testIterations);
    EXPECT_NE(a.passwordSalt, b.passwordSalt);
    EXPECT_NE(a.recoverySalt, b.recoverySalt);
    EXPECT_NE(a.passwordWrappedKey, b.passwordWrappedKey);
    EXPECT_NE(a.recoveryWrappedKey, b.recoveryWrappedKey);
}

TEST(VaultCryptoTest, UnusableIterationCountsFailCleanly) {
    auto dek = newKey();
    auto bundle = VaultCrypto::makeBundle(dek, "pw", VaultCrypto::generateRecoveryCode(), testIterations);
    // Counts outside the unsigned 32-bit range. Cut down to 32 bits they would turn into
    // 4294967295, 0, 4294967295 and 0, so they must be refused and not converted.
    for (std::int64_t count : {std::int64_t(-1), std::int64_t(4294967296LL), std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(count);
        auto changed = bundle;
        changed.passwordIterations = count;
        // The trip through JSON shows where the refusal happens: the bundle still decodes with
        // such a count, and only the unlock fails.
        auto decoded = VaultKeyBundle::fromJSON(changed.jsonString());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(failureOf([&] { VaultCrypto::unlockWithPassword(*decoded, "pw"); }),
                  VaultCryptoError::Case::wrongPassword);
    }
    auto zero = bundle;
    zero.passwordIterations = 0;
    // Either kind is accepted for a zero count, but something has to be thrown: failureOf marks
    // the test as failed if the unlock returns.
    auto kind = failureOf([&] { VaultCrypto::unlockWithPassword(zero, "pw"); });
    EXPECT_TRUE(kind == VaultCryptoError::Case::keyDerivationFailed || kind == VaultCryptoError::Case::wrongPassword);

    // A count beyond any 64-bit integer does not decode.
    auto json = nlohmann::json::parse(bundle.jsonString());
    // 2^64 - 1 is a number nlohmann can hold as unsigned, yet it lies past 9223372036854775807,
    // the signed 64-bit maximum that the loop above still decodes.
    json["passwordIterations"] = 18446744073709551615ULL;
    EXPECT_FALSE(VaultKeyBundle::fromJSON(json.dump()).has_value());

    // A lower stored count still opens with that count.
    auto low = VaultCrypto::makeBundle(dek, "pw", VaultCrypto::generateRecoveryCode(), 1);
    EXPECT_TRUE(VaultCrypto::unlockWithPassword(low, "pw") == dek);
}

TEST(VaultCryptoTest, SealAndOpen) {
    auto key = newKey();
    Data plain = {'h', 'e', 'l', 'l', 'o'};
    Data a = VaultCrypto::seal(plain, key);
    Data b = VaultCrypto::seal(plain, key);
    // For the five bytes of "hello" this is 12 + 5 + 16 = 33. The first 12 bytes are new for each
    // call, so sealing the same text twice gives different results that both open.
    EXPECT_EQ(a.size(), 12u + plain.size() + 16u);
    EXPECT_NE(a, b);
    EXPECT_EQ(VaultCrypto::open(a, key), plain);
    EXPECT_EQ(VaultCrypto::open(b, key), plain);
    EXPECT_TRUE(VaultCrypto::open(VaultCrypto::seal(Data{}, key), key).empty());

    EXPECT_THROW(VaultCrypto::open(a, newKey()), VaultCipherError);
    // Flips the lowest bit of each of the 33 bytes in turn, so the leading 12 bytes, the content
    // and the tag are all shown to be covered by authentication.
    for (std::size_t i = 0; i < a.size(); ++i) {
        Data altered = a;
        altered[i] ^= 0x01;
        EXPECT_THROW(VaultCrypto::open(altered, key), VaultCipherError) << "byte " << i;
    }
    // 27 is the largest size that cannot hold the 12 leading bytes and the 16-byte tag.
    for (std::size_t size : {0u, 1u, 27u}) {
        Data tooShort(size, 0);
        EXPECT_THROW(VaultCrypto::open(tooShort, key), VaultCipherError) << size;
    }
    // 28 bytes is an empty message: it is read, then fails authentication.
    Data empty28(28, 0);
    // A try block rather than EXPECT_THROW, because the kind has to be read from the exception;
    // reaching ADD_FAILURE means the zeros were accepted.
    try {
        VaultCrypto::open(empty28, key);
        ADD_FAILURE();
    } catch (const VaultCipherError& e) {
        EXPECT_EQ(e.kind(), VaultCipherError::Case::authenticationFailure);
    }
}

TEST(VaultCryptoTest, BundleJSON) {
    auto dek = newKey();
    auto bundle = VaultCrypto::makeBundle(dek, "pw", VaultCrypto::generateRecoveryCode(), testIterations);
    std::string json = bundle.jsonString();
    // Without participants the key is left out altogether, not written as null.
    EXPECT_EQ(json.find("participantWraps"), std::string::npos);
    EXPECT_EQ(json.find(' '), std::string::npos);
    // ordered_json keeps the keys as they were written. The plain json type sorts them by name,
    // which would put passwordIterations before passwordSalt and hide the real order.
    auto parsed = nlohmann::ordered_json::parse(json);
    std::vector<std::string> keys;
    for (auto& [k, v] : parsed.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"formatVersion", "passwordSalt", "passwordIterations",
                                              "passwordWrappedKey", "recoverySalt", "recoveryWrappedKey"}));
    // Base64 writes four characters for every three bytes begun: 16 bytes take 6 groups, 24
    // characters, and 60 bytes take 20 groups, 80 characters.
    EXPECT_EQ(parsed["passwordSalt"].get<std::string>().size(), 24u);
    EXPECT_EQ(parsed["passwordWrappedKey"].get<std::string>().size(), 80u);
    EXPECT_EQ(VaultKeyBundle::fromJSON(json), bundle);

    // With a participant wrap: keys in order, the date on the 2001 epoch.
    auto wrap = VaultCrypto::makeParticipantWrap(dek, "p").wrap;
    // 978307200 is the start of 2001 in Unix seconds, so the JSON must hold just the 12.5 seconds
    // after it.
    wrap.createdAt = dateFromSeconds(978307200.0 + 12.5);
    bundle.participantWraps = std::vector<VaultParticipantWrap>{wrap};
    auto withWraps = nlohmann::ordered_json::parse(bundle.jsonString());
    keys.clear();
    for (auto& [k, v] : withWraps["participantWraps"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"participantId", "salt", "wrappedKey", "createdAt"}));
    EXPECT_DOUBLE_EQ(withWraps["participantWraps"][0]["createdAt"].get<double>(), 12.5);
    auto decoded = VaultKeyBundle::fromJSON(bundle.jsonString());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bundle);
    // The decoded wrap is still usable: a well-formed foreign code gets as far as wrongInviteCode.
    EXPECT_EQ(failureOf([&] {
                  VaultCrypto::unlockWithInviteCode((*decoded->participantWraps)[0],
                                                    VaultCrypto::generateRecoveryCode());
              }),
              VaultCryptoError::Case::wrongInviteCode);

    // Unknown keys are ignored; missing keys, wrong types and bad Base64 do not decode.
    auto extra = nlohmann::json::parse(json);
    extra["somethingNew"] = true;
    // The string in json was taken before the participant wrap was added, so both sides are the
    // bundle without participants.
    EXPECT_EQ(VaultKeyBundle::fromJSON(extra.dump()), VaultKeyBundle::fromJSON(json));
    for (const char* key : {"formatVersion", "passwordSalt", "passwordIterations", "passwordWrappedKey", "recoverySalt",
                            "recoveryWrappedKey"}) {
        auto missing = nlohmann::json::parse(json);
        missing.erase(key);
        EXPECT_FALSE(VaultKeyBundle::fromJSON(missing.dump())) << key;
    }
    auto wrongType = nlohmann::json::parse(json);
    // The digits are right but the type is a string, and no conversion is attempted.
    wrongType["passwordIterations"] = "1000";
    EXPECT_FALSE(VaultKeyBundle::fromJSON(wrongType.dump()));
    auto badBase64 = nlohmann::json::parse(json);
    badBase64["passwordSalt"] = "not*base64";
    EXPECT_FALSE(VaultKeyBundle::fromJSON(badBase64.dump()));
    auto badWraps = nlohmann::json::parse(json);
    // This wrap has only its participantId; one incomplete wrap makes the whole bundle
    // undecodable.
    badWraps["participantWraps"] = nlohmann::json::array({{{"participantId", "p"}}});
    EXPECT_FALSE(VaultKeyBundle::fromJSON(badWraps.dump()));
    auto farFuture = nlohmann::json::parse(bundle.jsonString());
    farFuture["participantWraps"][0]["createdAt"] = 1e300;
    EXPECT_FALSE(VaultKeyBundle::fromJSON(farFuture.dump()));
    // With 978307200 added, 8.3e9 is 9278307200 Unix seconds, past the roughly 9223372036 that a
    // signed 64-bit count of nanoseconds can reach. The 8e9 below comes to 8978307200 and still
    // fits.
    farFuture["participantWraps"][0]["createdAt"] = 8.3e9;  // 2264
    EXPECT_FALSE(VaultKeyBundle::fromJSON(farFuture.dump()));
    farFuture["participantWraps"][0]["createdAt"] = 8e9;  // 2254
    EXPECT_TRUE(VaultKeyBundle::fromJSON(farFuture.dump()));
    EXPECT_FALSE(VaultKeyBundle::fromJSON("not json"));
    // Valid JSON, but an array where the bundle has to be an object.
    EXPECT_FALSE(VaultKeyBundle::fromJSON("[]"));
}

TEST(VaultCryptoTest, Base64IsStrict) {
    EXPECT_EQ(base64Encode(Data{}), "");
    EXPECT_EQ(base64Encode(Data{'f'}), "Zg==");
    EXPECT_EQ(base64Encode(Data{'f', 'o'}), "Zm8=");
    EXPECT_EQ(base64Encode(Data{'f', 'o', 'o'}), "Zm9v");
    EXPECT_EQ(base64Decode("Zm9vYg=="), (Data{'f', 'o', 'o', 'b'}));
    // In turn: one padding sign missing, both missing, three of them, data after the padding, an
    // inner space, a trailing line break, and padding in the middle of a group.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Z=g="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(VaultCryptoTest, RecoveryCodeShape) {
    const auto& alphabet = VaultCrypto::recoveryAlphabet();
    EXPECT_EQ(alphabet, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    std::string code = VaultCrypto::generateRecoveryCode();
    ASSERT_EQ(code.size(), 39u);
    for (std::size_t i = 0; i < code.size(); ++i) {
        // Every fifth position is a dash: 4, 9 and so on up to 34, seven in all. The last index,
        // 38, leaves 3 and is a symbol again.
        if (i % 5 == 4)
            EXPECT_EQ(code[i], '-');
        else
            EXPECT_NE(alphabet.find(code[i]), std::string::npos);
    }
    EXPECT_NE(code, VaultCrypto::generateRecoveryCode());
    EXPECT_EQ(VaultCrypto::normalizeRecoveryCode(lowercased(code)), withoutDashes(code));
    // A zero typed for the letter O reads as the O it stands for.
    std::string withO = withoutDashes(code);
    // Puts an O at a known place, so the zero typed there has one right reading whatever the
    // random code was.
    withO[3] = 'O';
    std::string typedZero = withO;
    typedZero[3] = '0';
    EXPECT_EQ(VaultCrypto::normalizeRecoveryCode(typedZero), withO);
}

TEST(VaultCryptoTest, StrengthTable) {
    using S = VaultCrypto::Strength;
    struct Case {
        const char* password;
        S expected;
    };
    // Length and the mix of character kinds both count. Seven characters are too short even with
    // four kinds, twelve lower-case letters are fair, and twelve characters of four kinds are
    // strong, while sixteen lower-case letters stay fair. Characters are counted, not bytes: the
    // Japanese entry is 24 bytes but eight characters, hence weak. The last entry also has eight
    // characters, yet its three kinds lift it to fair.
    const Case cases[] = {
        {"abcdefg", S::tooShort},
        {"Ab1!xyz", S::tooShort},
        {"", S::tooShort},
        {"abcdefgh", S::weak},
        {"abcDEF12x", S::fair},
        {"abcdefghijkl", S::fair},
        {"abcDEF12!xyz", S::strong},
        {"abcDEFGH12345678", S::strong},
        {"abcdefghijklmnop", S::fair},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x96\x87\xe5\xad\x97\xe5\x88\x97\xe3\x81\xa7\xe3\x81\x99", S::weak},
        // Seven emoji of several scalars each are seven characters.
        {"\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
         "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",
         S::tooShort},
        // Upper and lower case of another script, and Arabic-Indic digits.
        {"\xd0\x90\xd0\xb1\xd0\xb2\xd0\xb3\xd0\xb4\xd0\xb5\xd0\xb6\xd9\xa3", S::fair},
    };
    for (const auto& c : cases) EXPECT_EQ(VaultCrypto::strength(c.password), c.expected) << c.password;
    EXPECT_EQ(VaultCrypto::strengthFromRawValue(3), S::strong);
    EXPECT_EQ(VaultCrypto::strengthFromRawValue(0), S::tooShort);
    // Raw values run from 0 to 3; a number on either side gives an empty optional instead of the
    // nearest strength.
    EXPECT_FALSE(VaultCrypto::strengthFromRawValue(4));
    EXPECT_FALSE(VaultCrypto::strengthFromRawValue(-1));
}
