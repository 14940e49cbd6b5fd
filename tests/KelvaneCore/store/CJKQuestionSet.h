// A Japanese and Chinese question set for keyword search: short documents on neighbouring
// subjects (payments, contracts, deadlines, appointments), and questions that either use
// the document's own words or say the same thing in other words that share only some of
// its characters (paraphrases). With it, a plain BM25 over character pairs, the usual
// baseline of keyword search in these scripts, to measure the store's ranking against.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kelvane::testing::cjkset {

struct Document {
    const char* id;
    const char* filename;
    const char* text;
};

struct Question {
    const char* text;
    const char* document;
    bool paraphrase;
};

inline const Document documents[] = {
    {"ja-invoice", "請求書.pdf",
     "今月分の請求書を送付いたします。お支払いは月末までに指定の銀行口座へお振込みください。"},
    {"ja-lease", "賃貸契約.pdf",
     "賃貸借契約の期間は二年間で、更新を希望する場合は満了の三か月前までに申し出てください。"},
    {"ja-warranty", "保証書.pdf",
     "本製品の保証期間はお買い上げ日から一年間です。期間内の自然故障は無償で修理いたします。"},
    {"ja-meeting", "議事録.pdf", "定例会議は毎週月曜日の午前十時から本社三階の会議室で行います。"},
    {"ja-trip", "出張規程.pdf", "大阪への出張には新幹線を利用し、交通費は後日精算します。"},
    {"ja-insurance", "保険.pdf", "自動車保険の更新手続きは満期日の一か月前から受け付けています。"},
    {"ja-tax", "確定申告.pdf", "確定申告の提出期限は三月十五日です。医療費控除を受けるには領収書が必要です。"},
    {"ja-garbage", "ごみの出し方.pdf", "燃えるごみは火曜日と金曜日の朝八時までに指定の集積所へ出してください。"},
    {"ja-checkup", "健康診断.pdf", "健康診断の前日は夜九時以降の食事を控え、当日の朝は水以外を飲まないでください。"},
    {"ja-library", "図書館.pdf", "図書館で借りた本の返却期限は貸出日から二週間です。延長は一回まで可能です。"},
    {"ja-salary", "給与規程.pdf", "給与は毎月二十五日に支給され、残業手当は翌月の給与に加算されます。"},
    {"zh-sales", "销售报告.pdf", "本季度销售总额为三百万元，比去年同期增长百分之十五。"},
    {"zh-leave", "休假制度.pdf", "员工每年享有十五天带薪年假，请假须提前一周向部门经理提交申请。"},
    {"zh-laptop", "产品说明.pdf", "这款笔记本电脑的电池续航约十小时，充满电需要两个小时。"},
    {"zh-contract", "工程合同.pdf", "合同规定施工方须在六月三十日前完成全部工程并通过验收。"},
    {"zh-rent", "租房合同.pdf", "房租每月五号前支付，押金为两个月租金，退租时如无损坏则全额退还。"},
    {"zh-trip", "出差通知.pdf", "下周去上海出差的同事请自行预订机票，住宿费用由公司报销。"},
    {"zh-refund", "退货政策.pdf", "商品自签收之日起七天内可无理由退货，退款将在三个工作日内原路返回。"},
    {"zh-parking", "停车须知.pdf", "地下停车场每天早上七点开放，访客车辆须在前台登记。"},
    {"zh-tax", "个人所得税.pdf", "个人所得税年度汇算须在次年六月三十日前完成，可通过手机应用办理。"},
    {"zh-checkup", "体检通知.pdf", "年度体检安排在下月十日，体检前一天晚上十点后请勿进食。"},
    {"zh-wifi", "办公室网络.pdf", "办公室无线网络的密码每季度更换一次，新密码会通过邮件发送给全体员工。"},
    // Neighbours: the same kinds of dates, payments and places, about other things.
    {"ja-estimate", "見積書.pdf", "見積書の有効期限は発行日から三十日間です。金額には消費税が含まれています。"},
    {"ja-delivery", "納品書.pdf", "注文された商品は来週の水曜日までに本社の倉庫へ配送されます。"},
    {"ja-parking", "駐車場.pdf", "来客用の駐車場は建物の北側にあり、受付で駐車券を受け取ってください。"},
    {"ja-vacation", "休暇届.pdf", "有給休暇を取得する場合は、一週間前までに上司へ休暇届を提出してください。"},
    {"ja-password", "情報システム.pdf", "社内システムのパスワードは三か月ごとに変更し、他人に教えないでください。"},
    {"ja-school", "学校だより.pdf", "保護者会は来月の第二土曜日に体育館で開かれます。出欠は担任までお知らせください。"},
    {"ja-bank", "口座振替.pdf", "公共料金の口座振替は毎月二十七日に指定の口座から引き落とされます。"},
    {"ja-repair", "修理受付.pdf", "修理品の受付は平日の午前九時から午後五時までです。送料はお客様のご負担となります。"},
    {"ja-rent-notice", "家賃改定.pdf", "来年四月から家賃を月額五千円値上げいたします。管理費に変更はありません。"},
    {"ja-train-pass", "定期券.pdf", "通勤定期券の購入費用は毎月の給与と一緒に支給されます。"},
    {"ja-fire-drill", "防災訓練.pdf",
     "防災訓練は九月一日の午前十時に実施します。非常階段を使って屋外へ避難してください。"},
    {"ja-medical-bill", "医療費.pdf", "医療費の領収書は五年間保管してください。再発行はできません。"},
    {"zh-budget", "预算报告.pdf", "明年的市场预算为五十万元，主要用于网络广告和展会。"},
    {"zh-overtime", "加班制度.pdf", "员工加班须事先经部门经理批准，加班费按小时工资的一点五倍计算。"},
    {"zh-phone", "手机说明.pdf", "这款手机支持快速充电，三十分钟可以充到百分之六十。"},
    {"zh-renovation", "装修合同.pdf", "装修工程预计八周完成，业主须在开工前支付百分之三十的预付款。"},
    {"zh-deposit", "会员须知.pdf", "会员卡押金为一百元，退卡时凭收据退还。"},
    {"zh-hotel", "酒店预订.pdf", "酒店入住时间为下午两点以后，退房须在中午十二点前完成。"},
    {"zh-exchange", "换货说明.pdf", "商品如有质量问题，可在十五天内凭发票到门店换货。"},
    {"zh-visitor", "访客管理.pdf", "外来访客须出示身份证件，并由接待员工陪同进入办公区。"},
    {"zh-social", "社保通知.pdf", "社会保险费每月十五日从工资中代扣，年度基数于七月调整。"},
    {"zh-canteen", "食堂通知.pdf", "员工食堂午餐供应时间为十一点半至一点，晚上七点后不再供餐。"},
    {"zh-email", "邮件规范.pdf", "对外发送的邮件须抄送部门主管，附件大小不得超过十兆。"},
    {"zh-train", "出行指南.pdf", "去北京出差建议乘坐高铁，车票可以在手机应用上预订。"},
};

