// The Indonesian content: the prompt table (the eight fields that every translated table keeps in
// English are left at their defaults), its document types and extraction prompts, and the
// photo type's words. JSON keys, example values and the "or" of the naming prompt's answer
// line stay English.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// The unnamed namespace keeps this constant and build() apart from their German namesakes.
// Adjacent literals are joined with nothing between them, so each piece has to carry its own
// trailing space: without the one after "mata", the model would read "matauang". The text itself
// ends without a space, which callers that append to it have to supply.
constexpr std::string_view amountRules =
    "Jawab hanya dengan satu objek JSON dengan struktur persis seperti ini. Gunakan null untuk nilai yang tidak ada. "
    "Semua jumlah uang ditulis sebagai angka dengan titik sebagai pemisah desimal (misalnya 1234.56), tanpa simbol "
    "mata "
    "uang dan tanpa pemisah ribuan.";

// Eight fields are not assigned and so keep what the table's default construction gives them:
// draftWritingSystem, chatAnnotationLabel, chatSupportSchemaSystemMessage and the five whose names
// start with feldsatz. As in the German version, the extraction prompts must be set before
// defaultTagRules, which copies them.
LanguageContent build() {
    LanguageContent content;
    // A reference and not a copy; with a copy, the translations would be lost when content is
    // returned.
    LocalizedDefaultsTable& t = content.table;

    // The numbered points match the three answer keys in order: date, type, details. The sample
    // types repeat the names in defaultTagRules below, for example "Rekening Koran" and "Surat
    // Jalan", so a new translation of a type has to be made in both. The literal is wrapped in
    // std::string so that the token, converted in the same way, can be added at the end, where the
    // document text belongs.
    t.mainPrompt =
        std::string(
            "Analisis teks dokumen berikut dan berikan informasi untuk menamai berkasnya.\n"
            "\n"
            "1. Tanggal (date): Temukan tanggal terpenting dalam dokumen (misalnya tanggal faktur atau tanggal terbit) "
            "dan "
            "berikan setepat yang dimungkinkan dokumen: \"YYYY-MM-DD\" jika hari, bulan, dan tahun diketahui, "
            "\"YYYY-MM\" "
            "jika hanya bulan dan tahun yang diketahui, \"YYYY\" jika hanya tahunnya yang diketahui. Jika tidak ada "
            "tanggal "
            "yang dapat dikenali, date bernilai null.\n"
            "\n"
            "2. Jenis dokumen (type): Tentukan jenis dokumen setepat mungkin, misalnya \"Faktur\", \"Polis Asuransi\", "
            "\"Rekening Koran\", \"Surat Jalan\", \"Penawaran Harga\", \"Manual\", \"Kontrak\", \"Pengingat "
            "Pembayaran\", "
            "\"Surat Pemutusan\".\n"
            "\n"
            "3. Detail (details): Detail terpenting, agar nama berkas langsung menunjukkan isi dokumen – yang "
            "terpenting lebih "
            "dulu. Nama boleh panjang: lebih baik terlalu banyak detail yang bermakna daripada terlalu sedikit, tetapi "
            "tanpa "
            "kata pengisi. Pisahkan beberapa keterangan dengan koma. Sebutkan misalnya:\n"
            "   - Faktur: perusahaan/penyedia dan jumlah total beserta mata uangnya\n"
            "   - Polis Asuransi: perusahaan asuransi, jenis asuransi, nomor polis\n"
            "   - Rekening Koran: bank atau perusahaan kartu, saldo baru beserta mata uangnya\n"
            "   - Surat Jalan: perusahaan/pemasok, nomor pesanan atau nomor surat jalan\n"
            "   - Penawaran Harga: perusahaan/penyedia, total penawaran\n"
            "   - Kontrak/Surat Pemutusan/Pengingat Pembayaran: pihak dalam kontrak, nomor kontrak atau nomor "
            "pelanggan\n"
            "   - Dokumen lainnya: detail terpenting yang dapat dikenali (perusahaan, nomor, jumlah, dll.)\n"
            "Sebutkan hanya detail yang benar-benar ada di dalam dokumen; detail yang tidak ada cukup dihilangkan.\n"
            "\n"
            "Jawab hanya dalam format JSON berikut, tanpa penjelasan tambahan:\n"
            "{\"date\": \"YYYY-MM-DD\" or \"YYYY-MM\" or \"YYYY\" or null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Teks dokumen:\n") +
        std::string(documentTextPlaceholderToken);

    // The order of the arguments is request, JSON skeleton, notes and closing label. Each tax rate
    // gets its own entry while the three amounts cover them all: 500.00 at 10% and 300.00 at 20%
    // give netAmount 800.00, vatAmount 110.00 and grossAmount 910.00. A tax of zero alone does not
    // make reverseCharge true; the document has to say so.
    t.extractionInvoice = prompt(
        std::string("Analisis faktur berikut dan ekstrak semua data fakturnya.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Catatan:\n"
        "- Sebuah faktur dapat memiliki BEBERAPA tarif PPN (misalnya baik 10% maupun 20%). Cantumkan setiap tarif yang muncul "
        "sebagai objek tersendiri di \"vatRates\". \"netAmount\", \"vatAmount\", dan \"grossAmount\" selalu merupakan "
        "total dari semua tarif.\n"
        "- \"ibans\": semua IBAN atau nomor rekening yang tercantum dalam dokumen (bisa lebih dari satu).\n"
        "- \"emails\": semua alamat email yang dikenali dalam dokumen.\n"
        "- \"senderVatId\" adalah nomor identitas PPN penerbit faktur, \"recipientVatId\" adalah milik penerima.\n"
        "- \"reverseCharge\": true hanya jika reverse charge / pengalihan kewajiban pajak disebutkan secara tegas.\n"
        "- \"country\": sesuai yang tertulis di dokumen (nama negara atau kode ISO).",
        "Teks faktur:");
    // The added sentence starts with a space because amountRules ends directly at its full stop.
    // It makes both totals positive, so money going out is told from money coming in by the key
    // and not by a minus sign.
    t.extractionBankStatement = prompt(
        std::string("Analisis rekening koran atau tagihan kartu kredit berikut dan ekstrak angka-angka utamanya.\n\n") +
            std::string(amountRules) + " \"totalDebits\" dan \"totalCredits\" selalu berupa angka positif.",
        extractionSkeletons::bankStatement("IBAN, nomor rekening, atau nomor kartu kredit"), "", "Teks dokumen:");
    // Serves both the university and the school type in the list below, so a change to this text
    // affects both. The notes keep the two apart where they differ, as with the student number.
    t.extractionEnrollment = prompt(
        "Analisis sertifikat pendaftaran / konfirmasi pendaftaran sekolah berikut dan ekstrak data pribadi serta data "
        "konfirmasinya.\n"
        "\n"
        "Jawab hanya dengan satu objek JSON dengan struktur persis seperti ini. Gunakan null untuk nilai yang tidak "
        "ada. "
        "Tanggal dalam format \"YYYY-MM-DD\".",
        extractionSkeletons::enrollment,
        "Catatan:\n"
        "- \"studentId\": untuk konfirmasi sekolah, nomor induk siswa atau nomor referensi jika ada.\n"
        "- \"programType\": misalnya penuh waktu, paruh waktu, program sarjana, bersekolah.\n"
        "- \"degree\": misalnya Bachelor of Science, ijazah SMA, gelar.\n"
        "- \"issuingAuthority\": universitas, perguruan tinggi, atau sekolah yang menerbitkan dokumen.",
        "Teks dokumen:");
    // Asks for no particular kind of document and is not attached to any rule below. Its number
    // format is written out here, so it does not follow a change to amountRules.
    t.extractionGeneric = prompt(
        "Analisis dokumen berikut dan ekstrak datanya.\n"
        "\n"
        "Jawab hanya dengan satu objek JSON dengan struktur persis seperti ini. Gunakan null untuk nilai yang tidak "
        "ada. "
        "Tanggal dalam format \"YYYY-MM-DD\", jumlah uang sebagai angka dengan titik sebagai pemisah desimal.",
        extractionSkeletons::generic, "", "Teks dokumen:");

    // Takes the extraction text as an optional, so the same helper serves types with and without a
    // prompt of their own. A prompt taken from the table arrives as a copy.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        // The empty braces and the final false are the same for all rules of this list; a type
        // that needs another value there cannot be made through this helper as it stands.
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Ids and their order equal the German list, so a type can be recognized by its id whatever
    // the language, while name and keywords are free to differ. Several keywords are phrases, such
    // as "surat jalan", where a single word like "surat", which just means letter, would fit far
    // too many documents.
    t.defaultTagRules = {
        type("invoice", "Faktur", {"faktur", "nota tagihan", "invoice"}, t.extractionInvoice),
        type("deliveryNote", "Surat Jalan", {"surat jalan", "surat pengiriman barang", "packing slip"}, std::nullopt),
        type("bankStatement", "Rekening Koran", {"rekening koran", "mutasi rekening", "tagihan kartu kredit"},
             t.extractionBankStatement),
        type("insurancePolicy", "Polis Asuransi", {"polis asuransi", "asuransi", "pertanggungan"}, std::nullopt),
        type("quote", "Penawaran Harga", {"penawaran", "estimasi biaya", "perkiraan biaya"}, std::nullopt),
        type("contract", "Kontrak", {"kontrak", "perjanjian", "kesepakatan"}, std::nullopt),
        type("reminder", "Pengingat Pembayaran", {"pengingat pembayaran", "surat teguran", "tunggakan"}, std::nullopt),
        type("termination", "Surat Pemutusan", {"pemutusan", "pembatalan", "pengakhiran"}, std::nullopt),
        type("manual", "Manual", {"manual", "petunjuk penggunaan", "buku panduan"}, std::nullopt),
        type("enrollment", "Sertifikat Pendaftaran", {"sertifikat pendaftaran", "keterangan mahasiswa", "matrikulasi"},
             t.extractionEnrollment),
        type("schoolEnrollment", "Konfirmasi Pendaftaran Sekolah", {"pendaftaran sekolah", "keterangan siswa"},
             t.extractionEnrollment),
        type("other", "Dokumen Lainnya", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Anda adalah asisten untuk analisis dokumen. Jawab hanya dengan satu objek JSON, tanpa penjelasan tambahan.";
    // Only the new passage is wanted, since the reply takes the place of the marked one;
    // surrounding text repeated by the model would then appear twice.
    t.draftRewriteSystem =
        "Anda menulis ulang satu bagian yang ditandai dalam sebuah dokumen. Jawab hanya dengan bagian yang baru - "
        "tanpa "
        "penjelasan, tanpa judul, tanpa tanda kutip, dan jangan mengulang teks di sekitarnya.";
    // An addition for a second try: it refers to a previous answer that was too long and tells the
    // model where to start and where to stop.
    t.draftRewriteStrictSuffix =
        "PENTING: jawaban terakhir Anda berisi lebih dari sekadar pengganti. Jawab SEKARANG HANYA dengan pengganti "
        "untuk "
        "bagian yang ditandai. Jangan mengulang satu kata pun dari teks sebelum atau sesudahnya. Jangan menulis "
        "pengantar. "
        "Mulailah langsung dengan kata pertama pengganti dan berhentilah setelah kata terakhirnya.";
    // Translate the labels only. The words in double braces are filled in from outside and have to
    // match the German template letter for letter, or a marker would remain in the prompt as plain
    // text.
    t.draftRewriteUser =
        "Bagian: {{HEADING}}\n"
        "\n"
        "Fakta utama:\n"
        "{{FACTS}}\n"
        "\n"
        "Teks sebelumnya:\n"
        "{{BEFORE}}\n"
        "\n"
        "Bagian yang ditandai:\n"
        "{{SELECTION}}\n"
        "\n"
        "Teks sesudahnya:\n"
        "{{AFTER}}\n"
        "\n"
        "Instruksi: {{INSTRUCTION}}";
    // Fields the excerpts don't clearly answer are to be absent from the object, so a reader of
    // the reply has to expect missing keys and not null values.
    t.draftFactsSystem =
        "Anda mengekstrak nilai untuk kolom bernama dari kutipan dokumen. Jawab HANYA dengan satu objek JSON: nama "
        "kolom "
        "sebagai kunci, nilainya sebagai string. Hilangkan setiap kolom yang tidak dijawab dengan jelas oleh kutipan. "
        "Jangan mengarang apa pun.";
    t.draftFactsUser =
        "Kolom:\n"
        "{{FIELDS}}\n"
        "\n"
        "Kutipan dari dokumen:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Anda adalah asisten untuk menamai berkas. Jawab hanya dengan satu objek JSON, tanpa penjelasan tambahan.";
    // The examples show the wanted form: words joined by underscores and no extension, as in
    // "Foto_Liburan_Pantai" with three words. The key filename is fixed, while the name itself is
    // Indonesian.
    t.imageNamingInstruction =
        "Buat nama berkas yang sesuai, singkat, dan padat untuk gambar ini (2 sampai 5 kata, digabung dengan garis "
        "bawah, "
        "TANPA ekstensi berkas), misalnya \"Struk_Supermarket\" atau \"Foto_Liburan_Pantai\". Jawab hanya dalam format "
        "JSON: {\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "Anda adalah asisten yang teliti untuk mengekstrak data terstruktur dari dokumen bisnis. Jawab hanya dengan "
        "satu "
        "objek JSON, tanpa penjelasan tambahan.";
    // Equal to the label that closes the bank statement, enrollment and generic prompts; the
    // invoice prompt has one of its own.
    t.documentTextFallbackLabel = "Teks dokumen:";
    // Gives decoded codes precedence over recognized text, which can misread single characters.
    // The listed order, BIC, recipient, IBAN, amount, is needed because the payload of a payment
    // code has no field names.
    t.barcodeSectionIntro =
        "Dokumen ini juga berisi barcode/kode QR berikut yang telah didekode oleh mesin. Isi ini akurat dan lebih "
        "andal "
        "daripada teks OCR – utamakan isi ini setiap kali memuat data yang relevan (kode QR EPC/Giro, misalnya, memuat "
        "BIC, penerima, IBAN, dan jumlah dengan urutan ini):";
    t.barcodePageLabel = "halaman";

    // The refusal quoted here is spread over two literals, but joined it has to read exactly like
    // chatNoInfoAnswer below. A search for the full sentence finds only the other place, so take
    // care to edit both.
    t.chatSystemMessage =
        "Anda adalah asisten yang membantu menjawab pertanyaan tentang basis pengetahuan pribadi pengguna. Jawab HANYA "
        "dengan fakta yang tercantum secara harfiah dalam kutipan bernomor di bawah – jangan pernah mengarang angka, "
        "nama, "
        "atau fakta. Jika kutipan tidak memuat jawabannya, jawab persis: \"Basis pengetahuan tidak memiliki informasi "
        "mengenai hal ini.\" Rujuk kutipan yang Anda gunakan dengan nomornya, misalnya [1]. Jawab dalam bahasa yang "
        "sama "
        "dengan bahasa pertanyaan.";
    t.chatContextIntro = "Kutipan dari basis pengetahuan:";
    t.chatHistoryIntro = "Percakapan sejauh ini:";
    t.chatQuestionIntro = "Pertanyaan:";
    t.chatAnswerInstruction = "Jawab pertanyaan secara langsung – jangan mengulang kutipan atau prompt ini.";
    // Asks for what can be seen and for exact copies of text, numbers and error codes, because a
    // search for such a code fails if one character was paraphrased.
    t.chatImageDescribeSystemMessage =
        "Anda mendeskripsikan foto secara akurat untuk pencarian dokumen selanjutnya. Fokuslah pada apa yang terlihat "
        "secara objektif: benda, kondisinya, kerusakan atau cacat yang terlihat, dan bacalah teks, angka, atau kode "
        "galat "
        "persis seperti yang ditampilkan. Jangan berspekulasi melampaui apa yang terlihat.";
    t.chatImageDescribeInstruction =
        "Deskripsikan foto ini secara akurat. Bacalah teks, angka, atau kode galat yang terlihat dengan tepat.";
    t.chatImageContextIntro = "Deskripsi foto terlampir:";
    // Names the second source for a photo next to the description. The system note below ranks the
    // two: for figures, dates and identifiers this one counts.
    t.chatImageRecognizedTextLabel = "Teks yang dikenali pada foto (persis, dibaca di perangkat):";
    // The escaped quotation marks enclose the inserted document name; the %@ has to survive any
    // new wording.
    t.chatAttachmentIntro = "Isi dokumen terlampir \"%@\":";
    // Makes the attachment the main source and the excerpts mere context, which overrides the
    // excerpt-only rule of chatSystemMessage. If items of 25 and 50 stand above a total of 80, the
    // answer should name the line that does not fit and not turn 80 into 75.
    t.chatAttachmentSystemNote =
        "Pesan ini disertai lampiran foto atau dokumen; isinya tercantum di bawah. Jawab pertanyaan tentang lampiran "
        "langsung dari isi tersebut. Kutipan dari basis pengetahuan hanyalah konteks tambahan, dan jawaban "
        "tidak-ada-informasi tidak boleh digunakan jika lampiran menjawab pertanyaan. Jika untuk sebuah foto tersedia "
        "deskripsi sekaligus teks yang dikenali, ambil angka, tanggal, dan kode identitas dari teks yang dikenali – "
        "teks "
        "itu dibaca kata demi kata, sedangkan deskripsi hanyalah uraian. Sajikan tabel sebagai tabel dan jangan "
        "melewatkan satu baris pun. Jika suatu total yang tercantum tidak cocok dengan rinciannya, sebutkan baris mana "
        "yang dimaksud alih-alih mengoreksinya diam-diam.";
    // Both places with %1$d take the first argument, so the number of drafts and the length of the
    // array agree: 2 asks for two drafts and exactly two strings. Whoever rewords this should keep
    // both specifiers and the key suggestions. Labels are excluded as array entries because each
    // string is meant to be sent as it is.
    t.chatSupportSystemMessage =
        "Anda menyusun draf balasan untuk layanan pelanggan. Anda menerima pesan masuk dari pelanggan dan kutipan "
        "bernomor dari basis pengetahuan perusahaan. Tulis %1$d draf balasan alternatif yang dapat dikirim oleh "
        "petugas "
        "layanan pelanggan, dengan pendekatan yang berbeda-beda (misalnya solusi langsung dibandingkan pertanyaan "
        "klarifikasi). Dasarkan setiap klaim faktual pada kutipan dan jangan pernah mengarang fakta yang tidak "
        "tercakup di "
        "dalamnya. Tulis dalam bahasa pelanggan, siap dikirim, tanpa placeholder apa pun. Jawab hanya sebagai JSON "
        "dalam "
        "format ini, tanpa penjelasan tambahan: sebuah objek dengan satu-satunya kunci \"suggestions\", yang nilainya "
        "berupa array berisi tepat %1$d string, satu per draf; setiap string adalah teks lengkap draf tersebut yang "
        "siap "
        "dikirim, tidak pernah berupa label atau placeholder.";
    // Complements the message above when one more draft is wanted. The earlier drafts go in at the
    // %@, which gives the model something to differ from.
    t.chatSupportAnotherDraft =
        "Tulis tepat satu draf balasan lagi. Draf ini harus jelas berbeda dalam pendekatan dan susunan kata dari draf "
        "yang "
        "sudah ditulis – sudut pandang yang lain, bukan sekadar parafrase. Draf yang sudah ditulis:\n"
        "%@";
    t.chatSupportMessageIntro = "Pesan masuk dari pelanggan:";
    t.chatBusinessContextIntro =
        "Data terverifikasi dari sistem bisnis yang terhubung – nilai-nilai ini menjadi acuan:";
    // The counterpart of the sentence in chatSystemMessage, so the wording must be changed in both
    // at once.
    t.chatNoInfoAnswer = "Basis pengetahuan tidak memiliki informasi mengenai hal ini.";
    // The app lists the sources itself, so a list written by the model would show them twice.
    t.chatNoSourceListInstruction =
        "Jangan pernah menambahkan daftar sumber di akhir jawaban Anda – aplikasi menampilkan sumbernya sendiri.";
    t.chatTemplateBriefWithSources =
        "Jawab sesingkat mungkin – paling banyak dua sampai tiga kalimat. Rujuk kutipan yang Anda gunakan langsung di "
        "dalam teks dengan nomornya, misalnya [1].";
    // Says outright that references are to be left out, because chatSystemMessage asks for them;
    // merely dropping the request would leave that one in force.
    t.chatTemplateBriefNoSources =
        "Jawab sesingkat mungkin – paling banyak dua sampai tiga kalimat. Jangan cantumkan rujukan sumber di dalam "
        "teks.";
    t.chatTemplateDetailedWithSources =
        "Jawab secara rinci dan tersusun rapi: pertama ringkasan singkat, lalu detail yang relevan dari kutipan. Rujuk "
        "kutipan yang Anda gunakan langsung di dalam teks dengan nomornya, misalnya [1].";
    t.chatTemplateDetailedNoSources =
        "Jawab secara rinci dan tersusun rapi: pertama ringkasan singkat, lalu detail yang relevan dari kutipan. "
        "Jangan "
        "cantumkan rujukan sumber di dalam teks.";
    // Resolves references with the help of the conversation, since a search sees only this one
    // sentence. "Dan brutonya?" after a question about the net price of a repair should turn into
    // a question that names the repair and the gross price.
    t.chatRewriteSystemMessage =
        "Tulis ulang pertanyaan lanjutan pengguna menjadi satu pertanyaan pencarian yang lengkap dan dapat dipahami "
        "tanpa "
        "konteks. Gunakan percakapan untuk memperjelas rujukan (misalnya \"dan brutonya?\" atau \"apakah dia memakai "
        "kacamata?\"). Jawab HANYA dengan pertanyaan yang telah ditulis ulang, dalam bahasa pertanyaan tersebut. Jika "
        "pertanyaan sudah dapat dipahami tanpa konteks, ulangi tanpa perubahan.";
    // Ranks a short question above both guessing and the no-information answer, but only when the
    // excerpts hold several possible answers. If they hold none, the rule of chatSystemMessage
    // still applies.
    t.chatClarifyInstruction =
        "Jika pertanyaan ambigu dan kutipan memuat beberapa kemungkinan jawaban – misalnya beberapa model, versi, atau "
        "orang – ajukan SATU pertanyaan klarifikasi singkat alih-alih menebak atau menggunakan jawaban "
        "tidak-ada-informasi.";
    // The other eight fields keep their English defaults, as in every translated table.

    content.photo.displayName = "Foto";
    content.photo.keywords = {"foto", "potret"};
    // The two line breaks at the end and the two at the start of the explanation frame the JSON
    // form that belongs between them, so keep both pairs.
    content.photo.header =
        "Deskripsikan foto ini sebagai data terstruktur. Jawab dengan tepat satu objek JSON dalam bentuk berikut:\n\n";
    // Only the explanations are translated; the ten quoted keys are shared with the German text. A
    // person is described by clothing, rough age group and activity, without a name. With no
    // readable text in the picture, textInImage is an empty string.
    content.photo.explanation =
        "\n\n\"scene\": apa yang ditampilkan foto, dalam satu kalimat. \"setting\": di dalam atau di luar ruangan, dan "
        "jenis tempatnya. \"people\": berapa orang yang terlihat dan apa yang tampak dari mereka – pakaian, perkiraan "
        "kelompok usia, apa yang sedang mereka lakukan; jangan pernah menyebut nama. \"objects\" dan \"animals\": "
        "hal-hal "
        "utama dalam gambar. \"textInImage\": teks yang terbaca dalam gambar, atau string kosong. \"colors\": "
        "warna-warna "
        "yang dominan. \"lighting\": cahaya siang, malam, lampu kilat, cahaya dari belakang, dan sebagainya. \"mood\": "
        "kesan keseluruhan. \"keywords\": lima sampai sepuluh kata kunci untuk pencarian. Jangan lewatkan apa pun yang "
        "dapat Anda lihat; jangan mengarang apa pun yang tidak dapat Anda lihat.";
    return content;
}

}  // namespace

// Returns a pointer where the German accessor returns a reference, because a language without a
// translation answers with nullptr, as Hindi does. Here the result is not null. It points to a
// static object, so callers must not delete it.
const LanguageContent* languageContent::id() {
    // Runs build() once, on the first call; later calls return the same address, and the strings
    // are not created again.
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
