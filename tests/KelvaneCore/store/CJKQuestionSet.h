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

// Holds pointers to string literals, which live as long as the program, so copies of the struct
// stay valid.
struct Document {
    // Questions refer to a document by this id, and the baseline breaks ties with it, so it has to
    // be unique. The part before the dash gives the language.
    const char* id;
    // Searched along with the text: the baseline cuts off the extension and indexes the rest as a
    // title, so words placed here affect the ranking.
    const char* filename;
    const char* text;
};

struct Question {
    // Passes through the same pair splitting as the documents. Question marks are neither letters
    // nor numbers, so they add no pairs.
    const char* text;
    // The id of the one document that answers the question. It is a plain string that the compiler
    // does not check, so renaming a document means changing its questions too.
    const char* document;
    // True when the question says it in other words, so that the harder questions can be told
    // apart from those that repeat the document's wording.
    bool paraphrase;
};

// Several entries, such as "ja-estimate" and "zh-budget", answer no question and are there to
// compete with those that do. Adding or changing one shifts more than its own score: the number of
// documents, the average length and the rarity of pairs all enter the baseline, so figures
// measured before and after are not comparable.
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
    // Near twins: several documents on one subject (paying, ending a contract, leave,
    // buying), so that a question in other words has to tell them apart.
    {"ja-card", "カード利用明細.pdf", "クレジットカードのご利用代金は、翌月十日に指定の口座から引き落とされます。"},
    {"ja-card-lost", "カード紛失.pdf",
     "クレジットカードを紛失した場合は、すぐにカード会社へ連絡して利用を止めてください。"},
    {"ja-late-fee", "支払遅延.pdf", "お支払いが期日を過ぎた場合は、年率十四パーセントの遅延損害金を請求いたします。"},
    {"ja-instalments", "分割払い.pdf", "代金は三回の分割払いもお選びいただけます。分割手数料は当社が負担いたします。"},
    {"ja-receipt", "領収書発行.pdf", "領収書が必要な場合は、お支払いの際に宛名をお申し出ください。"},
    {"ja-store-payment", "払込票.pdf",
     "請求書に印刷されたバーコードで、コンビニエンスストアでもお支払いいただけます。"},
    {"ja-store-pickup", "店舗受取.pdf", "ご注文の商品は、お近くのコンビニでも受け取れます。"},
    {"ja-prepayment", "前払い.pdf", "初回のご注文に限り、商品の発送前に代金を前払いでお振込みいただきます。"},
    {"ja-phone-contract", "携帯電話.pdf", "携帯電話の契約を解約するには、本人確認書類を持って店舗へお越しください。"},
    {"ja-gym", "会員規約.pdf", "スポーツクラブの退会は、前月の二十日までに所定の用紙で届け出てください。"},
    {"ja-deposit", "退去精算.pdf", "退去時の敷金は、部屋の修繕費を差し引いたうえで一か月以内に返還します。"},
    {"ja-pets", "入居規則.pdf", "この物件ではペットの飼育を禁止しています。違反した場合は契約を解除します。"},
    {"ja-auto-renewal", "業務委託契約.pdf",
     "本契約は期間満了の一か月前までに申し出がない限り、同じ条件で一年間自動更新されます。"},
    {"ja-streaming", "動画配信.pdf", "動画配信サービスの月額料金は、解約した月の末日まで発生します。"},
    {"zh-sick-leave", "病假规定.pdf", "员工因病请假超过三天的，须提交医院出具的诊断证明。"},
    {"zh-sick-pay", "病假工资.pdf", "病假期间工资按基本工资的百分之八十发放。"},
    {"zh-wedding", "婚假规定.pdf", "员工结婚可享受三天婚假，须在登记后一年内休完。"},
    {"zh-attendance", "考勤制度.pdf", "上班迟到超过三十分钟按旷工半天处理，每月累计三次取消全勤奖。"},
    {"zh-remote", "居家办公.pdf", "经部门批准，员工每周可在家办公一天，须保持电话畅通。"},
    {"zh-maternity", "产假规定.pdf", "女职工生育享受九十八天产假，难产的增加十五天。"},
    {"zh-resign", "离职流程.pdf", "员工辞职须提前三十天以书面形式通知公司，试用期内提前三天。"},
    {"zh-return-shipping", "退货运费.pdf", "因质量问题退货的，往返运费由商家承担；个人原因退货的，运费由买家承担。"},
    {"zh-free-shipping", "运费说明.pdf", "订单满九十九元免运费，不满的收取十元运费。"},
    {"zh-dispatch", "发货时间.pdf", "订单付款后四十八小时内发货，偏远地区配送需五至七天。"},
    {"zh-repair", "保修条款.pdf", "本产品保修一年，人为损坏不在免费保修范围内。"},
    {"zh-vat-invoice", "开票须知.pdf", "如需开具增值税发票，请在下单时填写公司名称和税号。"},
    {"zh-coupon", "优惠券规则.pdf", "优惠券不能与其他活动同时使用，过期作废。"},
    {"zh-price-drop", "价格保护.pdf", "购买后七天内商品降价的，可以申请退还差价。"},
};

