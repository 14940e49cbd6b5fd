// The one seam for file dialogs: choosing files to open (optionally folders too), a place
// to save to and a folder. In the program each is a modal QFileDialog; a test installs a
// script that answers in order and keeps what was asked, so no dialog ever shows.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

class QWidget;

namespace kelvane {

class FileChooser {
public:
    struct OpenRequest {
        QString title;
        bool multiple = true;
        bool foldersToo = false;
        //! "Images (*.png *.jpg)" style entries; empty: every file.
        QStringList nameFilters;
        QString startFolder;
        //! The confirming button's text; empty: the dialog's own.
        QString acceptLabel;
    };
    struct SaveRequest {
        QString title;
        //! One entry such as "CSV (*.csv)"; empty: every file.
        QString nameFilter;
        QString proposedName;
        QString startFolder;
    };
    struct FolderRequest {
        QString title;
        QString acceptLabel;
        QString startFolder;
    };
    using Request = std::variant<OpenRequest, SaveRequest, FolderRequest>;

    //! The chosen files and folders in the dialog's order; empty when cancelled.
    static std::vector<std::filesystem::path> open(QWidget* parent, const OpenRequest& request);
    //! The chosen file, or none when cancelled.
    static std::optional<std::filesystem::path> save(QWidget* parent, const SaveRequest& request);
    static std::optional<std::filesystem::path> folder(QWidget* parent, const FolderRequest& request);

    //! While alive, every choice takes the next scripted answer (none left: cancelled)
    //! instead of showing a dialog, and is recorded. One script at a time, GUI thread only.
    class Script {
    public:
        Script();
        ~Script();
        Script(const Script&) = delete;
        Script& operator=(const Script&) = delete;

        //! The answer to the next choice; an empty list is a cancel.
        Script& answer(std::vector<std::filesystem::path> paths);
        Script& cancel() { return answer({}); }
        const std::vector<Request>& requests() const { return requests_; }

    private:
        friend class FileChooser;
        std::deque<std::vector<std::filesystem::path>> answers_;
        std::vector<Request> requests_;
    };

private:
    static Script* script_;
    static std::optional<std::vector<std::filesystem::path>> scripted(Request request);
};

}  // namespace kelvane
