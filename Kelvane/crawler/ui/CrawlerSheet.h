// The Add Website sheet, built in code: title, explanation, address, mode, the interrupted
// crawl's row, the existing pages' choice, the collapsible options, the progress or the
// last summary, and the buttons.
#pragma once

#include "Kelvane/crawler/ui/CrawlerSheetModel.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;

namespace kelvane {

class CrawlOptionsForm;
class KnowledgeBaseParts;

class CrawlerSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CrawlerSheet)

public:
    static constexpr int sheetWidth = 480;
    //! What the sheet keeps free above and below it on its screen, and the least the open
    //! options take before they scroll.
    static constexpr int screenMargin = 24;
    static constexpr int minimumOptionsHeight = 120;

    CrawlerSheet(std::unique_ptr<CrawlerSheetModel> model, QWidget* parent = nullptr);
    ~CrawlerSheet() override;

    //! The sheet of the store window's "crawler" slot, for the window's store and its address.
    static void registerSheet(KnowledgeBaseParts& parts);

    CrawlerSheetModel& model() { return *model_; }
    CrawlOptionsForm& form() { return *form_; }
    //! Opens or closes the options group.
    void setOptionsShown(bool shown);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    //! The options' height from the room on the screen; the sheet moved up when it ends below.
    void fitToScreen();
    void keepOnScreen();

    std::unique_ptr<CrawlerSheetModel> model_;
    QLineEdit* url_ = nullptr;
    QWidget* mode_ = nullptr;
    QRadioButton* singlePage_ = nullptr;
    QRadioButton* crawl_ = nullptr;
    QWidget* interrupted_ = nullptr;
    QLabel* interruptedText_ = nullptr;
    QWidget* existing_ = nullptr;
    QLabel* existingText_ = nullptr;
    QRadioButton* refetch_ = nullptr;
    QRadioButton* addOnly_ = nullptr;
    QWidget* optionsGroup_ = nullptr;
    QToolButton* optionsToggle_ = nullptr;
    QScrollArea* formScroll_ = nullptr;
    CrawlOptionsForm* form_ = nullptr;
    QLabel* userAgent_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* currentURL_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* summaryIcon_ = nullptr;
    QLabel* summaryText_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* loadMore_ = nullptr;
    QPushButton* start_ = nullptr;
};

}  // namespace kelvane
