// The Requests tab ("api-requests"): the toolbar with the recording switch (and the sentence of a
// switch that was not stored), the filters, the counters, the trace, export and clearing buttons
// and the note line; under a divider a spinner until the first load, the empty state while
// nothing is recorded, else the table of requests and threads over the detail panel of the one
// selected request.
#pragma once

#include "Kelvane/api/ui/APIRequestDetailPanel.h"
#include "Kelvane/api/ui/APIRequestsViewModel.h"

#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSplitter;
class QStackedLayout;
class QStandardItemModel;
class QToolButton;
class QTreeView;

namespace kelvane {

class APIRequestsView final : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        //! Opens the answer trace of a request. Default: the "answer-trace" scene.
        std::function<void(const std::string& requestId)> openTrace;
        //! Stops a running answer. Default: the API server's.
        std::function<void(const std::string& requestId)> stop;
        //! Default: the desktop's default application.
        std::function<void(const std::string& path)> openFile;
        //! Default: the application's clipboard.
        std::function<void(const std::string& text)> copy;
        std::filesystem::path privateFolder;
    };

    APIRequestsView(std::unique_ptr<APIRequestsViewModel> model, Hooks hooks, QWidget* parent = nullptr);
    ~APIRequestsView() override;
    Q_DISABLE_COPY_MOVE(APIRequestsView)

    APIRequestsViewModel& model() { return *model_; }
    QTreeView* table() const { return table_; }
    APIRequestDetailPanel* detail() const { return detail_; }
    //! The clearing confirmation while it shows.
    QMessageBox* clearDialog() const { return clearDialog_; }

    //! Registers "api-requests": the tab of the store its parent names ("projectId").
    static void registerView();

    static inline const std::vector<std::pair<QString, std::string>> endpointOptions = {
        {QString(), "all"},
        {QStringLiteral("/ask"), "/ask"},
        {QStringLiteral("/v1/chat/completions"), "/v1/chat/completions"},
        {QStringLiteral("/draft-reply"), "/draft-reply"},
        {QStringLiteral("/prompt"), "/prompt"},
        {QStringLiteral("/extract"), "/extract"},
        {QStringLiteral("/ocr"), "/ocr"},
        {QStringLiteral("/metadata"), "/metadata"},
        {QString(), "document"},
    };

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeToolbar();
    void follow();
    void fillTable(const std::vector<APIRequestRecord>& filtered);
    //! Fits the columns into the table's width (see fitColumns in the source).
    void fitColumns();
    void followDetail();
    std::set<std::string> tableSelection() const;
    void syncSelection();
    void exportJSON();
    void askToClear();
    void openTrace(const std::set<std::string>& ids);
    void showRowMenu(const QPoint& at);

    std::unique_ptr<APIRequestsViewModel> model_;
    Hooks hooks_;
    bool loadedOnce_ = false;
    bool filling_ = false;
    std::vector<APIRequestsViewModel::Row> shownRows_;
    std::optional<APIRequestRecord> shownRecord_;

    QLabel* dot_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QLabel* hint_ = nullptr;
    //! The sentence of a switch of recording that was not stored.
    QWidget* recordingError_ = nullptr;
    QLabel* recordingErrorText_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* endpoint_ = nullptr;
    QComboBox* period_ = nullptr;
    QCheckBox* errorsOnly_ = nullptr;
    QCheckBox* threads_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* running_ = nullptr;
    QToolButton* errors_ = nullptr;
    QPushButton* trace_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* note_ = nullptr;
    QStackedLayout* content_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTreeView* table_ = nullptr;
    QStandardItemModel* items_ = nullptr;
    QWidget* detailHolder_ = nullptr;
    APIRequestDetailPanel* detail_ = nullptr;
    QMessageBox* clearDialog_ = nullptr;
};

}  // namespace kelvane