// A document may answer several questions; "ja-invoice" has one in its own words and one in
// others. Near twins can mislead plain pair matching: "コンビニで払える？" shares the pairs コン, ンビ and ビニ
// with its answer "ja-store-payment", but those three and also ニで with "ja-store-pickup", which is
// about collecting goods. Keep such competition in mind when rewording a text.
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
    // Among near twins, Japanese, the document's own words.
    {"クレジットカードのご利用代金はいつ引き落とされますか？", "ja-card", false},
    {"遅延損害金の年率は？", "ja-late-fee", false},
    {"退去時の敷金はいつ返還されますか？", "ja-deposit", false},
    {"スポーツクラブの退会はいつまでに届け出ますか？", "ja-gym", false},
    // Among near twins, Japanese, in other words.
    {"カードで買った分はいつ口座から落ちる？", "ja-card", true},
    {"支払いが遅れたら罰金はいくら？", "ja-late-fee", true},
    {"何回かに分けて払うことはできますか？", "ja-instalments", true},
    {"レシートの宛名を会社にしてほしい", "ja-receipt", true},
    {"コンビニで払える？", "ja-store-payment", true},
    {"最初の注文は先にお金を振り込む必要がある？", "ja-prepayment", true},
    {"スマホの解約に必要なものは？", "ja-phone-contract", true},
    {"ジムをやめたいときの締め切りは？", "ja-gym", true},
    {"引っ越すとき敷金は戻ってくる？", "ja-deposit", true},
    {"犬や猫を飼ってもいいですか？", "ja-pets", true},
    {"何も言わなければ契約は続く？", "ja-auto-renewal", true},
    {"動画サービスをやめた月も料金はかかる？", "ja-streaming", true},
    // Among near twins, Chinese, the document's own words.
    {"迟到多久算旷工？", "zh-attendance", false},
    {"优惠券可以和其他活动同时使用吗？", "zh-coupon", false},
    {"产假一共多少天？", "zh-maternity", false},
    {"员工辞职要提前几天通知公司？", "zh-resign", false},
    // Among near twins, Chinese, in other words.
    {"生病请假要交什么材料？", "zh-sick-leave", true},
    {"结婚能休几天？", "zh-wedding", true},
    {"可以在家上班吗？", "zh-remote", true},
    {"生孩子有多少天假？", "zh-maternity", true},
    {"不想干了要提早多久说？", "zh-resign", true},
    {"退货的快递费谁出？", "zh-return-shipping", true},
    {"下单后多久能寄出？", "zh-dispatch", true},
    {"东西坏了能免费修吗？", "zh-repair", true},
    {"怎么开公司抬头的发票？", "zh-vat-invoice", true},
    {"买完东西降价了能退钱吗？", "zh-price-drop", true},
};

//! The plain baseline's tokens: the character pairs of each run of letters and numbers (a
//! lone character for a run of one), lower-cased ASCII otherwise untouched.
inline std::vector<std::string> bigramTokens(std::string_view utf8) {
    std::vector<std::string> tokens;
    // Byte offsets at which the characters of the current run begin; empty while outside a run.
    // Characters differ in byte length, so the offsets are what allows cutting between them.
    std::vector<std::size_t> starts;
    // Closes a run. The end offset is appended as one more boundary, so each token lies between
    // two stored offsets. Three characters of three bytes give 0, 3, 6 and the end 9, which makes
    // the tokens 0 to 6 and 3 to 9.
    auto flush = [&](std::size_t end) {
        starts.push_back(end);
        // Two boundaries mean a run of one character, which has no pair and is kept alone. Without
        // this, a single character between punctuation marks could not be found.
        if (starts.size() == 2) tokens.emplace_back(utf8.substr(starts[0], starts[1] - starts[0]));
        // Takes every second boundary as the end, so neighbouring pairs overlap by one character.
        // With two boundaries the loop does not run, so a lone character is not added twice. The
        // sum stands on the left because subtracting 2 from a small unsigned size would wrap
        // round.
        for (std::size_t k = 0; k + 2 < starts.size(); ++k)
            tokens.emplace_back(utf8.substr(starts[k], starts[k + 2] - starts[k]));
        // The offsets belong to the run just closed; left in place, they would join it to the next
        // one across the punctuation between them.
        starts.clear();
    };
    // The ICU macro below works with signed 32-bit offsets, hence the conversion.
    const auto length = static_cast<std::int32_t>(utf8.size());
    // Has no increment of its own: U8_NEXT moves the index past the character it reads.
    for (std::int32_t i = 0; i < length;) {
        // Saved before the macro moves on, as a run needs the offset where the character starts,
        // or where a separator ends it.
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(utf8.data()), i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes, which then end a run just as
        // punctuation does. Kanji, kana and Chinese characters all count as letters, so a run goes
        // on across a change of script and ends at marks such as 、 and 。 or at a space.
        const bool letter = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (letter)
            starts.push_back(static_cast<std::size_t>(at));
        else if (!starts.empty())
            flush(static_cast<std::size_t>(at));
    }
    // A text that ends in a letter or number meets no separator, so its last run is still open
    // here.
    if (!starts.empty()) flush(utf8.size());
    return tokens;
}

