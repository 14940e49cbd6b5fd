// The shared work of the "analyze" action: which analysis runs for a file, which of its
// results reach the caller under which keys, and when the field extraction runs; and the
// verb `kelvane analyze FILE [--prompt TEXT] [--type NAME] [--no-extract] [--include-data]`
// that prints the result as pretty JSON with sorted keys.
#pragma once

#include "Kelvane/shortcuts/DocumentAnalysis.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/JudgedFields.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class LogManager;

class KurzbefehlFehler : public Error {
public:
    enum class Case { nurPDFOderBild, leereDatei, leereFrage, keinSpeicher };
    explicit KurzbefehlFehler(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

struct Kurzbefehle {
    //! The field extraction: the document type, the text, the codes, the image and its MIME
    //! type, the recognised text. None when the type has no extraction prompt; the fields as
    //! the judge let them through otherwise.
    using Extractor = std::function<std::optional<JudgedFields>(
        const std::optional<std::string>& documentType, const std::string& text,
        const std::vector<BarcodeHit>& barcodes, const std::optional<Data>& imageData, const std::string& imageMimeType,
        const std::optional<std::string>& ocrText)>;

    struct Services {
        std::shared_ptr<DocumentAnalysis> analysis;
        LogManager& log;
        Extractor extract;
    };
    //! The program's: the installed analysis, the shared log, the document extractor.
    static Services standard();

    //! `typ`: a MIME type, else the one the file name's extension suggests.
    static nlohmann::json analysiere(const Data& data, const std::optional<std::string>& typ,
                                     const std::string& dateiname, const std::optional<std::string>& documentType,
                                     bool extract, bool includeData, const std::optional<std::string>& prompt,
                                     Services& services, bool* replyUnused = nullptr);

    //! Pretty-printed with sorted keys; "{}" when it cannot be written.
    static std::string jsonText(const nlohmann::json& result);

    struct Output {
        std::string standardOutput;
        std::string standardError;
        int exitStatus = 0;
    };
    static constexpr const char* usage =
        "usage: kelvane analyze FILE [--prompt TEXT] [--type NAME] [--no-extract] [--include-data]\n";
    //! What `arguments` after "analyze" ask for; read before anything is made on disk.
    struct AnalyzeUse {
        std::string file;
        std::optional<std::string> prompt;
        std::optional<std::string> type;
        bool extract = true;
        bool includeData = false;
    };
    //! The use, or the refusal of a use the verb does not take (status 2).
    static std::variant<AnalyzeUse, Output> readAnalyzeUse(const std::vector<std::string>& arguments);
    //! The verb, `arguments` after "analyze"; a relative FILE is read from `cwd`.
    static Output analyze(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                          Services& services);
};

}  // namespace kelvane
