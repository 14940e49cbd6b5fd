// An original the stored files or the store's folder did not take. The sentence names the
// file and the cause; the kind tells a caller how to answer it, once for every way in.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace kelvane {

//! Why a file could not be written: the system's words and, where the system said, its code.
struct WriteRefusal {
    std::string text;
    std::error_code code;

    static WriteRefusal ofErrno(int error) {
        const std::error_code code(error, std::generic_category());
        return {code.message(), code};
    }
    static WriteRefusal of(const std::error_code& code) { return {code.message(), code}; }
    static WriteRefusal of(const std::exception& error) {
        if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return {error.what(), system->code()};
        // The engine's full disk is the same disk.
        if (const auto* store = dynamic_cast<const KBStoreError*>(&error); store && store->isDiskFull())
            return {error.what(), std::make_error_code(std::errc::no_space_on_device)};
        return {error.what(), {}};
    }
    static WriteRefusal saying(std::string text) { return {std::move(text), {}}; }
};

class OriginalNotKept : public Error {
public:
    enum class Kind { noSpace, nameTooLong, refused };

    OriginalNotKept(std::string sentence, const WriteRefusal& cause)
        : Error(std::move(sentence)), kind_(kindOf(cause.code)) {}

    Kind kind() const noexcept { return kind_; }

    static Kind kindOf(const std::error_code& code) noexcept {
        const auto condition = code.default_error_condition();
        if (condition == std::errc::no_space_on_device ||
            condition == std::error_condition(EDQUOT, std::generic_category()))
            return Kind::noSpace;
        if (condition == std::errc::filename_too_long) return Kind::nameTooLong;
        return Kind::refused;
    }

private:
    Kind kind_;
};

}  // namespace kelvane
