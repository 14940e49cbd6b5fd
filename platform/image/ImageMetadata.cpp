/*
 * Turns the bytes of a picture into JSON dictionaries. exiv2 opens the bytes, then read() walks
 * its EXIF, IPTC and XMP entries, converting and renaming them on the way. When exiv2 gives no
 * image or throws, the result is built from the declared pixel size and the JFIF header alone. The
 * converting helpers share one convention: JSON null means "no value", and put() drops it, so a
 * missing key and an unusable value look the same to callers. The lookup tables are function-local
 * statics, filled on first use and only read afterwards.
 */
#include "platform/image/ImageMetadata.h"

#include "platform/paths/AtomicFile.h"

// exiv2 0.27 hands out std::auto_ptr; the warning is about its headers, not our use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "platform/image/Exiv2Picture.h"
#include "platform/image/Picture.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kelvane::platform {

namespace {

using nlohmann::json;

bool isRational(Exiv2::TypeId t) {
    return t == Exiv2::unsignedRational || t == Exiv2::signedRational;
}
bool isInteger(Exiv2::TypeId t) {
    return t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong ||
           t == Exiv2::signedByte || t == Exiv2::signedShort || t == Exiv2::signedLong;
}
bool isFloat(Exiv2::TypeId t) {
    return t == Exiv2::tiffFloat || t == Exiv2::tiffDouble;
}

// Strips trailing spaces as well as NULs, since fixed-width camera fields are often padded: "ACME
// \0" becomes "ACME". A field of nothing but padding becomes an empty string, which is not null
// and is therefore still stored.
std::string withoutTrailingNul(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

// A zero denominator gives NAN instead of a division, so callers must test with std::isfinite
// before using the result. 1/250 gives 0.004, 0/0 gives NAN.
double rationalValue(const Exiv2::Value& value, long i) {
    const auto r = value.toRational(i);
    if (r.second == 0) return NAN;
    return static_cast<double>(r.first) / static_cast<double>(r.second);
}

// One element of a numeric value, or null when it is not finite.
json element(const Exiv2::Value& value, long i) {
    const Exiv2::TypeId t = value.typeId();
    // Integers leave before the floating-point path so that they stay JSON integers: 400 is
    // written as 400, not 400.0.
    if (isInteger(t)) return static_cast<std::int64_t>(value.toLong(i));
    const double d = isRational(t) ? rationalValue(value, i) : static_cast<double>(value.toFloat(i));
    if (!std::isfinite(d)) return nullptr;
    return d;
}

// The value as the dictionaries hold it: text, a number, or a list of numbers. Raw bytes
// (undefined, comments) and values that do not convert give null and are left out.
json converted(const Exiv2::Value& value, bool alwaysList = false) {
    const Exiv2::TypeId t = value.typeId();
    // Text is returned whole, so alwaysList has no effect on it.
    if (t == Exiv2::asciiString || t == Exiv2::string) return withoutTrailingNul(value.toString());
    if (!isInteger(t) && !isRational(t) && !isFloat(t)) return nullptr;
    const long n = value.count();
    if (n <= 0) return nullptr;
    // A single number is stored bare unless the caller asks for a list: 400 gives 400, or [400]
    // with alwaysList. A bare element may be null here, and put() then leaves the key out.
    if (n == 1 && !alwaysList) return element(value, 0);
    json list = json::array();
    // Elements without a finite value are skipped, so the list can be shorter than count() and
    // later positions move up: 24/1, 70/1, 0/0, 0/0 gives [24.0, 70.0]. If none survive, the
    // result is an empty list rather than null, and the key is stored.
    for (long i = 0; i < n; ++i)
        if (auto e = element(value, i); !e.is_null()) list.push_back(std::move(e));
    return list;
}

// Writing a key twice keeps the later value; a null leaves an earlier value in place.
void put(json& dictionary, const std::string& key, json value) {
    if (!value.is_null()) dictionary[key] = std::move(value);
}

// From exiv2's tag name to the key used in the exif dictionary. A tag that is not listed keeps
// exiv2's name.
const std::map<std::string, std::string>& exifNames() {
    static const std::map<std::string, std::string> names{
        {"FocalLengthIn35mmFilm", "FocalLenIn35mmFilm"},
        {"SubSecTime", "SubsecTime"},
        {"SubSecTimeOriginal", "SubsecTimeOriginal"},
        {"SubSecTimeDigitized", "SubsecTimeDigitized"},
        {"ISOSpeed", "ISOSpeed"},
    };
    return names;
}

// Tags whose value is a list even when the file holds a single number, so readers need not handle
// two shapes. read() passes the name after renaming, so entries here must be the renamed form.
bool isListTag(const std::string& name) {
    return name == "ISOSpeedRatings" || name == "SubjectArea" || name == "LensSpecification";
}

// The tags admitted to the tiff dictionary, under exiv2's own names. An "Image" entry that is not
// listed is dropped, so a new tag has to be added here to show up.
const std::vector<std::string>& tiffTags() {
    static const std::vector<std::string> tags{"Make",
                                               "Model",
                                               "Software",
                                               "DateTime",
                                               "Orientation",
                                               "XResolution",
                                               "YResolution",
                                               "ResolutionUnit",
                                               "Artist",
                                               "Copyright",
                                               "ImageDescription",
                                               "HostComputer",
                                               "Compression",
                                               "PhotometricInterpretation",
                                               "WhitePoint",
                                               "PrimaryChromaticities",
                                               "TileWidth",
                                               "TileLength"};
    return tags;
}

// Degrees, minutes and seconds as unsigned decimal degrees.
json degrees(const Exiv2::Value& value) {
    if (!isRational(value.typeId()) || value.count() < 1) return nullptr;
    double result = 0;
    double scale = 1;
    // The scale goes 1, 60, 3600: 48/1, 51/1, 30/1 gives 48 + 51/60 + 30/3600 = 48.8583. One or
    // two parts are enough, so 48/1, 515/10 gives the same; parts after the third are ignored.
    for (long i = 0; i < value.count() && i < 3; ++i) {
        const double part = rationalValue(value, i);
        // One unusable part discards the whole coordinate, because a position without its minutes
        // would look valid and be wrong.
        if (!std::isfinite(part)) return nullptr;
        result += part / scale;
        scale *= 60;
    }
    return std::fabs(result);
}

void readGPS(const Exiv2::Exifdatum& datum, json& gps) {
    const std::string tag = datum.tagName();
    const Exiv2::Value& value = datum.value();
    // Tested before the prefix is cut, since the key keeps "GPS" and loses "ID" instead. Bytes 2,
    // 3, 0, 0 become [2, 3, 0, 0].
    if (tag == "GPSVersionID") return put(gps, "GPSVersion", converted(value, true));
    // "GPSLatitudeRef" becomes "LatitudeRef"; a tag without the prefix keeps its name.
    std::string name = tag.rfind("GPS", 0) == 0 ? tag.substr(3) : tag;
    if (name == "Latitude" || name == "Longitude" || name == "DestLatitude" || name == "DestLongitude")
        return put(gps, name, degrees(value));
    if (name == "TimeStamp") {
        if (!isRational(value.typeId()) || value.count() != 3) return;
        const double h = rationalValue(value, 0), m = rationalValue(value, 1), s = rationalValue(value, 2);
        if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s)) return;
        char buffer[32];
        // The field width of 5 counts the point and both decimals, so seconds get their leading
        // zero too: 9, 5, 7.5 gives "09:05:07.50".
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%05.2f", static_cast<int>(h), static_cast<int>(m), s);
        return put(gps, name, std::string(buffer));
    }
    put(gps, name, converted(value));
}

