#include "KelvaneCore/services/Drosselschutz.h"

#include <atomic>

namespace kelvane {
namespace {
std::atomic<std::uint64_t> naechsteMarke{0};
std::atomic<int> aktive{0};
}  // namespace

std::shared_ptr<Drosselschutz::Anmeldung> Drosselschutz::beginne(const std::string& grund) {
    (void)grund;  // the reason names the work for the system; nothing shows it here yet
    aktive.fetch_add(1);
    return std::make_shared<Anmeldung>(++naechsteMarke);
}

void Drosselschutz::Anmeldung::beenden() {
    std::lock_guard lock(mutex_);
    if (!marke_) return;
    marke_.reset();
    aktive.fetch_sub(1);
}

bool Drosselschutz::Anmeldung::laeuft() const {
    std::lock_guard lock(mutex_);
    return marke_.has_value();
}

int Drosselschutz::laufende() {
    return aktive.load();
}

}  // namespace kelvane
