// The JSON form of a sidebar selection and of a window target, as the window session stores
// them and reads them back. Reading fails with a WindowCodingError; writing never writes null.
#pragma once

#include "Kelvane/targets/ChatAreaSelection.h"
#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/services/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace kelvane {

class WindowCodingError : public Error {
public:
    enum class Case {
        //! The value has the wrong shape (a selection without exactly one case key too).
        typeMismatch,
        //! A required key is missing; the sentence names it.
        keyNotFound,
        //! A value that cannot stand for what its key means (a tab, an id that is no UUID).
        dataCorrupted,
    };
    WindowCodingError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case kind() const { return case_; }

private:
    Case case_;
};

//! An object with one member named after the case, holding the case's values.
nlohmann::json encodeSelection(const ChatAreaSelection& selection);
//! Throws WindowCodingError; keys other than the seven case names are ignored.
ChatAreaSelection decodeSelection(const nlohmann::json& json);

//! "id" always; every other key only when its field is present.
nlohmann::json encodeTarget(const WindowTarget& target);
//! Throws WindowCodingError. Unknown keys are ignored, null reads as absent.
WindowTarget decodeTarget(const nlohmann::json& json);

//! "sessionId", "messageId" and "requestId", each only when present.
nlohmann::json encodeTraceTarget(const AnswerTraceTarget& target);
//! Throws WindowCodingError. A missing key or null reads as absent, other keys are ignored.
AnswerTraceTarget decodeTraceTarget(const nlohmann::json& json);

//! Whether the text is a UUID (36 characters, hyphens at 8, 13, 18 and 23, hex digits).
bool isUUIDText(const std::string& text);

}  // namespace kelvane

template <>
struct std::hash<kelvane::ChatAreaSelection> {
    std::size_t operator()(const kelvane::ChatAreaSelection& selection) const noexcept;
};

template <>
struct std::hash<kelvane::AnswerTraceTarget> {
    std::size_t operator()(const kelvane::AnswerTraceTarget& target) const noexcept;
};

template <>
struct std::hash<kelvane::WindowTarget> {
    std::size_t operator()(const kelvane::WindowTarget& target) const noexcept;
};