const std::map<std::string, std::string>& iptcNames() {
    static const std::map<std::string, std::string> names{
        {"Caption", "Caption/Abstract"},
        {"ProvinceState", "Province/State"},
        {"CountryCode", "Country/PrimaryLocationCode"},
        {"CountryName", "Country/PrimaryLocationName"},
        {"Copyright", "CopyrightNotice"},
        {"Writer", "Writer/Editor"},
        {"SuppCategory", "SupplementalCategory"},
        {"TransmissionReference", "OriginalTransmissionReference"},
    };
    return names;
}

// IPTC fields that may repeat. The name is compared after iptcNames() has been applied, hence
// "SupplementalCategory" and not exiv2's "SuppCategory".
bool isIptcList(const std::string& name) {
    return name == "Keywords" || name == "Byline" || name == "SupplementalCategory" || name == "BylineTitle" ||
           name == "Contact";
}

// The JFIF header of a JPEG (APP0 "JFIF\0"), and whether a progressive frame follows.
void readJFIF(std::span<const std::uint8_t> b, json& jfif) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return;
    std::size_t i = 2;
    bool progressive = false;
    bool found = false;
    // A segment is 0xFF, a marker byte and a big-endian length, four bytes that must be present
    // before they are read.
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const std::uint8_t marker = b[i + 1];
        // Stops at the end of the image or the start of a scan: compressed data follows a scan
        // header and has no segment lengths to step over.
        if (marker == 0xD9 || marker == 0xDA) break;
        const std::size_t length = (static_cast<std::size_t>(b[i + 2]) << 8) | b[i + 3];
        // The length counts its own two bytes but not the marker, so less than 2 is malformed. The
        // second test keeps the payload reads below inside the buffer.
        if (length < 2 || i + 2 + length > b.size()) break;
        const std::uint8_t* s = b.data() + i + 4;
        // Length 16 is the two length bytes plus 14 of payload, which covers s[11], the last byte
        // read. Five bytes are compared, so the literal's closing NUL is part of the match.
        if (marker == 0xE0 && length >= 16 && std::equal(s, s + 5, "JFIF")) {
            found = true;
            jfif["JFIFVersion"] = json::array({s[5], s[6]});
            jfif["DensityUnit"] = s[7];
            // Big-endian: bytes 0x01, 0x2C give 300.
            jfif["XDensity"] = (s[8] << 8) | s[9];
            jfif["YDensity"] = (s[10] << 8) | s[11];
        }
        if (marker == 0xC2) progressive = true;
        i += 2 + length;
    }
    // Written only together with a JFIF header, so for a JPEG without one the dictionary stays
    // empty, progressive or not.
    if (found) jfif["IsProgressive"] = progressive;
}

