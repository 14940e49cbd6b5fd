// The Turkish content: the prompt table, its document types and extraction prompts, and
// the photo type's words. The eight texts that every translated table keeps in English
// (the writing-mode system message, the annotation label, the support schema message and
// the five field-set texts) are left at their English defaults.
#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {
namespace {

using languageContent::prompt;

// Used by the invoice and bank statement prompts. Turkish documents swap the two marks, so
// "1.234,56 TL" must come back as 1234.56; read with the point as decimal mark, the printed form
// would turn into roughly 1.23.
constexpr std::string_view amountRules =
    "Yalnızca tam olarak bu yapıda tek bir JSON nesnesiyle yanıt ver. Eksik değerler için null kullan. Tüm tutarları "
    "ondalık ayırıcı olarak nokta kullanan sayılar olarak yaz (ör. 1234.56), para birimi simgesi ve binlik ayırıcı "
    "olmadan.";

// Assigns the Turkish texts through t, a reference into content, so returning content carries all
// of them along. The order matters in one place: the extraction prompts have to be set before
// defaultTagRules, which copies three of them.
LanguageContent build() {
    LanguageContent content;
    LocalizedDefaultsTable& t = content.table;

    // The date is to be only as precise as the document allows: a letter dated just "Mart 2024"
    // gives "2024-03", not an invented day, and no date at all gives null. The heading "Belge
    // metni:" is part of the literal here, followed directly by the placeholder token.
    t.mainPrompt =
        std::string(
            "Aşağıdaki belge metnini analiz et ve dosyayı adlandırmak için bilgi ver.\n"
            "\n"
            "1. Tarih (date): Belgenin en önemli tarihini bul (ör. fatura tarihi veya düzenleme tarihi) ve belgenin izin "
            "verdiği kadar kesin belirt: gün, ay ve yıl biliniyorsa \"YYYY-MM-DD\", yalnızca ay ve yıl biliniyorsa "
            "\"YYYY-MM\", yalnızca yıl biliniyorsa \"YYYY\". Tanınabilir bir tarih yoksa date null olur.\n"
            "\n"
            "2. Belge türü (type): Belgenin türünü olabildiğince kesin belirle, ör. \"Fatura\", \"Sigorta Poliçesi\", "
            "\"Hesap Ekstresi\", \"İrsaliye\", \"Teklif\", \"Kullanım Kılavuzu\", \"Sözleşme\", \"Ödeme Hatırlatması\", "
            "\"Fesih Bildirimi\".\n"
            "\n"
            "3. Ayrıntılar (details): Dosya adının, belgenin ne hakkında olduğunu bir bakışta göstermesi için en önemli "
            "ayrıntılar – en önemlisi önce. Ad uzun olabilir: anlamlı ayrıntıların fazlası azından iyidir, ancak dolgu "
            "sözcükleri olmasın. Birden fazla bilgiyi virgülle ayır. Örneğin şunları belirt:\n"
            "   - Fatura: firma/hizmet sağlayıcı ve para birimiyle birlikte toplam tutar\n"
            "   - Sigorta Poliçesi: sigorta şirketi, sigorta türü, poliçe numarası\n"
            "   - Hesap Ekstresi: banka veya kart şirketi, para birimiyle birlikte yeni bakiye\n"
            "   - İrsaliye: firma/tedarikçi, sipariş veya irsaliye numarası\n"
            "   - Teklif: firma/hizmet sağlayıcı, teklif toplamı\n"
            "   - Sözleşme/Fesih Bildirimi/Ödeme Hatırlatması: sözleşme tarafı, sözleşme veya müşteri numarası\n"
            "   - Diğer belgeler: tanınabilen en önemli ayrıntılar (firma, numara, tutar vb.)\n"
            "Yalnızca belgede gerçekten bulunan ayrıntıları belirt; eksik bilgileri atla.\n"
            "\n"
            "Yalnızca aşağıdaki JSON biçiminde, başka açıklama yapmadan yanıt ver:\n"
            "{\"date\": \"YYYY-MM-DD\" veya \"YYYY-MM\" veya \"YYYY\" veya null, \"type\": \"…\", \"details\": \"…\"}\n"
            "\n"
            "Belge metni:\n") +
        std::string(documentTextPlaceholderToken);

    // Written straight into the table and copied into the invoice rule further down. In Turkish
    // the percent sign precedes the number, so "%10" and "%20" are ordinary prose and not format
    // slots like the %1$d in the support message. The reverse charge flag is to be true only on an
    // explicit mention, not because VAT happens to be zero.
    t.extractionInvoice = prompt(
        std::string("Aşağıdaki faturayı analiz et ve tüm fatura bilgilerini çıkar.\n\n") + std::string(amountRules),
        extractionSkeletons::invoice,
        "Notlar:\n"
        "- Bir faturada BİRDEN FAZLA KDV oranı olabilir (ör. %10 ve %20). Geçen her oranı \"vatRates\" içinde ayrı bir "
        "nesne olarak listele. \"netAmount\", \"vatAmount\" ve \"grossAmount\" her zaman tüm oranların "
        "toplamlarıdır.\n"
        "- \"ibans\": belgede belirtilen tüm IBAN'lar veya hesap numaraları (birden fazla olabilir).\n"
        "- \"emails\": belgede tanınan tüm e-posta adresleri.\n"
        "- \"senderVatId\" fatura düzenleyicisinin vergi kimlik numarası, \"recipientVatId\" ise alıcınınkidir.\n"
        "- \"reverseCharge\": yalnızca tersine vergilendirme (reverse charge) / vergi yükümlülüğünün alıcıya geçtiği "
        "açıkça belirtilmişse true.\n"
        "- \"country\": belgede belirtildiği şekliyle (ülke adı veya ISO kodu).",
        "Fatura metni:");
    // Joins three pieces: the task, the shared number rules and a sentence that keeps both totals
    // positive. The leading space in the last piece separates it from the full stop before it. The
    // empty third argument means that there are no notes.
    t.extractionBankStatement = prompt(
        std::string("Aşağıdaki hesap ekstresini veya kredi kartı ekstresini analiz et ve temel rakamları çıkar.\n\n") +
            std::string(amountRules) + " \"totalDebits\" ve \"totalCredits\" her zaman pozitif sayı olarak.",
        extractionSkeletons::bankStatement("IBAN, hesap numarası veya kredi kartı numarası"), "", "Belge metni:");
    // Covers enrollment certificates and school attendance certificates alike, and both rules
    // below copy it. The notes therefore give samples from both worlds, such as a bachelor's
    // degree and a high school diploma.
    t.extractionEnrollment = prompt(
        "Aşağıdaki kayıt belgesini / okul devam belgesini analiz et ve kişiye ve belgeye ilişkin bilgileri çıkar.\n"
        "\n"
        "Yalnızca tam olarak bu yapıda tek bir JSON nesnesiyle yanıt ver. Eksik değerler için null kullan. Tarihler "
        "\"YYYY-MM-DD\" biçiminde.",
        extractionSkeletons::enrollment,
        "Notlar:\n"
        "- \"studentId\": okul belgelerinde, varsa öğrenci numarası veya referans numarası.\n"
        "- \"programType\": ör. tam zamanlı, yarı zamanlı, lisans programı, okula devam.\n"
        "- \"degree\": ör. Bachelor of Science, lise diploması, derece.\n"
        "- \"issuingAuthority\": belgeyi düzenleyen üniversite, yüksekokul veya okul.",
        "Belge metni:");
    // The prompt without a document type of its own: no rule below refers to it. It repeats the
    // JSON and null rules instead of using amountRules because it also has to fix the date format.
    t.extractionGeneric = prompt(
        "Aşağıdaki belgeyi analiz et ve bilgileri çıkar.\n"
        "\n"
        "Yalnızca tam olarak bu yapıda tek bir JSON nesnesiyle yanıt ver. Eksik değerler için null kullan. Tarihler "
        "\"YYYY-MM-DD\" biçiminde, tutarlar ondalık ayırıcı olarak nokta kullanan sayılar olarak.",
        extractionSkeletons::generic, "", "Belge metni:");

    // Shortens the table below to the values that vary. The keywords and the optional prompt
    // arrive by value and are moved into the rule, so passing a table field such as
    // t.extractionInvoice copies it and leaves the field filled.
    auto type = [](const char* id, const char* name, std::vector<std::string> keywords,
                   std::optional<std::string> extraction) {
        return TagRule{id, name, std::move(keywords), {}, std::move(extraction), false};
    };
    // Reads t.extractionInvoice, t.extractionBankStatement and t.extractionEnrollment at this
    // moment. Moved above their assignments, the rules would capture whatever those fields held
    // before, and later assignments would not reach them. Keep the ids untranslated; they match
    // the Swedish table one for one.
    t.defaultTagRules = {
        type("invoice", "Fatura", {"fatura", "makbuz"}, t.extractionInvoice),
        type("deliveryNote", "İrsaliye", {"irsaliye", "teslimat belgesi"}, std::nullopt),
        type("bankStatement", "Hesap Ekstresi", {"hesap ekstresi", "hesap özeti", "kredi kartı ekstresi"},
             t.extractionBankStatement),
        type("insurancePolicy", "Sigorta Poliçesi", {"poliçe", "sigorta"}, std::nullopt),
        type("quote", "Teklif", {"teklif", "fiyat teklifi", "proforma"}, std::nullopt),
        type("contract", "Sözleşme", {"sözleşme", "anlaşma"}, std::nullopt),
        type("reminder", "Ödeme Hatırlatması", {"ödeme hatırlatması", "ihtarname", "gecikme bildirimi"}, std::nullopt),
        type("termination", "Fesih Bildirimi", {"fesih", "iptal"}, std::nullopt),
        type("manual", "Kullanım Kılavuzu", {"kılavuz", "kullanma talimatı", "el kitabı"}, std::nullopt),
        type("enrollment", "Kayıt Belgesi", {"öğrenci belgesi", "kayıt belgesi"}, t.extractionEnrollment),
        type("schoolEnrollment", "Okul Devam Belgesi", {"okul devam belgesi", "öğrenim belgesi"},
             t.extractionEnrollment),
        type("other", "Diğer Belgeler", {}, std::nullopt),
    };

    t.analysisSystemMessage =
        "Belge analizi için bir asistansın. Yalnızca tek bir JSON nesnesiyle, başka açıklama yapmadan yanıt ver.";
    // Asks for the bare replacement, since a heading, quotation marks or repeated context would
    // end up in the document along with the new passage.
    t.draftRewriteSystem =
        "Bir belgenin işaretli bir bölümünü yeniden yazıyorsun. Yalnızca yeni bölümle yanıt ver - açıklama yok, "
        "başlık yok, tırnak işareti yok ve çevresindeki metni tekrarlama.";
    // Sharper version for a second attempt: it tells the model that its last answer held more than
    // the replacement. "ŞİMDİ YALNIZCA" and the rule about the first and last word narrow the
    // answer to the passage itself.
    t.draftRewriteStrictSuffix =
        "ÖNEMLİ: son yanıtın, yerine geçecek metinden fazlasını içeriyordu. ŞİMDİ YALNIZCA işaretli bölümün yerine "
        "geçecek metinle yanıt ver. Önceki veya sonraki metinden tek bir sözcük bile tekrarlama. Giriş yazma. "
        "Doğrudan yeni metnin ilk sözcüğüyle başla ve son sözcüğünden sonra dur.";
    // The model sees the text on both sides of the passage so that the new wording can connect to
    // it, each part under its own caption. The markers in double braces keep their English names.
    t.draftRewriteUser =
        "Bölüm: {{HEADING}}\n"
        "\n"
        "Temel bilgiler:\n"
        "{{FACTS}}\n"
        "\n"
        "Önceki metin:\n"
        "{{BEFORE}}\n"
        "\n"
        "İşaretli bölüm:\n"
        "{{SELECTION}}\n"
        "\n"
        "Sonraki metin:\n"
        "{{AFTER}}\n"
        "\n"
        "Talimat: {{INSTRUCTION}}";
    // Sets the shape of the reply: field names as keys and strings as values, numbers included.
    // Leaving a field out is the way to say that the excerpts do not settle it.
    t.draftFactsSystem =
        "Belge alıntılarından, adı verilen alanların değerlerini çıkarıyorsun. YALNIZCA tek bir JSON nesnesiyle yanıt "
        "ver: anahtar olarak alan adı, değer olarak bir dize. Alıntıların açıkça yanıtlamadığı her alanı dışarıda "
        "bırak. Hiçbir şey uydurma.";
    t.draftFactsUser =
        "Alanlar:\n"
        "{{FIELDS}}\n"
        "\n"
        "Belgelerden alıntılar:\n"
        "{{EXCERPTS}}";
    t.imageNamingSystemMessage =
        "Dosya adlandırma için bir asistansın. Yalnızca tek bir JSON nesnesiyle, başka açıklama yapmadan yanıt ver.";
    // The sample names are written without Turkish letters, "Fis" for "Fiş" and "Fotografi" for
    // "Fotoğrafı", and joined with underscores.
    t.imageNamingInstruction =
        "Bu görsel için uygun, kısa ve öz bir dosya adı oluştur (alt çizgiyle birleştirilmiş 2 ila 5 sözcük, dosya "
        "uzantısı YOK), ör. \"Fis_Market\" veya \"Tatil_Fotografi_Plaj\". Yalnızca JSON biçiminde yanıt ver: "
        "{\"filename\": \"...\"}";
    t.extractionSystemMessage =
        "İş belgelerinden yapılandırılmış veri çıkarmak için titiz bir asistansın. Yalnızca tek bir JSON nesnesiyle, "
        "başka açıklama yapmadan yanıt ver.";
    // The same wording is typed out in the naming, bank statement, enrollment and generic prompts
    // above, so a change has to be made in all five places.
    t.documentTextFallbackLabel = "Belge metni:";
    // Tells the model which source wins when a decoded code and the OCR text disagree. If OCR
    // reads an 8 in an IBAN as a B, the value from the code is to be used.
    t.barcodeSectionIntro =
        "Belge ayrıca makine tarafından çözümlenmiş aşağıdaki barkodları/QR kodlarını içeriyor. Bu içerik kesindir ve "
        "OCR metninden daha güvenilirdir – ilgili veri içerdiği her durumda bunu tercih et (örneğin bir EPC/Giro QR "
        "kodu BIC, alıcı, IBAN ve tutarı bu sırayla içerir):";
    t.barcodePageLabel = "sayfa";

    // Binds answers to the numbered excerpts and quotes the sentence for questions they do not
    // answer. That quotation is split across two literals but joins to exactly the text of
    // chatNoInfoAnswer; keep them equal.
    t.chatSystemMessage =
        "Kullanıcının kişisel bilgi tabanıyla ilgili soruları yanıtlayan yardımsever bir asistansın. YALNIZCA "
        "aşağıdaki numaralı alıntılarda kelimesi kelimesine geçen bilgilerle yanıt ver – asla sayı, ad veya bilgi "
        "uydurma. Alıntılar yanıtı içermiyorsa tam olarak şöyle yanıt ver: \"Bilgi tabanında bu konuda bilgi "
        "bulunmuyor.\" Kullandığın alıntıları numaralarıyla belirt, ör. [1]. Sorunun sorulduğu dilde yanıt ver.";
    t.chatContextIntro = "Bilgi tabanından alıntılar:";
    t.chatHistoryIntro = "Şimdiye kadarki konuşma:";
    t.chatQuestionIntro = "Soru:";
    t.chatAnswerInstruction = "Soruyu doğrudan yanıtla – alıntıları veya bu talimatları tekrarlama.";
    // Limits the description to what can be seen, because it is used for a later document search,
    // where a guessed cause or object would look like a fact.
    t.chatImageDescribeSystemMessage =
        "Sonraki bir belge araması için fotoğrafları titizlikle betimliyorsun. Nesnel olarak görünene odaklan: "
        "nesneler, durumları, görünür hasarlar veya kusurlar; görünen her metni, sayıyı veya hata kodunu tam olarak "
        "gösterildiği gibi oku. Görünenin ötesinde tahmin yürütme.";
    t.chatImageDescribeInstruction =
        "Bu fotoğrafı titizlikle betimle. Görünen her metni, sayıyı veya hata kodunu tam olarak oku.";
    t.chatImageContextIntro = "Ekteki fotoğrafın açıklaması:";
    // The caption tells the model that this text was read literally, which is what
    // chatAttachmentSystemNote relies on when it prefers recognized text to the description.
    t.chatImageRecognizedTextLabel = "Fotoğrafta tanınan metin (birebir, cihazda okundu):";
    t.chatAttachmentIntro = "Ekteki \"%@\" belgesinin içeriği:";
    // Three rules for attachments: they may answer a question that the excerpts do not, tables
    // keep their form and all their rows, and a wrong total is reported instead of corrected. If
    // items of 40 and 50 stand above a total of 100, the answer should point out that line.
    t.chatAttachmentSystemNote =
        "Bu mesaja bir fotoğraf veya belge eklenmiş; içeriği aşağıda yer alıyor. Ekle ilgili soruları doğrudan bu "
        "içerikten yanıtla. Bilgi tabanından alıntılar yalnızca ek bağlamdır ve ek soruyu yanıtlıyorsa bilgi "
        "bulunmadığını söyleyen yanıt kullanılmamalıdır. Bir fotoğrafla birlikte hem açıklama hem de tanınan metin "
        "varsa sayıları, tarihleri ve kimlik bilgilerini tanınan metinden al – o kelimesi kelimesine okunmuştur, "
        "açıklama ise yalnızca düzyazıdır. Bir tabloyu tablo olarak aktar ve hiçbir satırı atlama. Belirtilen bir "
        "toplam kalemleriyle uyuşmuyorsa sessizce düzeltmek yerine hangi satır olduğunu söyle.";
    // Both %1$d slots take the first argument, so the number of drafts requested and the length
    // demanded of the array cannot differ. The reply is an object with the single key
    // "suggestions", which keeps its English name.
    t.chatSupportSystemMessage =
        "Müşteri desteği için yanıt taslakları hazırlıyorsun. Gelen bir müşteri mesajı ve şirketin bilgi tabanından "
        "numaralı alıntılar alıyorsun. Bir destek temsilcisinin gönderebileceği, yaklaşımı farklı %1$d alternatif "
        "yanıt taslağı yaz (örneğin doğrudan bir çözüm ya da açıklayıcı bir soru). Her olgusal ifadeyi alıntılara "
        "dayandır ve alıntıların kapsamadığı bilgileri asla uydurma. Müşterinin dilinde, gönderilmeye hazır, yer "
        "tutucu olmadan yaz. Yalnızca bu biçimde JSON olarak, başka açıklama yapmadan yanıt ver: tek anahtarı "
        "\"suggestions\" olan bir nesne; değeri, her taslak için bir tane olmak üzere tam olarak %1$d metinden oluşan "
        "bir dizi; her metin o taslağın eksiksiz, gönderilmeye hazır hâlidir, asla bir etiket veya yer tutucu "
        "değildir.";
    // Asks for a single further draft, so it needs no count. The %@ slot on the last line receives
    // the drafts already written, which the new one must differ from in approach and not merely in
    // wording.
    t.chatSupportAnotherDraft =
        "Tam olarak bir yanıt taslağı daha yaz. Daha önce yazılmış taslaklardan yaklaşım ve ifade bakımından açıkça "
        "farklı olmalı – başka bir bakış açısı, yeniden ifade etme değil. Daha önce yazılmış taslaklar:\n"
        "%@";
    t.chatSupportMessageIntro = "Gelen müşteri mesajı:";
    t.chatBusinessContextIntro = "Bağlı iş sisteminden doğrulanmış veriler – bu değerler esastır:";
    // Also quoted in chatSystemMessage, and described there as the exact reply; a change in one
    // place needs the same change in the other.
    t.chatNoInfoAnswer = "Bilgi tabanında bu konuda bilgi bulunmuyor.";
    // Forbids a list at the end of the answer because the app displays the sources itself and they
    // would appear twice. References such as [1] within the text are not affected.
    t.chatNoSourceListInstruction =
        "Yanıtının sonuna asla kaynak listesi ekleme – uygulama kaynakları kendisi gösterir.";
    t.chatTemplateBriefWithSources =
        "Olabildiğince kısa yanıt ver – en fazla iki üç cümle. Kullandığın alıntıları metin içinde numaralarıyla "
        "belirt, ör. [1].";
    // chatSystemMessage asks for numbered references, so leaving them out has to be requested
    // explicitly here; dropping the sentence from the brief template would not be enough.
    t.chatTemplateBriefNoSources =
        "Olabildiğince kısa yanıt ver – en fazla iki üç cümle. Metinde kaynak göstermeye yer verme.";
    t.chatTemplateDetailedWithSources =
        "Ayrıntılı ve iyi yapılandırılmış yanıt ver: önce kısa bir özet, ardından alıntılardaki ilgili ayrıntılar. "
        "Kullandığın alıntıları metin içinde numaralarıyla belirt, ör. [1].";
    t.chatTemplateDetailedNoSources =
        "Ayrıntılı ve iyi yapılandırılmış yanıt ver: önce kısa bir özet, ardından alıntılardaki ilgili ayrıntılar. "
        "Metinde kaynak göstermeye yer verme.";
    // The rewritten question replaces pronouns and omissions with what the conversation supplies:
    // after talk about a person, "gözlük takıyor mu?" needs that person's name. The reply must
    // hold the question alone, in its own language.
    t.chatRewriteSystemMessage =
        "Kullanıcının takip sorusunu tek başına anlaşılır, eksiksiz tek bir arama sorusu olarak yeniden yaz. "
        "Göndermeleri çözmek için konuşmayı kullan (ör. \"peki brüt?\" veya \"gözlük takıyor mu?\"). YALNIZCA yeniden "
        "yazılmış soruyla, sorunun dilinde yanıt ver. Soru zaten tek başına anlaşılırsa onu değiştirmeden tekrarla.";
    // Limits the model to one short question, and only where several excerpts could each be the
    // answer, for instance two models with different values.
    t.chatClarifyInstruction =
        "Soru belirsizse ve alıntılar birden fazla olası yanıt içeriyorsa – örneğin birden fazla model, sürüm veya "
        "kişi –, tahmin yürütmek ya da bilgi bulunmadığını söyleyen yanıtı kullanmak yerine TEK bir kısa açıklayıcı "
        "soru sor.";
    // The other eight fields keep their English defaults.

    content.photo.displayName = "Fotoğraf";
    content.photo.keywords = {"fotoğraf", "foto"};
    // Finishes with a colon and an empty line to lead into the JSON form, which the explanation
    // then follows after an empty line of its own.
    content.photo.header =
        "Bu fotoğrafı yapılandırılmış veri olarak betimle. Tam olarak şu biçimde tek bir JSON nesnesiyle yanıt "
        "ver:\n\n";
    // Ties each English key to a Turkish description. Uncertain matters such as age are asked for
    // as an approximate group, and "keywords" is held to five to ten words for search.
    content.photo.explanation =
        "\n\n\"scene\": fotoğrafın ne gösterdiği, tek cümleyle. \"setting\": iç mekân mı dış mekân mı ve mekânın "
        "türü. \"people\": kaç kişinin göründüğü ve onlardan ne görülebildiği – giysiler, yaklaşık yaş grubu, ne "
        "yaptıkları; asla bir ad değil. \"objects\" ve \"animals\": resimdeki başlıca şeyler. \"textInImage\": "
        "resimdeki okunabilir metin ya da boş bir dize. \"colors\": baskın renkler. \"lighting\": gün ışığı, gece, "
        "flaş, arka ışık vb. \"mood\": genel izlenim. \"keywords\": arama için beş ila on anahtar sözcük. "
        "Görebildiğin hiçbir şeyi dışarıda bırakma; göremediğin hiçbir şeyi uydurma.";
    return content;
}

}  // namespace

// Returns the address of one shared, constant object that is built on first use. It is not null,
// in contrast to the Thai function, whose null result stands for the fallback to English. Repeated
// calls are cheap, and the pointer stays valid until static objects are destroyed at exit.
const LanguageContent* languageContent::tr() {
    static const LanguageContent content = build();
    return &content;
}

}  // namespace kelvane
