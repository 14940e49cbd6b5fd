// Keeping the computer awake through logind: Inhibit on org.freedesktop.login1 hands back a
// descriptor, and the inhibition lasts until that descriptor is closed (or the process ends).
#pragma once

#include <memory>
#include <string>
#include <variant>

namespace kelvane::platform::power {

//! A held inhibition; destroying it lets the computer sleep again.
class Inhibition {
public:
    explicit Inhibition(int fd) : fd_(fd) {}
    ~Inhibition();
    Inhibition(const Inhibition&) = delete;
    Inhibition& operator=(const Inhibition&) = delete;

private:
    int fd_;
};

class SleepInhibitor {
public:
    //! The system bus.
    SleepInhibitor() = default;
    //! The bus at this D-Bus address (tests).
    explicit SleepInhibitor(std::string busAddress) : address_(std::move(busAddress)) {}

    //! The inhibition, or why logind did not grant it.
    std::variant<std::unique_ptr<Inhibition>, std::string> inhibit(const std::string& what, const std::string& who,
                                                                   const std::string& why, const std::string& mode);

private:
    std::string address_;
};

}  // namespace kelvane::platform::power