// Does not call readMetadata() itself, so the image must arrive with its metadata loaded. Entries
// from groups other than the three tested, such as thumbnails and maker notes, are passed over.
ImageMetadata read(Exiv2::Image& image, std::span<const std::uint8_t> bytes) {
    ImageMetadata result;
    for (const auto& datum : image.exifData()) {
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        if (group == "Photo") {
            if (tag == "ExifVersion" || tag == "FlashpixVersion") continue;
            const auto renamed = exifNames().find(tag);
            const std::string name = renamed == exifNames().end() ? tag : renamed->second;
            put(result.exif, name, converted(datum.value(), isListTag(name)));
        } else if (group == "Image") {
            for (const auto& known : tiffTags())
                if (known == tag) put(result.tiff, tag, converted(datum.value()));
        } else if (group == "GPSInfo") {
            readGPS(datum, result.gps);
        }
    }
    for (const auto& datum : image.iptcData()) {
        if (datum.recordName() != "Application2") continue;
        const auto renamed = iptcNames().find(datum.tagName());
        const std::string name = renamed == iptcNames().end() ? datum.tagName() : renamed->second;
        const std::string text = withoutTrailingNul(datum.toString());
        if (isIptcList(name)) {
            // exiv2 lists a repeated field as separate entries, so two "Keywords" entries are
            // gathered into one list. For a field that is not a list the last entry wins.
            if (!result.iptc.contains(name)) result.iptc[name] = json::array();
            result.iptc[name].push_back(text);
        } else {
            result.iptc[name] = text;
        }
    }
    for (const auto& datum : image.xmpData()) {
        const std::string name = datum.tagName();
        // Only top-level properties: struct fields and array items carry a path.
        if (name.find('/') != std::string::npos || name.find('[') != std::string::npos) continue;
        const std::string key = datum.groupName() + ":" + name;
        const Exiv2::Value& value = datum.value();
        const Exiv2::TypeId t = value.typeId();
        if (t == Exiv2::langAlt) {
            json list = json::array();
            // Collects the texts of all languages and drops the language codes. If the cast fails
            // the list stays empty and the property is left out.
            if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&value))
                for (const auto& [language, text] : alt->value_) list.push_back(text);
            if (!list.empty()) result.xmp[key] = std::move(list);
        } else if (t == Exiv2::xmpBag || t == Exiv2::xmpSeq || t == Exiv2::xmpAlt) {
            json list = json::array();
            for (long i = 0; i < value.count(); ++i) list.push_back(value.toString(i));
            if (!list.empty()) result.xmp[key] = std::move(list);
        } else if (t == Exiv2::xmpText) {
            const auto* text = dynamic_cast<const Exiv2::XmpTextValue*>(&value);
            // A struct or array without items has a type marker and no text of its own.
            if (text && text->xmpStruct() == Exiv2::XmpValue::xsNone && text->xmpArrayType() == Exiv2::XmpValue::xaNone)
                result.xmp[key] = value.toString();
        }
    }
    if (image.mimeType() == "image/jpeg") readJFIF(bytes, result.jfif);
    const int width = image.pixelWidth();
    const int height = image.pixelHeight();
    // Set together or not at all, which keeps the header's promise. The Orientation tag is not
    // applied to them.
    if (width > 0 && height > 0) {
        result.pixelWidth = width;
        result.pixelHeight = height;
    }
    return result;
}

