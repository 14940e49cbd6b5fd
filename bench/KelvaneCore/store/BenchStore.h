// A benchmark's store in a temporary folder of its own: filled by the first case that runs,
// removed with its folder at exit.
#pragma once

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace kelvane::bench {

class BenchStore {
public:
    using Fill = std::function<void(KnowledgeBaseStore&)>;
    BenchStore(const std::string& name, Fill fill)
        : folder_(std::filesystem::temp_directory_path() /
                  ("kelvane-bench-" + name + "-" + std::to_string(::getpid()))),
          fill_(std::move(fill)) {}
    BenchStore(const BenchStore&) = delete;
    BenchStore& operator=(const BenchStore&) = delete;
    ~BenchStore() {
        if (!store_) return;
        store_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    KnowledgeBaseStore& store() {
        if (!store_) {
            std::filesystem::remove_all(folder_);
            store_ = std::make_unique<KnowledgeBaseStore>(folder_);
            fill_(*store_);
        }
        return *store_;
    }
    //! The store's folder, once the store is filled.
    const std::filesystem::path& folder() {
        store();
        return folder_;
    }

private:
    std::filesystem::path folder_;
    Fill fill_;
    std::unique_ptr<KnowledgeBaseStore> store_;
};

}  // namespace kelvane::bench
