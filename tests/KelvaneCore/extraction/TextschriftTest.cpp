#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/extraction/Textschrift.h"
#include "KelvaneCore/extraction/Tokenschaetzung.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

const char* const han2 = "\xe6\x97\xa5\xe6\x9c\xac";              // 日本
const char* const han3 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // 日本語
const char* const japanese9 =
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82";  // 日本語の文章です。

struct Record {
    std::int64_t chunkId;
    long long embeddingDim;
    std::string text;
};

}  // namespace

TEST(TextschriftTest, DominantScript) {
    struct Case {
        std::string text;
        Textschrift expected;
    };
    const Case cases[] = {
        {"", Textschrift::lateinisch},
        {"1234, 56.78 !?", Textschrift::lateinisch},
        {"\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1", Textschrift::lateinisch},                   // Αθήνα
        {std::string("abcd") + han2, Textschrift::lateinisch},                                   // tie 4:4
        {std::string("abcd") + han3, Textschrift::cjk},                                          // 6:4
        {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", Textschrift::cjk},                              // 한국어
        {"\xd9\x81\xd8\xa7\xd8\xb1\xd8\xb3\xdb\x8c", Textschrift::arabisch},                     // فارسی
        {"\xe0\xb7\x83\xe0\xb7\x92\xe0\xb6\x82\xe0\xb7\x84\xe0\xb6\xbd", Textschrift::indisch},  // සිංහල
        {"\xe0\xba\xa5\xe0\xba\xb2\xe0\xba\xa7", Textschrift::lateinisch},              // ລາວ counts for none
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", Textschrift::kyrillisch},  // Привет
        {"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5", Textschrift::thai},
        {"\xc3\x97\xc3\xb7", Textschrift::lateinisch},          // × ÷ lie in the range
        {"\xc3\x97\xc3\xb7\xd0\x96", Textschrift::lateinisch},  // 2 Latin against 1 Cyrillic
    };
    for (const auto& c : cases) EXPECT_EQ(Textschrift::erkenne(c.text), c.expected) << c.text;
}

TEST(TextschriftTest, RawValuesAndCases) {
    std::vector<std::string> names;
    for (auto s : Textschrift::allCases()) names.emplace_back(s.rawValue());
    EXPECT_EQ(names, (std::vector<std::string>{"lateinisch", "kyrillisch", "cjk", "arabisch", "indisch", "thai"}));
    EXPECT_EQ(Textschrift::fromRawValue("cjk"), Textschrift::cjk);
    EXPECT_FALSE(Textschrift::fromRawValue("CJK"));
    EXPECT_FALSE(Textschrift::fromRawValue(""));
}

TEST(TextschriftTest, VectorPadding) {
    std::vector<int> expected = {0, 2, 1, 3, 4, 5};
    std::vector<float> base(384, 0.5f);
    for (std::size_t i = 0; i < 6; ++i) {
        auto s = Textschrift::allCases()[i];
        EXPECT_EQ(s.zusatzstellen(), expected[i]);
        EXPECT_TRUE(s.aufgefuellt({}).empty());
        auto padded = s.aufgefuellt(base);
        EXPECT_EQ(padded.size(), 384u + expected[i]);
        for (std::size_t j = 384; j < padded.size(); ++j) EXPECT_EQ(padded[j], 0.0f);
        EXPECT_EQ(s.passt(386, 384), s == Textschrift::kyrillisch);
    }
    EXPECT_EQ(Textschrift(Textschrift::cjk).aufgefuellt(base).size(), 385u);

    std::string cyrillic = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    std::vector<Record> records = {{1, 999, "latin text"}, {2, 384, cyrillic}, {3, 386, cyrillic}, {4, 384, han3}};
    int calls = 0;
    auto todo = Textschrift::nachzuholen<Record>(records, 384, [&](const Record& r) {
        ++calls;
        return r.text;
    });
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(todo.size(), 2u);
    EXPECT_EQ(todo[0], (std::pair<std::int64_t, std::string>{2, cyrillic}));
    EXPECT_EQ(todo[1].first, 4);
}

TEST(TextschriftTest, TokenEstimate) {
    struct Case {
        std::string text;
        std::size_t expected;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"abcdefghi", 3},
        {"\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9\xd8\xa7\xd9\x84", 5},  // 9 Arabic letters
        {japanese9, 9},
        {std::string("abcd") + han3, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(Tokenschaetzung::tokens(c.text), c.expected) << c.text;
}

TEST(TextschriftTest, KeywordForm) {
    EXPECT_EQ(Stichwortform::fuerIndex("Hello, world"), "Hello, world");
    EXPECT_FALSE(Stichwortform::betrifft("Hello \xd0\x96"));
    EXPECT_TRUE(Stichwortform::betrifft(std::string("x") + han2));
    struct Case {
        std::string text;
        std::string form;
    };
    const Case cases[] = {
        // A run is set apart; a word of two characters stays whole.
        {han2, " 日本 "},
        {std::string("ab") + han2 + "c", "ab 日本 c"},
        // Dictionary words; a word of three or more characters becomes its pairs.
        {"見積合計金額はいくらですか？", " 見積 合計 金額 は いく くら です か ？"},
        {"東京タワーへ", " 東京 京タ タワ ワー へ "},
        {"人々の暮らし", " 人々 の 暮ら らし "},
        // Korean words carry their particles: long ones become pairs.
        {"회의록은 내일", " 회의 의록 록은   내일 "},
        // Thai, Lao, Khmer and Myanmar keep the dictionary's words.
        {"ภาษาไทยเขียนติดกัน", " ภาษา ไทย เขียน ติด กัน "},
        {"ພາສາລາວບໍ່ມີຍະຫວ່າງ", " ພາສາ ລາວ ບໍ່ມີ ຍະ ຫວ່າງ "},
        {"ភាសាខ្មែរសរសេរជាប់គ្នា", " ភាសាខ្មែរ សរសេរ ជាប់គ្នា "},
        {"မြန်မာဘာသာစကား", " မြန်မာဘာသာ စကား "},
        // ก + sara i (a combining vowel) stays one unit.
        {"\xe0\xb8\x81\xe0\xb8\xb4", " \xe0\xb8\x81\xe0\xb8\xb4 "},
        // Hangul jamo sequences form one character.
        {"\xe1\x84\x80\xe1\x85\xa1", " \xe1\x84\x80\xe1\x85\xa1 "},
        // Codes and numbers beside a run stay words of their own.
        {"Q-0917の見積", "Q-0917 の 見積 "},
    };
    for (const auto& c : cases) EXPECT_EQ(Stichwortform::wordForm(c.text), c.form) << c.text;
    // The index form adds the character pairs of each Han and Kana run after the words,
    // across word ends and without punctuation; Hangul and Thai get none.
    const Case indexForms[] = {
        {"見積合計金額はいくら？", " 見積 合計 金額 は いく くら ？ 見積 積合 合計 計金 金額 額は はい いく くら"},
        {"東京の会議", " 東京 の 会議  東京 京の の会 会議"},
        {"회의록은 내일", " 회의 의록 록은   내일 "},
        {"ภาษาไทย", " ภาษา ไทย "},
        {han2, " 日本  日本"},
    };
    for (const auto& c : indexForms) EXPECT_EQ(Stichwortform::fuerIndex(c.text), c.form) << c.text;
    EXPECT_EQ(Stichwortform::searchWords("東京の会議"),
              (std::vector<std::string>{"東京", "の", "会議", "東京", "京の", "の会", "会議"}));
    EXPECT_EQ(Stichwortform::alsWortfolge(han2), han2);
    EXPECT_EQ(Stichwortform::alsWortfolge(std::string("  a  b\t") + han2 + "  "), std::string("a b\t ") + han2);
    EXPECT_EQ(Stichwortform::woerter("東京タワーへ"), (std::vector<std::string>{"東京", "京タ", "タワ", "ワー", "へ"}));
    // The earlier form (one word per character) goes back to the text, but for spaces next to
    // such characters.
    EXPECT_EQ(Stichwortform::withoutForm(" 東  京  タ  ワ  ー  and more"), "東京タワー and more");
    EXPECT_EQ(Stichwortform::withoutForm("東京 タワー"), "東京タワー");
    EXPECT_EQ(Stichwortform::withoutForm("a  b"), "a  b");
}
