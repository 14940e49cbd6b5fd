// What cutting runs of scripts written without spaces into words costs the keyword index:
// 10^5 sections, one in five in Japanese or Chinese, each written into a table of the
// store's own kb_fts layout (FTS5, "unicode61 remove_diacritics 2") three ways:
//  - unsegmented: the text as it is (a clause is one token; CJK questions find nothing);
//  - perCharacter: the form before, every such character a word of its own, questions as
//    phrases of their characters;
//  - segmented: Stichwortform::fuerIndex, questions through keywordTokens, as the store does.
// Each iteration runs one mix of 50 questions (40 Latin, 10 CJK) on each table with the
// store's ranking statement (OR-ed quoted words, bm25 2.0/1.0, at most 300 rows). Counters
// per table: the file size after VACUUM (MB), the milliseconds of the mix split into the
// Latin and the CJK questions, how many CJK questions find anything; and the ratios of the
// segmented table to the unsegmented one in query time (whole mix) and size.
//
// The Latin words follow a Zipf-like law over made-up words; the CJK text draws real words
// the same way, with particles and sentence ends between them, so ICU's dictionary sees
// text of the kind it is built for.
#include "KelvaneCore/extraction/Stichwortform.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;
using kelvane::Stichwortform;

constexpr int sections = 100000;
constexpr int latinWords = 120;
constexpr int cjkWords = 60;
constexpr int vocabulary = 20000;

std::string latinWord(int index) {
    static const char* syllables[] = {"ka", "ro", "mi", "te", "lu", "san", "vo", "ber", "ne", "ti", "gra", "fo"};
    std::string w;
    for (int n = index + 1; n > 0; n /= 12) w += syllables[n % 12];
    return w;
}

const std::vector<std::string> japanese = {
    "会議",     "資料",   "見積", "金額", "合計",   "支払",   "期限",   "契約", "更新",   "担当者",   "部長",
    "会社",     "本社",   "支店", "東京", "大阪",   "新製品", "販売",   "計画", "予算",   "報告書",   "請求書",
    "領収書",   "税金",   "保険", "保証", "修理",   "冷蔵庫", "洗濯機", "電話", "メール", "パソコン", "ソフトウェア",
    "サーバー", "データ", "顧客", "注文", "配送",   "在庫",   "倉庫",   "工場", "品質",   "検査",     "確認",
    "承認",     "申請",   "休暇", "出張", "交通費", "経費",   "精算",   "給与", "年金",   "家賃",     "賃貸",
    "物件",     "管理",   "規約", "変更", "説明",   "案内",   "新幹線", "切符", "予約",   "ホテル",   "旅行",
    "天気",     "予報",   "来週", "今月", "来月",   "午前",   "午後",   "時間", "場所",   "会議室",   "議題",
    "議事録",   "提出",   "作成", "送付", "返信",   "連絡",   "相談",   "問題", "解決",   "改善",     "提案",
    "目標",     "結果",   "分析", "調査", "開催",   "参加",   "出席",   "欠席", "延期",   "中止",     "再開",
    "開始",     "終了",   "完了", "必要", "重要",   "可能",   "簡単"};
const std::vector<std::string> chinese = {
    "会议",   "资料",   "报价", "金额",   "总额",   "付款", "期限", "合同", "续签", "负责人", "经理",   "公司",
    "总部",   "分公司", "北京", "上海",   "新产品", "销售", "计划", "预算", "报告", "发票",   "收据",   "税务",
    "保险",   "保修",   "维修", "冰箱",   "洗衣机", "电话", "邮件", "电脑", "软件", "服务器", "数据",   "客户",
    "订单",   "配送",   "库存", "仓库",   "工厂",   "质量", "检查", "确认", "批准", "申请",   "年假",   "出差",
    "交通费", "费用",   "报销", "工资",   "养老金", "房租", "租赁", "物业", "管理", "规定",   "变更",   "说明",
    "通知",   "高铁",   "车票", "预订",   "酒店",   "旅游", "天气", "预报", "下周", "本月",   "下个月", "上午",
    "下午",   "时间",   "地点", "会议室", "议题",   "纪要", "提交", "制作", "发送", "回复",   "联系",   "商量",
    "问题",   "解决",   "改进", "建议",   "目标",   "结果", "分析", "调查"};
const std::vector<std::string> particles = {"の", "は", "を", "に", "が", "で", "と", "も"};

struct Section {
    std::string title, text;
    bool cjk = false;
};

