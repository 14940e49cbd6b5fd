// Only the frame of the document so far: the routes are described once they exist.
#include "Kelvane/api/OpenAPIDocument.h"

namespace kelvane {

std::string_view OpenAPIDocument::json() {
    static constexpr std::string_view text = R"doc({
  "openapi": "3.1.0",
  "info": {
    "title": "Kelvane API",
    "version": "1.7.48"
  },
  "servers": [
    {
      "url": "{{BASE}}",
      "description": "This Mac (address inserted by the app)"
    }
  ],
  "paths": {}
}
)doc";
    return text;
}

std::string_view OpenAPIDocument::yaml() {
    static constexpr std::string_view text = R"doc(openapi: 3.1.0
info:
  title: Kelvane API
  version: 1.7.48
servers:
  - url: "{{BASE}}"
    description: This Mac (address inserted by the app)
paths: {}
)doc";
    return text;
}

}  // namespace kelvane
