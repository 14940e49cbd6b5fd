// Keyword search in scripts written without spaces: questions in sentence form find their
// documents by keyword alone, German and English stay as they were, the hybrid ranking and
// smart folders use the same words, and a database written by an earlier version is brought
// into the current form once, in the background.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/records/SmartFolderQuery.h"
#include "KelvaneCore/services/CoreServices.h"

#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";

struct Document {
    const char* id;
    const char* filename;
    const char* text;
};

// Several documents per language on neighbouring subjects, so a question has to find its
// own among documents that share words with it.
const Document documents[] = {
    {"ja-quote", "見積書.pdf", "見積番号 Q-0917 の見積合計金額は 45,000 円です。支払期限は来月末です。"},
    {"ja-meeting", "議事録.pdf",
     "来週の会議は東京本社の第三会議室で午後二時から開催されます。議題は新製品の販売計画です。"},
    {"ja-fridge", "保証書.pdf", "この冷蔵庫の保証期間は購入日から二年間です。故障した場合は修理を無料で受けられます。"},
    {"ja-rent", "契約書.pdf", "賃貸契約では家賃を毎月二十五日までに銀行口座へ振り込む必要があります。"},
    {"ja-train", "案内.pdf", "新幹線の切符は駅の窓口または自動券売機で購入できます。"},
    {"zh-sales", "报告.pdf", "本季度的销售总额达到了三百万元，比去年同期增长了百分之十五。"},
    {"zh-leave", "制度.pdf", "员工每年享有十五天带薪年假，请假需要提前一周向主管申请。"},
    {"zh-laptop", "说明.pdf", "这台笔记本电脑的电池续航时间约为十小时，充电需要两个小时。"},
    {"zh-contract", "合同.pdf", "合同规定乙方必须在六月底之前完成全部工程并交付验收。"},
    {"zh-weather", "通知.pdf", "北京的天气预报说明天有大雨，请大家出门带伞。"},
    {"ko-minutes", "회의.pdf", "회의록은 내일 오후 다섯 시까지 팀장님께 제출해야 합니다."},
    {"ko-battery", "설명서.pdf", "이 노트북의 배터리는 한 번 충전하면 열 시간 동안 사용할 수 있습니다."},
    {"ko-office", "공지.pdf", "서울 지사의 새 사무실은 강남역 근처에 있습니다."},
    {"ko-insurance", "급여.pdf", "건강보험료는 매달 이십오일에 급여에서 자동으로 공제됩니다."},
    {"ko-refund", "약관.pdf", "환불은 구매일로부터 십사일 이내에 영수증과 함께 신청하셔야 합니다."},
    {"th-quote", "ใบเสนอราคา.pdf", "ใบเสนอราคาเลขที่ 0917 มียอดรวมทั้งหมดสี่หมื่นห้าพันบาท"},
    {"th-meeting", "ประชุม.pdf", "การประชุมประจำเดือนจะจัดขึ้นที่ห้องประชุมใหญ่ชั้นห้าในวันศุกร์"},
    {"th-fridge", "ประกัน.pdf", "ตู้เย็นรุ่นนี้มีการรับประกันสองปีนับจากวันที่ซื้อสินค้า"},
    {"th-rent", "สัญญา.pdf", "ผู้เช่าต้องชำระค่าเช่าบ้านภายในวันที่ห้าของทุกเดือน"},
    {"th-train", "รถไฟ.pdf", "รถไฟไปเชียงใหม่ออกจากสถานีกรุงเทพทุกวันเวลาหกโมงเย็น"},
    {"de-quote", "Angebot.pdf", "Die Gesamtsumme des Angebots Q-0917 beträgt 45.000 Euro, zahlbar bis Monatsende."},
    {"de-meeting", "Protokoll.pdf", "Die Besprechung findet nächste Woche im Konferenzraum drei der Zentrale statt."},
    {"de-fridge", "Garantie.pdf", "Die Garantie für den Kühlschrank beträgt zwei Jahre ab Kaufdatum."},
    {"de-rent", "Mietvertrag.pdf", "Die Miete ist jeweils bis zum fünfundzwanzigsten des Monats zu überweisen."},
    {"en-laptop", "Warranty.pdf", "The warranty for this laptop covers battery replacement for two years."},
    {"en-meeting", "Agenda.pdf", "Our annual sales meeting will take place in the Berlin office on Friday."},
    {"en-leave", "Handbook.pdf", "Employees receive twenty days of paid vacation per year."},
    {"en-train", "Timetable.pdf", "The train to Munich departs from platform nine every hour."},
};

struct Question {
    const char* text;
    const char* document;
};

