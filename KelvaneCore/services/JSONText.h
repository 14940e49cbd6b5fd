// Small rewrites of JSON text that our writer (nlohmann) and the platform writer do differently.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::JSONText {

//! Every "/" written as "\/", as the platform writer does. Only for JSON text whose strings carry
//! no "\/" already (nlohmann never writes one); a solidus can stand only inside a JSON string.
std::string escapeSlashes(std::string_view json);

}  // namespace kelvane::JSONText