//! Okapi BM25 (k1 1.2, b 0.75) over the character pairs of each document's title (its file
//! name without extension) and text, the question's distinct pairs OR-ed; the ids of the
//! best `k` documents, best first (ties by id).
inline std::vector<std::string> bigramBM25(const std::string& question, std::size_t k) {
    struct Indexed {
        // Kept as a string of its own, since it is returned to the caller as the result.
        std::string id;
        // How often each pair occurs in this document. Being a map, it also answers whether a pair
        // occurs at all, which the rarity count relies on.
        std::map<std::string, int> counts;
        // Counts all pairs, repeats included, so it equals the sum of the counts and not the
        // number of different pairs.
        std::size_t length = 0;
    };
    // Built on the first call and shared by later ones, which is sound because the documents are
    // constant. Initialisation of a local static is thread-safe, and the table is not changed
    // afterwards.
    static const std::vector<Indexed> indexed = [] {
        std::vector<Indexed> out;
        for (const auto& d : documents) {
            std::string title = d.filename;
            // "請求書.pdf" becomes "請求書". For a name without a dot, rfind gives npos and substr then
            // keeps the whole name.
            title = title.substr(0, title.rfind('.'));
            Indexed row{d.id, {}, 0};
            // The line feed ends a run, so no pair is formed from the last character of the title
            // and the first of the text.
            for (const auto& token : bigramTokens(title + "\n" + d.text)) {
                ++row.counts[token];
                ++row.length;
            }
            out.push_back(std::move(row));
        }
        return out;
    }();
    // The mean number of pairs per document, against which the lengths are weighed below. The
    // document table is not empty, so the division is defined.
    double average = 0;
    for (const auto& row : indexed) average += static_cast<double>(row.length);
    average /= static_cast<double>(indexed.size());
    const auto words = bigramTokens(question);
    // A pair that occurs twice in the question counts once. A question without letters or numbers
    // leaves this set empty, so no document scores and the result is empty.
    const std::set<std::string> distinct(words.begin(), words.end());
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& row : indexed) {
        double score = 0;
        for (const auto& word : distinct) {
            const auto found = row.counts.find(word);
            // A missing pair adds nothing and does not rule the document out; one shared pair is
            // enough to be listed.
            if (found == row.counts.end()) continue;
            std::size_t holding = 0;
            // count gives 0 or 1 for a map, so the sum is the number of documents that hold the
            // pair. It is at least 1 here, since the current row holds it. Counting again for each
            // match is slow but affordable for a set this small.
            for (const auto& other : indexed) holding += other.counts.count(word);
            const double n = static_cast<double>(indexed.size());
            // Rare pairs weigh more. With 10 documents, a pair held by one gives log(1 + 9.5 /
            // 1.5), about 1.99, and one held by all gives log(1 + 0.5 / 10.5), about 0.05. The
            // added 1.0 keeps the value above zero even for a pair in every document, so a match
            // cannot lower a score.
            const double idf =
                std::log(1.0 + (n - static_cast<double>(holding) + 0.5) / (static_cast<double>(holding) + 0.5));
            const double tf = found->second;
            // 2.2 is k1 + 1 and 0.25 is 1 - b, so changing either constant means changing both
            // places. In a document of average length, one occurrence gives a factor of 2.2 / 2.2
            // = 1 and three give 6.6 / 4.2, about 1.57, so repeats help less and less. At twice
            // the average length, one occurrence falls to 2.2 / 3.1, about 0.71.
            score += idf * tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * static_cast<double>(row.length) / average));
        }
        // The score is stored negated so that the plain ascending sort puts the best first and
        // orders equal scores by rising id. Documents that share no pair with the question are
        // left out.
        if (score > 0) scored.emplace_back(-score, row.id);
    }
    std::sort(scored.begin(), scored.end());
    std::vector<std::string> out;
    // Stops at whichever comes first, so fewer than the number asked for may come back, and none
    // if it is zero.
    for (std::size_t i = 0; i < scored.size() && i < k; ++i) out.push_back(scored[i].second);
    return out;
}

}  // namespace kelvane::testing::cjkset
