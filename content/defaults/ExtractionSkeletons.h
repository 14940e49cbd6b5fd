// The JSON skeletons of the extraction prompts. They are the same bytes in every language
// (only the example of "accountNumber" is translated), so they are written once here and
// every language file builds its prompts around them.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::extractionSkeletons {

inline constexpr std::string_view invoice =
    "{\n"
    "  \"invoiceNumber\": \"…\",\n"
    "  \"invoiceDate\": \"YYYY-MM-DD\",\n"
    "  \"currency\": \"EUR\",\n"
    "  \"netAmount\": 0.0,\n"
    "  \"vatAmount\": 0.0,\n"
    "  \"grossAmount\": 0.0,\n"
    "  \"vatRates\": [\n"
    "    {\"rate\": 20.0, \"net\": 0.0, \"vat\": 0.0, \"gross\": 0.0}\n"
    "  ],\n"
    "  \"reverseCharge\": false,\n"
    "  \"senderVatId\": \"…\",\n"
    "  \"recipientVatId\": \"…\",\n"
    "  \"ibans\": [\"…\"],\n"
    "  \"emails\": [\"…\"],\n"
    "  \"issuer\": {\"name\": \"…\", \"address\": \"…\", \"country\": \"…\"},\n"
    "  \"recipient\": {\"name\": \"…\", \"address\": \"…\", \"country\": \"…\"},\n"
    "  \"customerNumber\": \"…\",\n"
    "  \"orderNumber\": \"…\",\n"
    "  \"servicePeriod\": \"…\",\n"
    "  \"paymentDueDate\": \"…\"\n"
    "}";

inline std::string bankStatement(std::string_view accountNumberExample) {
    std::string text = "{\n  \"accountNumber\": \"";
    text += accountNumberExample;
    text +=
        "\",\n"
        "  \"bank\": \"…\",\n"
        "  \"period\": \"…\",\n"
        "  \"currency\": \"EUR\",\n"
        "  \"openingBalance\": 0.0,\n"
        "  \"closingBalance\": 0.0,\n"
        "  \"totalDebits\": 0.0,\n"
        "  \"totalCredits\": 0.0\n"
        "}";
    return text;
}

inline constexpr std::string_view enrollment =
    "{\n"
    "  \"firstName\": \"…\",\n"
    "  \"lastName\": \"…\",\n"
    "  \"studentId\": \"…\",\n"
    "  \"dateOfBirth\": \"YYYY-MM-DD\",\n"
    "  \"countryOfBirth\": \"…\",\n"
    "  \"validFrom\": \"YYYY-MM-DD\",\n"
    "  \"validUntil\": \"YYYY-MM-DD\",\n"
    "  \"programType\": \"…\",\n"
    "  \"degree\": \"…\",\n"
    "  \"fieldOfStudy\": \"…\",\n"
    "  \"verificationNumber\": \"…\",\n"
    "  \"issuingAuthority\": \"…\",\n"
    "  \"issueDate\": \"YYYY-MM-DD\"\n"
    "}";

inline constexpr std::string_view generic =
    "{\n"
    "  \"field1\": \"…\",\n"
    "  \"field2\": 0.0,\n"
    "  \"field3\": [\"…\"]\n"
    "}";

//! The photo type's answer skeleton, the same in every language; no final line break.
inline constexpr std::string_view photo =
    "{\n"
    "  \"scene\": \"…\",\n"
    "  \"setting\": \"…\",\n"
    "  \"people\": {\"count\": 0, \"description\": \"…\"},\n"
    "  \"objects\": [\"…\"],\n"
    "  \"animals\": [\"…\"],\n"
    "  \"textInImage\": \"…\",\n"
    "  \"colors\": [\"…\"],\n"
    "  \"lighting\": \"…\",\n"
    "  \"mood\": \"…\",\n"
    "  \"keywords\": [\"…\"]\n"
    "}";

}  // namespace kelvane::extractionSkeletons
