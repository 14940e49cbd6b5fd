#include "KelvaneCore/services/MIMETypes.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(MIMETypesTest, BothDirectionsOverTheOneTable) {
    EXPECT_EQ(MIMETypes::typeForExtension("PDF"), "application/pdf");
    EXPECT_EQ(MIMETypes::typeForExtension("jpeg"), "image/jpeg");
    EXPECT_EQ(MIMETypes::typeForExtension(""), std::nullopt);
    EXPECT_EQ(MIMETypes::typeForExtension("exe"), std::nullopt);

    EXPECT_EQ(MIMETypes::preferredExtension("image/png"), "png");
    // Several extensions for one type: the first of the table is preferred.
    EXPECT_EQ(MIMETypes::preferredExtension("image/jpeg"), "jpg");
    EXPECT_EQ(MIMETypes::preferredExtension("image/tiff"), "tif");
    EXPECT_EQ(MIMETypes::preferredExtension("text/html"), "html");
    EXPECT_EQ(MIMETypes::preferredExtension("Text/CSV; charset=utf-8"), "csv");
    EXPECT_EQ(MIMETypes::preferredExtension("application/x-unknown"), std::nullopt);
    EXPECT_EQ(MIMETypes::preferredExtension(""), std::nullopt);
    EXPECT_EQ(MIMETypes::preferredExtension("application/octet-stream"), std::nullopt);
}

}  // namespace
}  // namespace kelvane