const Question questions[] = {
    {"見積合計金額はいくらですか？", "ja-quote"},
    {"会議はどこで開かれますか？", "ja-meeting"},
    {"冷蔵庫の保証は何年ですか？", "ja-fridge"},
    {"家賃の振込期限はいつですか？", "ja-rent"},
    {"新幹線の切符はどこで買えますか？", "ja-train"},
    {"这个季度的销售总额是多少？", "zh-sales"},
    {"员工有多少天年假？", "zh-leave"},
    {"笔记本电脑的电池能用多久？", "zh-laptop"},
    {"工程什么时候必须完成？", "zh-contract"},
    {"明天北京会下雨吗？", "zh-weather"},
    {"회의록을 언제까지 제출해야 하나요?", "ko-minutes"},
    {"노트북 배터리는 얼마나 오래 사용할 수 있나요?", "ko-battery"},
    {"새 사무실은 어디에 있습니까?", "ko-office"},
    {"건강보험료는 언제 공제되나요?", "ko-insurance"},
    {"환불 신청 기간은 며칠인가요?", "ko-refund"},
    {"ยอดรวมของใบเสนอราคาคือเท่าไร", "th-quote"},
    {"การประชุมประจำเดือนจัดที่ไหน", "th-meeting"},
    {"ตู้เย็นมีการรับประกันกี่ปี", "th-fridge"},
    {"ต้องจ่ายค่าเช่าบ้านภายในวันไหน", "th-rent"},
    {"รถไฟไปเชียงใหม่ออกกี่โมง", "th-train"},
    {"Wie hoch ist die Gesamtsumme des Angebots?", "de-quote"},
    {"Wo findet die Besprechung statt?", "de-meeting"},
    {"Wie lange gilt die Garantie für den Kühlschrank?", "de-fridge"},
    {"Bis wann ist die Miete zu überweisen?", "de-rent"},
    {"How long does the laptop warranty cover the battery?", "en-laptop"},
    {"Where is the annual sales meeting held?", "en-meeting"},
    {"How many days of paid vacation do employees get?", "en-leave"},
    {"Which platform does the Munich train leave from?", "en-train"},
};

// The keyword form as the version before this one wrote it: every character of a
// space-free script between two spaces.
std::string earlierForm(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character = text.substr(i, length);
        if (Stichwortform::betrifft(character))
            out += " " + character + " ";
        else
            out += character;
        i += length;
    }
    return out;
}

struct KeywordLanguagesTest : ::testing::Test, StoreFixture {
    std::map<std::int64_t, std::string> docOfChunk;

    void fill() {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        for (const auto& d : documents) {
            store->addDocument(d.id, storeA, kelvane::testing::storedName(d.filename), KBSourceType::document, 1, "m",
                               std::nullopt, std::nullopt, dateFromSeconds(1));
            store->insertChunks(d.id, storeA, chunks({d.text}), {});
        }
        readChunks();
    }
    void readChunks() {
        docOfChunk.clear();
        RawDb raw(file());
        const std::string rows = raw.rows("SELECT id, doc_id FROM kb_chunks");
        std::size_t start = 0;
        while (start < rows.size()) {
            std::size_t end = rows.find('\n', start);
            if (end == std::string::npos) end = rows.size();
            const std::string line = rows.substr(start, end - start);
            const auto bar = line.find('|');
            docOfChunk[std::stoll(line.substr(0, bar))] = line.substr(bar + 1);
            start = end + 1;
        }
    }
    std::vector<std::string> rankedDocuments(const std::string& question) {
        std::vector<std::string> out;
        for (auto id : store->keywordRanking(storeA, question, false)) out.push_back(docOfChunk[id]);
        return out;
    }
    void waitForKeywordForm() {
        for (int i = 0; i < 2000 && store->keywordFormPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(store->keywordFormPending());
    }
};

TEST_F(KeywordLanguagesTest, EachQuestionFindsItsDocumentInTheFirstThree) {
    fill();
    for (const auto& q : questions) {
        const auto ranked = rankedDocuments(q.text);
        const auto at = std::find(ranked.begin(), ranked.end(), q.document);
        EXPECT_TRUE(at != ranked.end() && at - ranked.begin() < 3)
            << q.text << " -> " << (ranked.empty() ? "(nothing)" : ranked.front());
    }
    // Text without such scripts reaches the index exactly as it is, so German and English
    // rank as they always did.
    RawDb raw(file());
    EXPECT_EQ(raw.rows("SELECT count(*) FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid JOIN kb_documents d ON "
                       "d.id = c.doc_id WHERE (d.id LIKE 'de-%' OR d.id LIKE 'en-%') AND f.text = c.text"),
              "8");
    // The sections themselves keep their text.
    EXPECT_EQ(raw.rows("SELECT text FROM kb_chunks WHERE doc_id = 'ja-quote'"), documents[0].text);
}

TEST_F(KeywordLanguagesTest, HybridRankingAndSmartFoldersUseTheSameWords) {
    fill();
    // Every section has the same vector: only the keyword ranking tells them apart.
    const auto hits =
        store->topK(storeA, {1.0f, 0.5f}, std::string("見積合計金額はいくらですか？"), 3, false, 0, false);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().docId, "ja-quote");
    ASSERT_TRUE(hits.front().ranking.has_value());
    EXPECT_EQ(hits.front().ranking->keywordRank, 1);
    EXPECT_TRUE(hits.front().keywordMatch);
    // The excerpt is the section's own text, not the index form.
    EXPECT_EQ(hits.front().text, documents[0].text);

