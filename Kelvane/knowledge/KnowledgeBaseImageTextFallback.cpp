// Until the image text of the indexing is built: the core's image-text hook.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/CoreServices.h"

namespace kelvane {

__attribute__((weak)) std::optional<std::string> KnowledgeBaseManager::imageText(const Data& data, const std::string&) {
    return CoreServices::imageText(data);
}

}  // namespace kelvane
