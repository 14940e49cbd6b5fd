/*
 * Runs the image text editor as a small state machine whose data lives in a State shared between
 * the model and its background work. load(), regenerate() and save() each set or rely on a busy
 * flag, do the blocking part on the thread pool through State::start() and apply the result on the
 * main executor, where the flag is cleared and observers are notified. The enabled checks read
 * those flags and keep conflicting steps apart. Because each task holds the State, it can finish
 * after the model is destroyed; the closed flag then keeps its result from changing what the
 * editor held.
 */
#include "Kelvane/knowledge/ImageTextEditorModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/AtomicFile.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvane {

namespace {

// Applies the size limit for documents. A file that gives no bytes ends as a failed regeneration.
std::optional<Data> readWholeFile(const std::filesystem::path& file) {
    return platform::AtomicFile::readBytes(file, platform::AtomicFile::maximumDocumentBytes);
}

}  // namespace

// Everything but running is changed on the main executor only. Work on the pool may read document
// and env, which stay as the constructor left them, but must not touch text or the flags.
struct ImageTextEditorModel::State {
    KBDocument document;
    Environment env;
    Signal<>* changed = nullptr;  // none once the model is gone
    std::string text;
    bool isLoading = true;
    bool isSaving = false;
    bool isRegenerating = false;
    bool regenerateFailed = false;
    std::optional<std::filesystem::path> fileURL;
    bool closed = false;
    // Atomic because it is also decremented on a pool thread when the result cannot be posted.
    std::atomic<int> running{0};

    void notify() const {
        if (changed) changed->emitNow();
    }
    // Runs its effects once. The flag is set before dismiss is called, so a dismiss that leads
    // back to cancel() returns at once.
    void close() {
        if (closed) return;
        closed = true;
        if (env.dismiss) env.dismiss();
        notify();
    }
    // Work on the pool whose result is applied on the main executor.
    template <typename Work, typename Apply>
    static void start(const std::shared_ptr<State>& state, Work work, Apply apply) {
        // Counted before posting, so runningTasks() does not show 0 while the work still waits in
        // the pool's queue.
        ++state->running;
        ThreadPool::shared().post([state, work = std::move(work), apply = std::move(apply)]() mutable {
            // Runs on a pool thread. The work functions passed in this file turn std::exception
            // into an empty or failure result, which the apply step needs in order to clear the
            // busy flag.
            auto result = work(*state);
            try {
                MainExecutor::shared().post([state, apply = std::move(apply), result = std::move(result)]() mutable {
                    apply(*state, std::move(result));
                    // Lowered only after the result was applied, so a count of 0 also means that
                    // no result is still waiting for the main executor.
                    --state->running;
                });
            } catch (...) {
                --state->running;  // the main executor has stopped: nobody shows the result
            }
        });
    }
};

ImageTextEditorModel::ImageTextEditorModel(KBDocument document, Environment environment)
    : state_(std::make_shared<State>()) {
    state_->document = std::move(document);
    state_->env = std::move(environment);
    if (!state_->env.manager) state_->env.manager = &KnowledgeBaseManager::shared();
    if (!state_->env.settings) state_->env.settings = &SettingsStore::standard();
    state_->changed = &changed;
}

// Running tasks keep the State alive but not the signal, which is a member of the model. Clearing
// the pointer keeps a late notify() from reaching a destroyed object, and closed also keeps
// dismiss from being called.
ImageTextEditorModel::~ImageTextEditorModel() {
    state_->changed = nullptr;
    state_->closed = true;
}

const KBDocument& ImageTextEditorModel::document() const {
    return state_->document;
}
const std::string& ImageTextEditorModel::title() const {
    return state_->document.filename;
}
const std::string& ImageTextEditorModel::text() const {
    return state_->text;
}
bool ImageTextEditorModel::isLoading() const {
    return state_->isLoading;
}
bool ImageTextEditorModel::isSaving() const {
    return state_->isSaving;
}
bool ImageTextEditorModel::isRegenerating() const {
    return state_->isRegenerating;
}
bool ImageTextEditorModel::regenerateFailed() const {
    return state_->regenerateFailed;
}
const std::optional<std::filesystem::path>& ImageTextEditorModel::fileURL() const {
    return state_->fileURL;
}
bool ImageTextEditorModel::isClosed() const {
    return state_->closed;
}
int ImageTextEditorModel::runningTasks() const {
    return state_->running.load();
}

