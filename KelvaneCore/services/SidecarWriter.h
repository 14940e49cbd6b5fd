// The small file left beside a processed loose document with what was found in it, for
// other programs to pick up: JSON (pretty-printed, keys sorted) or CSV (a header record
// and one value record, CR LF). An existing file is never overwritten: the first free
// name of "base.ext", "base (1).ext", "base (2).ext" … is created exclusively.
#pragma once

#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/SandboxFolderAccess.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

enum class SidecarFormat { none, json, csv };

inline constexpr std::array<SidecarFormat, 3> allSidecarFormats = {SidecarFormat::none, SidecarFormat::json,
                                                                   SidecarFormat::csv};
std::string_view rawValue(SidecarFormat format);
//! "none", "json" or "csv", case-sensitively; any other text gives nothing.
std::optional<SidecarFormat> sidecarFormatFromRaw(std::string_view raw);

class SidecarError : public Error {
public:
    enum class Case { notEncodable, writeFailed };
    SidecarError(Case c, std::string sentence, int code = 0) : Error(std::move(sentence)), case_(c), code_(code) {}
    Case kind() const { return case_; }
    //! The errno of a failed write.
    int code() const { return code_; }

private:
    Case case_;
    int code_;
};

struct SidecarWriter {
    struct Payload {
        std::string filename;
        //! As the judge let it through: a sidecar carries no type it did not see.
        std::optional<JudgedValue> documentType;
        std::vector<std::string> tags;
        std::vector<BarcodeHit> barcodes;
        //! As the judge let the model's fields through, with the program's own entries; keys
        //! in byte order, which for UTF-8 is the order of Unicode scalar values.
        std::optional<JudgedFields> extraction;
        std::map<std::string, nlohmann::json> imageMetadata;
        std::optional<std::string> text;
    };

    //! Writes the sidecar beside `document` and returns its path; nothing for `none`.
    //! When the folder refuses the write, asks `access` once and retries once.
    //! Throws SidecarError. Blocking.
    static std::optional<std::filesystem::path> write(const Payload& payload, const std::filesystem::path& document,
                                                      SidecarFormat format,
                                                      SandboxFolderAccess& access = SandboxFolderAccess::shared());

    //! The JSON form (throws SidecarError::notEncodable for text that is not UTF-8).
    static std::string jsonBytes(const Payload& payload);
    static std::string csvBytes(const Payload& payload);
    //! A field quoted when it holds a comma, a double quote, LF or CR.
    static std::string csvField(std::string_view field);
    //! A map value as one CSV cell (text plain, numbers without ".0", lists/maps compact JSON).
    static std::string csvCell(const nlohmann::json& value);
    //! Makes the sidecar at `sidecar` (".json" or ".csv") name the document `to` where it named
    //! `from`, the rest of it unchanged, once the document was moved under another name. False,
    //! and the file as it was, when it names another document or cannot be read or replaced.
    static bool renameDocument(const std::filesystem::path& sidecar, std::string_view from, std::string_view to);
    //! The n-th candidate name: "base.ext" for 0, "base (n).ext" after.
    static std::string candidateName(const std::string& base, const std::string& extension, int n);
};

}  // namespace kelvane
