// The model pickers are the local-models library's views, which this suite does not link: the
// pages host a stand-in of each, named as the program registers them.
#include "Kelvane/ui/ViewRegistry.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

struct HostedPickers final : ::testing::Environment {
    void SetUp() override {
        for (const char* name : {"local-model-picker", "embedding-model-picker"})
            kelvane::ViewRegistry::shared().add(QString::fromLatin1(name), [](const kelvane::ViewContext& context) {
                return new QLabel(context.parent);
            });
    }
};

[[maybe_unused]] auto* const pickers = ::testing::AddGlobalTestEnvironment(new HostedPickers);

}  // namespace
