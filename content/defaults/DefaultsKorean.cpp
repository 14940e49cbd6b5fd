// The Korean content: the prompt table (the eight fields that every translated table keeps in
// English are left at their defaults), its document types and extraction prompts, and the
// photo type's words. JSON keys and example values stay English.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Shared by the invoice and bank statement prompts, so an edit here changes both; the enrollment
// and generic prompts spell out their own rules. The point as decimal mark fits JSON numbers: an
// amount printed as 1.234,56 has to come back as 1234.56.
constexpr std::string_view amountRules =
    "정확히 이 구조를 따르는 JSON 객체 하나로만 답하세요. 값이 없으면 null을 사용하세요. 모든 금액은 마침표를 소수점 "
    "구분 기호로 쓰는 숫자로 적고(예: 1234.56), 통화 기호와 천 단위 구분 기호는 넣지 마세요.";

// The order of the assignments matters in one place: the extraction prompts must be set before
// defaultTagRules, because the rules take copies of them at that moment. A prompt changed further
// down would not reach its rule.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // The placeholder token stands last, right after the text label, so the document text follows
    // all instructions. The nine example types are spelled like the display names in
    // defaultTagRules; rename them in both places, or the model is shown names that no rule
    // carries.
    t.mainPrompt =
        std::string(
            "다음 문서 텍스트를 분석하여 파일 이름을 정하는 데 필요한 정보를 제공하세요.\n"
            "\n"
            "1. 날짜 (date): 문서에서 가장 중요한 날짜(예: 청구일 또는 발행일)를 찾아 문서가 허용하는 한 정확하게 "
            "적으세요. "
            "일, 월, 연도를 알면 \"YYYY-MM-DD\", 월과 연도만 알면 \"YYYY-MM\", 연도만 알면 \"YYYY\"로 적습니다. 알아볼 "
            "수 "
            "있는 날짜가 없으면 date는 null입니다.\n"
            "\n"
            "2. 문서 유형 (type): 문서의 유형을 최대한 정확하게 판단하세요. 예: \"청구서\", \"보험 증권\", \"은행 "
            "명세서\", "
            "\"납품서\", \"견적서\", \"사용 설명서\", \"계약서\", \"납부 독촉장\", \"해지 통지서\".\n"
            "\n"
            "3. 세부 정보 (details): 파일 이름만 보고도 문서의 내용을 한눈에 알 수 있도록 가장 중요한 세부 정보를 "
            "중요한 "
            "순서대로 적으세요. 이름은 길어도 됩니다. 의미 있는 정보가 부족한 것보다는 많은 편이 낫지만, 군더더기 "
            "단어는 "
            "넣지 마세요. 여러 항목은 쉼표로 구분하세요. 예를 들어 다음을 적으세요:\n"
            "   - 청구서: 회사/공급자와 통화를 포함한 총액\n"
            "   - 보험 증권: 보험사, 보험 종류, 증권 번호\n"
            "   - 은행 명세서: 은행 또는 카드사, 통화를 포함한 새 잔액\n"
            "   - 납품서: 회사/공급업체, 주문 번호 또는 납품서 번호\n"
            "   - 견적서: 회사/공급자, 견적 총액\n"
            "   - 계약서/해지 통지서/납부 독촉장: 계약 상대방, 계약 번호 또는 고객 번호\n"
            "   - 기타 문서: 알아볼 수 있는 가장 중요한 세부 정보(회사, 번호, 금액 등)\n"
            "문서에 실제로 있는 세부 정보만 적고, 없는 정보는 그냥 생략하세요.\n"
            "\n"
            "다른 설명 없이 다음 JSON 형식으로만 답하세요:\n"
            "{\"date\": \"YYYY-MM-DD\" 또는 \"YYYY-MM\" 또는 \"YYYY\" 또는 null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "문서 텍스트:\n") +
        std::string(documentTextPlaceholderToken);

    // The notes settle what the skeleton alone leaves open. With 100 net at 10% and 50 net at 20%,
    // "vatRates" gets two objects, while the totals span both: net 150, VAT 20, gross 170.
    t.extractionInvoice = prompt(
        std::string("다음 청구서를 분석하여 청구서의 모든 정보를 추출하세요.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "참고:\n"
        "- 청구서 하나에 부가가치세율이 여러 개 있을 수 있습니다(예: 10%와 20%). 나타나는 세율마다 별도의 객체로 "
        "\"vatRates\"에 나열하세요. \"netAmount\", \"vatAmount\", \"grossAmount\"는 항상 모든 세율을 합친 합계입니다.\n"
        "- \"ibans\": 문서에 기재된 모든 IBAN 또는 계좌 번호(여러 개일 수 있음).\n"
        "- \"emails\": 문서에서 찾은 모든 이메일 주소.\n"
        "- \"senderVatId\"는 청구서 발행자의 부가가치세 등록번호, \"recipientVatId\"는 수신자의 등록번호입니다.\n"
        "- \"reverseCharge\": 리버스 차지(reverse charge) / 납세 의무의 이전이 명시적으로 언급된 경우에만 true.\n"
        "- \"country\": 문서에 기재된 그대로(국가명 또는 ISO 코드).",
        "청구서 텍스트:");
    // The added sentence begins with a space because amountRules ends right at its full stop.
    // Debits are asked for as positive numbers, so a withdrawal of 50 is reported as 50.00 and the
    // key alone tells the direction.
    t.extractionBankStatement =
        prompt(std::string("다음 은행 명세서 또는 신용카드 명세서를 분석하여 주요 수치를 추출하세요.\n\n") +
                   std::string(amountRules) + " \"totalDebits\"와 \"totalCredits\"는 항상 양수로 적으세요.",
               extractionSkeletons::bankStatement("IBAN, 계좌 번호 또는 신용카드 번호"), "", "문서 텍스트:");
    // One prompt serves both the "enrollment" and the "schoolEnrollment" rule, which is why the
    // notes cover universities as well as schools. It asks for dates and no amounts, so
    // amountRules is left out.
    t.extractionEnrollment = prompt(
        "다음 재학 증명서 / 재학 확인서를 분석하여 인적 사항과 확인 내용을 추출하세요.\n"
        "\n"
        "정확히 이 구조를 따르는 JSON 객체 하나로만 답하세요. 값이 없으면 null을 사용하세요. 날짜는 \"YYYY-MM-DD\" "
        "형식으로 적으세요.",
        extractionSkeletons::enrollment,
        "참고:\n"
        "- \"studentId\": 학교 확인서의 경우, 해당되면 학생 번호 또는 참조 번호.\n"
        "- \"programType\": 예: 전일제, 시간제, 학사 과정, 재학.\n"
        "- \"degree\": 예: Bachelor of Science, 고등학교 졸업장, 학위.\n"
        "- \"issuingAuthority\": 문서를 발급한 대학교, 전문대학 또는 학교.",
        "문서 텍스트:");
    // No rule below carries this prompt; it is reached only through the table field. Its null and
    // decimal rules are written out here, so a change to amountRules has to be repeated by hand.
    t.extractionGeneric = prompt(
        "다음 문서를 분석하여 정보를 추출하세요.\n"
        "\n"
        "정확히 이 구조를 따르는 JSON 객체 하나로만 답하세요. 값이 없으면 null을 사용하세요. 날짜는 \"YYYY-MM-DD\" "
        "형식으로, 금액은 마침표를 소수점 구분 기호로 쓰는 숫자로 적으세요.",
        extractionSkeletons::generic, "", "문서 텍스트:");

    // Keywords and prompt are taken by value and then moved into the rule. Passing
    // t.extractionInvoice therefore copies the text, and the table field keeps its own. Types
    // without a prompt pass std::nullopt, which stays distinct from an empty text.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Korean spacing varies, so some keywords come with and without the space.
    t.defaultTagRules = {
        type("invoice", "청구서", {"청구서", "인보이스", "계산서"}, t.extractionInvoice),
        type("deliveryNote", "납품서", {"납품서", "거래명세서", "납품 확인서"}, std::nullopt),
        type("bankStatement", "은행 명세서", {"은행 명세서", "입출금 내역", "카드 명세서"}, t.extractionBankStatement),
        type("insurancePolicy", "보험 증권", {"보험 증권", "보험증권", "보험"}, std::nullopt),
        type("quote", "견적서", {"견적서", "견적"}, std::nullopt),
        type("contract", "계약서", {"계약서", "계약"}, std::nullopt),
        type("reminder", "납부 독촉장", {"독촉장", "납부 독촉", "연체 안내"}, std::nullopt),
        type("termination", "해지 통지서", {"해지", "해약", "취소"}, std::nullopt),
        type("manual", "사용 설명서", {"설명서", "매뉴얼", "안내서"}, std::nullopt),
        type("enrollment", "재학 증명서", {"재학 증명서", "재학증명서", "입학 증명서"}, t.extractionEnrollment),
        type("schoolEnrollment", "재학 확인서", {"재학 확인서", "재학확인서"}, t.extractionEnrollment),
        type("other", "기타 문서", {}, std::nullopt),
    };

    t.analysisSystemMessage = "당신은 문서 분석을 돕는 어시스턴트입니다. 다른 설명 없이 JSON 객체 하나로만 답하세요.";
    t.draftRewriteSystem =
        "당신은 문서에서 표시된 구절 하나를 다시 씁니다. 새 구절만으로 답하세요 - 설명, 제목, 따옴표 없이, 앞뒤 "
        "텍스트도 "
        "반복하지 마세요.";
    // Speaks of a previous answer that held too much, so it only makes sense on a repeated
    // request, not on the first one.
    t.draftRewriteStrictSuffix =
        "중요: 직전 답변에 대체 텍스트 외의 내용이 들어 있었습니다. 지금 바로 표시된 구절의 대체 텍스트만으로 "
        "답하세요. "
        "앞이나 뒤 텍스트의 단어를 하나도 반복하지 마세요. 서두를 쓰지 마세요. 대체 텍스트의 첫 단어로 바로 시작하고 "
        "마지막 단어에서 멈추세요.";
    // The names in double braces are tokens to be replaced and must stay exactly as spelled, in
    // English. The marked passage sits between the text before and after it, so the model sees it
    // in reading order.
    t.draftRewriteUser =
        "섹션: {{HEADING}}\n"
        "\n"
        "핵심 사실:\n"
        "{{FACTS}}\n"
        "\n"
        "앞 텍스트:\n"
        "{{BEFORE}}\n"
        "\n"
        "표시된 구절:\n"
        "{{SELECTION}}\n"
        "\n"
        "뒤 텍스트:\n"
        "{{AFTER}}\n"
        "\n"
        "지시 사항: {{INSTRUCTION}}";
    // Unanswered fields are to be left out altogether, unlike in the extraction prompts, where a
    // missing value is null. Code reading this answer has to expect absent keys.
    t.draftFactsSystem =
        "당신은 문서 발췌문에서 이름이 지정된 필드의 값을 추출합니다. JSON 객체 하나로만 답하세요. 필드 이름을 키로, "
        "값을 문자열로 적습니다. 발췌문이 분명하게 답하지 않는 필드는 모두 빼세요. 아무것도 지어내지 마세요.";
    t.draftFactsUser =
        "필드:\n"
        "{{FIELDS}}\n"
        "\n"
        "문서 발췌문:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "당신은 파일 이름을 정하는 어시스턴트입니다. 다른 설명 없이 JSON 객체 하나로만 답하세요.";
    t.imageNamingInstruction =
        "이 이미지에 알맞은 짧고 간결한 파일 이름을 만드세요(2~5개 단어, 밑줄로 연결, 파일 확장자는 절대 넣지 않음). "
        "예: \"영수증_슈퍼마켓\" 또는 \"휴가_사진_해변\". JSON 형식으로만 답하세요: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "당신은 비즈니스 문서에서 구조화된 데이터를 정확하게 추출하는 어시스턴트입니다. 다른 설명 없이 JSON 객체 "
        "하나로만 답하세요.";
    t.documentTextFallbackLabel = "문서 텍스트:";
    // Decoded codes are ranked above OCR text because OCR can misread a character, for instance in
    // an IBAN. The field order is spelled out since an EPC code holds bare lines without labels.
    t.barcodeSectionIntro =
        "이 문서에는 기계로 디코딩한 다음 바코드/QR 코드도 들어 있습니다. 이 내용은 정확하며 OCR 텍스트보다 신뢰할 수 "
        "있습니다 – 관련 데이터가 들어 있으면 언제나 이 내용을 우선하세요(예를 들어 EPC/Giro QR 코드에는 BIC, 수취인, "
        "IBAN, 금액이 이 순서로 들어 있습니다):";
    t.barcodePageLabel = "페이지";

    // The quoted refusal is the same sentence as chatNoInfoAnswer, character for character. Change
    // both together, or the model will answer with a sentence that differs from the stored one.
    t.chatSystemMessage =
        "당신은 사용자의 개인 지식 베이스에 관한 질문에 답하는 유능한 어시스턴트입니다. 아래 번호가 매겨진 발췌문에 "
        "문자 그대로 나오는 사실만으로 답하세요 – 숫자, 이름, 사실을 절대 지어내지 마세요. 발췌문에 답이 없으면 정확히 "
        "다음과 같이 답하세요: \"지식 베이스에 이에 대한 정보가 없습니다.\" 사용한 발췌문은 번호로 표시하세요(예: "
        "[1]). "
        "질문한 언어와 같은 언어로 답하세요.";
    t.chatContextIntro = "지식 베이스 발췌문:";
    t.chatHistoryIntro = "지금까지의 대화:";
    t.chatQuestionIntro = "질문:";
    t.chatAnswerInstruction = "질문에 바로 답하세요 – 발췌문이나 이 프롬프트를 반복하지 마세요.";
    t.chatImageDescribeSystemMessage =
        "당신은 이후의 문서 검색을 위해 사진을 정확하게 묘사합니다. 객관적으로 보이는 것에 집중하세요. 물건, 그 상태, "
        "눈에 "
        "보이는 손상이나 결함을 묘사하고, 텍스트, 숫자, 오류 코드는 표시된 그대로 정확하게 읽으세요. 보이는 것 이상은 "
        "추측하지 마세요.";
    t.chatImageDescribeInstruction =
        "이 사진을 정확하게 묘사하세요. 보이는 텍스트, 숫자, 오류 코드는 그대로 정확하게 읽으세요.";
    t.chatImageContextIntro = "첨부된 사진에 대한 설명:";
    t.chatImageRecognizedTextLabel = "사진에서 인식한 텍스트(원문 그대로, 기기에서 읽음):";
    t.chatAttachmentIntro = "첨부 문서 \"%@\"의 내용:";
    t.chatAttachmentSystemNote =
        "이 메시지에는 사진이나 문서가 첨부되어 있으며, 그 내용은 아래에 있습니다. 첨부 파일에 관한 질문은 그 내용에서 "
        "바로 답하세요. 지식 베이스 발췌문은 추가 맥락일 뿐이며, 첨부 파일로 질문에 답할 수 있을 때는 정보 없음 답변을 "
        "사용하면 안 됩니다. 사진에 설명과 인식된 텍스트가 모두 있으면 숫자, 날짜, 식별 번호는 인식된 텍스트에서 "
        "가져오세요 – 인식된 텍스트는 글자 그대로 읽은 것이고, 설명은 서술일 뿐입니다. 표는 표로 재현하고 어떤 행도 "
        "빠뜨리지 마세요. 기재된 합계가 항목들과 맞지 않으면 조용히 고치지 말고 어느 행인지 알려 주세요.";
    // The count appears twice as %1$d, a positional argument, so one number fills both places:
    // with 3, the model is asked for 3 drafts and for an array of exactly 3 strings. Any literal
    // percent sign added here would have to be doubled for formatting.
    t.chatSupportSystemMessage =
        "당신은 고객 지원용 답변 초안을 작성합니다. 고객이 보낸 메시지와 회사 지식 베이스의 번호가 매겨진 발췌문을 "
        "받습니다. 지원 담당자가 보낼 수 있는 대안 답변 초안 %1$d개를 작성하되, 접근 방식을 서로 달리하세요(예: 바로 "
        "해결책을 제시하는 답변과 확인 질문을 하는 답변). 모든 사실 주장은 발췌문에 근거해야 하며, 발췌문에 없는 "
        "사실은 "
        "절대 지어내지 마세요. 고객의 언어로, 바로 보낼 수 있게, 자리 표시자 없이 작성하세요. 다른 설명 없이 다음 "
        "형식의 "
        "JSON으로만 답하세요: 유일한 키 \"suggestions\"를 가진 객체이며, 그 값은 초안마다 하나씩 정확히 %1$d개의 "
        "문자열로 된 배열입니다. 각 문자열은 해당 초안의 완전하고 바로 보낼 수 있는 본문이어야 하며, 레이블이나 자리 "
        "표시자여서는 안 됩니다.";
    // The drafts already written take the place of %@ at the very end, so the model can see what
    // the new one must differ from.
    t.chatSupportAnotherDraft =
        "답변 초안을 정확히 하나 더 작성하세요. 이미 작성된 초안들과 접근 방식과 표현이 분명히 달라야 합니다 – 단순히 "
        "바꿔 말한 것이 아니라 다른 관점이어야 합니다. 이미 작성된 초안:\n"
        "%@";
    t.chatSupportMessageIntro = "고객이 보낸 메시지:";
    t.chatBusinessContextIntro = "연결된 비즈니스 시스템에서 확인된 데이터 – 이 값이 기준입니다:";
    t.chatNoInfoAnswer = "지식 베이스에 이에 대한 정보가 없습니다.";
    t.chatNoSourceListInstruction = "답변 끝에 출처 목록을 절대 붙이지 마세요 – 출처는 앱이 직접 표시합니다.";
    t.chatTemplateBriefWithSources =
        "가능한 한 짧게 답하세요 – 최대 두세 문장. 사용한 발췌문은 본문 안에 번호로 표시하세요(예: [1]).";
    t.chatTemplateBriefNoSources = "가능한 한 짧게 답하세요 – 최대 두세 문장. 본문에 출처 표시를 넣지 마세요.";
    t.chatTemplateDetailedWithSources =
        "자세하고 체계적으로 답하세요. 먼저 짧은 요약을, 그다음 발췌문의 관련 세부 정보를 제시하세요. 사용한 발췌문은 "
        "본문 안에 번호로 표시하세요(예: [1]).";
    t.chatTemplateDetailedNoSources =
        "자세하고 체계적으로 답하세요. 먼저 짧은 요약을, 그다음 발췌문의 관련 세부 정보를 제시하세요. 본문에 출처 "
        "표시를 "
        "넣지 마세요.";
    // A follow-up such as "세금 포함 금액은?" names no document and would search poorly. With an invoice
    // in the conversation it should become a question that names that invoice; a question that is
    // already complete comes back unchanged.
    t.chatRewriteSystemMessage =
        "사용자의 후속 질문을 그것만으로 이해되는 완전한 검색 질문 하나로 다시 쓰세요. 대화 내용을 활용해 가리키는 "
        "대상을 밝히세요(예: \"세금 포함 금액은?\" 또는 \"그녀는 안경을 쓰나요?\"). 다시 쓴 질문만, 질문의 언어로 "
        "답하세요. 질문이 이미 그것만으로 이해된다면 바꾸지 말고 그대로 반복하세요.";
    t.chatClarifyInstruction =
        "질문이 모호하고 발췌문에 가능한 답이 여러 개 있으면 – 예를 들어 여러 모델, 버전 또는 사람 – 추측하거나 정보 "
        "없음 답변을 쓰는 대신 짧은 확인 질문을 딱 하나만 하세요.";
    // The other eight fields keep their English defaults, as in every translated table.

    content.photo.displayName = "사진";
    content.photo.keywords = {"사진", "포토"};
    // Ends with a blank line, and the explanation starts with one, so the JSON form announced here
    // can be placed between the two without further spacing.
    content.photo.header = "이 사진을 구조화된 데이터로 묘사하세요. 다음 형식의 JSON 객체 정확히 하나로 답하세요:\n\n";
    content.photo.explanation =
        "\n\n\"scene\": 사진이 보여 주는 것을 한 문장으로. \"setting\": 실내인지 실외인지와 장소의 종류. \"people\": "
        "보이는 사람의 수와 그들에게서 볼 수 있는 것 – 옷차림, 대략적인 연령대, 하고 있는 일. 이름은 절대 적지 "
        "않습니다. \"objects\"와 \"animals\": 사진 속 주요 대상. \"textInImage\": 사진 속에서 읽을 수 있는 텍스트, "
        "없으면 빈 문자열. \"colors\": 주된 색. \"lighting\": 주광, 야간, 플래시, 역광 등. \"mood\": 전체적인 인상. "
        "\"keywords\": 검색용 키워드 다섯 개에서 열 개. 보이는 것은 빠뜨리지 말고, 보이지 않는 것은 지어내지 마세요.";
    return content;
}

}  // namespace

// The pointer refers to a static object owned by this function, so callers must not delete it.
// Each call returns the same address.
const LanguageContent* languageContent::ko() {
    // Built on the first call only; C++ makes this initialization thread-safe. If build() throws,
    // the object counts as not built and the next call tries again.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
