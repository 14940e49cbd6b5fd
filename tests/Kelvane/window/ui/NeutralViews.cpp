// The windows of these tests host the chat area, the dashboard, processing and the store and
// draft views, which the program registers from libraries this suite does not link.
#include "tests/support/gui/GuiTestMain.h"

namespace {

const kelvane::testing::NeutralViewsInThisProgram neutralViews;

}  // namespace
