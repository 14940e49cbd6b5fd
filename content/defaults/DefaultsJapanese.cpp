// The Japanese content: the prompt table, its document types and extraction prompts, and
// the photo type's words. Prose uses full-width punctuation and writes counts as digits; the
// naming prompt quotes its example types in corner brackets, while JSON keys and example
// values keep ASCII quotes. The eight fields that every translated table leaves in English
// keep their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// One label for the main prompt, three of the extraction prompts and the fallback label, so they
// cannot drift apart. The invoice prompt has its own label. The colon is full-width and already
// part of the text.
constexpr std::string_view documentTextLabel = "文書テキスト：";

// Used by the invoice and bank statement prompts. The literals break in the middle of sentences
// and are joined without a space, which is right for Japanese; adding a space at a line end would
// put it into the prompt.
constexpr std::string_view amountRules =
    "この構造どおりの JSON オブジェクトを1つだけ返してください。値がない場合は null を使ってください。金額はすべて"
    "数値で示し、小数点にはピリオドを使い（例：1234.56）、通貨記号や桁区切り記号は付けないでください。";

// Writes through t into the object it returns. Unlike the Italian table, the extraction prompts
// are first built as local strings, which both the tag rules and the table fields then copy, so
// those two steps do not depend on each other's order.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // The label, a line break and the placeholder token are appended to the prose, so the document
    // text starts on its own line. The example types match the rule names below and should be
    // changed together with them.
    t.mainPrompt =
        std::string(
            "以下の文書テキストを分析し、ファイル名を付けるための情報を提供してください。\n"
            "\n"
            "1. 日付（date）：文書で最も重要な日付（例：請求日や発行日）を特定し、文書から分かる範囲でできるだけ正確に"
            "示してください。日・月・年が分かる場合は \"YYYY-MM-DD\"、月と年だけが分かる場合は \"YYYY-MM\"、年だけが"
            "分かる場合は \"YYYY\" とします。日付が読み取れない場合、date は null です。\n"
            "\n"
            "2. 文書の種類（type）：文書の種類をできるだけ正確に判断してください。例：「請求書」「保険証券」「銀行明細書」"
            "「納品書」「見積書」「取扱説明書」「契約書」「支払督促状」「解約通知書」。\n"
            "\n"
            "3. 詳細（details）：ファイル名を見ただけで文書の内容がひと目で分かるよう、最も重要な詳細を重要な順に挙げて"
            "ください。名前は長くなってもかまいません。意味のある詳細は少なすぎるより多すぎるほうがよいですが、埋め草の"
            "言葉は入れないでください。複数の項目はカンマで区切ります。たとえば次のものを挙げてください：\n"
            "   - 請求書：会社/提供元と、通貨付きの合計金額\n"
            "   - 保険証券：保険会社、保険の種類、証券番号\n"
            "   - 銀行明細書：銀行またはカード会社、通貨付きの新しい残高\n"
            "   - 納品書：会社/仕入先、注文番号または納品書番号\n"
            "   - 見積書：会社/提供元、見積金額の合計\n"
            "   - 契約書/解約通知書/支払督促状：契約相手、契約番号または顧客番号\n"
            "   - その他の書類：読み取れる最も重要な詳細（会社、番号、金額など）\n"
            "文書に実際に記載されている詳細だけを挙げ、記載のない情報は単に省いてください。\n"
            "\n"
            "次の JSON 形式だけで回答し、それ以外の説明は付けないでください：\n"
            "{\"date\": \"YYYY-MM-DD\" または \"YYYY-MM\" または \"YYYY\" または null, \"type\": \"…\", \"details\": "
            "\"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // The totals cover all rates together: 1,000 net at 10% and 2,000 net at 20% give two
    // "vatRates" entries, but a "netAmount" of 3000, a "vatAmount" of 100 + 400 = 500 and a
    // "grossAmount" of 3500.
    const std::string jaInvoice = prompt(
        std::string("以下の請求書を分析し、請求書の項目をすべて抽出してください。\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "注意事項：\n"
        "- 1通の請求書に複数の税率（例：10% と 20%）が含まれることがあります。出現する税率ごとに、\"vatRates\" の中"
        "に個別のオブジェクトとして記載してください。\"netAmount\"、\"vatAmount\"、\"grossAmount\" は常に全税率の"
        "合計です。\n"
        "- \"ibans\"：文書に記載されているすべての IBAN または口座番号（複数ある場合もあります）。\n"
        "- \"emails\"：文書から読み取れるすべてのメールアドレス。\n"
        "- \"senderVatId\" は請求書発行者の VAT 番号（登録番号）、\"recipientVatId\" は受取人の VAT 番号です。\n"
        "- \"reverseCharge\"：リバースチャージ/納税義務の移転が明記されている場合にのみ true。\n"
        "- \"country\"：文書の記載どおり（国名または ISO コード）。",
        "請求書テキスト：");
    // The sentence about positive totals follows amountRules without a space, since Japanese needs
    // none after a full stop. The argument to the skeleton is the Japanese wording for the account
    // or card number.
    const std::string jaBankStatement =
        prompt(std::string("以下の銀行明細書またはクレジットカード明細書を分析し、主要な数値を抽出してください。\n\n") +
                   std::string(amountRules) + "\"totalDebits\" と \"totalCredits\" は常に正の数で示してください。",
               extractionSkeletons::bankStatement("IBAN、口座番号またはクレジットカード番号"), "", documentTextLabel);
    // Serves both certificate rules below. It has no amounts, so it states its own rules for null
    // and dates instead of using amountRules.
    const std::string jaEnrollment = prompt(
        "以下の在学証明書/通学証明書を分析し、本人に関する情報と証明の内容を抽出してください。\n"
        "\n"
        "この構造どおりの JSON オブジェクトを1つだけ返してください。値がない場合は null を使ってください。日付は "
        "\"YYYY-MM-DD\" 形式で示してください。",
        extractionSkeletons::enrollment,
        "注意事項：\n"
        "- \"studentId\"：学校の証明書の場合は、生徒番号または照会番号（ある場合）。\n"
        "- \"programType\"：例：フルタイム、パートタイム、学士課程、通学。\n"
        "- \"degree\"：例：Bachelor of Science、高等学校卒業資格、学位。\n"
        "- \"issuingAuthority\"：文書を発行した大学、短期大学または学校。",
        documentTextLabel);
    // Carries its own short date and amount rules, so edits to amountRules have to be repeated
    // here if they should apply. No tag rule uses this text; it only reaches the table field.
    const std::string jaGeneric = prompt(
        "以下の文書を分析し、記載内容を抽出してください。\n"
        "\n"
        "この構造どおりの JSON オブジェクトを1つだけ返してください。値がない場合は null を使ってください。日付は "
        "\"YYYY-MM-DD\" 形式、金額は小数点にピリオドを使った数値で示してください。",
        extractionSkeletons::generic, "", documentTextLabel);

    // Takes the keywords and the prompt by value and moves them into the rule. The prompts passed
    // in are const locals, so each rule gets its own copy and the locals stay intact for the
    // fields assigned afterwards.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids are the same English ones as in the Italian table and are not translated; only names
    // and keywords are. The two certificate rules carry the same prompt, and "other" has neither
    // keywords nor a prompt.
    t.defaultTagRules = {
        type("invoice", "請求書", {"請求書", "インボイス"}, jaInvoice),
        type("deliveryNote", "納品書", {"納品書", "出荷伝票"}, std::nullopt),
        type("bankStatement", "銀行明細書", {"銀行明細書", "クレジットカード明細書"}, jaBankStatement),
        type("insurancePolicy", "保険証券", {"保険証券", "保険"}, std::nullopt),
        type("quote", "見積書", {"見積書", "見積", "御見積"}, std::nullopt),
        type("contract", "契約書", {"契約書", "契約"}, std::nullopt),
        type("reminder", "支払督促状", {"督促状", "催促状", "延滞通知"}, std::nullopt),
        type("termination", "解約通知書", {"解約通知", "解約", "解除通知"}, std::nullopt),
        type("manual", "取扱説明書", {"取扱説明書", "マニュアル", "ガイド"}, std::nullopt),
        type("enrollment", "在学証明書", {"在学証明", "入学証明", "在学証明書"}, jaEnrollment),
        type("schoolEnrollment", "通学証明書", {"通学証明", "就学証明"}, jaEnrollment),
        type("other", "その他の書類", {}, std::nullopt),
    };
    t.extractionInvoice = jaInvoice;
    t.extractionBankStatement = jaBankStatement;
    t.extractionEnrollment = jaEnrollment;
    t.extractionGeneric = jaGeneric;

    t.analysisSystemMessage =
        "あなたは文書分析のアシスタントです。JSON オブジェクトを1つだけ返し、それ以外の説明は付けないでください。";
    t.draftRewriteSystem =
        "あなたは文書のマークされた箇所を1か所書き直します。新しい文章だけを回答してください。説明、見出し、引用符は"
        "付けず、前後の文章も繰り返さないでください。";
    // Refers to a previous answer that went beyond the replacement, so it fits only a second
    // attempt.
    t.draftRewriteStrictSuffix =
        "重要：前回の回答には置き換え文以外の内容が含まれていました。今すぐ、マークされた箇所の置き換え文だけを回答"
        "してください。前後の文章は一語たりとも繰り返さないでください。前置きは書かないでください。置き換え文の最初"
        "の語から直接書き始め、最後の語で終えてください。";
    // The placeholders in double braces are the same six as in the Italian text and must keep
    // their spelling. The surrounding labels use full-width colons.
    t.draftRewriteUser =
        "セクション：{{HEADING}}\n"
        "\n"
        "要点：\n"
        "{{FACTS}}\n"
        "\n"
        "前の文章：\n"
        "{{BEFORE}}\n"
        "\n"
        "マークされた箇所：\n"
        "{{SELECTION}}\n"
        "\n"
        "後の文章：\n"
        "{{AFTER}}\n"
        "\n"
        "指示：{{INSTRUCTION}}";
    t.draftFactsSystem =
        "あなたは文書の抜粋から、名前の付いた項目の値を読み取ります。JSON オブジェクトを1つだけ返してください。キー"
        "は項目名、値は文字列です。抜粋から明確に答えられない項目はすべて省いてください。何も作り出さないでください。";
    // {{FIELDS}} and {{EXCERPTS}} must remain as they are. The names listed under the first are
    // the ones the system message asks for as JSON keys.
    t.draftFactsUser =
        "項目：\n"
        "{{FIELDS}}\n"
        "\n"
        "文書からの抜粋：\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "あなたはファイル名を付けるアシスタントです。JSON オブジェクトを1つだけ返し、それ以外の説明は付けないで"
        "ください。";
    t.imageNamingInstruction =
        "この画像にふさわしい、短く簡潔なファイル名を付けてください（2〜5語をアンダースコアでつなぎ、拡張子は付けな"
        "い）。例：\"レシート_スーパー\"、\"旅行写真_ビーチ\"。JSON 形式だけで回答してください：{\"filename\": "
        "\"...\"}";
    t.extractionSystemMessage =
        "あなたはビジネス文書から構造化データを正確に抽出するアシスタントです。JSON オブジェクトを1つだけ返し、それ"
        "以外の説明は付けないでください。";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    t.barcodeSectionIntro =
        "この文書には、機械で読み取った次のバーコード/QR コードも含まれています。この内容は正確で、OCR テキストより"
        "信頼できます。関連するデータが含まれている場合は必ずこちらを優先してください（たとえば EPC/Giro QR コード"
        "には BIC、受取人、IBAN、金額がこの順で含まれています）：";
    t.barcodePageLabel = "ページ";

    // The refusal sentence in corner brackets equals chatNoInfoAnswer below, including its full
    // stop; the brackets only quote it. Edit the two together.
    t.chatSystemMessage =
        "あなたは、ユーザー個人のナレッジベースに関する質問に答える親切なアシスタントです。下の番号付き抜粋に文字"
        "どおり書かれている事実だけを使って答え、数字・名前・事実を決して作り出さないでください。抜粋に答えが含まれ"
        "ていない場合は、正確に「ナレッジベースにはこれに関する情報がありません。」と答えてください。使用した抜粋は"
        "番号で示してください（例：[1]）。質問と同じ言語で答えてください。";
    t.chatContextIntro = "ナレッジベースからの抜粋：";
    t.chatHistoryIntro = "これまでの会話：";
    t.chatQuestionIntro = "質問：";
    t.chatAnswerInstruction = "質問に直接答えてください。抜粋やこのプロンプトを繰り返さないでください。";
    t.chatImageDescribeSystemMessage =
        "あなたは、後続の文書検索のために写真を正確に説明します。客観的に見えるもの、つまり物、その状態、目に見える"
        "損傷や不具合に注目し、文字・数字・エラーコードは表示どおり正確に読み取ってください。見えていないことを推測"
        "しないでください。";
    t.chatImageDescribeInstruction =
        "この写真を正確に説明してください。見える文字・数字・エラーコードは正確に読み取ってください。";
    t.chatImageContextIntro = "添付された写真の説明：";
    t.chatImageRecognizedTextLabel = "写真から認識したテキスト（文字どおり、端末上で読み取り）：";
    // The %@ stays inside the corner brackets, which take the place of quotation marks here.
    t.chatAttachmentIntro = "添付文書「%@」の内容：";
    // Lets the attachment answer a question that the excerpts do not cover. It names the refusal
    // only in short form, so it need not match chatNoInfoAnswer exactly, but should stay
    // recognizable if that sentence changes.
    t.chatAttachmentSystemNote =
        "このメッセージには写真または文書が添付されており、その内容は下にあります。添付ファイルに関する質問には、"
        "この内容から直接答えてください。ナレッジベースの抜粋は補足的な文脈にすぎず、添付ファイルで質問に答えられる"
        "場合は「情報がありません」という回答を使ってはいけません。写真に説明と認識されたテキストの両方がある場合、"
        "数字・日付・識別番号は認識されたテキストから取ってください（認識されたテキストは文字どおり読み取ったもので、"
        "説明は文章による描写にすぎません）。表は表として再現し、行を1つも省かないでください。記載された合計が内訳"
        "と合わない場合は、黙って修正せず、どの行が合わないのかを指摘してください。";
    // %1$d appears twice and takes the same argument, so the number of drafts and the length of
    // the array always agree: a 2 yields 2 drafts and exactly 2 strings.
    t.chatSupportSystemMessage =
        "あなたはカスタマーサポートの返信の下書きを作成します。顧客からの受信メッセージと、会社のナレッジベースの"
        "番号付き抜粋が渡されます。サポート担当者が送信できる返信の下書きを、アプローチを変えて %1$d 通作成してくだ"
        "さい（たとえば、直接の解決策と、確認のための質問）。事実に関する記述はすべて抜粋に基づかせ、抜粋にない事実"
        "は決して作り出さないでください。顧客の言語で、そのまま送信できる形で、プレースホルダーを使わずに書いてくだ"
        "さい。回答はこの形式の JSON だけで返し、それ以外の説明は付けないでください：キー \"suggestions\" だけを持つ"
        "オブジェクトで、その値はちょうど %1$d 個の文字列の配列です。下書き1通につき文字列1つとし、各文字列はその"
        "下書きの完全な、そのまま送信できる本文であって、ラベルやプレースホルダーであってはなりません。";
    t.chatSupportAnotherDraft =
        "返信の下書きをもう1通だけ作成してください。すでに作成した下書きとは、アプローチも言い回しも明確に異なるもの"
        "にしてください。言い換えではなく、別の切り口で書いてください。作成済みの下書き：\n"
        "%@";
    t.chatSupportMessageIntro = "顧客からの受信メッセージ：";
    t.chatBusinessContextIntro = "接続された業務システムから取得した検証済みデータ（これらの値が正式なものです）：";
    t.chatNoInfoAnswer = "ナレッジベースにはこれに関する情報がありません。";
    t.chatNoSourceListInstruction = "回答の最後に出典の一覧を付けないでください。出典はアプリが自動で表示します。";
    // Four variants from two choices, length and source references. The opening sentences are
    // repeated within each pair, so change them in both places.
    t.chatTemplateBriefWithSources =
        "できるだけ簡潔に、最大2〜3文で答えてください。使用した抜粋は本文中で番号で示してください（例：[1]）。";
    t.chatTemplateBriefNoSources =
        "できるだけ簡潔に、最大2〜3文で答えてください。本文には出典の参照を含めないでください。";
    t.chatTemplateDetailedWithSources =
        "詳しく、構成を整えて答えてください。まず短い要約を示し、次に抜粋から関連する詳細を示してください。使用した"
        "抜粋は本文中で番号で示してください（例：[1]）。";
    t.chatTemplateDetailedNoSources =
        "詳しく、構成を整えて答えてください。まず短い要約を示し、次に抜粋から関連する詳細を示してください。本文には"
        "出典の参照を含めないでください。";
    t.chatRewriteSystemMessage =
        "ユーザーのフォローアップの質問を、それだけで意味が通じる完全な検索用の質問1つに書き換えてください。会話の"
        "流れを使って、指している内容を明らかにしてください（例：「税込だと？」「彼女は眼鏡をかけていますか？」）。"
        "書き換えた質問だけを、質問と同じ言語で返してください。質問がすでにそれだけで意味が通じる場合は、そのまま"
        "繰り返してください。";
    // Applies when the excerpts hold several candidate answers. The refusal is ruled out for that
    // case, since information does exist and only the question is unclear.
    t.chatClarifyInstruction =
        "質問があいまいで、抜粋に答えの候補が複数ある場合（たとえば複数のモデル、バージョン、人物など）は、推測した"
        "り「情報がありません」という回答を使ったりせず、短い確認の質問を1つだけしてください。";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "写真";
    content.photo.keywords = {"写真", "フォト"};
    // The trailing blank line and the one that opens the explanation leave room for the JSON form
    // between them.
    content.photo.header =
        "この写真を構造化データとして説明してください。次の形式の JSON オブジェクトを1つだけ返してください：\n\n";
    content.photo.explanation =
        "\n\n\"scene\": 写真に写っているものを1文で。\"setting\": 屋内か屋外か、どのような場所か。\"people\": 何人"
        "が写っているか、その人たちについて見て取れること（服装、おおよその年齢層、何をしているか）。名前は決して書"
        "かないこと。\"objects\" と \"animals\": 写っている主なもの。\"textInImage\": 写真の中の読み取れる文字。な"
        "ければ空文字列。\"colors\": 主な色。\"lighting\": 昼光、夜、フラッシュ、逆光など。\"mood\": 全体の印象。"
        "\"keywords\": 検索用のキーワードを5〜10個。見えるものは何も省かず、見えないものは何も作り出さないこと。";
    return content;
}

}  // namespace

// Builds the content once, on the first call, with thread-safe initialization. The returned
// pointer is never null and stays valid until static objects are destroyed at exit, so callers
// keep it without owning it.
const LanguageContent* languageContent::ja() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
