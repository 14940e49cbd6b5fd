// Reminders of open to-dos that fall due and of the last day to cancel a recurring
// contract, built as plain records, and the choice of those to schedule. Pure functions
// over values; the scheduling itself is Erinnerungsplaner.
#pragma once

#include "KelvaneCore/records/TodoRules.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Erinnerung {
    class Art {
    public:
        enum Fall : std::uint8_t { aufgabe, kuendigung };
        constexpr Art(Fall fall) : fall_(fall) {}
        constexpr operator Fall() const { return fall_; }
        static std::optional<Art> fromRawValue(std::string_view raw);
        std::string_view rawValue() const;

    private:
        Fall fall_;
    };

    //! "erinnerung-aufgabe-<to-do id>" or "erinnerung-kuendigung-<document id>".
    std::string kennung;
    Art art = Art::aufgabe;
    std::string titel;
    std::optional<std::string> untertitel;
    std::string text;
    //! Start of the calendar day the reminder is for.
    Date tag;
    std::string projectId;
    //! The to-do or document it refers to.
    std::string bezug;
    bool operator==(const Erinnerung&) const = default;
};

struct Erinnerungen {
    //! 09:00, the time of day of every reminder unless the user chose another.
    static constexpr int vorgabeMinuten = 540;
    static constexpr std::string_view vorsatz = "erinnerung-";

    //! "erinnerungsMinuten" when it holds 0…1439, else 540.
    static int minuten(const SettingsStore& settings);

    //! Open to-dos due today or later, in input order. A vault store shows neither the
    //! to-do's title nor its list's or the store's name.
    static std::vector<Erinnerung> aus(const std::vector<KBTodo>& aufgaben, const std::vector<KBTodoList>& listen,
                                       const std::string& projektName, bool istTresor, Date jetzt,
                                       const TodoRules::Calendar& kalender);
    //! The last day to cancel of each recurring deadline, from today on, earliest first. A
    //! vault store names a deadline only by its calendar title and never shows file names.
    static std::vector<Erinnerung> aus(const std::map<std::string, KBDeadline>& fristen,
                                       const std::map<std::string, std::string>& dateinamen,
                                       const std::string& projectId, const std::optional<std::string>& projektName,
                                       bool istTresor, Date jetzt, const TodoRules::Calendar& kalender);

    //! `tag` plus `minuten` minutes; `tag` itself when that cannot be computed.
    static Date ausloesung(const Erinnerung& erinnerung, int minuten, const TodoRules::Calendar& kalender);
    //! The reminders still to come, earliest day first, the first of each `kennung`, at
    //! most `hoechstens`.
    static std::vector<Erinnerung> zuPlanen(const std::vector<Erinnerung>& erinnerungen, int minuten, Date jetzt,
                                            int hoechstens, const TodoRules::Calendar& kalender);
};

}  // namespace kelvane