    auto docs = [&](const SmartQueryNode& query) {
        std::set<std::string> out;
        for (const auto& hit : store->smartScope(query, storeA)) out.insert(hit.docId);
        return out;
    };
    // A word, a part of a compound and a quoted phrase.
    EXPECT_EQ(docs(SmartQueryNode::term("冷蔵庫")), std::set<std::string>{"ja-fridge"});
    EXPECT_EQ(docs(SmartQueryNode::term("合計金額")), std::set<std::string>{"ja-quote"});
    EXPECT_EQ(docs(SmartQueryNode::phrase("保証期間")), std::set<std::string>{"ja-fridge"});
    EXPECT_EQ(docs(SmartQueryNode::term("회의록")), std::set<std::string>{"ko-minutes"});
    EXPECT_EQ(docs(SmartQueryNode::term("รับประกัน")), std::set<std::string>{"th-fridge"});
    EXPECT_EQ(docs(SmartQueryNode::term("Kühlschrank")), std::set<std::string>{"de-fridge"});
}

// Arabic is written with and without the hamza on the alef, and with Arabic-Indic or ASCII
// digits: each spelling finds the others, in new rows and in those of an earlier database.
TEST_F(KeywordLanguagesTest, ArabicHamzaFormsAndArabicIndicDigitsFindEachOther) {
    const Document arabic[] = {
        {"ar-rent", "عقد.pdf", "عقد الإيجار للشقة في برلين لعام ٢٠٢٤، الإيجار الشهري ٩٥٠ يورو."},
        {"ar-meeting", "رسالة.pdf", "موعد الاجتماع القادم في مكتب المدينة يوم الأحد."},
        {"en-report", "Report.pdf", "The annual report for 2024 lists every sale."},
    };
    store->createProject(storeA, kelvane::testing::storeName("A"));
    for (const auto& d : arabic) {
        store->addDocument(d.id, storeA, kelvane::testing::storedName(d.filename), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, dateFromSeconds(1));
        store->insertChunks(d.id, storeA, chunks({d.text}), {});
    }
    readChunks();
    const auto finds = [&](const std::string& question, const std::vector<std::string>& wanted) {
        const auto ranked = rankedDocuments(question);
        for (const auto& document : wanted)
            EXPECT_NE(std::find(ranked.begin(), ranked.end(), document), ranked.end()) << question << ": " << document;
        EXPECT_EQ(ranked.size(), wanted.size()) << question;
    };
    const auto everySpelling = [&] {
        finds("الإيجار", {"ar-rent"});
        finds("الايجار", {"ar-rent"});
        finds("الأحد", {"ar-meeting"});
        finds("الاحد", {"ar-meeting"});
        finds("2024", {"ar-rent", "en-report"});
        finds("٢٠٢٤", {"ar-rent", "en-report"});
        finds("۲۰۲۴", {"ar-rent", "en-report"});
        finds("950", {"ar-rent"});
    };
    everySpelling();
    RawDb raw(file());
    EXPECT_EQ(raw.rows("SELECT text FROM kb_chunks WHERE doc_id = 'ar-rent'"), arabic[0].text);

    // As the version before wrote it: the rows as their sections.
    raw.exec("UPDATE kb_fts SET text = (SELECT text FROM kb_chunks WHERE kb_chunks.id = kb_fts.rowid)");
    raw.exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '4')");
    reopen();
    readChunks();
    store->openIfNeeded();
    waitForKeywordForm();
    everySpelling();
    EXPECT_EQ(raw.rows("SELECT value FROM kb_meta WHERE key = 'fts_form'"), std::to_string(Stichwortform::version));
}

