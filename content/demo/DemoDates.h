// The named demo moments and deadlines, all derived from one "now" in the Gregorian calendar of
// the current time zone, so a freshly built demo always looks current.
#pragma once

#include "content/demo/DemoRecords.h"

namespace kelvane::DemoContent {

//! The last day of the month of `date`, at 00:00 local time.
Date endOfMonth(Date date);

struct Dates {
    int year = 0;
    Date schoolTest{};
    Date schoolReply{};
    Date tournament{};
    Date tournamentDeadline{};
    Date camp{};
    Date campDeadline{};
    Date accidentStart{};
    Date accidentDue{};
    Date reportCard{};
    Date contentsStart{};
    Date contentsEnd{};
    Date fridgeBought{};
    Date fridgeWarranty{};
    Date washerBought{};
    Date washerWarranty{};
    Date utilityDue{};
    Date powerEnd{};
    Date leaseStart{};
    Date depositPaid{};
    Date rentIndex{};
    Date floorPlan{};
    Date quoteValid{};
    Date orderConfirmed{};
    Date delivered{};
    Date invoiceDue{};
    Date supplierDue{};
    Date supplierDiscount{};
    Date maintenanceEnd{};
    Date maintenanceCancelBy{};
    Date taxAssessment{};
    Date taxDue{};
    Date quoteRevised{};

    explicit Dates(Date now);
    bool operator==(const Dates&) const = default;
};

struct Fristen {
    DemoDeadline tournament;
    DemoDeadline camp;
    DemoDeadline accident;
    DemoDeadline fridge;
    DemoDeadline washer;
    DemoDeadline contents;
    DemoDeadline utility;
    DemoDeadline power;
    DemoDeadline lease;
    DemoDeadline quote;
    DemoDeadline invoice;
    DemoDeadline supplier;
    DemoDeadline maintenance;
    DemoDeadline tax;

    Fristen(Dates d, Date now);
    bool operator==(const Fristen&) const = default;
};

}  // namespace kelvane::DemoContent
