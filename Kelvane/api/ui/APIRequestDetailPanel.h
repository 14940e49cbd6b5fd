// The panel under the Requests table for the one selected request: a header line of key facts
// with "Download" and "Copy as JSON", the six detail tabs, and beside them, when the request
// carried a file, its preview. It reads the raw texts and the attachment again each time it is
// built (nothing cached); a vault store's sealed files are shown through a 0600 copy in the
// private folder.
#pragma once

#include "Kelvane/api/ui/APIRequestsViewModel.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

class QTabBar;
class QVBoxLayout;

namespace kelvane {

class APIRequestDetailPanel final : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        //! Opens a file with its default application.
        std::function<void(const std::string& path)> openFile;
        //! Puts text on the clipboard.
        std::function<void(const std::string& text)> copy;
        //! Where sealed attachments are opened (empty: the private temporary folder).
        std::filesystem::path privateFolder;
    };

    APIRequestDetailPanel(APIRequestsViewModel& model, APIRequestRecord record, Hooks hooks, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(APIRequestDetailPanel)

    const APIRequestRecord& record() const { return record_; }
    //! The readable attachment the preview, "Open" and "Save" use.
    const std::optional<std::filesystem::path>& attachment() const { return attachment_; }
    //! Runs the save flow for the attachment.
    void saveAttachment();

    //! "2.3 s", "(waited 0.1 s)" appended from 100 ms of queue time on.
    static QString durationText(const APIRequestRecord& record, bool withWaiting);

private:
    QWidget* makeHeader();
    QWidget* makeTabContent();
    QWidget* makeDataSheet();
    QWidget* makePreview();
    void showTab();

    APIRequestsViewModel& model_;
    APIRequestRecord record_;
    Hooks hooks_;
    std::optional<std::filesystem::path> attachment_;
    QTabBar* tabs_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace kelvane
