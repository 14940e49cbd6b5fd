// The description of the local API in its two built-in forms of equal content. The
// server address is the placeholder "{{BASE}}", filled in when the document is served.
#pragma once

#include <string_view>

namespace kelvane {

struct OpenAPIDocument {
    static std::string_view json();
    static std::string_view yaml();
};

}  // namespace kelvane
