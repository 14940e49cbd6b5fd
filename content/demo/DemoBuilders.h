// The builders of the full demo library, before the assembly narrows it to audiences.
#pragma once

#include <string>
#include <vector>

#include "content/demo/DemoRecords.h"
#include "content/demo/DemoWorte.h"

namespace kelvane::DemoContent {

//! The German library: four stores, the German law-firm stores, 14 tags.
DemoLibrary german(Date now);
//! The library of every other language, from its vocabulary, with the English law-firm stores.
DemoLibrary aus(const DemoWorte& worte, Date now);

//! The four law-firm stores: basics store first, then three cases that name it as parent.
std::vector<DemoProject> germanLaw(Date now);
std::vector<DemoProject> englishLaw(Date now);

//! The folders of a German and of an English case store.
std::vector<DemoFolder> akteOrdner();
std::vector<DemoFolder> caseFolders();

//! `now` moved by `days` calendar days, keeping the clock time; `now` when that cannot be formed.
Date tage(Date now, int days);

}  // namespace kelvane::DemoContent
