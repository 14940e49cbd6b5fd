// The demo library as plain values: stores, documents, deadlines, chats. Built in memory by the
// demo builders with every date computed from one moment; the sample-store creation writes them.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KelvaneCore/services/Foundation.h"

namespace kelvane {

//! The audience a demo store is meant for. Raw values equal the case names.
class DemoAudience {
public:
    // The numbers start at 0 without gaps because rawValue uses them as indexes into the name
    // table. They also decide the order given by <=> and the hash.
    enum Case : std::uint8_t { family, home, business, law };

    // Not explicit on purpose of use: a bare case such as DemoAudience::family converts by itself,
    // which allCases and the default in DemoProject rely on.
    constexpr DemoAudience(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    //! Exactly the four case names, case-sensitive.
    static std::optional<DemoAudience> fromRaw(std::string_view text);
    static std::array<DemoAudience, 4> allCases() { return {family, home, business, law}; }

    friend constexpr bool operator==(DemoAudience, DemoAudience) = default;
    friend constexpr auto operator<=>(DemoAudience, DemoAudience) = default;

private:
    Case value_;
};

//! The kind of a field column; raw values are those of the store's field types.
class DemoFieldType {
public:
    // Same pattern as DemoAudience: the order here must match the name table behind rawValue and
    // fromRaw.
    enum Case : std::uint8_t { string, currency };

    constexpr DemoFieldType(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    static std::optional<DemoFieldType> fromRaw(std::string_view text);

    friend constexpr bool operator==(DemoFieldType, DemoFieldType) = default;
    friend constexpr auto operator<=>(DemoFieldType, DemoFieldType) = default;

private:
    Case value_;
};

// Documents carry their tags as plain strings; these types do not check that a tag of that name
// exists.
struct DemoTag {
    std::string name;
    std::string colorHex;
    bool operator==(const DemoTag&) const = default;
};

// A document's folderKey is likewise a plain string, so a key without a matching folder goes
// unnoticed here.
struct DemoFolder {
    std::string key;
    std::string name;
    std::string icon;
    std::string colorHex;
    bool operator==(const DemoFolder&) const = default;
};

struct DemoField {
    std::string name;
    DemoFieldType type = DemoFieldType::string;
    bool operator==(const DemoField&) const = default;
};

struct DemoSmartFolder {
    std::string name;
    std::string query;
    std::string colorHex;
    bool operator==(const DemoSmartFolder&) const = default;
};

struct DemoPayment {
    // Nested, but built like DemoAudience: a one-byte value with a text form and an implicit
    // conversion from its case.
    class Rhythm {
    public:
        // Cases compare in this order, so monthly is less than quarterly and quarterly less than
        // yearly.
        enum Case : std::uint8_t { monthly, quarterly, yearly };

        constexpr Rhythm(Case value) : value_(value) {}
        constexpr Case value() const { return value_; }
        std::string_view rawValue() const;
        static std::optional<Rhythm> fromRaw(std::string_view text);

        friend constexpr bool operator==(Rhythm, Rhythm) = default;
        friend constexpr auto operator<=>(Rhythm, Rhythm) = default;

    private:
        Case value_;
    };

    class NoticeTarget {
    public:
        // The position of each case is its index in the table of texts, as with Rhythm.
        enum Case : std::uint8_t { anytime, monthEnd, termEnd };

        constexpr NoticeTarget(Case value) : value_(value) {}
        constexpr Case value() const { return value_; }
        std::string_view rawValue() const;
        static std::optional<NoticeTarget> fromRaw(std::string_view text);

        friend constexpr bool operator==(NoticeTarget, NoticeTarget) = default;
        friend constexpr auto operator<=>(NoticeTarget, NoticeTarget) = default;

    private:
        Case value_;
    };

