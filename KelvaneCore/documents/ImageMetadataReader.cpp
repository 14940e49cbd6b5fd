/*
 * Turns an image's metadata into a JSON tree free of nulls, and turns such a tree into short text
 * lines. Both read overloads end in tree(), which cleans every group and drops the empty ones.
 * summary works on the JSON alone and reaches values through feld, dictionary, zahl and text,
 * which answer a missing or wrongly typed value with nothing, so a line or part is left out
 * instead of an exception being thrown. The order of the blocks in summary is the order of the
 * lines.
 */
#include "KelvaneCore/documents/ImageMetadataReader.h"

#include "KelvaneCore/documents/Muster.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "platform/image/ImageMetadata.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kelvane {

namespace {

using nlohmann::json;

// Keeps Strings, numbers, lists and objects; anything else (null) is left out.
std::optional<json> sanitize(const json& value) {
    if (value.is_object()) {
        // A null inside shrinks its container but does not remove it: {"a": {"b": null}} becomes
        // {"a": {}}.
        json out = json::object();
        for (const auto& [key, inner] : value.items())
            if (auto cleaned = sanitize(inner)) out[key] = std::move(*cleaned);
        return out;
    }
    if (value.is_array()) {
        // Dropping a null moves later elements forward, so [1, null, 3] becomes [1, 3].
        json out = json::array();
        for (const auto& inner : value)
            if (auto cleaned = sanitize(inner)) out.push_back(std::move(*cleaned));
        return out;
    }
    if (value.is_string() || value.is_number() || value.is_boolean()) return value;
    return std::nullopt;
}

json tree(const std::optional<platform::ImageMetadata>& metadata) {
    json result = json::object();
    if (!metadata) return result;
    const std::pair<const char*, const json*> dictionaries[] = {{"exif", &metadata->exif}, {"gps", &metadata->gps},
                                                                {"iptc", &metadata->iptc}, {"tiff", &metadata->tiff},
                                                                {"jfif", &metadata->jfif}, {"png", &metadata->png}};
    for (const auto& [name, dictionary] : dictionaries) {
        auto cleaned = sanitize(*dictionary);
        if (cleaned && cleaned->is_object() && !cleaned->empty()) result[name] = std::move(*cleaned);
    }
    // The size is written as a pair or not at all, so a reader of the tree never meets one side
    // alone.
    if (metadata->pixelWidth && metadata->pixelHeight) {
        result["pixelWidth"] = *metadata->pixelWidth;
        result["pixelHeight"] = *metadata->pixelHeight;
    }
    if (auto xmp = sanitize(metadata->xmp); xmp && xmp->is_object() && !xmp->empty()) result["xmp"] = std::move(*xmp);
    return result;
}

// Gives a number for JSON numbers, booleans (1 or 0) and strings that are numeric from first to
// last character: "2.8" gives 2.8, while "1/60" and "2.8 " give nothing.
std::optional<double> zahl(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        // strtod would skip leading white space by itself, and for an empty string its end pointer
        // would equal the end of the text, which would pass as 0.
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old value
        // would be taken for a failure.
        errno = 0;
        // strtod reads a point as the decimal separator only in the C locale, which the
        // process keeps for numbers (the window puts it back after Qt applied the user's).
        const double d = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || errno == ERANGE) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

// The pointer refers into the dictionary given, so it holds only while that JSON lives and stays
// unchanged.
const json* feld(const json& dictionary, const char* key) {
    if (!dictionary.is_object()) return nullptr;
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

const json& dictionary(const json& tree, const char* key) {
    // A static object lets a missing group be returned by reference and searched like an empty
    // one.
    static const json empty = json::object();
    const json* value = feld(tree, key);
    return value && value->is_object() ? *value : empty;
}

std::optional<std::string> text(const json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Whole numbers that the lines show; values beyond the 64-bit range or not finite give
// nothing and the part is left out.
std::optional<long long> ganz(double value) {
    // Converting a double outside the range of long long is undefined, so the range is tested
    // first; 9.2e18 lies just below 2^63. The fraction is cut off, not rounded.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return static_cast<long long>(value);
}
std::optional<long long> rounded(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
    return std::llround(value);
}

std::string printf1(const char* format, double value) {
    // snprintf cuts the text at 63 characters, so a very large value cannot overrun the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

json ImageMetadataReader::read(const Data& bytes) {
    return tree(platform::readImageMetadata(std::span<const std::uint8_t>(bytes)));
}

json ImageMetadataReader::read(const std::filesystem::path& file) {
    return tree(platform::readImageMetadata(file));
}

std::vector<std::string> ImageMetadataReader::summary(const json& metadata) {
    std::vector<std::string> lines;
    const json& exif = dictionary(metadata, "exif");
    const json& tiff = dictionary(metadata, "tiff");
    const json& gps = dictionary(metadata, "gps");

    const json* captured = feld(exif, "DateTimeOriginal");
    // The fallbacks apply only when a key is absent. A DateTimeOriginal that is present but empty,
    // or no string, leaves the line out.
    if (!captured) captured = feld(exif, "DateTimeDigitized");
    if (!captured) captured = feld(tiff, "DateTime");
    if (const auto when = text(captured); when && !when->empty()) {
        std::string date = *when;
        const auto u = Muster::utf16(date);
        // A colon as fifth character marks the EXIF form: "2024:05:17 10:30:00" becomes
        // "2024-05-17 10:30:00". Text of another form is shown as it is.
        if (u.countChar32() >= 10 && u.char32At(u.moveIndex32(0, 4)) == ':') {
            const auto teil = [&u](std::int32_t von, std::int32_t anzahl) {
                // Positions count code points, and moveIndex32 turns them into UTF-16 offsets. A
                // negative count means up to the end.
                const std::int32_t start = u.moveIndex32(0, von);
                const std::int32_t ende = anzahl < 0 ? u.length() : u.moveIndex32(start, anzahl);
                return Muster::utf8(icu::UnicodeString(u, start, ende - start));
            };
            date = teil(0, 4) + "-" + teil(5, 2) + "-" + teil(8, -1);
        }
        lines.push_back("Captured: " + date);
    }

    const std::string make = textTrim::trimmedBlanks(text(feld(tiff, "Make")).value_or(""));
    const std::string model = textTrim::trimmedBlanks(text(feld(tiff, "Model")).value_or(""));
    if (!make.empty() || !model.empty()) {
        std::string camera;
        // The maker is not repeated when the model already begins with it, ignoring case: "Foo"
        // and "FOO X1" give "FOO X1". An empty maker is a prefix of everything, so the model then
        // stands alone.
        if (textTrim::small(model).starts_with(textTrim::small(make)))
            camera = model;
        else
            camera = model.empty() ? make : make.empty() ? model : make + " " + model;
        lines.push_back("Camera: " + camera);
    }

    if (const auto lens = text(feld(exif, "LensModel")); lens && !lens->empty()) lines.push_back("Lens: " + *lens);

    std::vector<std::string> parts;
    if (const auto f = zahl(feld(exif, "FNumber"))) parts.push_back(printf1("f/%.1f", *f));
    if (const auto t = zahl(feld(exif, "ExposureTime"))) {
        // Times under a second are shown as a fraction: 0.004 gives 1 / 0.004 = 250, so "1/250 s".
        // Zero is skipped because it has no reciprocal.
        if (*t < 1) {
            if (*t != 0)
                if (const auto n = rounded(1.0 / *t)) parts.push_back("1/" + std::to_string(*n) + " s");
        } else {
            parts.push_back(printf1("%.0f s", *t));
        }
    }
    if (const json* iso = feld(exif, "ISOSpeedRatings"); iso && iso->is_array() && !iso->empty())
        if (const auto n = zahl(&iso->front()))
            if (const auto whole = ganz(*n)) parts.push_back("ISO " + std::to_string(*whole));
    // The focal length converted to 35 mm film is preferred; the lens's own value is used only
    // when that one gives no number.
    auto focal = zahl(feld(exif, "FocalLenIn35mmFilm"));
    if (!focal) focal = zahl(feld(exif, "FocalLength"));
    if (focal)
        if (const auto mm = rounded(*focal)) parts.push_back(std::to_string(*mm) + " mm");
    if (!parts.empty()) {
        std::string line = "Exposure: ";
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
        lines.push_back(line);
    }

    // Only the lowest bit tells whether the flash fired: 9 (binary 1001) reads as fired, 16 as not
    // fired.
    if (const auto flash = zahl(feld(exif, "Flash")))
        if (const auto n = ganz(*flash))
            lines.push_back(std::string("Flash: ") + ((*n & 1) ? "fired" : "did not fire"));

    const auto latitude = zahl(feld(gps, "Latitude"));
    const auto longitude = zahl(feld(gps, "Longitude"));
    if (latitude && longitude) {
        double lat = *latitude, lon = *longitude;
        // The hemisphere is held apart from the number, so south and west turn the sign: 33.86
        // with "S" is shown as -33.86000.
        if (text(feld(gps, "LatitudeRef")) == std::optional<std::string>("S")) lat = -lat;
        if (text(feld(gps, "LongitudeRef")) == std::optional<std::string>("W")) lon = -lon;
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "GPS: %.5f, %.5f", lat, lon);
        std::string line = buffer;
        if (const auto altitude = zahl(feld(gps, "Altitude"))) line += printf1(", altitude %.0f m", *altitude);
        lines.push_back(line);
    }

    const auto width = zahl(feld(metadata, "pixelWidth"));
    const auto height = zahl(feld(metadata, "pixelHeight"));
    if (width && height) {
        const auto w = ganz(*width), h = ganz(*height);
        if (w && h) lines.push_back("Size: " + std::to_string(*w) + " × " + std::to_string(*h) + " px");
    }

    if (const auto software = text(feld(tiff, "Software")); software && !software->empty())
        lines.push_back("Software: " + *software);
    return lines;
}

}  // namespace kelvane
