// Which languages text recognition is asked to read: the recogniser's supported
// languages per level (asked once per process), the default list derived from the
// user's preferred languages, and the configuration of one recognition request.
#pragma once

#include "platform/ocr/TextRecognizer.h"

#include <string>
#include <vector>

namespace kelvane {

struct Lesesprachen {
    //! Used when the recogniser reports no languages for a level.
    static const std::vector<std::string>& fallback();

    //! The recogniser's languages at the accurate / fast level, in its order. Filled once
    //! on first use (safe for concurrent first use), never refreshed.
    static const std::vector<std::string>& unterstuetztGenau();
    static const std::vector<std::string>& unterstuetztSchnell();
    static const std::vector<std::string>& unterstuetzt(bool schnell);

    //! The default languages: the user's preferred languages of this moment mapped onto
    //! the accurate level's languages. Computed anew on every call.
    static std::vector<std::string> vorgabe();

    //! Maps preferred identifiers (most preferred first) onto supported ones: at most one
    //! supported language per preference, then "de-DE" and "en-US" when supported; when
    //! nothing matched, the first supported language alone.
    static std::vector<std::string> sprachen(const std::vector<std::string>& bevorzugt,
                                             const std::vector<std::string>& unterstuetzt);

    //! Sets level, languages, language correction and automatic detection of `request`.
    static void richteEin(platform::TextRecognitionRequest& request, const std::vector<std::string>& languages,
                          bool fast);

    //! The recogniser's languages at one level, or the fallback list when it reports none.
    static std::vector<std::string> gefragt(platform::RecognitionLevel level);
};

}  // namespace kelvane