    Rhythm rhythm = Rhythm::monthly;
    Date firstPayment{};
    double amount = 0;
    std::string currency = "EUR";
    // The optional fields keep "not given" apart from a real value: an unset noticeDays is not
    // equal to 0.
    std::optional<Date> amountSince;
    std::optional<Date> termEnd;
    std::optional<int> autoRenewMonths;
    std::optional<int> noticeDays;
    NoticeTarget noticeTarget = NoticeTarget::anytime;

    // Compares amount as an exact double, so two sums reached by different arithmetic can make
    // otherwise equal payments differ.
    bool operator==(const DemoPayment&) const = default;
};

struct DemoDeadline {
    Date date{};
    bool isReminder = false;
    int leadDays = 0;
    // Unset for a deadline that carries no payment terms.
    std::optional<DemoPayment> payment;

    bool operator==(const DemoDeadline&) const = default;
};

// The PDF is drawn from sender, title, lines, secondPage and letterDate; the remaining fields have
// no effect on it.
struct DemoDocument {
    std::string filename;
    std::string sender;
    std::string title;
    // Each element becomes one ruled row of the letter, in this order.
    std::vector<std::string> lines;
    // Unset means a one-page letter. When set, the first element is drawn as the heading and the
    // others as regular rows below it.
    std::optional<std::vector<std::string>> secondPage;
    std::optional<std::string> folderKey;
    std::vector<std::string> tags;
    std::optional<std::string> note;
    // Holds one value per key and iterates in key order, not in the order of insertion.
    std::map<std::string, std::string> fieldValues;
    //! Read from the clock when the record is made.
    Date letterDate = std::chrono::system_clock::now();
    std::optional<DemoDeadline> deadline;

    // letterDate takes part, so two documents built alike at different moments are unequal unless
    // both are given the same date.
    bool operator==(const DemoDocument&) const = default;
};

struct DemoCitation {
    std::string filename;
    // Counted from 1 by default, unlike an index.
    int page = 1;
    bool operator==(const DemoCitation&) const = default;
};

struct DemoTurn {
    bool isUser = false;
    std::string text;
    std::vector<DemoCitation> citations;
    bool operator==(const DemoTurn&) const = default;
};

struct DemoChat {
    std::string title;
    std::vector<DemoTurn> turns;
    bool operator==(const DemoChat&) const = default;
};

// Folders, fields and smart folders belong to one project, while tags sit in DemoLibrary beside
// the projects.
struct DemoProject {
    std::string name;
    std::string icon;
    std::string colorHex;
    DemoAudience audience = DemoAudience::family;
    std::string subtitle;
    std::vector<DemoFolder> folders;
    std::vector<DemoField> fields;
    std::vector<DemoSmartFolder> smartFolders;
    std::vector<DemoDocument> documents;
    // Full records of the same type as documents; nothing in the type ties an entry here to the
    // document it belongs with.
    std::vector<DemoDocument> newVersions;
    std::optional<DemoChat> chat;
    bool canBeParent = false;
    std::vector<std::string> parentNames;

    bool operator==(const DemoProject&) const = default;
};

struct DemoLibrary {
    std::vector<DemoTag> tags;
    std::vector<DemoProject> projects;
    bool operator==(const DemoLibrary&) const = default;
};

}  // namespace kelvane

// These specializations let the enum-like classes serve as keys in unordered containers. The hash
// is the case's number, so equal values hash alike and different cases of one class never collide.
// Each must be declared before such a container first uses it.
template <>
struct std::hash<kelvane::DemoAudience> {
    std::size_t operator()(kelvane::DemoAudience value) const noexcept { return value.value(); }
};
template <>
struct std::hash<kelvane::DemoFieldType> {
    std::size_t operator()(kelvane::DemoFieldType value) const noexcept { return value.value(); }
};
template <>
struct std::hash<kelvane::DemoPayment::Rhythm> {
    std::size_t operator()(kelvane::DemoPayment::Rhythm value) const noexcept { return value.value(); }
};
template <>
struct std::hash<kelvane::DemoPayment::NoticeTarget> {
    std::size_t operator()(kelvane::DemoPayment::NoticeTarget value) const noexcept { return value.value(); }
};
