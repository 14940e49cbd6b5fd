// The draft editor's settings column: the heading, the Document section (kind, tone, naming
// sources, the template line), the Key facts section with the facts and the further guidance and, only while
// there is something to report, the Status section with the model notice and the check area. Every change is
// saved through the editor's delayed save; the column keeps no state beyond what it shows.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

#include <QScrollArea>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kelvane {

class Auswahlfeld;
class DraftCheckArea;
class DraftFactsArea;

class DraftSettingsColumn final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int labelWidth = 126;
    //! The column's width when its content needs less.
    static constexpr int leastWidth = 240;

    explicit DraftSettingsColumn(DocumentDraftViewModel& model, QWidget* parent = nullptr);
    ~DraftSettingsColumn() override;
    Q_DISABLE_COPY_MOVE(DraftSettingsColumn)

    void follow();
    QSize minimumSizeHint() const override;

    //! A section box: the title in small capitals over the content.
    static QWidget* abschnitt(const QString& titel, const QString& identifier, QWidget* inhalt, QWidget* parent);
    //! A labelled row: the label at its fixed width, then the control built for the width left.
    static QWidget* beschriftet(const QString& label, const std::function<QWidget*(int width, QWidget* parent)>& build,
                                QWidget* parent);
    //! The width a labelled row's control may take in a row `available` wide.
    static int controlWidth(int available) { return std::max(available - (labelWidth + 6), 40); }

    DraftFactsArea* felderBereich() const { return facts_; }
    DraftCheckArea* pruefBereich() const { return pruefBereich_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeading(QWidget* parent);
    QWidget* buildDocument(QWidget* parent);
    QWidget* buildGuidance(QWidget* parent);
    QWidget* buildStatus(QWidget* parent);

    DocumentDraftViewModel& model_;
    Auswahlfeld* art_ = nullptr;
    Auswahlfeld* ton_ = nullptr;
    QCheckBox* zitieren_ = nullptr;
    QLabel* vorlage_ = nullptr;
    DraftFactsArea* facts_ = nullptr;
    QPlainTextEdit* guidance_ = nullptr;
    QLabel* guidanceHint_ = nullptr;
    QWidget* status_ = nullptr;
    QWidget* stand_ = nullptr;
    QLabel* standSymbol_ = nullptr;
    QLabel* standText_ = nullptr;
    DraftCheckArea* pruefBereich_ = nullptr;
    //! The kind and the source setting as the column last followed them, once the draft was
    //! loaded: a change handler never runs for the value a control is first shown with.
    std::optional<std::string> shownKind_;
    std::optional<bool> shownCiting_;
    bool following_ = false;
};

}  // namespace kelvane
