// The sheet that edits an image document's text: the image beside the text the chat sees,
// regenerating that text from the image, and saving it with a new index. State and rules are
// ImageTextEditorModel's; the sheet shows them and forwards the buttons.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace kelvane {

class ImageTextEditorModel;
class KnowledgeBaseManager;
class SettingsStore;

class ImageTextEditorSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageTextEditorSheet)
public:
    static constexpr int leastWidth = 640;
    static constexpr int leastHeight = 460;
    static constexpr int previewWidth = 260;
    static constexpr int previewHeight = 340;
    static constexpr int editorWidth = 320;

    //! Starts loading at once.
    ImageTextEditorSheet(KBDocument document, KnowledgeBaseManager& manager, SettingsStore& settings,
                         QWidget* parent = nullptr);
    ~ImageTextEditorSheet() override;

    ImageTextEditorModel& model() { return *model_; }

    //! Escape and "Cancel": closes and saves nothing.
    void reject() override;

private:
    void follow();
    void showPreview();

    std::unique_ptr<ImageTextEditorModel> model_;
    ScopedConnection changed_;
    QStackedWidget* body_;
    QLabel* preview_;
    QPlainTextEdit* text_;
    QPushButton* regenerate_;
    QLabel* regenerateHelp_;
    QLabel* nothing_;
    QPushButton* save_;
    std::optional<std::string> shownFile_;
    bool following_ = false;
};

}  // namespace kelvane