TEST_F(KeywordLanguagesTest, AnEarlierDatabaseIsRewrittenOnceInTheBackground) {
    fill();
    {
        // As the version before wrote it: one word per character, marker 2.
        RawDb raw(file());
        raw.exec("BEGIN");
        for (const auto& [id, doc] : docOfChunk) {
            const auto* d = std::find_if(std::begin(documents), std::end(documents),
                                         [&](const Document& x) { return x.id == doc; });
            std::string name = d->filename;
            name = name.substr(0, name.rfind('.'));
            auto quoted = [](std::string s) {
                for (std::size_t i = 0; (i = s.find('\'', i)) != std::string::npos; i += 2) s.insert(i, "'");
                return "'" + s + "'";
            };
            raw.exec("UPDATE kb_fts SET title = " + quoted(earlierForm(name)) +
                     ", text = " + quoted(earlierForm(d->text)) + " WHERE rowid = " + std::to_string(id));
        }
        raw.exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '2')");
        raw.exec("COMMIT");
    }
    // The earlier form does not answer a Japanese question.
    reopen();
    std::mutex linesMutex;
    std::vector<std::string> lines;
    CoreLog::sink = [&](const std::string& tag, const std::string& message) {
        std::lock_guard lock(linesMutex);
        if (tag == "FTS FORM") lines.push_back(message);
    };
    store->openIfNeeded();
    waitForKeywordForm();
    // The pass's last line is written once the store's lock is let go, just after it ends.
    auto finished = [&] {
        std::lock_guard lock(linesMutex);
        return !lines.empty() && lines.back().find(" re-indexed in ") != std::string::npos;
    };
    for (int i = 0; i < 2000 && !finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CoreLog::sink = nullptr;

    for (const auto& q : questions) {
        const auto ranked = rankedDocuments(q.text);
        const auto at = std::find(ranked.begin(), ranked.end(), q.document);
        EXPECT_TRUE(at != ranked.end() && at - ranked.begin() < 3) << q.text;
    }
    EXPECT_EQ(rankedDocuments("冷蔵庫").front(), "ja-fridge");
    RawDb raw(file());
    EXPECT_EQ(raw.rows("SELECT value FROM kb_meta WHERE key = 'fts_form'"), std::to_string(Stichwortform::version));
    // Only rows in those scripts changed; the rest were left as they were.
    EXPECT_EQ(raw.rows("SELECT count(*) FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid WHERE f.text = c.text"), "8");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("in the background"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.back().rfind("20 chunks in scripts without spaces re-indexed in ", 0), 0u) << lines.back();

    // Once done, a later start changes nothing.
    const std::string before = raw.rows("SELECT rowid, title, text FROM kb_fts ORDER BY rowid");
    reopen();
    store->openIfNeeded();
    EXPECT_FALSE(store->keywordFormPending());
    EXPECT_EQ(raw.rows("SELECT rowid, title, text FROM kb_fts ORDER BY rowid"), before);
}

// A question pasted with a whole letter in it: its words are taken once each, in the order they
// first occur, up to the limit; a question of ten times the limit ranks as its first words do.
TEST_F(KeywordLanguagesTest, ALongQuestionIsSearchedByItsFirstDifferentWords) {
    fill();
    std::string question = "Kühlschrank Garantie Kühlschrank";
    for (std::size_t w = 0; w < 10 * KnowledgeBaseStore::queryWordLimit; ++w) question += " wort" + std::to_string(w);
    question += " Mietvertrag Miete";
    const auto words = KnowledgeBaseStore::keywordQueryWords(question);
    ASSERT_EQ(words.size(), KnowledgeBaseStore::queryWordLimit);
    EXPECT_EQ(words[0], "kühlschrank");
    EXPECT_EQ(words[1], "garantie");
    EXPECT_EQ(words[2], "wort0");
    EXPECT_EQ(words.back(), "wort" + std::to_string(KnowledgeBaseStore::queryWordLimit - 3));
    const auto ranked = rankedDocuments(question);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked.front(), "de-fridge");
    EXPECT_EQ(std::find(ranked.begin(), ranked.end(), "de-rent"), ranked.end());
}

// A question of 32 MB builds the same words as its start does, in the memory of a piece of
// it: its words were once all read at once, about eight times the text.
TEST_F(KeywordLanguagesTest, AHugeQuestionBuildsItsWordsInTheMemoryOfAPiece) {
    struct Case {
        const char* name;
        std::string unit;
    };
    const std::vector<Case> cases = {
        {"words and spaces", " wort"},
        {"one run of Han characters", "\u6587\u5B57"},
        {"letters with marks after a space", " e\u0301te"},
    };
    for (const auto& c : cases) {
        std::string question = "K\u00FChlschrank Garantie";
        for (std::size_t i = 0; question.size() < 32'000'000; ++i) question += c.unit + std::to_string(i % 100000);
        std::vector<std::string> words;
        const auto growth = peakMemoryGrowth([&] { words = KnowledgeBaseStore::keywordQueryWords(question, true); });
        if (peakMeasuresTheWork) {
            EXPECT_LT(growth, 48u << 20) << c.name;
        }
        EXPECT_EQ(words, KnowledgeBaseStore::keywordQueryWords(question.substr(0, 200'000), true)) << c.name;
        ASSERT_FALSE(words.empty()) << c.name;
        EXPECT_EQ(words.front(), "k\u00FChlschrank") << c.name;
    }
}

}  // namespace
}  // namespace kelvane::testing
