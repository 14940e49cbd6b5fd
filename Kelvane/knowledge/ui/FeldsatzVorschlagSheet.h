// The small modal sheet that asks the model for a field set from a store's documents. Its
// state is FeldsatzVorschlagViewModel's; Cancel stops a running proposal and closes.
#pragma once

#include "Kelvane/knowledge/ui/FeldsatzVorschlagViewModel.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kelvane {

class FeldsatzVorschlagSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int breite = 480;

    FeldsatzVorschlagSheet(std::string speicherName, std::vector<KBDocument> dokumente,
                           FeldsatzVorschlagViewModel::TextSource text,
                           FeldsatzVorschlagViewModel::OnVorschlag onVorschlag,
                           FeldsatzVorschlagViewModel::Options options = {}, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(FeldsatzVorschlagSheet)

    FeldsatzVorschlagViewModel& model() { return model_; }
    void reject() override;

private:
    void follow();

    FeldsatzVorschlagViewModel model_;
    QLineEdit* zweck_;
    QWidget* errorRow_;
    QLabel* fehler_;
    QProgressBar* busy_;
    QLabel* laeuft_;
    QPushButton* start_;
};

}  // namespace kelvane