template <typename Draw>
std::string cjkText(const std::vector<std::string>& words, bool withParticles, Draw& draw, std::mt19937& random) {
    std::string text;
    for (int w = 0; w < cjkWords; ++w) {
        text += words[draw(random) % words.size()];
        if (withParticles && random() % 3 != 0) text += particles[random() % particles.size()];
        if (w % 12 == 11) text += withParticles ? "です。" : "。";
    }
    return text;
}

const std::vector<Section>& corpus() {
    static const std::vector<Section> made = [] {
        std::vector<Section> out;
        out.reserve(sections);
        std::mt19937 random(11);
        std::vector<double> weights(vocabulary);
        for (int r = 0; r < vocabulary; ++r) weights[r] = 1.0 / (r + 1);
        std::discrete_distribution<int> latin(weights.begin(), weights.end());
        std::vector<double> cjkWeights(japanese.size());
        for (std::size_t r = 0; r < cjkWeights.size(); ++r) cjkWeights[r] = 1.0 / (r + 1);
        std::discrete_distribution<int> cjk(cjkWeights.begin(), cjkWeights.end());
        for (int i = 0; i < sections; ++i) {
            Section s;
            if (i % 5 == 0) {
                const bool ja = i % 10 == 0;
                const auto& words = ja ? japanese : chinese;
                s.cjk = true;
                s.title = words[random() % words.size()] + words[random() % words.size()];
                s.text = cjkText(words, ja, cjk, random);
            } else {
                s.title = "doc-" + std::to_string(i / 100);
                for (int w = 0; w < latinWords; ++w) s.text += latinWord(latin(random)) + (w % 15 == 14 ? ". " : " ");
            }
            out.push_back(std::move(s));
        }
        return out;
    }();
    return made;
}

enum Variant { unsegmented, perCharacter, segmented };

std::string formed(Variant variant, const std::string& text) {
    switch (variant) {
        case unsegmented: return text;
        case perCharacter: {
            std::string out;
            for (std::size_t i = 0; i < text.size();) {
                const auto lead = static_cast<unsigned char>(text[i]);
                const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const std::string c = text.substr(i, n);
                out += Stichwortform::betrifft(c) ? " " + c + " " : c;
                i += n;
            }
            return out;
        }
        case segmented: return Stichwortform::fuerIndex(text);
    }
    return text;
}

// The query words of the two earlier ways: pieces of letters and numbers, one-letter Latin
// pieces dropped; a CJK piece whole, or as the phrase of its characters.
std::vector<std::string> earlierTokens(Variant variant, const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower();
    std::vector<std::string> words;
    icu::UnicodeString piece;
    auto finish = [&] {
        if (piece.isEmpty()) return;
        std::string w;
        piece.toUTF8String(w);
        piece.remove();
        if (Stichwortform::betrifft(w)) {
            if (variant == unsegmented) {
                words.push_back(w);
            } else {
                std::string phrase;
                for (std::size_t i = 0; i < w.size();) {
                    const auto lead = static_cast<unsigned char>(w[i]);
                    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                    phrase += (phrase.empty() ? "" : " ") + w.substr(i, n);
                    i += n;
                }
                words.push_back(phrase);
            }
        } else if (icu::UnicodeString::fromUTF8(w).countChar32() > 1) {
            words.push_back(w);
        }
    };
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0)
            piece.append(c);
        else
            finish();
    }
    finish();
    return words;
}

struct Question {
    std::string text;
    bool cjk;
};

std::vector<Question> questions() {
    std::vector<Question> out;
    std::mt19937 random(5);
    for (int q = 0; q < 40; ++q)
        out.push_back({"what is " + latinWord(q * 7 % 50) + " " + latinWord(100 + q * 37) + " " +
                           latinWord(900 + q * 101) + " " + latinWord(3000 + q * 211) + "?",
                       false});
    for (int q = 0; q < 10; ++q) {
        const auto& words = q % 2 == 0 ? japanese : chinese;
        std::string text;
        for (int w = 0; w < 4; ++w) {
            text += words[random() % words.size()];
            if (q % 2 == 0) text += particles[random() % particles.size()];
        }
        text += q % 2 == 0 ? "ですか？" : "吗？";
        out.push_back({text, true});
    }
    return out;
}

std::string expression(Variant variant, const std::string& question) {
    const auto tokens =
        variant == segmented ? KnowledgeBaseStore::keywordTokens(question) : earlierTokens(variant, question);
    const std::set<std::string> words(tokens.begin(), tokens.end());
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "\"" : " OR \"") + w + "\"";
    return out;
}

