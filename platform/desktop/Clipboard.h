// The desktop clipboard as the core sees it. The GUI fills it with its own
// implementation (Qt's clipboard); the core only writes typed data to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    //! Removes everything the clipboard offers.
    virtual void clear() = 0;
    //! Announces the types about to be written, in order of preference.
    virtual void declareTypes(const std::vector<std::string>& types) = 0;
    //! Stores bytes under a type; false when the clipboard refused.
    virtual bool setData(std::string_view bytes, const std::string& type) = 0;
    //! Stores plain text (UTF-8); false when the clipboard refused.
    virtual bool setText(const std::string& text) = 0;
};

}  // namespace kelvane::platform