inline const Question questions[] = {
    // Japanese, the document's own words.
    {"請求書のお支払いはいつまでですか？", "ja-invoice", false},
    {"賃貸借契約の期間は何年ですか？", "ja-lease", false},
    {"保証期間はどのくらいですか？", "ja-warranty", false},
    {"定例会議はどこで行いますか？", "ja-meeting", false},
    {"確定申告の提出期限はいつですか？", "ja-tax", false},
    {"燃えるごみは何曜日に出しますか？", "ja-garbage", false},
    {"図書館の本の返却期限は？", "ja-library", false},
    {"給与は何日に支給されますか？", "ja-salary", false},
    // Japanese, in other words.
    {"振込先の口座はどこ？", "ja-invoice", true},
    {"契約の延長を申し込む締め切りは？", "ja-lease", true},
    {"買った製品が壊れたら修理代はかかりますか？", "ja-warranty", true},
    {"出張で使った電車代は後で払い戻されますか？", "ja-trip", true},
    {"車の保険を更新できるのはいつから？", "ja-insurance", true},
    {"医療費の控除に必要な書類は？", "ja-tax", true},
    {"検診の前の晩は何時から食べてはいけない？", "ja-checkup", true},
    {"残業代は月給にいつ加わる？", "ja-salary", true},
    {"本を借りる期間を延ばせますか？", "ja-library", true},
    // Chinese, the document's own words.
    {"本季度销售总额是多少？", "zh-sales", false},
    {"员工每年有几天带薪年假？", "zh-leave", false},
    {"笔记本电脑的电池续航多久？", "zh-laptop", false},
    {"工程必须在什么时候完成验收？", "zh-contract", false},
    {"房租每月几号前支付？", "zh-rent", false},
    {"退款多久原路返回？", "zh-refund", false},
    {"地下停车场几点开放？", "zh-parking", false},
    {"个人所得税年度汇算什么时候截止？", "zh-tax", false},
    // Chinese, in other words.
    {"这个季度卖了多少钱？", "zh-sales", true},
    {"想休年假得提早多少天说？", "zh-leave", true},
    {"电脑充电要花多长时间？", "zh-laptop", true},
    {"押金什么时候退还？", "zh-rent", true},
    {"去上海出差的飞机票谁来订？", "zh-trip", true},
    {"买的东西不满意几天内能退？", "zh-refund", true},
    {"来访的车要在哪里登记？", "zh-parking", true},
    {"体检前晚几点以后不能吃东西？", "zh-checkup", true},
    {"无线网的新密码怎么通知大家？", "zh-wifi", true},
};

