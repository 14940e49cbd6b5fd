/*
 * Orders names with an ICU collator, set up once in the constructor and then used by both
 * compare() and sortKey(). If ICU cannot supply or configure the collator, the pointer stays null
 * and both methods fall back to plain bytes, so they still agree with each other. No failure is
 * reported to the caller.
 */
#include "KelvaneCore/services/LocalizedCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace kelvane {

// Defined here so that the header needs no ICU includes.
struct LocalizedStandardOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

icu::Locale collationLocale(const std::string& id) {
    icu::Locale locale = id.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(id.c_str());
    // The C/POSIX locale collates by code point, capitals first, which cannot ignore case.
    if (locale.isBogus() || std::string_view(locale.getVariant()) == "POSIX") return icu::Locale::getRoot();
    return locale;
}

}  // namespace

LocalizedStandardOrder::LocalizedStandardOrder(const std::string& locale) : collation_(std::make_unique<Collation>()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(locale), status));
    if (U_FAILURE(status) || !collator) return;
    // Secondary strength: letters and accents count, letter case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // The collator is stored only once fully configured; one without number ordering is dropped in
    // favour of bytes.
    if (U_FAILURE(status)) return;
    collation_->collator = std::move(collator);
}

// Defaulted here, where Collation is complete, because unique_ptr needs the full type to delete
// it.
LocalizedStandardOrder::~LocalizedStandardOrder() = default;
LocalizedStandardOrder::LocalizedStandardOrder(LocalizedStandardOrder&&) noexcept = default;
LocalizedStandardOrder& LocalizedStandardOrder::operator=(LocalizedStandardOrder&&) noexcept = default;

int LocalizedStandardOrder::compare(std::string_view a, std::string_view b) const {
    // collation_ itself is null after the object has been moved from.
    if (collation_ && collation_->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult order =
            collation_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
    }
    // Without a collator the bytes decide; still a total order.
    const int byBytes = a.compare(b);
    return byBytes < 0 ? -1 : byBytes > 0 ? 1 : 0;
}

std::string LocalizedStandardOrder::sortKey(std::string_view text) const {
    // Without a collator the bytes themselves, as compare() orders them then.
    if (!collation_ || !collation_->collator) return std::string(text);
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A first guess at the size: 3 UTF-16 units give 3 * 4 + 16 = 28 bytes.
    std::string key(static_cast<std::size_t>(u.length()) * 4 + 16, '\0');
    const auto bytes = [&] { return reinterpret_cast<uint8_t*>(key.data()); };
    int32_t length = collation_->collator->getSortKey(u, bytes(), static_cast<int32_t>(key.size()));
    // getSortKey returns the length it needs, even beyond the buffer, so a second call with that
    // size gets the whole key. The lambda fetches data() anew because resize may move the bytes.
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = collation_->collator->getSortKey(u, bytes(), length);
    }
    // A length of 0 means ICU made no key; the result is then empty, and the check keeps the
    // subtraction from going below zero.
    key.resize(length > 0 ? static_cast<std::size_t>(length) - 1 : 0);  // without its closing zero
    return key;
}

int localizedStandardCompare(std::string_view a, std::string_view b, const std::string& locale) {
    return LocalizedStandardOrder(locale).compare(a, b);
}

}  // namespace kelvane
