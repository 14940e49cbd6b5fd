// The window's counts in whole words, with the core's one rule of English plurals: "1 file",
// "3 files", never "file(s)". The forms come in translated, as tr() gives them.
#pragma once

#include <QString>

namespace kelvane {

//! `one` for a count of one, `many` for every other count (whole sentences whose other words
//! agree with the count: "1 document was read", "3 documents were read").
QString pluralForm(qlonglong count, const QString& one, const QString& many);

//! The count and the word in its form: "1 file", "0 files".
QString counted(qlonglong count, const QString& one, const QString& many);

}  // namespace kelvane
