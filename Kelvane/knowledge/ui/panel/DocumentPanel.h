// The one-document panel of the info panel: the preview with the script button over its
// corner, the "Open" and trash row, name, kind and size, the action list, the website block,
// the summary, and the tabs "Info" (details and index status), "Tags" and "Notes". The
// sections other panels add stand in named places: "panel-fields", "panel-attributes",
// "panel-field-values" and "panel-rows" on the info tab, "panel-tags" on the tags tab; a place
// nobody has registered is absent.
#pragma once

#include "Kelvane/knowledge/ui/DocumentIcons.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanelViewModel.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace kelvane {

//! A detail row: the label in the secondary colour, at least 12 points of space, the value
//! selectable and trailing when it wraps; 11 points throughout.
QWidget* infoRow(const QString& label, const QString& value, QWidget* parent = nullptr);

class GrowingTextEdit;

class DocumentPanel final : public QWidget {
    Q_OBJECT
public:
    //! `iconSource` unset: the preview reads through the shared manager.
    DocumentPanel(InfoPanelViewModel& panel, std::string docId, QWidget* parent = nullptr,
                  std::optional<DocumentSource> iconSource = std::nullopt);
    ~DocumentPanel() override;

    DocumentPanelViewModel& model() { return *model_; }
    //! Redraws from the store, the running sets and the window state.
    void follow();

    //! The address text as it stands in the website block (elided in the middle).
    QString shownAddress() const;
    //! The question before a script runs: "Run" and "Cancel".
    static QMessageBox* runQuestionBox(const QString& question, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(std::optional<DocumentSource> iconSource);
    void followDrafts();
    void followDetails();
    void askToRun();
    void placeSections(QVBoxLayout* layout, std::initializer_list<const char*> names, QWidget* parent);

    InfoPanelViewModel& panel_;
    std::unique_ptr<DocumentPanelViewModel> model_;
    DocumentFileIcon* icon_ = nullptr;
    QWidget* previewBox_ = nullptr;
    QToolButton* scriptButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* trashButton_ = nullptr;
    QLabel* name_ = nullptr;
    QWidget* namingBusy_ = nullptr;
    QLabel* kindSize_ = nullptr;
    QWidget* actions_ = nullptr;
    QPushButton* editImage_ = nullptr;
    QAction* openShortcut_ = nullptr;
    QWidget* website_ = nullptr;
    QLabel* address_ = nullptr;
    QString fullAddress_;
    QWidget* analyzingRow_ = nullptr;
    GrowingTextEdit* summary_ = nullptr;
    QLabel* summaryUnsaved_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QWidget* infoTab_ = nullptr;
    QWidget* details_ = nullptr;
    QWidget* tagsTab_ = nullptr;
    QWidget* notesTab_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QLabel* noteUnsaved_ = nullptr;
    bool applying_ = false;
};

}  // namespace kelvane