void ImageTextEditorModel::setText(std::string text) {
    state_->text = std::move(text);
    state_->notify();
}

std::string ImageTextEditorModel::trimmedForSaving(std::string_view text) {
    return trimmedWhiteSpace(text);
}

// The test for fileURL is what allows regenerate() to dereference it without asking again.
bool ImageTextEditorModel::regenerateEnabled() const {
    const auto& s = *state_;
    return !s.isLoading && !s.isSaving && !s.isRegenerating && s.fileURL.has_value();
}

// Tests the trimmed text, the same form save() stores, so a text of only spaces and line breaks
// cannot be saved. A running regeneration does not block saving.
bool ImageTextEditorModel::saveEnabled() const {
    const auto& s = *state_;
    return !s.isLoading && !s.isSaving && !trimmedForSaving(s.text).empty();
}

std::string_view ImageTextEditorModel::regenerateHelp() const {
    const bool seesImages = AppSettings::current(*state_->env.settings, RequestContext{}).modelSupportsImages();
    return seesImages ? regenerateHelpWithImages : regenerateHelpWithoutImages;
}

void ImageTextEditorModel::load() {
    struct Loaded {
        std::optional<std::filesystem::path> file;
        std::string text;
    };
    State::start(
        state_,
        [](State& s) {
            Loaded loaded;
            KnowledgeBaseManager& manager = *s.env.manager;
            std::error_code ec;
            // The overload with an error code returns false where the other would throw, so an
            // unreachable source path leads on to the stored file.
            if (s.document.sourcePath && std::filesystem::is_regular_file(*s.document.sourcePath, ec)) {
                loaded.file = std::filesystem::path(*s.document.sourcePath);
            } else {
                try {
                    loaded.file = manager.openableStoredFile(s.document.id, s.document.projectId);
                } catch (const std::exception&) {
                    // A locked vault or a missing original: no preview, no regeneration.
                }
            }
            // Kept apart from the file lookup: a document whose image cannot be opened still shows
            // its text, and the other way round.
            try {
                loaded.text = manager.documentText(s.document.id);
            } catch (const std::exception&) {
                // Opens empty; Save stays off until text is typed or regenerated.
            }
            return loaded;
        },
        [](State& s, Loaded loaded) {
            if (s.closed) return;
            s.fileURL = std::move(loaded.file);
            s.text = std::move(loaded.text);
            // Reached even if both lookups failed. Otherwise the editor would stay in its loading
            // state with both buttons off.
            s.isLoading = false;
            s.notify();
        });
}

void ImageTextEditorModel::regenerate() {
    auto& s = *state_;
    if (s.closed || !regenerateEnabled()) return;  // one regeneration at a time
    s.isRegenerating = true;
    s.regenerateFailed = false;
    s.notify();
    State::start(
        state_,
        [file = *s.fileURL](State& s) -> std::optional<std::string> {
            const auto bytes = readWholeFile(file);
            if (!bytes) return std::nullopt;
            try {
                return s.env.manager->imageText(*bytes, s.document.filename);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [](State& s, std::optional<std::string> text) {
            if (s.closed) return;
            // On failure the old text stays in place and only the flag reports it; the next
            // attempt clears that flag.
            if (text)
                s.text = std::move(*text);
            else
                s.regenerateFailed = true;
            s.isRegenerating = false;
            s.notify();
        });
}

void ImageTextEditorModel::save() {
    auto& s = *state_;
    if (s.closed || !saveEnabled()) return;  // one save at a time, never a blank text
    s.isSaving = true;
    s.notify();
    State::start(
        state_,
        [text = trimmedForSaving(s.text)](State& s) -> std::optional<std::string> {
            try {
                s.env.manager->updateDocumentText(s.document, text);
                // Here an empty result means success and a string is the reason for failure, the
                // reverse of regenerate().
                return std::nullopt;
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        },
        [](State& s, std::optional<std::string> failure) {
            if (!failure) {
                // Cleared before close(), because close() notifies and observers should not see a
                // finished save as still running.
                s.isSaving = false;
                s.close();
                return;
            }
            // Shown also when the editor was closed meanwhile: the save did not happen.
            s.env.manager->lastError.set(*failure);
            if (s.closed) return;
            s.isSaving = false;
            s.notify();
        });
}

void ImageTextEditorModel::cancel() {
    state_->close();
}

}  // namespace kelvane
