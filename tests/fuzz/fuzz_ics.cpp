// The .ics reader of the calendar folders: one calendar file, read as an item and, when it
// reads, written back and read again. Anything but CalendarStoreError escaping is a
// fault, and so is undefined behaviour (a date the clock cannot hold).
#include "platform/calendar/CalendarStore.h"
#include "platform/paths/AtomicFile.h"
#include "tests/fuzz/SeedCorpus.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using kelvane::fuzz::bytesOf;

std::string calendarOf(const std::string& entry) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Oskadel//Kelvane//EN\r\n" + entry + "END:VCALENDAR\r\n";
}

// The items of the reader's unit tests, one feature each.
std::vector<kelvane::fuzz::Seed> seeds() {
    return {
        {"event",
         bytesOf(calendarOf("BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Contract ends\r\nDTSTART;VALUE=DATE:20240501\r\n"
                            "DESCRIPTION:line\\nnext\\, more\r\nURL:https://example.org/x\r\nEND:VEVENT\r\n"))},
        {"timed", bytesOf(calendarOf("BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:S\r\nDTSTART:20240101T120000Z\r\n"
                                     "DURATION:PT1H\r\nEND:VEVENT\r\n"))},
        {"alarms", bytesOf(calendarOf("BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:S\r\nDTSTART:20240101T120000Z\r\n"
                                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                                      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20231231T090000Z\r\n"
                                      "END:VALARM\r\nEND:VEVENT\r\n"))},
        {"reminder", bytesOf(calendarOf("BEGIN:VTODO\r\nUID:d\r\nSUMMARY:Pay\r\nDUE;VALUE=DATE:20240615\r\n"
                                        "END:VTODO\r\n"))},
        {"far",
         bytesOf(calendarOf("BEGIN:VEVENT\r\nUID:e\r\nSUMMARY:S\r\nDTSTART:22630101T000000Z\r\nEND:VEVENT\r\n"))},
        {"month50", bytesOf(calendarOf("BEGIN:VEVENT\r\nUID:f\r\nDTSTART:20245001T000000Z\r\nEND:VEVENT\r\n"))},
        {"zone",
         bytesOf(calendarOf("BEGIN:VEVENT\r\nUID:g\r\nSUMMARY:S\r\nDTSTART;TZID=Europe/Berlin:20240301T090000\r\n"
                            "END:VEVENT\r\n"))},
    };
}

struct Rig {
    fs::path root;
    std::unique_ptr<kelvane::platform::VdirCalendarStore> store;
    fs::path file;
};

Rig& rig() {
    static Rig r = [] {
        Rig made;
        std::string folder = (fs::temp_directory_path() / "kelvane-fuzz-ics-XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        static const fs::path removed = folder;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed, ignored);
        });
        made.root = fs::path(folder) / "calendars";
        made.store = std::make_unique<kelvane::platform::VdirCalendarStore>(made.root);
        const auto calendar = made.store->createCalendar(kelvane::platform::CalendarEntityType::event, "Fuzz",
                                                         "#0D8C87", made.store->sources().at(0));
        made.file = made.root / "events" / calendar.identifier / "fuzz.ics";
        return made;
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rig& r = rig();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!kelvane::platform::AtomicFile::write(r.file, text, 0600)) std::abort();
    auto item = r.store->item("fuzz");
    if (!item) return 0;
    try {
        // A file without a calendar around its entry is saved as a new entry: removed again,
        // so the folder does not fill up.
        const std::string saved = r.store->save(*item);
        if (saved != "fuzz") {
            r.store->remove(saved);
            return 0;
        }
    } catch (const kelvane::platform::CalendarStoreError&) {
        return 0;
    }
    if (!r.store->item("fuzz")) {
        std::fprintf(stderr, "fuzz_ics: an item that was read and written back does not read again\n");
        std::abort();
    }
    return 0;
}