//! The plain baseline's tokens: the character pairs of each run of letters and numbers (a
//! lone character for a run of one), lower-cased ASCII otherwise untouched.
inline std::vector<std::string> bigramTokens(std::string_view utf8) {
    std::vector<std::string> tokens;
    std::vector<std::size_t> starts;
    auto flush = [&](std::size_t end) {
        starts.push_back(end);
        if (starts.size() == 2) tokens.emplace_back(utf8.substr(starts[0], starts[1] - starts[0]));
        for (std::size_t k = 0; k + 2 < starts.size(); ++k)
            tokens.emplace_back(utf8.substr(starts[k], starts[k + 2] - starts[k]));
        starts.clear();
    };
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(utf8.data()), i, length, c);
        const bool letter = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (letter)
            starts.push_back(static_cast<std::size_t>(at));
        else if (!starts.empty())
            flush(static_cast<std::size_t>(at));
    }
    if (!starts.empty()) flush(utf8.size());
    return tokens;
}

//! Okapi BM25 (k1 1.2, b 0.75) over the character pairs of each document's title (its file
//! name without extension) and text, the question's distinct pairs OR-ed; the ids of the
//! best `k` documents, best first (ties by id).
inline std::vector<std::string> bigramBM25(const std::string& question, std::size_t k) {
    struct Indexed {
        std::string id;
        std::map<std::string, int> counts;
        std::size_t length = 0;
    };
    static const std::vector<Indexed> indexed = [] {
        std::vector<Indexed> out;
        for (const auto& d : documents) {
            std::string title = d.filename;
            title = title.substr(0, title.rfind('.'));
            Indexed row{d.id, {}, 0};
            for (const auto& token : bigramTokens(title + "\n" + d.text)) {
                ++row.counts[token];
                ++row.length;
            }
            out.push_back(std::move(row));
        }
        return out;
    }();
    double average = 0;
    for (const auto& row : indexed) average += static_cast<double>(row.length);
    average /= static_cast<double>(indexed.size());
    const auto words = bigramTokens(question);
    const std::set<std::string> distinct(words.begin(), words.end());
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& row : indexed) {
        double score = 0;
        for (const auto& word : distinct) {
            const auto found = row.counts.find(word);
            if (found == row.counts.end()) continue;
            std::size_t holding = 0;
            for (const auto& other : indexed) holding += other.counts.count(word);
            const double n = static_cast<double>(indexed.size());
            const double idf =
                std::log(1.0 + (n - static_cast<double>(holding) + 0.5) / (static_cast<double>(holding) + 0.5));
            const double tf = found->second;
            score += idf * tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * static_cast<double>(row.length) / average));
        }
        if (score > 0) scored.emplace_back(-score, row.id);
    }
    std::sort(scored.begin(), scored.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < scored.size() && i < k; ++i) out.push_back(scored[i].second);
    return out;
}

}  // namespace kelvane::testing::cjkset
