// Names of the temporary files the extraction readers leave for a moment in the private
// temporary folder.
#pragma once

#include <string>

namespace kelvane {

struct WorkingFiles {
    //! A new random UUID in its standard upper-case text form.
    static std::string newUUID();
    WorkingFiles() = delete;
};

}  // namespace kelvane
