// Dates as the interface shows them. The interface is written in English only, so a date
// shown beside its words is English as well, in the order and clock of the user's region:
// an Arabic or a German locale gives "15 Mar 2024" and its own digits never appear beside
// English words.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <string>
#include <string_view>

namespace kelvane {

//! The ICU name of the interface's locale: English in the region of the user's locale
//! ("ar_EG" gives "en_EG", "de_DE" gives "en_DE"), "en" without a region. `user` empty: the
//! process's default locale.
std::string interfaceLocaleName(const std::string& user = {});

//! The date in the locale's best pattern for an ICU skeleton ("dMMMjmm": day, short month,
//! hour and minute; "dMMMy": day, short month, year), in the default time zone. `locale`
//! empty: the interface's. Any thread.
std::string shownDate(Date date, std::string_view skeleton, const std::string& locale = {});

}  // namespace kelvane
