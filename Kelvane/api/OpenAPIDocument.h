// The description of the local API in its two built-in forms of equal content. The
// server address is the placeholder "{{BASE}}", filled in when the document is served.
#pragma once

#include <string_view>

namespace kelvane {

struct OpenAPIDocument {
    static std::string_view json();
    static std::string_view yaml();
    //! The sentence that ends the description of a body field whose null is read as the field
    //! left out; the reading drops such a null before the route reads the body.
    static constexpr std::string_view nullReadsAsLeftOut = "Null is read as left out.";
    //! Sentences of a body field's description for a value of another type than the field's:
    //! the reading drops it (the field left out) before the route reads the body, or leaves it
    //! to the route, which refuses it with 422 and its own sentence. Elsewhere it is refused.
    static constexpr std::string_view otherTypeReadsAsLeftOut = "A value of another type is read as left out.";
    static constexpr std::string_view otherValueRefusedByRoute = "Any other value is refused with 422.";
};

}  // namespace kelvane
