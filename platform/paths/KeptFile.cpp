/*
 * Turns the outcome of a file read into one of three states and words the sentences for a file
 * that cannot be used. The bytes that read() returns are the input of whyNotAnObject() and
 * keepAside(), whose results fit the reason and the copy in damagedSentence(). An unreadable file
 * has no bytes to copy, only the error number that unreadableSentence() spells out.
 */
#include "platform/paths/KeptFile.h"

#include "platform/paths/AtomicFile.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvane::platform {

namespace {

std::string quoted(const std::filesystem::path& file) {
    return "\u201C" + file.string() + "\u201D";
}

}  // namespace

KeptFile KeptFile::read(const std::filesystem::path& file) {
    KeptFile found;
    // Cleared first, because errno alone tells a missing file from an unreadable one below, and a
    // value left by an earlier call would decide wrongly.
    errno = 0;
    if (auto bytes = AtomicFile::read(file)) {
        found.state = State::read;
        found.bytes = std::move(*bytes);
        return found;
    }
    if (errno == ENOENT) return found;
    found.state = State::unreadable;
    // A failure that set no errno counts as EIO, so an unreadable file never carries error 0.
    found.error = errno != 0 ? errno : EIO;
    return found;
}

std::optional<std::filesystem::path> KeptFile::keepAside(const std::filesystem::path& file, std::string_view bytes) {
    for (int n = 1; n <= 100; ++n) {
        std::filesystem::path copy = file;
        copy += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
        const KeptFile there = read(copy);
        // A copy with the same bytes is reused, so meeting the same damaged file again uses up no
        // further name.
        if (there.state == State::read && there.bytes == bytes) return copy;
        // Different bytes or an unreadable copy hold the name; the next number is tried, up to
        // 100.
        if (there.state != State::missing) continue;
        // Made new, never over a copy made meanwhile.
        const int fd = AtomicFile::createNew(copy, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        ::close(fd);
        if (!AtomicFile::write(copy, bytes, 0600)) {
            // The file made above would otherwise stay behind empty or incomplete and occupy the
            // name.
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
            return std::nullopt;
        }
        return copy;
    }
    return std::nullopt;
}

std::string KeptFile::whyNotAnObject(const std::string& bytes) {
    try {
        const auto parsed = nlohmann::json::parse(bytes);
        if (!parsed.is_object()) return "it holds no object";
    } catch (const nlohmann::json::parse_error& e) {
        const std::size_t at = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, bytes.size());
        const auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        return "it is not valid JSON at line " + std::to_string(line);
    } catch (const std::exception&) {
    }
    return "it is not valid JSON";
}

std::string KeptFile::unreadableSentence(std::string_view what, const std::filesystem::path& file, int error,
                                         std::string_view then) {
    return "The " + std::string(what) + " file " + quoted(file) + " cannot be read (" + std::strerror(error) + "); " +
           std::string(then) + " and leaves the file as it is.";
}

std::string KeptFile::damagedSentence(std::string_view what, const std::filesystem::path& file, std::string_view why,
                                      const std::optional<std::filesystem::path>& kept, std::string_view then) {
    std::string sentence =
        "The " + std::string(what) + " file " + quoted(file) + " could not be read (" + std::string(why) + "); ";
    if (kept) return sentence + "it was kept as " + quoted(*kept) + ", and " + std::string(then) + ".";
    return sentence + "no copy of it could be kept, so " + std::string(then) + " and leaves the file as it is.";
}

}  // namespace kelvane::platform
