/*
 * Turns a list of tag rules into JSON text and back, and reports each failure as an error with a
 * ready-made sentence. Writing goes from the constructor, which stamps the record with the app
 * name, format and kind, through toJSON to encoded. Reading goes through read, which first lets
 * decode check the shape of the data and then judges whether the content is acceptable. Code that
 * imports a file should call read, since decode alone also returns records of another app, a newer
 * format or an empty list.
 */
#include "content/defaults/DocumentTypeArchive.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/PositionalFormat.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace kelvane {

DocumentTypeExchangeError DocumentTypeExchangeError::unsupportedFormat(std::int64_t format) {
    return DocumentTypeExchangeError(
        Case::unsupportedFormat, format,
        PositionalFormat::format("This file uses document-type format %d, which this version cannot read.", {format}));
}

DocumentTypeExchangeError DocumentTypeExchangeError::notADocumentTypeFile() {
    return DocumentTypeExchangeError(Case::notADocumentTypeFile, 0, "This file is not a Kelvane document-type export.");
}

DocumentTypeExchangeError DocumentTypeExchangeError::empty() {
    return DocumentTypeExchangeError(Case::empty, 0, "The file contains no document types.");
}

DocumentTypeExchangeError DocumentTypeExchangeError::unreadable(bool keyMissing) {
    return DocumentTypeExchangeError(Case::unreadable, 0,
                                     keyMissing ? "The data couldn't be read because it is missing."
                                                : "The data couldn't be read because it isn't in the correct format.");
}

DocumentTypeArchive::DocumentTypeArchive(std::vector<TagRule> types, std::optional<std::string> appVersion,
                                         std::optional<std::string> platform, Date exportedAt)
    : app(appName),
      format(currentFormat),
      kind(kindDocumentTypes),
      appVersion(std::move(appVersion)),
      platform(std::move(platform)),
      exportedAt(iso8601(exportedAt)),
      types(std::move(types)) {}

std::string DocumentTypeArchive::iso8601(Date date) {
    // floor and not a plain cast, which would round towards zero: half a second before 1970 is
    // -0.5 and must become -1, giving 1969-12-31T23:59:59Z, not 1970-01-01T00:00:00Z.
    std::time_t seconds = static_cast<std::time_t>(std::floor(secondsSince1970(date)));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // A date with a four-digit year takes 20 characters plus the terminator. If the text did not
    // fit, strftime would return 0 and the result would be an empty string.
    char buffer[32];
    std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buffer, length);
}

nlohmann::json DocumentTypeArchive::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    json["app"] = app;
    json["format"] = format;
    json["kind"] = kind;
    // An unknown value leaves its key out instead of writing null; decode reads both forms as
    // nullopt.
    if (appVersion) json["appVersion"] = *appVersion;
    if (platform) json["platform"] = *platform;
    json["exportedAt"] = exportedAt;
    json["types"] = TagRule::listToJSON(types);
    return json;
}

std::string DocumentTypeArchive::encoded() const {
    // nlohmann keeps object keys sorted and never escapes "/".
    return toJSON().dump(2);
}

DocumentTypeArchive DocumentTypeArchive::decode(std::string_view data) {
    auto json = CoreJSON::readOutside(data);
    // Valid JSON that is not an object, such as an array, is refused here, because the key lookups
    // below need an object.
    if (json.is_discarded() || !json.is_object()) throw DocumentTypeExchangeError::unreadable(false);

    auto requiredString = [&](const char* key) {
        auto it = json.find(key);
        // A null counts as a missing key, so it gets the other sentence than a value of the wrong
        // type.
        if (it == json.end() || it->is_null()) throw DocumentTypeExchangeError::unreadable(true);
        if (!it->is_string()) throw DocumentTypeExchangeError::unreadable(false);
        return it->get<std::string>();
    };
    auto optionalString = [&](const char* key) -> std::optional<std::string> {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) throw DocumentTypeExchangeError::unreadable(false);
        return it->get<std::string>();
    };

    DocumentTypeArchive archive;
    archive.app = requiredString("app");
    auto format = json.find("format");
    if (format == json.end() || format->is_null()) throw DocumentTypeExchangeError::unreadable(true);
    // Must come before the integer branch, which also accepts unsigned values: 9223372036854775808
    // would turn negative as an int64 and then pass as an old format in read.
    if (format->is_number_unsigned() && format->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        throw DocumentTypeExchangeError::unreadable(false);
    } else if (format->is_number_integer()) {
        archive.format = format->get<std::int64_t>();
    } else if (format->is_number_float() && std::isfinite(format->get<double>()) &&
               std::trunc(format->get<double>()) == format->get<double>() && std::fabs(format->get<double>()) < 9e15) {
        // Accepts 1.0 as 1, while 1.5 is refused. The bound lies below 2^53, so the double still
        // holds each whole number exactly and the cast cannot overflow.
        archive.format = static_cast<std::int64_t>(format->get<double>());
    } else {
        throw DocumentTypeExchangeError::unreadable(false);
    }
    archive.kind = requiredString("kind");
    archive.appVersion = optionalString("appVersion");
    archive.platform = optionalString("platform");
    archive.exportedAt = requiredString("exportedAt");
    auto types = json.find("types");
    if (types == json.end() || types->is_null()) throw DocumentTypeExchangeError::unreadable(true);
    auto list = TagRule::listFromJSON(*types);
    if (!list) throw DocumentTypeExchangeError::unreadable(false);
    archive.types = std::move(*list);
    return archive;
}

DocumentTypeArchive DocumentTypeArchive::read(std::string_view data) {
    DocumentTypeArchive archive = decode(data);
    // Checked before the format, because a format number means something only in our own files: a
    // foreign file with format 5 is reported as foreign, not as too new.
    if (archive.app != appName || archive.kind != kindDocumentTypes)
        throw DocumentTypeExchangeError::notADocumentTypeFile();
    if (archive.format > currentFormat) throw DocumentTypeExchangeError::unsupportedFormat(archive.format);
    if (archive.types.empty()) throw DocumentTypeExchangeError::empty();
    return archive;
}

}  // namespace kelvane
