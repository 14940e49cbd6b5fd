// The Malay content: the prompt table (the eight fields that every translated table keeps in
// English are left at their defaults), its document types and extraction prompts, and the
// photo type's words. JSON keys, example values and the "or" of the naming prompt's answer
// line stay English.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Joined into the invoice and bank statement prompts only. It is a string_view, so both uses
// convert it to std::string before joining it with +. The text ends without a space or line break,
// and whatever follows it has to bring its own.
constexpr std::string_view amountRules =
    "Jawab hanya dengan satu objek JSON tunggal dalam struktur tepat seperti ini. Gunakan null bagi nilai yang tiada. "
    "Semua amaun ditulis sebagai nombor dengan titik sebagai pemisah perpuluhan (contohnya 1234.56), tanpa simbol mata "
    "wang dan tanpa pemisah ribuan.";

// Fills the table through the reference t, then the photo words, and hands the whole content back
// by value. The name can be the same as in the other language's source because the unnamed
// namespace keeps it local to its own translation unit.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // Asks for three values: date, type and details. The date may only be as exact as the
    // document: if it gives just month and year, the answer is in the "YYYY-MM" form, without an
    // invented day, and with no date at all it is null. Code that reads the answer must accept all
    // four forms. The type examples repeat display names from defaultTagRules and should be
    // changed along with them.
    t.mainPrompt =
        std::string(
            "Analisis teks dokumen berikut dan berikan maklumat untuk menamakan fail.\n"
            "\n"
            "1. Tarikh (date): Cari tarikh yang paling penting dalam dokumen (contohnya tarikh invois atau tarikh "
            "dikeluarkan) "
            "dan nyatakan setepat yang dibenarkan oleh dokumen: \"YYYY-MM-DD\" jika hari, bulan dan tahun diketahui, "
            "\"YYYY-MM\" jika hanya bulan dan tahun diketahui, \"YYYY\" jika hanya tahun diketahui. Jika tiada tarikh "
            "yang "
            "dapat dikenal pasti, date ialah null.\n"
            "\n"
            "2. Jenis dokumen (type): Tentukan jenis dokumen setepat mungkin, contohnya \"Invois\", \"Polisi "
            "Insurans\", "
            "\"Penyata Bank\", \"Nota Penghantaran\", \"Sebut Harga\", \"Manual\", \"Kontrak\", \"Peringatan "
            "Pembayaran\", "
            "\"Notis Penamatan\".\n"
            "\n"
            "3. Butiran (details): Butiran yang paling penting, supaya nama fail menunjukkan dengan sekali imbas "
            "perkara yang "
            "dibincangkan dalam dokumen – yang paling penting dahulu. Nama boleh panjang: lebih baik terlalu banyak "
            "butiran "
            "yang bermakna daripada terlalu sedikit, tetapi tanpa perkataan pengisi. Asingkan beberapa butiran dengan "
            "koma. "
            "Sebutkan contohnya:\n"
            "   - Invois: syarikat/pembekal perkhidmatan dan jumlah keseluruhan beserta mata wang\n"
            "   - Polisi Insurans: syarikat insurans, jenis insurans, nombor polisi\n"
            "   - Penyata Bank: bank atau syarikat kad, baki baharu beserta mata wang\n"
            "   - Nota Penghantaran: syarikat/pembekal, nombor pesanan atau nombor nota penghantaran\n"
            "   - Sebut Harga: syarikat/pembekal perkhidmatan, jumlah sebut harga\n"
            "   - Kontrak/Notis Penamatan/Peringatan Pembayaran: pihak berkontrak, nombor kontrak atau nombor "
            "pelanggan\n"
            "   - Dokumen lain: butiran terpenting yang dapat dikenal pasti (syarikat, nombor, amaun, dsb.)\n"
            "Nyatakan hanya butiran yang benar-benar terdapat dalam dokumen; butiran yang tiada boleh ditinggalkan "
            "sahaja.\n"
            "\n"
            "Jawab hanya dalam format JSON berikut, tanpa penerangan lanjut:\n"
            "{\"date\": \"YYYY-MM-DD\" or \"YYYY-MM\" or \"YYYY\" or null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Teks dokumen:\n") +
        std::string(documentTextPlaceholderToken);

    // The four arguments are the task with the amount rules, the JSON skeleton, the notes and the
    // label for the invoice text. The keys quoted in the notes have to keep the skeleton's
    // spelling, or the model is told about fields it was not shown. "reverseCharge" is true only
    // on an explicit mention, so an invoice that merely shows no VAT must not be taken for one.
    t.extractionInvoice = prompt(
        std::string("Analisis invois berikut dan ekstrak semua butiran invois.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Nota:\n"
        "- Sesuatu invois boleh mempunyai BEBERAPA kadar VAT (contohnya 10% atau 20%). Senaraikan setiap kadar yang "
        "terdapat sebagai objek tersendiri dalam \"vatRates\". \"netAmount\", \"vatAmount\" dan \"grossAmount\" "
        "sentiasa "
        "merupakan jumlah bagi semua kadar.\n"
        "- \"ibans\": semua IBAN atau nombor akaun yang dinyatakan dalam dokumen (boleh lebih daripada satu).\n"
        "- \"emails\": semua alamat e-mel yang dikenal pasti dalam dokumen.\n"
        "- \"senderVatId\" ialah nombor pendaftaran VAT pengeluar invois, \"recipientVatId\" pula nombor penerima.\n"
        "- \"reverseCharge\": true hanya jika caj balikan (reverse charge) / peralihan liabiliti cukai disebut secara "
        "jelas.\n"
        "- \"country\": seperti yang dinyatakan dalam dokumen (nama negara atau kod ISO).",
        "Teks invois:");
    // The skeleton is a function here because it takes a piece of Malay text, the words saying
    // that an IBAN, an account number or a card number will do. That lets the same prompt cover
    // credit card statements, which usually have no IBAN. Totals are positive: 200 paid out is
    // "totalDebits" 200.00, not -200.00.
    t.extractionBankStatement = prompt(
        std::string("Analisis penyata bank atau penyata kad kredit berikut dan ekstrak angka-angka utamanya.\n\n") +
            std::string(amountRules) + " \"totalDebits\" dan \"totalCredits\" sentiasa sebagai nombor positif.",
        extractionSkeletons::bankStatement("IBAN, nombor akaun atau nombor kad kredit"), "", "Teks dokumen:");
    // Both enrollment rules below get a copy of this prompt. The note on "studentId" widens the
    // key for schools, which may print a pupil number or just a reference number. Only a date
    // format is given, since the task names personal and enrollment details and no amounts.
    t.extractionEnrollment = prompt(
        "Analisis sijil pendaftaran / pengesahan pendaftaran sekolah berikut dan ekstrak butiran peribadi serta "
        "butiran "
        "pengesahan.\n"
        "\n"
        "Jawab hanya dengan satu objek JSON tunggal dalam struktur tepat seperti ini. Gunakan null bagi nilai yang "
        "tiada. "
        "Tarikh dalam format \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Nota:\n"
        "- \"studentId\": bagi pengesahan sekolah, nombor murid atau nombor rujukan jika ada.\n"
        "- \"programType\": contohnya sepenuh masa, separuh masa, program ijazah sarjana muda, bersekolah.\n"
        "- \"degree\": contohnya Bachelor of Science, sijil tamat sekolah menengah, ijazah.\n"
        "- \"issuingAuthority\": universiti, kolej atau sekolah yang mengeluarkan dokumen.",
        "Teks dokumen:");
    // Not attached to any rule in defaultTagRules, not even to "other", so it has to be fetched
    // from the table itself. It needs both a date and an amount rule in one sentence, and
    // therefore does not use amountRules.
    t.extractionGeneric = prompt(
        "Analisis dokumen berikut dan ekstrak butirannya.\n"
        "\n"
        "Jawab hanya dengan satu objek JSON tunggal dalam struktur tepat seperti ini. Gunakan null bagi nilai yang "
        "tiada. "
        "Tarikh dalam format \"YYYY-MM-DD\", amaun sebagai nombor dengan titik sebagai pemisah perpuluhan.",
        extractionSkeletons::generic, "", "Teks dokumen:");

    // Keeps the table below to the four values that differ from type to type. It captures nothing,
    // so the prompts must be passed in from t as arguments.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The values are matched to the members of TagRule by position, so a member added or moved
        // there changes what lands where. The fourth and the last value are the same for every
        // type. The moves avoid a second copy of the keyword list and the prompt, which the
        // parameters already own.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // The ids and their order are the same as in the Korean table; only names and keywords are
    // translated, so an id means the same type in either language. Each prompt is copied in here,
    // which is why this assignment has to come after the extraction prompts. "other" has neither
    // keywords nor a prompt, so no keyword can lead to it.
    t.defaultTagRules = {
        type("invoice", "Invois", {"invois", "bil tagihan", "invoice"}, t.extractionInvoice),
        type("deliveryNote", "Nota Penghantaran", {"nota penghantaran", "pesanan penghantaran", "packing slip"},
             std::nullopt),
        type("bankStatement", "Penyata Bank", {"penyata bank", "penyata akaun", "penyata kad kredit"},
             t.extractionBankStatement),
        type("insurancePolicy", "Polisi Insurans", {"polisi insurans", "insurans", "takaful"}, std::nullopt),
        type("quote", "Sebut Harga", {"sebut harga", "anggaran kos", "tawaran harga"}, std::nullopt),
        type("contract", "Kontrak", {"kontrak", "perjanjian", "persetujuan"}, std::nullopt),
        type("reminder", "Peringatan Pembayaran", {"peringatan pembayaran", "notis tuntutan", "tunggakan"},
             std::nullopt),
        type("termination", "Notis Penamatan", {"penamatan", "pembatalan", "penghentian"}, std::nullopt),
        type("manual", "Manual", {"manual", "panduan pengguna", "buku panduan"}, std::nullopt),
        type("enrollment", "Sijil Pendaftaran", {"sijil pendaftaran", "pengesahan pelajar", "matrikulasi"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Pengesahan Pendaftaran Sekolah", {"pendaftaran sekolah", "pengesahan murid"},
             t.extractionEnrollment),
        type("other", "Dokumen Lain", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Anda ialah pembantu untuk analisis dokumen. Jawab hanya dengan satu objek JSON tunggal, tanpa penerangan "
        "lanjut.";
    // Every ban here guards the same thing: the answer replaces the marked passage, so an added
    // heading, quotation mark or repeated neighbouring sentence would end up in the document.
    t.draftRewriteSystem =
        "Anda menulis semula satu petikan bertanda dalam sesebuah dokumen. Jawab dengan petikan baharu sahaja - tanpa "
        "penerangan, tanpa tajuk, tanpa tanda petikan, dan jangan ulang teks di sekelilingnya.";
    // Written for a second attempt, as it refers to the last answer. It repeats the bans of
    // draftRewriteSystem more sharply and names the exact start and end of the reply: the first
    // and the last word of the replacement.
    t.draftRewriteStrictSuffix =
        "PENTING: jawapan terakhir Anda mengandungi lebih daripada teks gantian. Jawab SEKARANG dengan teks gantian "
        "bagi "
        "petikan bertanda SAHAJA. Jangan ulang walau sepatah perkataan pun daripada teks sebelum atau selepasnya. "
        "Jangan "
        "tulis pengenalan. Mulakan terus dengan perkataan pertama teks gantian dan berhenti selepas perkataan "
        "terakhirnya.";
    // Six tokens are to be filled in: heading, facts, text before, passage, text after and
    // instruction. Their spelling is identical in the Korean table, so they must not be
    // translated. The labels around them are free to change.
    t.draftRewriteUser =
        "Bahagian: {{HEADING}}\n"
        "\n"
        "Fakta utama:\n"
        "{{FACTS}}\n"
        "\n"
        "Teks sebelum:\n"
        "{{BEFORE}}\n"
        "\n"
        "Petikan bertanda:\n"
        "{{SELECTION}}\n"
        "\n"
        "Teks selepas:\n"
        "{{AFTER}}\n"
        "\n"
        "Arahan: {{INSTRUCTION}}";
    // Values are asked for as strings even where they are numbers, and a field without a clear
    // answer is dropped instead of set to null. For two fields of which one is answered, the
    // object has one key.
    t.draftFactsSystem =
        "Anda mengekstrak nilai bagi medan bernama daripada petikan dokumen. Jawab HANYA dengan satu objek JSON "
        "tunggal: "
        "nama medan sebagai kunci, nilai sebagai rentetan. Tinggalkan setiap medan yang tidak dijawab dengan jelas "
        "oleh "
        "petikan. Jangan reka apa-apa.";
    // The field list comes before the excerpts, so the model knows what to look for before it
    // reads them. Both tokens must survive any rewording.
    t.draftFactsUser =
        "Medan:\n"
        "{{FIELDS}}\n"
        "\n"
        "Petikan daripada dokumen:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Anda ialah pembantu untuk menamakan fail. Jawab hanya dengan satu objek JSON tunggal, tanpa penerangan "
        "lanjut.";
    // The examples fit the limits they illustrate: "Resit_Pasar_Raya" is three words joined by
    // underscores, with no extension. The key "filename" stays in English because the reply is
    // read as JSON.
    t.imageNamingInstruction =
        "Cipta nama fail yang sesuai, pendek dan padat untuk imej ini (2 hingga 5 perkataan, disambung dengan garis "
        "bawah, "
        "TANPA sambungan fail), contohnya \"Resit_Pasar_Raya\" atau \"Foto_Percutian_Pantai\". Jawab hanya dalam "
        "format "
        "JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Anda ialah pembantu yang teliti untuk mengekstrak data berstruktur daripada dokumen perniagaan. Jawab hanya "
        "dengan "
        "satu objek JSON tunggal, tanpa penerangan lanjut.";
    t.documentTextFallbackLabel = "Teks dokumen:";
    // Tells the model which source wins when OCR and a decoded code disagree. The order BIC,
    // recipient, IBAN, amount is needed because the values in such a code carry no names. The
    // closing colon leads into the list of codes.
    t.barcodeSectionIntro =
        "Dokumen ini juga mengandungi kod bar/kod QR berikut yang telah dinyahkod oleh mesin. Kandungan ini tepat dan "
        "lebih "
        "boleh dipercayai daripada teks OCR – utamakannya setiap kali ia mengandungi data yang berkaitan (kod QR "
        "EPC/Giro, "
        "contohnya, mengandungi BIC, penerima, IBAN dan amaun mengikut susunan ini):";
    t.barcodePageLabel = "muka surat";

    // Contains the text of chatNoInfoAnswer word for word, so the two have to be edited together.
    // The numbers in square brackets, such as [1], refer to the numbered excerpts, and the reply
    // follows the language of the question, not Malay.
    t.chatSystemMessage =
        "Anda ialah pembantu berguna yang menjawab soalan tentang pangkalan pengetahuan peribadi pengguna. Jawab HANYA "
        "dengan fakta yang tertulis secara harfiah dalam petikan bernombor di bawah – jangan sekali-kali mereka "
        "nombor, "
        "nama atau fakta. Jika petikan tidak mengandungi jawapannya, jawab tepat seperti ini: \"Pangkalan pengetahuan "
        "tidak mempunyai maklumat mengenai perkara ini.\" Rujuk petikan yang Anda gunakan dengan nombornya, contohnya "
        "[1]. Jawab dalam bahasa yang sama dengan bahasa soalan.";
    t.chatContextIntro = "Petikan daripada pangkalan pengetahuan:";
    t.chatHistoryIntro = "Perbualan setakat ini:";
    t.chatQuestionIntro = "Soalan:";
    t.chatAnswerInstruction = "Jawab soalan secara terus – jangan ulang petikan atau arahan ini.";
    t.chatImageDescribeSystemMessage =
        "Anda menerangkan foto dengan tepat untuk carian dokumen seterusnya. Tumpukan pada perkara yang kelihatan "
        "secara "
        "objektif: objek, keadaannya, kerosakan atau kecacatan yang kelihatan, dan baca sebarang teks, nombor atau kod "
        "ralat tepat seperti yang dipaparkan. Jangan membuat andaian melebihi apa yang kelihatan.";
    t.chatImageDescribeInstruction =
        "Terangkan foto ini dengan tepat. Baca sebarang teks, nombor atau kod ralat yang kelihatan dengan tepat.";
    t.chatImageContextIntro = "Keterangan foto yang dilampirkan:";
    t.chatImageRecognizedTextLabel = "Teks yang dikenal pasti dalam foto (tepat, dibaca pada peranti):";
    // %@ is the placeholder for an object in Apple's string formatting; plain printf does not know
    // it. It stands inside quotation marks, so the inserted text should not bring its own.
    t.chatAttachmentIntro = "Kandungan dokumen yang dilampirkan \"%@\":";
    // Loosens the rule of chatSystemMessage for messages with attachments: without it, a question
    // about an attached page could be met with the no-information answer just because the excerpts
    // lack it. Recognized text outranks the description for figures. If rows of 40 and 50 stand
    // above a stated total of 100, the model should point out the mismatch and not quietly write
    // 90.
    t.chatAttachmentSystemNote =
        "Mesej ini disertakan dengan foto atau dokumen; kandungannya terdapat di bawah. Jawab soalan tentang lampiran "
        "terus "
        "daripada kandungan tersebut. Petikan pangkalan pengetahuan hanyalah konteks tambahan, dan jawapan "
        "tiada-maklumat "
        "tidak boleh digunakan apabila lampiran menjawab soalan. Jika sesuatu foto mempunyai kedua-dua keterangan dan "
        "teks "
        "yang dikenal pasti, ambil nombor, tarikh dan pengecam daripada teks yang dikenal pasti – teks itu dibaca "
        "perkataan "
        "demi perkataan, manakala keterangan hanyalah huraian. Paparkan jadual sebagai jadual dan jangan tinggalkan "
        "mana-mana baris. Jika jumlah yang dinyatakan tidak sepadan dengan bahagian-bahagiannya, nyatakan baris yang "
        "mana "
        "dan bukannya membetulkannya secara senyap.";
    // Both %1$d markers take the same argument, so the number of drafts and the length of the
    // array cannot drift apart. The last clause rules out strings such as "Draft 1" in place of a
    // full reply. The key "suggestions" must keep its spelling.
    t.chatSupportSystemMessage =
        "Anda merangka balasan untuk khidmat pelanggan. Anda menerima mesej masuk daripada pelanggan dan petikan "
        "bernombor "
        "daripada pangkalan pengetahuan syarikat. Tulis %1$d draf balasan alternatif yang boleh dihantar oleh ejen "
        "khidmat "
        "pelanggan, dengan pendekatan yang berbeza (contohnya penyelesaian terus berbanding soalan untuk penjelasan). "
        "Sandarkan setiap kenyataan fakta pada petikan dan jangan sekali-kali mereka fakta yang tidak diliputi "
        "olehnya. "
        "Tulis dalam bahasa pelanggan, sedia untuk dihantar, tanpa sebarang ruang letak. Jawab hanya sebagai JSON "
        "dalam "
        "format ini, tanpa penerangan lanjut: satu objek dengan satu-satunya kunci \"suggestions\", yang nilainya "
        "ialah "
        "tatasusunan tepat %1$d rentetan, satu bagi setiap draf; setiap rentetan ialah teks lengkap draf itu yang "
        "sedia "
        "untuk dihantar, bukan sekali-kali label atau ruang letak.";
    t.chatSupportAnotherDraft =
        "Tulis tepat satu lagi draf balasan. Draf ini mesti jelas berbeza dari segi pendekatan dan susunan kata "
        "daripada "
        "draf yang telah ditulis – sudut pandangan yang lain, bukan sekadar ungkapan semula. Draf yang telah ditulis:\n"
        "%@";
    t.chatSupportMessageIntro = "Mesej masuk daripada pelanggan:";
    t.chatBusinessContextIntro =
        "Data yang disahkan daripada sistem perniagaan yang disambungkan – nilai-nilai ini adalah muktamad:";
    t.chatNoInfoAnswer = "Pangkalan pengetahuan tidak mempunyai maklumat mengenai perkara ini.";
    // Bans only a list at the end of the answer. Numbers inside the text remain allowed, as the
    // two templates with sources ask for them.
    t.chatNoSourceListInstruction =
        "Jangan sekali-kali tambah senarai sumber di hujung jawapan Anda – aplikasi memaparkan sumber dengan "
        "sendirinya.";
    t.chatTemplateBriefWithSources =
        "Jawab seringkas mungkin – paling banyak dua hingga tiga ayat. Rujuk petikan yang digunakan terus dalam teks "
        "dengan "
        "nombornya, contohnya [1].";
    // Differs from the variant above only in its last sentence. It is needed because
    // chatSystemMessage itself asks for excerpt numbers, which this form of answer should not
    // show.
    t.chatTemplateBriefNoSources =
        "Jawab seringkas mungkin – paling banyak dua hingga tiga ayat. Jangan masukkan rujukan sumber dalam teks.";
    t.chatTemplateDetailedWithSources =
        "Jawab dengan terperinci dan tersusun: mula-mula ringkasan pendek, kemudian butiran berkaitan daripada "
        "petikan. "
        "Rujuk petikan yang digunakan terus dalam teks dengan nombornya, contohnya [1].";
    t.chatTemplateDetailedNoSources =
        "Jawab dengan terperinci dan tersusun: mula-mula ringkasan pendek, kemudian butiran berkaitan daripada "
        "petikan. "
        "Jangan masukkan rujukan sumber dalam teks.";
    // The result is meant for search, which does not see the conversation. After talk of an
    // invoice, "dan jumlah kasarnya?" should turn into a full question about that invoice's gross
    // total. A question that is already clear must pass through unchanged, so that rewriting
    // cannot shift its meaning.
    t.chatRewriteSystemMessage =
        "Tulis semula soalan susulan pengguna sebagai satu soalan carian yang lengkap dan boleh difahami dengan "
        "sendirinya. "
        "Gunakan perbualan untuk menjelaskan rujukan (contohnya \"dan jumlah kasarnya?\" atau \"adakah dia memakai "
        "cermin "
        "mata?\"). Jawab HANYA dengan soalan yang telah ditulis semula, dalam bahasa soalan tersebut. Jika soalan itu "
        "sudah "
        "boleh difahami dengan sendirinya, ulang tanpa sebarang perubahan.";
    // Covers the case between an answer and no answer: if the excerpts describe two models and the
    // question names neither, the model asks which one is meant. The limit of one question keeps
    // it from replying with a questionnaire.
    t.chatClarifyInstruction =
        "Jika soalan itu kabur dan petikan mengandungi beberapa jawapan yang mungkin – contohnya beberapa model, versi "
        "atau "
        "orang – tanya SATU soalan penjelasan yang ringkas dan bukannya meneka atau menggunakan jawapan "
        "tiada-maklumat.";
    // The other eight fields keep their English defaults, as in every translated table.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "gambar"};
    content.photo.header =
        "Terangkan foto ini sebagai data berstruktur. Jawab dengan tepat satu objek JSON dalam bentuk ini:\n\n";
    // Explains the keys of the JSON form placed between header and explanation, starting with a
    // blank line of its own. "textInImage" is an empty string when nothing can be read, not null
    // as in the document prompts. People are counted and described but never named.
    content.photo.explanation =
        "\n\n\"scene\": apa yang ditunjukkan oleh foto, dalam satu ayat. \"setting\": di dalam atau di luar bangunan "
        "dan "
        "jenis tempatnya. \"people\": berapa orang yang kelihatan dan apa yang dapat dilihat tentang mereka – pakaian, "
        "anggaran kumpulan umur, apa yang sedang mereka lakukan; jangan sekali-kali menyebut nama. \"objects\" dan "
        "\"animals\": perkara utama dalam gambar. \"textInImage\": teks yang boleh dibaca dalam gambar, atau rentetan "
        "kosong. \"colors\": warna yang dominan. \"lighting\": cahaya siang, malam, denyar kamera, cahaya dari "
        "belakang "
        "dan sebagainya. \"mood\": kesan keseluruhan. \"keywords\": lima hingga sepuluh kata kunci untuk carian. "
        "Jangan "
        "tinggalkan apa-apa yang dapat Anda lihat; jangan reka apa-apa yang tidak dapat Anda lihat.";
    return content;
}

}  // namespace

// Hands out a pointer to const, so the shared content cannot be altered through it. It remains
// valid until static objects are destroyed at program exit.
const LanguageContent* languageContent::ms() {
    // The long strings are assembled once, on first use, and not at program start. Concurrent
    // first callers wait until build() has finished.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
