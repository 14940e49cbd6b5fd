// What the image document's text editor shows and does: the text beside the image, its
// regeneration from the image and the save that re-indexes the document. The chat only
// ever sees that text. The widgets come with the store window, which decodes fileURL()
// for the preview.
//
// Main-executor object. The blocking manager calls run on ThreadPool::shared(); their
// results come back on the main executor. Closing the editor cancels nothing: a started
// save still re-indexes the document, a regeneration ends without effect.
#pragma once

#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/store/KBRecords.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class KnowledgeBaseManager;
class SettingsStore;

class ImageTextEditorModel {
public:
    static constexpr std::string_view note =
        "The chat only sees this text, never the image itself \xE2\x80\x93 corrections here directly improve answers.";
    static constexpr std::string_view regenerateTitle = "Regenerate from Image";
    static constexpr std::string_view regenerateHelpWithImages =
        "Runs text recognition and the model's image description again and replaces the text above.";
    static constexpr std::string_view regenerateHelpWithoutImages =
        "Runs text recognition again. The current AI model cannot see images, so no description is added.";
    static constexpr std::string_view nothingRecognized = "Nothing recognized in the image.";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view saveTitle = "Save & Re-index";
    // Accessibility ids of the widgets.
    static constexpr std::string_view textId = "image-editor-text";
    static constexpr std::string_view regenerateId = "image-editor-regenerate";
    static constexpr std::string_view saveId = "image-editor-save";

    //! Nothing is owned; both must outlive the model's running work.
    struct Environment {
        KnowledgeBaseManager* manager = nullptr;  // none: the shared one
        SettingsStore* settings = nullptr;        // none: the standard suite
        //! Closes the editor (after a successful save).
        std::function<void()> dismiss;
    };

    ImageTextEditorModel(KBDocument document, Environment environment);
    //! The editor is gone: later results change nothing.
    ~ImageTextEditorModel();
    ImageTextEditorModel(const ImageTextEditorModel&) = delete;
    ImageTextEditorModel& operator=(const ImageTextEditorModel&) = delete;

    //! Emitted after every change of what the editor shows.
    Signal<> changed;

    const KBDocument& document() const;
    //! The title: the document's name.
    const std::string& title() const;

    //! Starts loading: the image file (its own file while it exists, else the stored
    //! original or a decrypted copy) and the document's current index text.
    void load();

    const std::string& text() const;
    void setText(std::string text);
    bool isLoading() const;
    bool isSaving() const;
    bool isRegenerating() const;
    //! The last regeneration produced nothing: shows nothingRecognized.
    bool regenerateFailed() const;
    //! The file the preview and the regeneration read; none when there is no image file.
    const std::optional<std::filesystem::path>& fileURL() const;

    bool regenerateEnabled() const;
    bool saveEnabled() const;
    //! The regenerate button's help, from a fresh settings snapshot each time.
    std::string_view regenerateHelp() const;

    //! Produces the text again from the image; nothing is stored until saved. Nothing
    //! while regenerateEnabled() is false (likewise save() and saveEnabled()).
    void regenerate();
    //! Re-indexes the document from the trimmed text; closes on success, else the
    //! manager's lastError carries why and the editor stays open.
    void save();
    //! Closes at once and saves nothing.
    void cancel();
    bool isClosed() const;

    //! Work of this model still under way (tests wait for 0 while draining).
    int runningTasks() const;

    //! The text as saved: white space and line breaks trimmed at both ends.
    static std::string trimmedForSaving(std::string_view text);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kelvane
