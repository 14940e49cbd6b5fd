// The Chinese (Simplified) content: the prompt table, its document types and extraction
// prompts, and the photo type's words. Prose uses full-width punctuation; JSON keys, example
// values and quoted type names keep ASCII quotes so that they read as the values to return.
// The eight fields that every translated table leaves in English keep their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Closes most of the prompts below, and also serves as the table's fallback label, so the wording
// stays the same in each.
constexpr std::string_view documentTextLabel = "文档文本：";

// Shared by the invoice and bank statement prompts. The point as decimal sign and the ban on
// thousands separators keep amounts valid as JSON numbers: 1234.56, not 1,234.56.
constexpr std::string_view amountRules =
    "只用一个 JSON 对象回答，并严格遵循此结构。缺失的值使用 null。所有金额均以数字表示，用英文句点作小数点"
    "（例如 1234.56），不带货币符号，也不带千位分隔符。";

LanguageContent build() {
    LanguageContent content;
    // A reference into `content`, so each assignment through `t` fills the object returned at the
    // end.
    LocalizedDefaultsTable& t = content.table;

    // The label and the placeholder token come last, so the document's text follows the
    // instructions. The explicit std::string conversions are needed because string_view has no
    // operator+ here.
    t.mainPrompt =
        std::string(
            "分析以下文档文本，并提供用于给文件命名的信息。\n"
            "\n"
            "1. 日期（date）：找出文档中最重要的日期（例如发票日期或开具日期），并按文档允许的精确程度给出：日、月、年"
            "均已知时为 \"YYYY-MM-DD\"，只知道年月时为 \"YYYY-MM\"，只知道年份时为 \"YYYY\"。如果无法识别任何日期，"
            "date 为 null。\n"
            "\n"
            "2. 文档类型（type）：尽可能准确地确定文档类型，例如 \"发票\"、\"保险单\"、\"银行对账单\"、\"送货单\"、"
            "\"报价单\"、\"使用手册\"、\"合同\"、\"催款单\"、\"解约通知\"。\n"
            "\n"
            "3. 详细信息（details）：最重要的细节，让人从文件名一眼就能看出文档的内容——最重要的放在最前面。文件名可以"
            "较长：宁可多列有意义的细节，也不要太少，但不要用凑数的词。多项信息之间用逗号分隔。例如可列出：\n"
            "   - 发票：公司/服务商，以及含币种的总金额\n"
            "   - 保险单：保险公司、险种、保单号\n"
            "   - 银行对账单：银行或发卡机构、含币种的新余额\n"
            "   - 送货单：公司/供应商、订单号或送货单号\n"
            "   - 报价单：公司/服务商、报价总额\n"
            "   - 合同/解约通知/催款单：合同相对方、合同号或客户号\n"
            "   - 其他文档：最重要的可识别细节（公司、编号、金额等）\n"
            "只列出文档中确实存在的细节；缺少的信息直接省略即可。\n"
            "\n"
            "只用以下 JSON 格式回答，不要附加任何说明：\n"
            "{\"date\": \"YYYY-MM-DD\" 或 \"YYYY-MM\" 或 \"YYYY\" 或 null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n") +
        std::string(documentTextLabel) + "\n" + std::string(documentTextPlaceholderToken);

    // The notes separate rates from totals: with 100 net at 10% and 200 net at 20%, "vatRates"
    // holds two objects, while "netAmount" is 300, "vatAmount" 50 and "grossAmount" 350.
    const std::string zhInvoice = prompt(
        std::string("分析以下发票，并提取全部发票信息。\n\n") + std::string(amountRules), extractionSkeletons::invoice,
        "说明：\n"
        "- 一张发票可能有多个增值税税率（例如 10% 和 20%）。请把出现的每个税率作为单独的对象列入 \"vatRates\"。"
        "\"netAmount\"、\"vatAmount\" 和 \"grossAmount\" 始终是所有税率的合计。\n"
        "- \"ibans\"：文档中列出的所有 IBAN 或账号（可能有多个）。\n"
        "- \"emails\"：文档中识别出的所有电子邮件地址。\n"
        "- \"senderVatId\" 是开票方的增值税识别号，\"recipientVatId\" 是收票方的增值税识别号。\n"
        "- \"reverseCharge\"：仅当文档明确提到反向征收/纳税义务转移时才为 true。\n"
        "- \"country\"：按文档中的写法填写（国家名称或 ISO 代码）。",
        "发票文本：");
    // The skeleton takes the Chinese wording for the account number as its argument. No notes
    // follow it; the rule that both totals are positive is added to the introduction instead.
    const std::string zhBankStatement =
        prompt(std::string("分析以下银行对账单或信用卡账单，并提取关键数据。\n\n") + std::string(amountRules) +
                   "\"totalDebits\" 和 \"totalCredits\" 始终为正数。",
               extractionSkeletons::bankStatement("IBAN、银行账号或信用卡号"), "", documentTextLabel);
    // Used by two types below, the enrollment certificate and the school certificate, so its notes
    // have to suit both universities and schools.
    const std::string zhEnrollment = prompt(
        "分析以下入学证明/在校证明，并提取个人信息和证明信息。\n"
        "\n"
        "只用一个 JSON 对象回答，并严格遵循此结构。缺失的值使用 null。日期采用 \"YYYY-MM-DD\" 格式。",
        extractionSkeletons::enrollment,
        "说明：\n"
        "- \"studentId\"：对于学校开具的在校证明，如有学号或参考编号，则填写该编号。\n"
        "- \"programType\"：例如全日制、非全日制、本科课程、在校就读。\n"
        "- \"degree\"：例如 Bachelor of Science、高中毕业证书、学位。\n"
        "- \"issuingAuthority\"：开具该文档的大学、学院或学校。",
        documentTextLabel);
    // Belongs to none of the types below; it is reachable only through the table's
    // extractionGeneric.
    const std::string zhGeneric = prompt(
        "分析以下文档，并提取其中的信息。\n"
        "\n"
        "只用一个 JSON 对象回答，并严格遵循此结构。缺失的值使用 null。日期采用 \"YYYY-MM-DD\" 格式，金额以数字"
        "表示，用英文句点作小数点。",
        extractionSkeletons::generic, "", documentTextLabel);

    // Ids stay in English and are the same kind of key whatever the display language; only the
    // name and keywords are Chinese. A type given std::nullopt has no extraction prompt of its
    // own.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // "账单" would also match "银行对账单" and "信用卡账单" before the bank-statement type is
    // reached, so the invoice type does without it.
    t.defaultTagRules = {
        type("invoice", "发票", {"发票", "请款单"}, zhInvoice),
        type("deliveryNote", "送货单", {"送货单", "发货单", "出库单"}, std::nullopt),
        type("bankStatement", "银行对账单", {"银行对账单", "银行流水", "信用卡账单"}, zhBankStatement),
        type("insurancePolicy", "保险单", {"保险单", "保单", "保险"}, std::nullopt),
        type("quote", "报价单", {"报价单", "报价", "估价单"}, std::nullopt),
        type("contract", "合同", {"合同", "协议"}, std::nullopt),
        type("reminder", "催款单", {"催款单", "催款通知", "逾期通知"}, std::nullopt),
        type("termination", "解约通知", {"解约", "终止通知", "退订"}, std::nullopt),
        type("manual", "使用手册", {"使用手册", "说明书", "操作指南"}, std::nullopt),
        type("enrollment", "入学证明", {"入学证明", "学籍证明", "注册证明"}, zhEnrollment),
        type("schoolEnrollment", "在校证明", {"在校证明", "在读证明"}, zhEnrollment),
        type("other", "其他文档", {}, std::nullopt),
    };
    // The same strings the types received are copied here, so a type's prompt and the table's
    // field start out identical.
    t.extractionInvoice = zhInvoice;
    t.extractionBankStatement = zhBankStatement;
    t.extractionEnrollment = zhEnrollment;
    t.extractionGeneric = zhGeneric;

    t.analysisSystemMessage = "你是一个文档分析助手。只用一个 JSON 对象回答，不要附加任何说明。";
    t.draftRewriteSystem =
        "你负责改写文档中一段被标记的文字。只回答新的段落——不要解释，不要标题，不要引号，也不要重复前后的文字。";
    // Worded for a second attempt: it tells the model that its previous answer held more than the
    // replacement text.
    t.draftRewriteStrictSuffix =
        "重要：你上一次的回答包含了替换内容以外的文字。现在只回答被标记段落的替换内容，别无其他。不要重复前后文中的"
        "任何一个词。不要写开场白。直接从替换内容的第一个词开始，写完最后一个词就停止。";
    // The names in double braces are placeholders and must stay untranslated, or the text meant
    // for them would not be filled in.
    t.draftRewriteUser =
        "章节：{{HEADING}}\n"
        "\n"
        "关键事实：\n"
        "{{FACTS}}\n"
        "\n"
        "前文：\n"
        "{{BEFORE}}\n"
        "\n"
        "标记的段落：\n"
        "{{SELECTION}}\n"
        "\n"
        "后文：\n"
        "{{AFTER}}\n"
        "\n"
        "指示：{{INSTRUCTION}}";
    // Fields without a clear answer are left out of the JSON object, so a missing key is a normal
    // result and not a failure.
    t.draftFactsSystem =
        "你从文档摘录中提取指定字段的值。只用一个 JSON 对象回答：字段名作为键，值作为字符串。摘录中没有明确答案的"
        "字段一律省略。不要编造任何内容。";
    t.draftFactsUser =
        "字段：\n"
        "{{FIELDS}}\n"
        "\n"
        "文档摘录：\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage = "你是一个文件命名助手。只用一个 JSON 对象回答，不要附加任何说明。";
    t.imageNamingInstruction =
        "为这张图片起一个恰当、简短、精炼的文件名（2 到 5 个词，用下划线连接，不要文件扩展名），例如 "
        "\"超市_购物小票\" 或 \"度假_海滩_照片\"。只用 JSON 格式回答：{\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "你是一个从商务文档中提取结构化数据的精确助手。只用一个 JSON 对象回答，不要附加任何说明。";
    t.documentTextFallbackLabel = std::string(documentTextLabel);
    // Ranks decoded codes above OCR text, so when the two disagree on an IBAN or an amount, the
    // model is told to take the code's value.
    t.barcodeSectionIntro =
        "该文档还包含以下经机器解码的条形码/二维码。这些内容准确无误，比 OCR 文本更可靠——只要其中包含相关数据，"
        "就应优先采用（例如 EPC/Giro 二维码依次包含 BIC、收款人、IBAN 和金额）：";
    t.barcodePageLabel = "页";

    // The refusal quoted in this prompt is word for word the same as chatNoInfoAnswer below.
    // Change both together, or the model's refusal no longer equals the table's.
    t.chatSystemMessage =
        "你是一个乐于助人的助手，负责回答有关用户个人知识库的问题。只使用下方编号摘录中逐字出现的事实作答——绝不"
        "编造数字、姓名或事实。如果摘录中没有答案，请准确回复：“知识库中没有关于此内容的信息。”请用编号引用你使用"
        "的摘录，例如 [1]。请使用提问所用的语言回答。";
    t.chatContextIntro = "知识库摘录：";
    t.chatHistoryIntro = "此前的对话：";
    t.chatQuestionIntro = "问题：";
    t.chatAnswerInstruction = "直接回答问题——不要重复摘录或本提示。";
    t.chatImageDescribeSystemMessage =
        "你为后续的文档检索精确描述照片。重点关注客观可见的内容：物品、物品的状况、可见的损坏或缺陷，并按显示的样子"
        "准确读出其中的文字、数字或错误代码。不要对可见内容以外的情况作任何推测。";
    t.chatImageDescribeInstruction = "请精确描述这张照片。准确读出其中可见的文字、数字或错误代码。";
    t.chatImageContextIntro = "所附照片的描述：";
    t.chatImageRecognizedTextLabel = "照片中识别出的文字（逐字，本地读取）：";
    // %@ marks where the document's name goes and has to survive any rewording.
    t.chatAttachmentIntro = "所附文档“%@”的内容：";
    // Overrides the refusal asked for in chatSystemMessage when the attachment itself answers the
    // question. Recognized text outranks the description for numbers, dates and ids.
    t.chatAttachmentSystemNote =
        "这条消息附有一张照片或一个文档，其内容见下文。关于附件的问题，请直接根据这些内容回答。知识库摘录只是补充"
        "背景；如果附件已能回答问题，就不得使用“没有相关信息”的答复。如果一张照片同时有描述和识别出的文字，数字、"
        "日期和编号请以识别出的文字为准——它是逐字读取的，而描述只是概括性的文字。表格请按表格呈现，不要遗漏任何"
        "一行。如果给出的合计与各项之和不符，请指出是哪一行，而不要擅自更正。";
    // %1$d is positional and appears twice, so one argument fills both the number of drafts asked
    // for and the length of the array. With 3, the model is asked for three drafts and exactly
    // three strings.
    t.chatSupportSystemMessage =
        "你负责为客户支持起草回复。你会收到一条客户来信，以及公司知识库中的编号摘录。请写出 %1$d 份可供客服人员"
        "发送的备选回复草稿，各自采用不同的思路（例如直接给出解决方案，或提出澄清性的追问）。每一项事实陈述都必须"
        "以摘录为依据，绝不编造摘录未涵盖的事实。使用客户的语言撰写，可直接发送，不含任何占位符。只以如下格式的 "
        "JSON 回答，不要附加其他说明：一个只含键 \"suggestions\" 的对象，其值为恰好包含 %1$d 个字符串的数组，每份"
        "草稿一个；每个字符串都是该草稿完整、可直接发送的文本，绝不能是标签或占位符。";
    // %@ stands on the last line, so the drafts already written follow the instruction to differ
    // from them.
    t.chatSupportAnotherDraft =
        "再写恰好一份回复草稿。它在思路和措辞上都必须与已写的草稿明显不同——换一个角度，而不是换一种说法。已写的"
        "草稿：\n"
        "%@";
    t.chatSupportMessageIntro = "客户来信：";
    t.chatBusinessContextIntro = "来自所连接业务系统的已核实数据——这些数值具有权威性：";
    t.chatNoInfoAnswer = "知识库中没有关于此内容的信息。";
    t.chatNoSourceListInstruction = "绝不要在回答末尾附上来源列表——应用会自行显示来源。";
    // Four variants follow, brief or detailed, with or without sources. Those with sources ask for
    // the same [1] style of citation as chatSystemMessage, so the formats must stay alike.
    t.chatTemplateBriefWithSources = "回答尽可能简短——最多两到三句话。在正文中用编号引用你使用的摘录，例如 [1]。";
    t.chatTemplateBriefNoSources = "回答尽可能简短——最多两到三句话。正文中不要包含来源引用。";
    t.chatTemplateDetailedWithSources =
        "回答要详细且条理清晰：先给出简短的摘要，再列出摘录中的相关细节。在正文中用编号引用你使用的摘录，例如 [1]。";
    t.chatTemplateDetailedNoSources =
        "回答要详细且条理清晰：先给出简短的摘要，再列出摘录中的相关细节。正文中不要包含来源引用。";
    t.chatRewriteSystemMessage =
        "把用户的追问改写成一个完整、可独立理解的搜索问题。利用对话内容弄清指代（例如“那含税金额呢？”或“她戴眼镜"
        "吗？”）。只回复改写后的问题，并使用提问的语言。如果问题本身已可独立理解，就原样重复。";
    // Asks for a question in place of the refusal, but only when the excerpts hold several
    // possible answers.
    t.chatClarifyInstruction =
        "如果问题有歧义，而摘录中包含多个可能的答案——例如多个型号、版本或人物——请只提出一个简短的澄清问题，而不要"
        "猜测，也不要使用“没有相关信息”的答复。";
    // draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five field-set
    // texts stay English, as in every translated table.

    content.photo.displayName = "照片";
    content.photo.keywords = {"照片", "相片"};
    // Ends with a blank line, and the explanation starts with one, so that the JSON shape can
    // stand apart between them.
    content.photo.header = "请把这张照片描述为结构化数据。只用一个如下形式的 JSON 对象回答：\n\n";
    // The quoted names are JSON keys and stay in English; translating one here would make the
    // explanation disagree with the keys of the shape.
    content.photo.explanation =
        "\n\n\"scene\"：用一句话说明照片展示的内容。\"setting\"：室内还是室外，以及是什么样的地点。\"people\"："
        "能看到几个人，以及能看出他们的哪些情况——衣着、大致年龄段、正在做什么；绝不写姓名。\"objects\" 和 "
        "\"animals\"：画面中的主要事物。\"textInImage\"：画面中可读的文字，没有则为空字符串。\"colors\"：主要颜色。"
        "\"lighting\"：日光、夜晚、闪光灯、逆光等。\"mood\"：整体印象。\"keywords\"：五到十个用于搜索的关键词。凡是"
        "能看到的都不要遗漏；看不到的一概不要编造。";
    return content;
}

}  // namespace

const LanguageContent* languageContent::zh() {
    // Built on the first call, which C++ makes safe between threads, then shared. The pointer is
    // never null, stays valid until the program's statics are destroyed, and must not be deleted
    // by the caller.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