struct Index {
    fs::path file;
    std::int64_t bytes = 0;
};

void exec(sqlite3* db, const std::string& sql) {
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

const Index& index(Variant variant) {
    static std::map<Variant, Index> built;
    static struct Cleanup {
        ~Cleanup() {
            for (const auto& [v, i] : built) fs::remove(i.file);
        }
    } cleanup;
    auto found = built.find(variant);
    if (found != built.end()) return found->second;
    Index made;
    made.file = fs::temp_directory_path() / ("kelvane-bench-segmentation-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(variant) + ".sqlite");
    fs::remove(made.file);
    sqlite3* db = nullptr;
    sqlite3_open(made.file.c_str(), &db);
    exec(db,
         "CREATE VIRTUAL TABLE kb_fts USING fts5(\n    title, text,\n    tokenize='unicode61 remove_diacritics 2'\n);");
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO kb_fts(rowid, title, text) VALUES (?, ?, ?)", -1, &insert, nullptr);
    std::int64_t rowid = 0;
    for (const auto& s : corpus()) {
        const std::string title = formed(variant, s.title), text = formed(variant, s.text);
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, ++rowid);
        sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    exec(db, "VACUUM");
    sqlite3_close_v2(db);
    made.bytes = static_cast<std::int64_t>(fs::file_size(made.file));
    return built.emplace(variant, made).first->second;
}

// All three tables in one run, question by question in turn, so that the load of a shared
// machine falls on each alike; a question's time is its median over the iterations.
void BM_KeywordIndexSegmentation(benchmark::State& state) {
    const Variant variants[] = {unsegmented, perCharacter, segmented};
    const char* names[] = {"unsegmented", "perCharacter", "segmented"};
    sqlite3* dbs[3] = {};
    sqlite3_stmt* statements[3] = {};
    for (int v = 0; v < 3; ++v) {
        sqlite3_open_v2(index(variants[v]).file.c_str(), &dbs[v], SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(dbs[v],
                           "SELECT rowid FROM kb_fts WHERE kb_fts MATCH ? ORDER BY bm25(kb_fts, 2.0, 1.0) LIMIT 300",
                           -1, &statements[v], nullptr);
    }
    const auto asked = questions();
    // times[v][q]: one entry per iteration.
    std::vector<std::vector<std::vector<double>>> times(3, std::vector<std::vector<double>>(asked.size()));
    int cjkFound[3] = {};
    for (auto _ : state) {
        for (std::size_t q = 0; q < asked.size(); ++q) {
            for (int turn = 0; turn < 3; ++turn) {
                const int v = static_cast<int>((q + static_cast<std::size_t>(turn)) % 3);
                const auto start = std::chrono::steady_clock::now();
                const std::string match = expression(variants[v], asked[q].text);
                sqlite3_stmt* st = statements[v];
                sqlite3_reset(st);
                sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
                int rows = 0;
                while (sqlite3_step(st) == SQLITE_ROW) ++rows;
                benchmark::DoNotOptimize(rows);
                times[v][q].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                if (asked[q].cjk && rows > 0 && times[v][q].size() == 1) ++cjkFound[v];
            }
        }
    }
    double latinMs[3] = {}, cjkMs[3] = {};
    for (int v = 0; v < 3; ++v) {
        for (std::size_t q = 0; q < asked.size(); ++q) {
            auto& t = times[v][q];
            std::sort(t.begin(), t.end());
            (asked[q].cjk ? cjkMs[v] : latinMs[v]) += t[t.size() / 2];
        }
        sqlite3_finalize(statements[v]);
        sqlite3_close_v2(dbs[v]);
        const std::string name = names[v];
        state.counters[name + "_MB"] = static_cast<double>(index(variants[v]).bytes) / 1e6;
        state.counters[name + "_latin_ms"] = latinMs[v];
        state.counters[name + "_cjk_ms"] = cjkMs[v];
        state.counters[name + "_cjk_found"] = cjkFound[v];
    }
    state.counters["time_ratio"] = (latinMs[2] + cjkMs[2]) / (latinMs[0] + cjkMs[0]);
    state.counters["size_ratio"] =
        static_cast<double>(index(segmented).bytes) / static_cast<double>(index(unsegmented).bytes);
}
BENCHMARK(BM_KeywordIndexSegmentation)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
