// The order in which people expect names in a file listing: the user's locale, runs of
// digits compared as numbers ("File 2" before "File 10"), letter case ignored, accents
// still counting. Store windows, folder lists and tag lists all sort names with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kelvane {

//! One collator for many comparisons (a sort); creating it is the expensive part.
//! Not shared between threads: each sort makes its own.
class LocalizedStandardOrder {
public:
    //! `locale` as an ICU locale id ("de_DE"); empty: the user's locale. The POSIX
    //! locale stands for "none chosen" and gets the root order.
    explicit LocalizedStandardOrder(const std::string& locale = {});
    ~LocalizedStandardOrder();
    LocalizedStandardOrder(LocalizedStandardOrder&&) noexcept;
    LocalizedStandardOrder& operator=(LocalizedStandardOrder&&) noexcept;

    //! Negative, 0 or positive as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
    //! Bytes whose order (as std::string compares them) is this order: made once per text, so
    //! that a sort of many compares bytes instead of collating each pair again.
    std::string sortKey(std::string_view text) const;

private:
    struct Collation;
    std::unique_ptr<Collation> collation_;
};

//! The comparison with a collator of its own; for one-off comparisons.
int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale = {});

}  // namespace kelvane
