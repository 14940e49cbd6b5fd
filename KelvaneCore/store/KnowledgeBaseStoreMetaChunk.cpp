// The metadata section of a document: summary, analysis attributes and field values as
// one text. Password fields never reach it, so they stay out of the keyword index and
// out of every embedding.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace kelvane {
namespace {

constexpr std::array<const char*, 63> emptyMarkers = {"nicht angegeben",
                                                      "nicht vorhanden",
                                                      "nicht bekannt",
                                                      "keine angabe",
                                                      "unbekannt",
                                                      "not specified",
                                                      "not provided",
                                                      "not available",
                                                      "not stated",
                                                      "unknown",
                                                      "n/a",
                                                      "na",
                                                      "none",
                                                      "-",
                                                      "–",
                                                      "null",
                                                      "nil",
                                                      "no especificado",
                                                      "no disponible",
                                                      "desconocido",
                                                      "non spécifié",
                                                      "non précisé",
                                                      "inconnu",
                                                      "non disponible",
                                                      "non specificato",
                                                      "sconosciuto",
                                                      "não especificado",
                                                      "desconhecido",
                                                      "niet opgegeven",
                                                      "onbekend",
                                                      "nie podano",
                                                      "nieznany",
                                                      "belirtilmemiş",
                                                      "bilinmiyor",
                                                      "ej angivet",
                                                      "okänd",
                                                      "ikke angivet",
                                                      "ukendt",
                                                      "ikke oppgitt",
                                                      "ukjent",
                                                      "ei ilmoitettu",
                                                      "tuntematon",
                                                      "未指定",
                                                      "未知",
                                                      "无",
                                                      "無",
                                                      "不明",
                                                      "記載なし",
                                                      "なし",
                                                      "미지정",
                                                      "알 수 없음",
                                                      "없음",
                                                      "غير محدد",
                                                      "غير معروف",
                                                      "निर्दिष्ट नहीं",
                                                      "अज्ञात",
                                                      "không xác định",
                                                      "không có",
                                                      "tidak disebutkan",
                                                      "tidak diketahui",
                                                      "tidak dinyatakan",
                                                      "ไม่ระบุ",
                                                      "ไม่ทราบ"};

//! Composed form, so that decomposed accents compare equal to composed ones.
icu::UnicodeString composed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

icu::UnicodeString trimmedLower(const std::string& value) {
    icu::UnicodeString inner =
        trimmedEnds(icu::UnicodeString::fromUTF8(value), [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
    inner.toLower(icu::Locale::getRoot());
    return composed(inner);
}

const std::vector<icu::UnicodeString>& composedMarkers() {
    static const std::vector<icu::UnicodeString> markers = [] {
        std::vector<icu::UnicodeString> out;
        for (const char* marker : emptyMarkers) out.push_back(composed(icu::UnicodeString::fromUTF8(marker)));
        return out;
    }();
    return markers;
}

}  // namespace

bool KnowledgeBaseStore::isEmptyAttributeValue(const std::string& value) {
    const icu::UnicodeString text = trimmedLower(value);
    if (text.isEmpty()) return true;
    const auto& markers = composedMarkers();
    return std::find(markers.begin(), markers.end(), text) != markers.end();
}

std::optional<KnowledgeBaseStore::MetaChunk> KnowledgeBaseStore::metaChunkText(const std::string& docId,
                                                                               const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::optional<KBDocument> document;
    for (auto& doc : listDocumentsLocked(projectId))
        if (doc.id == docId) {
            document = std::move(doc);
            break;
        }
    if (!document) return std::nullopt;
    auto allValues = fieldValuesByDocumentLocked(projectId);
    const auto values = allValues[docId];
    std::vector<std::string> lines;
    if (document->summary && !document->summary->empty()) lines.push_back(*document->summary);
    for (const auto& attribute : document->autoAttributes)
        if (!isEmptyAttributeValue(attribute.value)) lines.push_back(attribute.name + ": " + attribute.value);
    for (const auto& def : listFieldDefsLocked(projectId)) {
        if (def.type == KBFieldType::password) continue;
        auto value = values.find(def.id);
        if (value != values.end() && !value->second.empty()) lines.push_back(def.name + ": " + value->second);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return MetaChunk{document->filename, text};
}

}  // namespace kelvane
