// The desktop clipboard for the core, on Qt's clipboard: each write replaces what the
// clipboard offers with everything written since the last clear, so several types stand
// side by side. Main thread only.
#pragma once

#include "platform/desktop/Clipboard.h"

#include <map>
#include <optional>
#include <string>

namespace kelvane {

class QtClipboard final : public platform::Clipboard {
public:
    void clear() override;
    void declareTypes(const std::vector<std::string>& types) override;
    bool setData(std::string_view bytes, const std::string& type) override;
    bool setText(const std::string& text) override;

private:
    bool publish();
    std::map<std::string, std::string> data_;
    std::optional<std::string> text_;
};

}  // namespace kelvane
