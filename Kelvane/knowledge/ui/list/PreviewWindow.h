// The preview window of the process, our counterpart of a file browser's quick look: one item
// of the preview's files at a time (a PDF in a PDF view, an image, plain text, else the
// file's name and type icon), with previous and next buttons when there are several. It
// never takes the keyboard, so the store window keeps it.
#pragma once

#include <QWidget>

#include <filesystem>

class QLabel;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace kelvane {

class PreviewController;

class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Shows { pdf, image, text, file };

    explicit PreviewWindow(PreviewController& controller, QWidget* parent = nullptr);
    //! Reads the controller's files again and shows the first.
    void reload();
    int index() const { return index_; }
    void showItem(int index);
    Shows shows() const { return shows_; }
    //! How an item is shown: by its extension, text also by a look at its first bytes.
    static Shows kind(const std::filesystem::path& file);

private:
    PreviewController& controller_;
    int index_ = 0;
    Shows shows_ = Shows::file;
    QLabel* title_;
    QPushButton* previous_;
    QPushButton* next_;
    QStackedLayout* pages_;
    QPdfDocument* pdf_;
    QPdfView* pdfView_;
    QLabel* image_;
    QPlainTextEdit* text_;
    QLabel* fileIcon_;
    QLabel* fileName_;
};

}  // namespace kelvane
