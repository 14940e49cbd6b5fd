#include "Kelvane/knowledge/ui/fields/FieldTableRefresh.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"

namespace kelvane {

namespace {

// A record counts only for the content it was read from: a new active version, or a record
// written from elsewhere (a package import), changes what the index must hold. Each document
// is remembered by a hash of its id, content hash and record, not by a copy of it.
std::size_t readingOf(const KBDocument& d) {
    const std::hash<std::string_view> hash;
    std::size_t seed = hash(d.id);
    const auto mix = [&](const std::optional<std::string>& text) {
        const std::size_t h = text ? hash(*text) : 0x9e3779b97f4a7c15ull;
        seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    };
    mix(d.contentHash);
    mix(d.belegJSON);
    return seed;
}

std::vector<std::size_t> readingsOf(const std::vector<KBDocument>& documents) {
    std::vector<std::size_t> out;
    out.reserve(documents.size());
    for (const auto& d : documents) out.push_back(readingOf(d));
    return out;
}

}  // namespace

FieldTableRefresh::FieldTableRefresh(DocumentListModel& list, KBFortschritt* fortschritt, QObject* parent)
    : QObject(parent), list_(list), fortschritt_(fortschritt ? *fortschritt : KBFortschritt::shared()) {
    // Another store gives the window another scope, shown afresh.
    connect(&list_.window(), &KnowledgeBaseViewModel::argumentsChanged, this, [this] {
        if (!active_) return;
        watchScope();
        laden();
        neu();
    });
}

FieldTableRefresh::~FieldTableRefresh() {
    hidden();
}

void FieldTableRefresh::laden() {
    const auto& documents = list_.window().scope().documents();
    // The index announces each record it takes in; the count is compared once the load is
    // through, so one load recomputes once, not once per record.
    loading_ = true;
    if (hooks_.laden) {
        hooks_.laden(documents);
    } else if (auto* index = list_.window().belegIndex()) {
        index->laden(documents);
    }
    loading_ = false;
    if (const auto* index = list_.window().belegIndex(); index && active_ && index->saetze().size() != saetze_) {
        saetze_ = index->saetze().size();
        neu();
    }
}

void FieldTableRefresh::neu() {
    if (hooks_.attributSpaltenNeu)
        hooks_.attributSpaltenNeu();
    else
        list_.attributSpaltenNeu();
}

void FieldTableRefresh::remember() {
    readings_ = readingsOf(list_.window().scope().documents());
    const auto* index = list_.window().belegIndex();
    saetze_ = index ? index->saetze().size() : 0;
    stand_ = index ? index->stand() : 0;
    analyzed_ = fortschritt_.analyzedCount();
}

void FieldTableRefresh::watchScope() {
    watches_.clear();
    scope_ = list_.window().sharedScope();
    remember();
    auto& window = list_.window();
    watches_.emplace_back(scope_->documents.changed, [this] {
        // The scope publishes its documents only when one of them changed.
        auto readings = readingsOf(list_.window().scope().documents());
        const bool readingsChanged = readings != readings_;
        readings_ = std::move(readings);
        // Two events when both hold: the readings load, the list recomputes.
        if (readingsChanged) laden();
        neu();
    });
    if (auto* index = window.belegIndex()) {
        watches_.emplace_back(index->saetzeChanged, [this, index] {
            if (loading_ || index->saetze().size() == saetze_) return;
            saetze_ = index->saetze().size();
            neu();
        });
        watches_.emplace_back(index->standGeaendert, [this, index] {
            if (index->stand() == stand_) return;
            stand_ = index->stand();
            neu();
        });
    }
    watches_.emplace_back(fortschritt_.analyzedCountChanged, [this] {
        if (fortschritt_.analyzedCount() == analyzed_) return;
        analyzed_ = fortschritt_.analyzedCount();
        laden();
    });
}

void FieldTableRefresh::shown() {
    if (active_) return;
    active_ = true;
    watchScope();
    feldsaetzeToken_ = NotificationCenter::shared().observe(FeldsatzStore::geaendert, [this](const auto&) {
        auto& window = list_.window();
        auto saetze = FeldsatzStore::load(window.settings());
        window.state().updateFieldTable([&](auto& f) {
            f.feldsaetze = std::move(saetze);
            ++f.feldsatzStand;
        });
        neu();
    });
    observing_ = true;
    // Listening already: a load that changes the number of records recomputes once more.
    laden();
    neu();
}

void FieldTableRefresh::hidden() {
    if (!active_) return;
    active_ = false;
    watches_.clear();
    scope_.reset();
    if (observing_) NotificationCenter::shared().remove(feldsaetzeToken_);
    observing_ = false;
}

}  // namespace kelvane
