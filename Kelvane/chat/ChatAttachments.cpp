#include "Kelvane/chat/ChatAttachments.h"

#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/documents/Formularraster.h"
#include "KelvaneCore/extraction/Leerraum.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/extraction/MsgParser.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/Skalarleser.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/image/ImageBands.h"
#include "platform/pdf/PdfDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

namespace kelvane {

namespace {

namespace fs = std::filesystem;

std::optional<Data> readWholeFile(const fs::path& file) {
    std::error_code error;
    if (fs::is_directory(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string lowerExtension(const fs::path& file) {
    std::string ext = file.filename().extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

// The text layer of every page, one line break between pages; empty when there is none.
// The layer ends each page with line ends of its own, which are not part of its text.
std::string documentText(const platform::PdfDocument& document) {
    std::string text;
    for (int i = 0; i < document.pageCount(); ++i) {
        if (i > 0) text += '\n';
        std::string page = document.pageText(i).value_or("");
        while (!page.empty() && (page.back() == '\n' || page.back() == '\r' || page.back() == '\f')) page.pop_back();
        text += page;
    }
    return text;
}

std::unique_ptr<platform::PdfDocument> openPdf(const fs::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes) return nullptr;
    return platform::PdfDocument::open(*bytes);
}

std::optional<std::string> mailText(const std::string& ext, const Data& bytes) {
    auto mail = ext == "msg" ? MsgParser::parse(bytes) : EmailParser::parse(bytes);
    if (!mail) return std::nullopt;
    return "From: " + mail->from + "\nSubject: " + mail->subject + "\nDate: " + mail->date + "\n\n" + mail->bodyText;
}

std::optional<std::string> pdfText(const fs::path& file) {
    auto document = openPdf(file);
    if (!document) return std::nullopt;
    std::string text = Leerraum::ohneRaender(documentText(*document));
    if (graphemeCount(text) >= 10) return text;
    try {
        return OCRService::makeSearchablePDF(*document).text;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> previewText(const fs::path& file) {
    fs::path preview;
    try {
        preview = OfficeTextExtractor::embeddedPreviewPDF(file);
    } catch (...) {
        return std::nullopt;
    }
    // The copy belongs to this call alone and goes whatever happens while reading it.
    struct Removal {
        fs::path file;
        ~Removal() {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    } removal{preview};
    auto document = openPdf(preview);
    if (!document) return std::nullopt;
    std::string text = documentText(*document);
    if (text.empty()) return std::nullopt;
    return text;
}

// ---- Plain text and binary data ------------------------------------------------------

bool startsWith(const Data& bytes, std::size_t offset, std::string_view signature) {
    return bytes.size() >= offset + signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

// The signatures of the image formats photos come in. Each holds bytes no text file
// starts with, so a text is never taken for an image.
bool isImage(const Data& bytes) {
    using namespace std::string_view_literals;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1A\n"sv) || startsWith(bytes, 0, "\xFF\xD8\xFF"sv) ||
        startsWith(bytes, 0, "GIF87a"sv) || startsWith(bytes, 0, "GIF89a"sv) || startsWith(bytes, 0, "II*\0"sv) ||
        startsWith(bytes, 0, "MM\0*"sv) || (startsWith(bytes, 0, "RIFF"sv) && startsWith(bytes, 8, "WEBP"sv)))
        return true;
    // BMP: "BM", the file size, then four reserved zero bytes.
    if (startsWith(bytes, 0, "BM"sv) && startsWith(bytes, 6, "\0\0\0\0"sv)) return true;
    // HEIF and AVIF: a file-type box with an image brand.
    if (startsWith(bytes, 4, "ftyp"sv)) {
        for (std::string_view brand : {"heic"sv, "heix"sv, "hevc"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv, "avif"sv})
            if (startsWith(bytes, 8, brand)) return true;
    }
    return false;
}

// Decoded binary data: more than one character in sixteen is a replacement character,
// DEL or a control character other than tab, line and page ends. Text with a few broken
// bytes stays text.
bool isBinary(std::string_view text) {
    std::size_t characters = 0, suspect = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = Skalarleser::lies(text, i);
        i += step.laenge;
        ++characters;
        const char32_t c = step.skalar;
        if (c == U'\uFFFD' || (c < 0x20 && (c < 0x09 || c > 0x0D)) || (c >= 0x7F && c <= 0x9F)) ++suspect;
    }
    return suspect * 16 > characters;
}

// What the HTML and plain-text readers get: an image is read as an image, other binary
// data gives nothing. An HTML file that cannot be read converts as empty text.
std::optional<std::string> textOrImageText(const fs::path& file, bool html) {
    auto bytes = readWholeFile(file);
    if (bytes && isImage(*bytes)) {
        std::string text = Leerraum::ohneRaender(ChatAttachments::imageText(*bytes).value_or(""));
        if (text.empty()) return std::nullopt;
        return text;
    }
    if (!bytes && !html) return std::nullopt;
    std::string text = bytes ? Textkodierung::lies(*bytes) : std::string();
    if (isBinary(text)) return std::nullopt;
    if (html) return EmailParser::htmlToText(text);
    return text;
}

// ---- RTF ----------------------------------------------------------------------------
// The document's characters only: formatting, tables of fonts, colours and styles,
// pictures, fields' instructions and every other destination that holds no text are left out.

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string charsetOfCodePage(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 932: return "Shift_JIS";
        case 936: return "GBK";
        case 949: return "EUC-KR";
        case 950: return "Big5";
        case 10000: return "macintosh";
        case 437: return "IBM437";
        case 850: return "IBM850";
        default: return "windows-" + std::to_string(codePage);
    }
}

class RtfReader {
public:
    explicit RtfReader(std::string_view source) : source_(source) {}

    std::optional<std::string> read() {
        std::size_t start = 0;
        while (start < source_.size() && std::isspace(static_cast<unsigned char>(source_[start]))) ++start;
        if (source_.substr(start, 5) != "{\\rtf") return std::nullopt;
        pos_ = start;
        while (pos_ < source_.size()) {
            const char c = source_[pos_++];
            if (c == '{' || c == '}') pendingSkip_ = 0;  // a group also ends a Unicode fallback
            if (c == '{') {
                stack_.push_back(state_);
                state_.destinationStart = true;
            } else if (c == '}') {
                flushBytes();
                flushSurrogate();
                if (stack_.empty()) break;
                state_ = stack_.back();
                stack_.pop_back();
                if (stack_.empty()) break;  // the document's own group has ended
            } else if (c == '\\') {
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // line ends in the source carry no meaning
            } else {
                state_.destinationStart = false;
                if (!skipFallback()) byte(static_cast<unsigned char>(c));
            }
        }
        flushBytes();
        flushSurrogate();
        return text_;
    }

private:
    struct State {
        bool skip = false;
        bool destinationStart = false;  // nothing but control words since the group opened
        int unicodeSkip = 1;
    };

    void controlSequence() {
        if (pos_ >= source_.size()) return;
        const char c = source_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        std::size_t wordStart = pos_;
        while (pos_ < source_.size() && std::isalpha(static_cast<unsigned char>(source_[pos_]))) ++pos_;
        std::string word(source_.substr(wordStart, pos_ - wordStart));
        std::optional<long> parameter;
        std::size_t numberStart = pos_;
        if (pos_ < source_.size() && source_[pos_] == '-') ++pos_;
        std::size_t digitsStart = pos_;
        while (pos_ < source_.size() && pos_ - digitsStart < 10 &&
               std::isdigit(static_cast<unsigned char>(source_[pos_])))
            ++pos_;
        if (pos_ > digitsStart) {
            parameter = std::stol(std::string(source_.substr(numberStart, pos_ - numberStart)));
        } else {
            pos_ = numberStart;
        }
        if (pos_ < source_.size() && source_[pos_] == ' ') ++pos_;
        controlWord(word, parameter);
    }

    void controlSymbol(char c) {
        const bool atStart = state_.destinationStart;
        state_.destinationStart = false;
        switch (c) {
            case '*':
                if (atStart) state_.skip = true;
                return;
            case '\'': {
                if (pos_ + 2 > source_.size()) return;
                const std::string hex(source_.substr(pos_, 2));
                pos_ += 2;
                char* end = nullptr;
                const long value = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 2) return;
                if (!skipFallback()) byte(static_cast<unsigned char>(value));
                return;
            }
            case '\r':
            case '\n': character(U'\n'); return;
            case '~': character(U'\u00A0'); return;
            case '_': character(U'\u2011'); return;
            case '-': return;  // optional hyphen
            default:
                if (!skipFallback()) byte(static_cast<unsigned char>(c));  // \\ \{ \}
        }
    }

    void controlWord(const std::string& word, std::optional<long> parameter) {
        const bool atStart = state_.destinationStart;
        state_.destinationStart = false;
        static const std::vector<std::string_view> ignoredDestinations = {"fonttbl",
                                                                          "colortbl",
                                                                          "stylesheet",
                                                                          "info",
                                                                          "pict",
                                                                          "object",
                                                                          "header",
                                                                          "headerl",
                                                                          "headerr",
                                                                          "headerf",
                                                                          "footer",
                                                                          "footerl",
                                                                          "footerr",
                                                                          "footerf",
                                                                          "fldinst",
                                                                          "listtable",
                                                                          "listoverridetable",
                                                                          "rsidtbl",
                                                                          "generator",
                                                                          "filetbl",
                                                                          "revtbl",
                                                                          "xmlnstbl",
                                                                          "themedata",
                                                                          "colorschememapping",
                                                                          "datastore",
                                                                          "latentstyles",
                                                                          "pgdsctbl",
                                                                          "nonshppict",
                                                                          "bkmkstart",
                                                                          "bkmkend",
                                                                          "template",
                                                                          "userprops"};
        if (atStart &&
            std::find(ignoredDestinations.begin(), ignoredDestinations.end(), word) != ignoredDestinations.end()) {
            state_.skip = true;
            return;
        }
        if (word == "bin") {
            const long count = std::max(0L, parameter.value_or(0));
            pos_ = std::min(source_.size(), pos_ + static_cast<std::size_t>(count));
            return;
        }
        if (word == "ansicpg" && parameter) {
            charset_ = charsetOfCodePage(static_cast<int>(*parameter));
            return;
        }
        if (word == "uc") {
            state_.unicodeSkip = static_cast<int>(std::clamp(parameter.value_or(1), 0L, 10L));
            return;
        }
        if (word == "u" && parameter) {
            long value = *parameter;
            if (value < 0) value += 65536;
            unicode(static_cast<char32_t>(std::clamp(value, 0L, 65535L)));
            pendingSkip_ = state_.unicodeSkip;
            return;
        }
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            character(U'\n');
        } else if (word == "tab" || word == "cell") {
            character(U'\t');
        } else if (word == "emdash") {
            character(U'\u2014');
        } else if (word == "endash") {
            character(U'\u2013');
        } else if (word == "bullet") {
            character(U'\u2022');
        } else if (word == "lquote") {
            character(U'\u2018');
        } else if (word == "rquote") {
            character(U'\u2019');
        } else if (word == "ldblquote") {
            character(U'\u201C');
        } else if (word == "rdblquote") {
            character(U'\u201D');
        }
    }

    // After \uN the next characters stand in for readers without Unicode; they are dropped.
    bool skipFallback() {
        if (pendingSkip_ <= 0) return false;
        --pendingSkip_;
        return true;
    }

    void byte(unsigned char b) {
        if (state_.skip) return;
        if (b < 0x80 && bytes_.empty()) {
            flushSurrogate();
            text_ += static_cast<char>(b);
            return;
        }
        flushSurrogate();
        bytes_ += static_cast<char>(b);
    }

    void character(char32_t c) {
        pendingSkip_ = 0;
        if (state_.skip) return;
        flushBytes();
        flushSurrogate();
        text_ += utf8Of(c);
    }

    void unicode(char32_t c) {
        if (state_.skip) return;
        flushBytes();
        if (c >= 0xD800 && c < 0xDC00) {
            flushSurrogate();
            highSurrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c < 0xE000) {
            if (highSurrogate_) {
                text_ += utf8Of(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00));
                highSurrogate_ = 0;
            } else {
                text_ += utf8Of(U'\uFFFD');
            }
            return;
        }
        flushSurrogate();
        text_ += utf8Of(c);
    }

    void flushSurrogate() {
        if (!highSurrogate_) return;
        text_ += utf8Of(U'\uFFFD');
        highSurrogate_ = 0;
    }

    // Code-page bytes and a lone high surrogate never wait at the same time.
    void flushBytes() {
        if (bytes_.empty()) return;
        text_ += Textkodierung::lies(std::string_view(bytes_), charset_);
        bytes_.clear();
    }

    std::string_view source_;
    std::size_t pos_ = 0;
    State state_;
    std::vector<State> stack_;
    std::string charset_ = "windows-1252";
    std::string bytes_;  // code-page bytes not yet decoded
    std::string text_;
    int pendingSkip_ = 0;
    char32_t highSurrogate_ = 0;
};

std::optional<std::string> rtfFileText(const fs::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes) return std::nullopt;
    return ChatAttachments::rtfText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

std::optional<Data> ChatAttachments::downscaledJPEG(const Data& image, double maxDimension) {
    return platform::ImageBands::downscaledJPEG(image, maxDimension, 80);
}

std::optional<std::string> ChatAttachments::extractAttachmentText(const std::filesystem::path& file) {
    const std::string ext = lowerExtension(file);
    if (ext == "eml" || ext == "msg") {
        // A mail file that cannot be read at all is left to the text reader below.
        if (auto bytes = readWholeFile(file)) return mailText(ext, *bytes);
    } else if (ext == "pdf") {
        return pdfText(file);
    } else if (ext == "docx" || ext == "odt" || ext == "xlsx" || ext == "pptx") {
        try {
            return OfficeTextExtractor::extractText(file);
        } catch (...) {
            return std::nullopt;
        }
    } else if (ext == "pages" || ext == "numbers" || ext == "key") {
        return previewText(file);
    } else if (ext == "rtf") {
        return rtfFileText(file);
    } else if (ext == "html" || ext == "htm") {
        return textOrImageText(file, true);
    }
    return textOrImageText(file, false);
}

std::optional<std::string> ChatAttachments::imageText(const Data& image) {
    try {
        const auto languages = Lesesprachen::vorgabe();
        const auto rows = Formularraster::zeilen(image, languages);
        if (rows.size() >= 2) return Formularraster::alsText(rows, false);
        return OCRService::recognizeTextString(image, languages, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> ChatAttachments::rtfText(std::string_view source) {
    return RtfReader(source).read();
}

std::vector<RAGSource> ChatAttachments::decodeSources(const std::optional<std::string>& json) {
    if (!json) return {};
    try {
        return RAGSource::decodeList(*json);
    } catch (...) {
        return {};
    }
}

bool ChatAttachments::isMailFile(const std::filesystem::path& file) {
    const std::string ext = lowerExtension(file);
    return ext == "eml" || ext == "msg";
}

}  // namespace kelvane