std::optional<ImageMetadata> withoutMetadataBlocks(std::span<const std::uint8_t> bytes) {
    // declaredSize takes a vector, so the span is copied. If no size can be read either, the bytes
    // do not count as a picture and the caller gets nothing.
    const auto size = Picture::declaredSize(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (!size || size->width <= 0 || size->height <= 0) return std::nullopt;
    ImageMetadata result;
    result.pixelWidth = size->width;
    result.pixelHeight = size->height;
    // There is no exiv2 image to ask for a MIME type here, so the JPEG signature decides.
    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) readJFIF(bytes, result.jfif);
    return result;
}

}  // namespace

std::optional<ImageMetadata> readImageMetadata(std::span<const std::uint8_t> bytes) {
    try {
        Exiv2::Image::AutoPtr image = openExiv2Picture(bytes);
        // A picture exiv2 does not take (a GIF, for one) still has its size.
        if (image.get() == nullptr) return withoutMetadataBlocks(bytes);
        // If exiv2 throws partway through, what read() had gathered is lost with its local result,
        // and the fallback starts afresh.
        return read(*image, bytes);
    } catch (...) {
        // exiv2 throws for unknown formats and damaged files alike. A picture whose metadata
        // block is damaged still has its size: that is read, the block left out.
        return withoutMetadataBlocks(bytes);
    }
}

std::optional<ImageMetadata> readImageMetadata(const std::filesystem::path& file) {
    const auto bytes = AtomicFile::readBytes(file, AtomicFile::maximumDocumentBytes);
    if (!bytes) return std::nullopt;
    // The span does not own the data; bytes lives until the call has returned.
    return readImageMetadata(std::span<const std::uint8_t>(*bytes));
}

}  // namespace kelvane::platform

#pragma GCC diagnostic pop
