// The rules of the pop-up selection field without a toolkit: which titles the menu shows
// (an empty text is a separator), which title it selects, and what a choice writes back.
// Texts are compared exactly, letter case included.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class AuswahlfeldModel {
public:
    //! Titles to show: the placeholder and a separator (unless it is a choice), the foreign
    //! value and a separator (unless it is a choice), then the choices.
    static std::vector<std::string> eintraege(const std::vector<std::string>& auswahl, const std::string& wert,
                                              const std::string& platzhalter);
    //! The value when it is not empty, else the placeholder.
    static const std::string& desiredTitle(const std::string& wert, const std::string& platzhalter);

    //! What filling the menu must do to the menu shown.
    struct Filling {
        std::optional<std::vector<std::string>> newEntries;  //!< none: the items stay
        std::optional<std::string> toSelect;                 //!< none: the selection stays
    };
    static Filling fuelle(const std::vector<std::string>& shown, const std::optional<std::string>& gewaehlt,
                          const std::vector<std::string>& auswahl, const std::string& wert,
                          const std::string& platzhalter);

    //! The coordinator: keeps the placeholder the field was made with.
    class Koordinator {
    public:
        explicit Koordinator(std::string platzhalter) : platzhalter_(std::move(platzhalter)) {}
        //! The value a choice of `titel` writes: the empty text for the first placeholder.
        std::string gewaehlt(const std::optional<std::string>& titel) const;
        const std::string& platzhalter() const { return platzhalter_; }

    private:
        std::string platzhalter_;
    };
};

}  // namespace kelvane
