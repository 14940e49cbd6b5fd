/*
 * Turns the open main windows into JSON text in the settings, and that text back into windows in
 * the next run. save reads the registered states and their frames; load parses the text once into
 * pending_, and takePending hands it out a single time. restore is meant for each window shown:
 * one without a target opens the others and leaves their frames in pendingFrames_, where each
 * finds its own by target id.
 */
#include "Kelvane/window/WindowSession.h"

#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/targets/WindowCoding.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <set>

namespace kelvane {

namespace {

using json = nlohmann::json;

[[noreturn]] void badFrame() {
    throw WindowCodingError(WindowCodingError::Case::typeMismatch, "Expected a frame as [[x, y], [width, height]].");
}

json encodeFrame(const WindowFrame& frame) {
    return json::array({json::array({frame.x, frame.y}), json::array({frame.width, frame.height})});
}

WindowFrame decodeFrame(const json& value) {
    // Both halves must be arrays of exactly two numbers: [[10, 20], [800, 600]] gives x 10, y 20,
    // width 800 and height 600, while a third element or a string throws.
    auto pair = [](const json& item) {
        if (!item.is_array() || item.size() != 2 || !item[0].is_number() || !item[1].is_number()) badFrame();
        return std::pair{item[0].get<double>(), item[1].get<double>()};
    };
    if (!value.is_array() || value.size() != 2) badFrame();
    auto [x, y] = pair(value[0]);
    auto [width, height] = pair(value[1]);
    return {x, y, width, height};
}

}  // namespace

WindowSession::WindowSession(SettingsStore& settings, LogManager* log) : settings_(settings), log_(log) {}

WindowSession& WindowSession::shared() {
    static WindowSession session(SettingsStore::standard(), &LogManager::shared());
    return session;
}

json WindowSession::encode(const std::vector<Saved>& saved) {
    json list = json::array();
    for (const auto& entry : saved)
        list.push_back({{"target", encodeTarget(entry.target)}, {"frame", encodeFrame(entry.frame)}});
    return list;
}

std::vector<WindowSession::Saved> WindowSession::decode(const json& value) {
    if (!value.is_array())
        throw WindowCodingError(WindowCodingError::Case::typeMismatch, "Expected an array of saved windows.");
    std::vector<Saved> saved;
    for (const auto& entry : value) {
        if (!entry.is_object())
            throw WindowCodingError(WindowCodingError::Case::typeMismatch, "Expected a saved window object.");
        auto target = entry.find("target");
        if (target == entry.end())
            throw WindowCodingError(WindowCodingError::Case::keyNotFound, "No value associated with key \"target\".");
        auto frame = entry.find("frame");
        if (frame == entry.end())
            throw WindowCodingError(WindowCodingError::Case::keyNotFound, "No value associated with key \"frame\".");
        saved.push_back({decodeTarget(*target), decodeFrame(*frame)});
    }
    return saved;
}

void WindowSession::save() {
    const auto& frameOf = MainViewState::hooks().frame;
    std::vector<Saved> saved;
    std::set<std::string> ids;
    for (auto* state : MainViewState::backToFront()) {
        if (!state->window()) continue;
        WindowTarget target = state->currentTarget();
        // The first state with a target id wins; as the list runs back to front, that is the
        // back-most window.
        if (!ids.insert(target.id).second) continue;
        // Without a frame hook, or when it returns none, the entry gets a default WindowFrame,
        // since decode insists on a frame.
        std::optional<WindowFrame> frame = frameOf ? frameOf(state->window()) : std::nullopt;
        saved.push_back({std::move(target), frame.value_or(WindowFrame{})});
    }
    if (saved.size() > maxWindows) saved.resize(maxWindows);
    // Set from the list before the write, so it tells whether windows were open, not whether the
    // write succeeded; saveAtQuit depends on it.
    lastSaveHadWindows_ = !saved.empty();
    try {
        settings_.set(key, encode(saved).dump());
    } catch (const std::exception&) {
        // An unwritable session leaves the previous one, silently.
    }
}

void WindowSession::saveAtQuit() {
    bool anyWindow = false;
    for (auto* state : MainViewState::backToFront()) anyWindow = anyWindow || state->window();
    if (!anyWindow && lastSaveHadWindows_) return;
    save();
}

void WindowSession::load() {
    // Set first, so a missing or unreadable session is not looked up again.
    loaded_ = true;
    auto stored = settings_.object(key);
    if (!stored || !stored->is_string()) return;
    try {
        pending_ = decode(json::parse(stored->get<std::string>()));
    } catch (const std::exception&) {
        // An unreadable session restores nothing.
        pending_.reset();
    }
}

std::optional<std::vector<WindowSession::Saved>> WindowSession::takePending() {
    if (!loaded_) load();
    if (!pending_) return std::nullopt;
    std::vector<Saved> unique;
    std::set<std::string> ids;
    for (auto& entry : *pending_)
        if (ids.insert(entry.target.id).second) unique.push_back(std::move(entry));
    pending_.reset();
    // Counted after the duplicates are gone: 11 entries with 2 repeated ids leave 9, so the
    // warning says 9 and 8 are returned.
    if (unique.size() > maxWindows) {
        if (log_)
            log_->log(std::to_string(unique.size()) + " saved windows – only the first " + std::to_string(maxWindows) +
                          " are restored.",
                      LogLevel::warning);
        unique.resize(maxWindows);
    }
    return unique;
}

void WindowSession::restore(MainViewState& state, const std::optional<WindowTarget>& target,
                            const std::function<void(const WindowTarget&)>& openWindow) {
    // Taken even when the window has a target; the session is then dropped, and a later window
    // without one finds nothing to restore.
    auto saved = takePending();
    if (!target && saved && !saved->empty()) {
        state.adopt(saved->front().target);
        state.setPendingFrame(saved->front().frame);
        for (std::size_t i = 1; i < saved->size(); ++i) {
            const Saved& entry = (*saved)[i];
            // Stored before openWindow, because the new window's own restore may run within that
            // call and looks its frame up here.
            pendingFrames_[entry.target.id] = entry.frame;
            if (openWindow) openWindow(entry.target);
        }
        return;
    }
    if (!target) return;
    auto frame = pendingFrames_.find(target->id);
    if (frame == pendingFrames_.end()) return;
    // Copied out, because erase destroys the entry.
    WindowFrame taken = frame->second;
    pendingFrames_.erase(frame);
    state.setPendingFrame(taken);
}

}  // namespace kelvane
