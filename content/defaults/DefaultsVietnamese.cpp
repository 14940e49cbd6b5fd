// The Vietnamese content: the prompt table (the eight fields that every translated table keeps in
// English are left at their defaults), its document types and extraction prompts, and the
// photo type's words. JSON keys and example values stay English.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Shared by the invoice and bank statement prompts, so both ask for amounts in one form.
// Vietnamese documents usually write the comma as decimal mark and the dot between thousands: a
// printed 1.234.567,89 has to come back as 1234567.89, or it is no valid JSON number. As a
// string_view it must be wrapped in std::string before it can be joined with +.
constexpr std::string_view amountRules =
    "Chỉ trả lời bằng một đối tượng JSON duy nhất theo đúng cấu trúc này. Dùng null cho các giá trị không có. Mọi số "
    "tiền ghi dưới dạng số với dấu chấm làm dấu thập phân (ví dụ 1234.56), không có ký hiệu tiền tệ và không có dấu "
    "phân cách hàng nghìn.";

// Fills a default-constructed LanguageContent, so a field that is not assigned here keeps its
// default instead of ending up empty by accident. The order matters in one place: the extraction
// prompts must be set before the tag rules, because the rules copy their text at that moment and
// would not see a later change.
LanguageContent build() {
    LanguageContent content;
    // A reference, not a copy: each assignment through t lands in the content object that is
    // returned at the end.
    LocalizedDefaultsTable& t = content.table;

    // The placeholder token is appended last, directly after the heading for the document text, so
    // the instructions come before the text they apply to. The date is asked for only as precisely
    // as the document gives it: an invoice that shows just March 2025 should yield "2025-03", not
    // an invented day. The type names quoted as examples are spelled like the display names in the
    // tag rules below, so change both together.
    t.mainPrompt =
        std::string(
            "Hãy phân tích văn bản tài liệu sau đây và cung cấp thông tin để đặt tên tệp.\n"
            "\n"
            "1. Ngày (date): Tìm ngày quan trọng nhất của tài liệu (ví dụ ngày lập hóa đơn hoặc ngày phát hành) và ghi "
            "chính "
            "xác đến mức tài liệu cho phép: \"YYYY-MM-DD\" nếu biết ngày, tháng và năm, \"YYYY-MM\" nếu chỉ biết tháng "
            "và "
            "năm, \"YYYY\" nếu chỉ biết năm. Nếu không nhận ra ngày nào, date là null.\n"
            "\n"
            "2. Loại tài liệu (type): Xác định loại tài liệu càng chính xác càng tốt, ví dụ \"Hóa đơn\", \"Hợp đồng "
            "bảo "
            "hiểm\", \"Sao kê ngân hàng\", \"Phiếu giao hàng\", \"Báo giá\", \"Hướng dẫn sử dụng\", \"Hợp đồng\", "
            "\"Thông "
            "báo nhắc nợ\", \"Thông báo chấm dứt hợp đồng\".\n"
            "\n"
            "3. Chi tiết (details): Những chi tiết quan trọng nhất, để tên tệp cho thấy ngay tài liệu nói về điều gì – "
            "quan "
            "trọng nhất đứng trước. Tên có thể dài: thà nhiều chi tiết có ý nghĩa còn hơn quá ít, nhưng không dùng từ "
            "thừa. "
            "Phân cách nhiều mục bằng dấu phẩy. Ví dụ, hãy nêu:\n"
            "   - Hóa đơn: công ty/nhà cung cấp và tổng số tiền kèm đơn vị tiền tệ\n"
            "   - Hợp đồng bảo hiểm: công ty bảo hiểm, loại bảo hiểm, số hợp đồng bảo hiểm\n"
            "   - Sao kê ngân hàng: ngân hàng hoặc công ty phát hành thẻ, số dư mới kèm đơn vị tiền tệ\n"
            "   - Phiếu giao hàng: công ty/nhà cung cấp, số đơn hàng hoặc số phiếu giao hàng\n"
            "   - Báo giá: công ty/nhà cung cấp, tổng giá trị báo giá\n"
            "   - Hợp đồng/Thông báo chấm dứt hợp đồng/Thông báo nhắc nợ: bên ký hợp đồng, số hợp đồng hoặc mã khách "
            "hàng\n"
            "   - Tài liệu khác: những chi tiết quan trọng nhất nhận ra được (công ty, số, số tiền, v.v.)\n"
            "Chỉ nêu những chi tiết thực sự có trong tài liệu; chi tiết nào không có thì cứ bỏ qua.\n"
            "\n"
            "Chỉ trả lời theo định dạng JSON sau, không giải thích thêm:\n"
            "{\"date\": \"YYYY-MM-DD\" hoặc \"YYYY-MM\" hoặc \"YYYY\" hoặc null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Văn bản tài liệu:\n") +
        std::string(documentTextPlaceholderToken);

    // The notes settle what the skeleton alone leaves open. With 100 net at 10% and 200 net at
    // 20%, "vatRates" gets two objects, while "netAmount" is 300, "vatAmount" 50 and "grossAmount"
    // 350. The names in escaped quotes are JSON keys and must match the skeleton letter for
    // letter, so they stay untranslated.
    t.extractionInvoice = prompt(
        std::string("Hãy phân tích hóa đơn sau đây và trích xuất toàn bộ thông tin của hóa đơn.\n\n") +
            std::string(amountRules),
        extractionSkeletons::invoice,
        "Lưu ý:\n"
        "- Một hóa đơn có thể có NHIỀU mức thuế VAT (ví dụ 10% và 20%). Liệt kê mỗi mức thuế xuất hiện thành một đối "
        "tượng riêng trong \"vatRates\". \"netAmount\", \"vatAmount\" và \"grossAmount\" luôn là tổng cộng của tất cả "
        "các mức thuế.\n"
        "- \"ibans\": tất cả IBAN hoặc số tài khoản được ghi trong tài liệu (có thể có nhiều).\n"
        "- \"emails\": tất cả địa chỉ email nhận ra được trong tài liệu.\n"
        "- \"senderVatId\" là mã số thuế VAT của bên phát hành hóa đơn, \"recipientVatId\" là của bên nhận.\n"
        "- \"reverseCharge\": chỉ là true nếu cơ chế thuế đảo ngược (reverse charge) / việc chuyển nghĩa vụ nộp thuế "
        "được nêu rõ.\n"
        "- \"country\": như được ghi trong tài liệu (tên quốc gia hoặc mã ISO).",
        "Văn bản hóa đơn:");
    // The sentence added to the shared amount rules fixes the sign: debits of 250 are reported as
    // 250, not -250, because the key already tells the direction. The skeleton is a function here,
    // since it takes a Vietnamese description of the account number, which may also be a card
    // number.
    t.extractionBankStatement =
        prompt(std::string("Hãy phân tích sao kê ngân hàng hoặc sao kê thẻ tín dụng sau đây và trích xuất các số liệu "
                           "chính.\n\n") +
                   std::string(amountRules) + " \"totalDebits\" và \"totalCredits\" luôn ghi dưới dạng số dương.",
               extractionSkeletons::bankStatement("IBAN, số tài khoản hoặc số thẻ tín dụng"), "", "Văn bản tài liệu:");
    // Two tag rules below copy this prompt, the one for universities and the one for schools, so
    // the wording and the notes have to suit both. It spells out its own reply rules instead of
    // using amountRules, as it needs a date format and no amounts.
    t.extractionEnrollment = prompt(
        "Hãy phân tích giấy chứng nhận nhập học / giấy xác nhận đang đi học sau đây và trích xuất thông tin cá nhân "
        "cùng "
        "thông tin xác nhận.\n"
        "\n"
        "Chỉ trả lời bằng một đối tượng JSON duy nhất theo đúng cấu trúc này. Dùng null cho các giá trị không có. Ngày "
        "tháng theo định dạng \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Lưu ý:\n"
        "- \"studentId\": với giấy xác nhận của trường phổ thông, là mã học sinh hoặc số tham chiếu nếu có.\n"
        "- \"programType\": ví dụ toàn thời gian, bán thời gian, chương trình cử nhân, đang đi học.\n"
        "- \"degree\": ví dụ Bachelor of Science, bằng tốt nghiệp trung học phổ thông, văn bằng.\n"
        "- \"issuingAuthority\": trường đại học, cao đẳng hoặc trường học đã cấp tài liệu.",
        "Văn bản tài liệu:");
    // Joins the date rule and the amount rule in one sentence, because a document without a known
    // type may contain both.
    t.extractionGeneric = prompt(
        "Hãy phân tích tài liệu sau đây và trích xuất các thông tin.\n"
        "\n"
        "Chỉ trả lời bằng một đối tượng JSON duy nhất theo đúng cấu trúc này. Dùng null cho các giá trị không có. Ngày "
        "tháng theo định dạng \"YYYY-MM-DD\", số tiền dưới dạng số với dấu chấm làm dấu thập phân.",
        extractionSkeletons::generic, "", "Văn bản tài liệu:");

    // Keeps the rule list below readable by filling in the two values that are the same for each
    // rule. The ids stay English because they identify the type across languages; only the names
    // and keywords are translated. A std::string passed as extraction is copied into the optional,
    // while std::nullopt leaves the rule without a prompt of its own.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The values are matched by position, so a change in the order of TagRule's members has to
        // be repeated here. Both moves are fine because the parameters are the lambda's own
        // copies.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Both placements of the tone mark ("hóa"/"hoá", "thỏa"/"thoả", "hủy"/"huỷ") are in use.
    t.defaultTagRules = {
        type("invoice", "Hóa đơn", {"hóa đơn", "hoá đơn", "phiếu tính tiền"}, t.extractionInvoice),
        type("deliveryNote", "Phiếu giao hàng", {"phiếu giao hàng", "phiếu xuất kho", "biên bản giao hàng"},
             std::nullopt),
        type("bankStatement", "Sao kê ngân hàng", {"sao kê", "sổ phụ ngân hàng", "bảng kê giao dịch"},
             t.extractionBankStatement),
        type("insurancePolicy", "Hợp đồng bảo hiểm", {"bảo hiểm", "hợp đồng bảo hiểm"}, std::nullopt),
        type("quote", "Báo giá", {"báo giá", "dự toán"}, std::nullopt),
        type("contract", "Hợp đồng", {"hợp đồng", "thỏa thuận", "thoả thuận"}, std::nullopt),
        type("reminder", "Thông báo nhắc nợ", {"nhắc nợ", "nhắc thanh toán", "quá hạn thanh toán"}, std::nullopt),
        type("termination", "Thông báo chấm dứt hợp đồng", {"chấm dứt", "hủy dịch vụ", "huỷ dịch vụ"}, std::nullopt),
        type("manual", "Hướng dẫn sử dụng", {"hướng dẫn sử dụng", "sách hướng dẫn", "cẩm nang"}, std::nullopt),
        type("enrollment", "Giấy chứng nhận nhập học", {"nhập học", "xác nhận sinh viên"}, t.extractionEnrollment),
        type("schoolEnrollment", "Giấy xác nhận đang đi học", {"đang đi học", "xác nhận học sinh"},
             t.extractionEnrollment),
        type("other", "Tài liệu khác", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Bạn là trợ lý phân tích tài liệu. Chỉ trả lời bằng một đối tượng JSON duy nhất, không giải thích thêm.";
    // The surrounding text is sent along in the user message as context, so the model must be told
    // not to echo it; otherwise the neighbouring sentences would appear twice around the new
    // passage.
    t.draftRewriteSystem =
        "Bạn viết lại một đoạn được đánh dấu trong tài liệu. Chỉ trả lời bằng đoạn mới - không giải thích, không tiêu "
        "đề, "
        "không dấu ngoặc kép và không lặp lại phần văn bản xung quanh.";
    // Worded for a second attempt: it says that the previous reply contained more than the
    // replacement, which makes sense only after such a reply. It therefore must not be part of a
    // first request.
    t.draftRewriteStrictSuffix =
        "QUAN TRỌNG: câu trả lời vừa rồi của bạn chứa nhiều hơn phần thay thế. NGAY BÂY GIỜ hãy trả lời CHỈ bằng phần "
        "thay thế cho đoạn được đánh dấu. Không lặp lại dù chỉ một từ của văn bản phía trước hoặc phía sau. Không viết "
        "lời "
        "mở đầu. Bắt đầu ngay bằng từ đầu tiên của phần thay thế và dừng lại sau từ cuối cùng của nó.";
    // The names in double braces are slots to be filled in, so they must stay exactly as they are,
    // untranslated. The text before, the marked passage and the text after follow their order in
    // the document, and the instruction comes last.
    t.draftRewriteUser =
        "Mục: {{HEADING}}\n"
        "\n"
        "Dữ kiện chính:\n"
        "{{FACTS}}\n"
        "\n"
        "Văn bản phía trước:\n"
        "{{BEFORE}}\n"
        "\n"
        "Đoạn được đánh dấu:\n"
        "{{SELECTION}}\n"
        "\n"
        "Văn bản phía sau:\n"
        "{{AFTER}}\n"
        "\n"
        "Yêu cầu: {{INSTRUCTION}}";
    // A field without a clear answer is to be left out, not set to null as in the extraction
    // prompts. If two fields are asked for and the excerpts answer one, the object has one key.
    // The values are strings even for numbers and dates.
    t.draftFactsSystem =
        "Bạn trích xuất giá trị cho các trường có tên từ những đoạn trích của tài liệu. CHỈ trả lời bằng một đối tượng "
        "JSON duy nhất: tên trường làm khóa, giá trị là chuỗi. Bỏ qua mọi trường mà các đoạn trích không trả lời rõ "
        "ràng. "
        "Không bịa ra bất cứ điều gì.";
    // The names put in for {{FIELDS}} are the ones the system message wants back as JSON keys, so
    // the reply can be matched to the fields by name.
    t.draftFactsUser =
        "Các trường:\n"
        "{{FIELDS}}\n"
        "\n"
        "Đoạn trích từ các tài liệu:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Bạn là trợ lý đặt tên tệp. Chỉ trả lời bằng một đối tượng JSON duy nhất, không giải thích thêm.";
    // Vietnamese syllables are written apart and count as words here: the second example has five
    // parts joined by four underscores, which is the upper limit. Both examples keep their
    // diacritics, so the returned name is normally not plain ASCII. The key "filename" stays
    // English.
    t.imageNamingInstruction =
        "Hãy tạo một tên tệp phù hợp, ngắn gọn và súc tích cho hình ảnh này (2 đến 5 từ, nối bằng dấu gạch dưới, KHÔNG "
        "có phần mở rộng tệp), ví dụ \"Biên_lai_Siêu_thị\" hoặc \"Ảnh_du_lịch_Bãi_biển\". Chỉ trả lời theo định dạng "
        "JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Bạn là trợ lý chính xác chuyên trích xuất dữ liệu có cấu trúc từ tài liệu kinh doanh. Chỉ trả lời bằng một "
        "đối "
        "tượng JSON duy nhất, không giải thích thêm.";
    // The same label that the bank statement, enrollment and generic prompts pass to prompt(); the
    // invoice prompt has its own. Keep the wording in step.
    t.documentTextFallbackLabel = "Văn bản tài liệu:";
    // Ranks decoded codes above OCR text, because OCR can misread a digit in an IBAN where a
    // decoded code gives it exactly. The order BIC, recipient, IBAN, amount is spelled out because
    // the lines of an EPC code carry no field names, so the model can tell them apart only by
    // position.
    t.barcodeSectionIntro =
        "Tài liệu còn chứa các mã vạch/mã QR sau đây đã được máy giải mã. Nội dung này chính xác và đáng tin cậy hơn "
        "văn "
        "bản OCR – hãy ưu tiên dùng nó mỗi khi nó chứa dữ liệu liên quan (ví dụ, mã QR EPC/Giro chứa BIC, người nhận, "
        "IBAN và số tiền theo đúng thứ tự này):";
    t.barcodePageLabel = "trang";

    // The quoted sentence for a missing answer must stay identical to chatNoInfoAnswer further
    // down, or a reply that follows this instruction would no longer equal that text. The citation
    // form [1] relies on the excerpts being numbered.
    t.chatSystemMessage =
        "Bạn là một trợ lý hữu ích, trả lời các câu hỏi về cơ sở kiến thức cá nhân của người dùng. CHỈ trả lời bằng "
        "những "
        "dữ kiện xuất hiện nguyên văn trong các đoạn trích được đánh số bên dưới – không bao giờ bịa ra con số, tên "
        "hay dữ "
        "kiện. Nếu các đoạn trích không chứa câu trả lời, hãy trả lời chính xác: \"Cơ sở kiến thức không có thông tin "
        "về "
        "vấn đề này.\" Hãy dẫn các đoạn trích bạn đã dùng bằng số thứ tự của chúng, ví dụ [1]. Trả lời bằng chính ngôn "
        "ngữ mà câu hỏi được đặt ra.";
    t.chatContextIntro = "Các đoạn trích từ cơ sở kiến thức:";
    t.chatHistoryIntro = "Cuộc trò chuyện cho đến lúc này:";
    t.chatQuestionIntro = "Câu hỏi:";
    t.chatAnswerInstruction = "Hãy trả lời thẳng vào câu hỏi – không lặp lại các đoạn trích hay lời nhắc này.";
    // The description is meant to be searched later, so it has to hold what a search could ask
    // for: visible damage, and text or error codes copied exactly. A code that is paraphrased or
    // guessed would not be found again.
    t.chatImageDescribeSystemMessage =
        "Bạn mô tả ảnh một cách chính xác để phục vụ việc tìm kiếm tài liệu sau đó. Tập trung vào những gì nhìn thấy "
        "được "
        "một cách khách quan: đồ vật, tình trạng của chúng, hư hỏng hoặc khiếm khuyết nhìn thấy được, và đọc mọi chữ, "
        "con "
        "số hoặc mã lỗi đúng như chúng hiển thị. Không suy đoán vượt ra ngoài những gì nhìn thấy.";
    t.chatImageDescribeInstruction =
        "Hãy mô tả chính xác ảnh này. Đọc đúng nguyên văn mọi chữ, con số hoặc mã lỗi nhìn thấy được.";
    // This label and the next one keep the two sources for an image apart: the model's description
    // and the text recognized on the device. The attachment note below depends on that difference
    // when it says which one to take numbers from.
    t.chatImageContextIntro = "Mô tả ảnh đính kèm:";
    t.chatImageRecognizedTextLabel = "Văn bản nhận dạng được trong ảnh (nguyên văn, đọc ngay trên thiết bị):";
    // %@ is the slot for the attachment's name and must remain in the text once, inside the
    // quotes.
    t.chatAttachmentIntro = "Nội dung của tài liệu đính kèm \"%@\":";
    // Overrides the rule of chatSystemMessage that answers may come only from the excerpts;
    // without it, a question about an attached file could get the no-information sentence although
    // the file answers it. It also prefers recognized text to the description for numbers, and
    // wants contradictions reported: with items of 50 and 40 and a printed total of 100, the reply
    // should point out the line, not correct it.
    t.chatAttachmentSystemNote =
        "Tin nhắn này có đính kèm một ảnh hoặc tài liệu; nội dung của nó nằm bên dưới. Hãy trả lời các câu hỏi về tệp "
        "đính kèm trực tiếp từ nội dung đó. Các đoạn trích từ cơ sở kiến thức chỉ là ngữ cảnh bổ sung, và không được "
        "dùng "
        "câu trả lời không có thông tin khi tệp đính kèm trả lời được câu hỏi. Nếu một ảnh có cả phần mô tả lẫn văn "
        "bản "
        "nhận dạng được, hãy lấy con số, ngày tháng và mã định danh từ văn bản nhận dạng – văn bản đó được đọc nguyên "
        "văn, còn phần mô tả chỉ là lời diễn giải. Hãy trình bày bảng dưới dạng bảng và không bỏ sót dòng nào. Nếu một "
        "tổng số được ghi không khớp với các thành phần của nó, hãy nói rõ đó là dòng nào thay vì âm thầm sửa lại.";
    // %1$d appears twice and both times means the first argument, so one number fills both: with
    // 3, the text asks for 3 drafts and for an array of exactly 3 strings. Two plain %d would need
    // two arguments. The key "suggestions" stays English, like the other JSON keys.
    t.chatSupportSystemMessage =
        "Bạn soạn thư trả lời cho bộ phận hỗ trợ khách hàng. Bạn nhận được một tin nhắn gửi đến từ khách hàng và các "
        "đoạn "
        "trích được đánh số từ cơ sở kiến thức của công ty. Hãy viết %1$d bản nháp trả lời thay thế mà nhân viên hỗ "
        "trợ "
        "có thể gửi, khác nhau về cách tiếp cận (ví dụ một giải pháp trực tiếp so với một câu hỏi làm rõ). Mọi khẳng "
        "định "
        "về dữ kiện phải dựa trên các đoạn trích, và không bao giờ bịa ra dữ kiện mà chúng không đề cập. Viết bằng "
        "ngôn "
        "ngữ của khách hàng, sẵn sàng để gửi, không có phần giữ chỗ nào. Chỉ trả lời dưới dạng JSON theo định dạng "
        "này, "
        "không giải thích thêm: một đối tượng có khóa duy nhất \"suggestions\", giá trị là một mảng gồm đúng %1$d "
        "chuỗi, "
        "mỗi chuỗi cho một bản nháp; mỗi chuỗi là toàn văn hoàn chỉnh, sẵn sàng để gửi của bản nháp đó, không bao giờ "
        "là "
        "nhãn hay phần giữ chỗ.";
    // The drafts written so far replace %@ on the last line, so the model can see what the new one
    // has to differ from.
    t.chatSupportAnotherDraft =
        "Hãy viết đúng một bản nháp trả lời nữa. Bản này phải khác rõ rệt về cách tiếp cận và cách diễn đạt so với các "
        "bản nháp đã viết – một góc nhìn khác, không phải diễn đạt lại. Các bản nháp đã viết:\n"
        "%@";
    t.chatSupportMessageIntro = "Tin nhắn gửi đến từ khách hàng:";
    t.chatBusinessContextIntro =
        "Dữ liệu đã xác minh từ hệ thống kinh doanh được kết nối – các giá trị này là căn cứ chính thức:";
    // Must match the sentence quoted in chatSystemMessage character for character, including the
    // full stop.
    t.chatNoInfoAnswer = "Cơ sở kiến thức không có thông tin về vấn đề này.";
    // Concerns only a list at the end of the answer; citations such as [1] within a sentence are
    // not affected.
    t.chatNoSourceListInstruction =
        "Không bao giờ thêm danh sách nguồn vào cuối câu trả lời – ứng dụng tự hiển thị các nguồn.";
    // The four templates combine two lengths with two ways of handling sources. When you change
    // the length rule in one, change its partner too, so that the pair differs only in the
    // citations.
    t.chatTemplateBriefWithSources =
        "Trả lời càng ngắn gọn càng tốt – tối đa hai đến ba câu. Dẫn các đoạn trích đã dùng ngay trong câu bằng số thứ "
        "tự "
        "của chúng, ví dụ [1].";
    // chatSystemMessage asks for citations, so leaving them out has to be said explicitly here;
    // silence would not switch them off.
    t.chatTemplateBriefNoSources =
        "Trả lời càng ngắn gọn càng tốt – tối đa hai đến ba câu. Không đưa phần dẫn nguồn vào văn bản.";
    t.chatTemplateDetailedWithSources =
        "Trả lời chi tiết và có cấu trúc rõ ràng: trước tiên là một bản tóm tắt ngắn, sau đó là các chi tiết liên quan "
        "từ "
        "các đoạn trích. Dẫn các đoạn trích đã dùng ngay trong câu bằng số thứ tự của chúng, ví dụ [1].";
    t.chatTemplateDetailedNoSources =
        "Trả lời chi tiết và có cấu trúc rõ ràng: trước tiên là một bản tóm tắt ngắn, sau đó là các chi tiết liên quan "
        "từ "
        "các đoạn trích. Không đưa phần dẫn nguồn vào văn bản.";
    // A search sees only the rewritten question, so whatever it refers to must be named in it:
    // after a talk about an invoice, "còn tổng gồm thuế?" has to become a question that names that
    // invoice. A question that is already complete comes back word for word, so the reply can be
    // used as the query in both cases.
    t.chatRewriteSystemMessage =
        "Hãy viết lại câu hỏi tiếp theo của người dùng thành một câu hỏi tìm kiếm hoàn chỉnh, tự hiểu được mà không "
        "cần "
        "ngữ cảnh. Dùng cuộc trò chuyện để làm rõ những gì được nhắc tới (ví dụ \"còn tổng gồm thuế?\" hoặc \"cô ấy có "
        "đeo kính không?\"). CHỈ trả lời bằng câu hỏi đã viết lại, bằng ngôn ngữ của câu hỏi. Nếu câu hỏi đã tự hiểu "
        "được, "
        "hãy lặp lại nguyên văn.";
    // An exception to the no-information answer: several possible answers in the excerpts call for
    // one short question back, not for a guess.
    t.chatClarifyInstruction =
        "Nếu câu hỏi mơ hồ và các đoạn trích chứa nhiều câu trả lời khả dĩ – ví dụ nhiều mẫu máy, phiên bản hoặc người "
        "– "
        "hãy hỏi lại MỘT câu ngắn để làm rõ thay vì đoán hoặc dùng câu trả lời không có thông tin.";
    // The other eight fields keep their English defaults, as in every translated table.

    content.photo.displayName = "Ảnh";
    content.photo.keywords = {"ảnh", "ảnh chụp"};
    // Ends with a blank line, and the explanation begins with one, so the JSON form announced here
    // stands apart when it is placed between the two.
    content.photo.header =
        "Hãy mô tả ảnh này dưới dạng dữ liệu có cấu trúc. Trả lời bằng đúng một đối tượng JSON theo dạng này:\n\n";
    // The quoted names are the keys of the JSON form and must match it exactly. For an image
    // without text, "textInImage" is to be an empty string, not null, and people are described but
    // never named.
    content.photo.explanation =
        "\n\n\"scene\": ảnh thể hiện gì, trong một câu. \"setting\": trong nhà hay ngoài trời và đó là loại địa điểm "
        "nào. "
        "\"people\": có bao nhiêu người xuất hiện và nhìn thấy được gì ở họ – trang phục, nhóm tuổi ước chừng, họ đang "
        "làm gì; không bao giờ nêu tên. \"objects\" và \"animals\": những thứ chính trong ảnh. \"textInImage\": chữ "
        "đọc "
        "được trong ảnh, hoặc một chuỗi rỗng. \"colors\": các màu chủ đạo. \"lighting\": ánh sáng ban ngày, ban đêm, "
        "đèn "
        "flash, ngược sáng, v.v. \"mood\": ấn tượng chung. \"keywords\": năm đến mười từ khóa để tìm kiếm. Không bỏ "
        "sót "
        "điều gì bạn nhìn thấy; không bịa ra điều gì bạn không nhìn thấy.";
    return content;
}

}  // namespace

// The table is built on the first call and then kept until the program ends, so each call returns
// the same pointer and the caller must not delete it. The language guarantees that the static is
// initialized once even when several threads call at the same time, and since the object is const
// they can read it without a lock.
const LanguageContent* languageContent::vi() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
