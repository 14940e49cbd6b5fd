#include "KelvaneCore/services/Drosselschutz.h"

#include <atomic>

namespace kelvane {
namespace {
std::atomic<std::uint64_t> nextMark{0};
std::atomic<int> activeCount{0};
}  // namespace

std::shared_ptr<Drosselschutz::Anmeldung> Drosselschutz::beginne(const std::string& grund) {
    (void)grund;  // the reason names the work for the system; nothing shows it here yet
    activeCount.fetch_add(1);
    return std::make_shared<Anmeldung>(++nextMark);
}

void Drosselschutz::Anmeldung::beenden() {
    std::lock_guard lock(mutex_);
    if (!marke_) return;
    marke_.reset();
    activeCount.fetch_sub(1);
}

bool Drosselschutz::Anmeldung::laeuft() const {
    std::lock_guard lock(mutex_);
    return marke_.has_value();
}

int Drosselschutz::running() {
    return activeCount.load();
}

}  // namespace kelvane
