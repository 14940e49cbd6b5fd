// Cuts a "multipart/form-data" body into its parts. Works on the raw bytes; only each
// part's header block is read as text, so large files are neither decoded nor scanned.
// Keeps no state; malformed input gives no parts rather than an error. Searches are
// Boyer-Moore-Horspool over the bytes, so a body is scanned in linear time.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Mehrteilig {
    //! RFC 2046: a boundary has 1 to 70 characters.
    static constexpr std::size_t maximumBoundaryLength = 70;

    //! One part of a form.
    struct Teil {
        std::string name;                        //!< form field name, "" when none
        std::optional<std::string> dateiname;    //!< file name (filename* before filename)
        std::optional<std::string> contentType;  //!< the part's Content-Type as sent
        Data daten;                              //!< the part's content (a copy)

        //! A file: it has a file name, or a non-empty content type not starting "text/".
        bool istDatei() const;
        //! `daten` as UTF-8 text, invalid sequences replaced.
        std::string text() const;
    };

    //! The boundary of a Content-Type value, or none.
    static std::optional<std::string> grenze(std::string_view contentType);
    //! A parameter's value in a header value such as a Content-Disposition, or none.
    static std::optional<std::string> parameter(std::string_view name, std::string_view headerValue);
    //! The parts in body order, or none when the body yields none or the boundary is
    //! longer than allowed. Time linear in the body.
    static std::optional<std::vector<Teil>> teile(const Data& body, std::string_view contentType);
    //! The MIME type a file name suggests; "application/octet-stream" when unknown.
    static std::string mimeTyp(const std::optional<std::string>& dateiname);
    //! A readable text of the form for the request log, or none.
    static std::optional<std::string> protokollText(const Data& body, std::string_view contentType);
};

}  // namespace kelvane
