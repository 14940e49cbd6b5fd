// A private settings suite (with a file secret store), user log and debug log per test.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kelvane::testing {

class ModelsFixture : public ::testing::Test {
protected:
    std::filesystem::path folder = makeTempFolder("kelvane-models");
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    void TearDown() override { std::filesystem::remove_all(folder); }
};

}  // namespace kelvane::testing
