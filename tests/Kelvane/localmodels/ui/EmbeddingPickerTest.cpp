#include "Kelvane/localmodels/ui/EmbeddingModelPickerModel.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "tests/Kelvane/localmodels/ScriptedPreload.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) {}
