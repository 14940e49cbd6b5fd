// The literal texts of the German demo library, in the fields of the vocabulary record.
#pragma once

#include "content/demo/DemoWorte.h"

namespace kelvane::DemoContent {

//! Never chosen for a language code: German content is built from it directly.
const DemoWorte& germanTexts();

}  // namespace kelvane::DemoContent
