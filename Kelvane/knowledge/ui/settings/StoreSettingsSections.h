// The sections of a store's settings and expert tabs and the needs-folder state, as pieces
// of the store window: "projectFolderSection", "instructionsSection", "searchHintSection",
// "uebergeordneteSection", "analysisScopeSection", "apiLogSection", "staleSection",
// "expertRetrievalSection" and "needs-folder". Each reads StoreSettingsModel on every update
// and hands every action to it; none keeps a value of its own.
#pragma once

#include <QLabel>
#include <QString>

namespace kelvane {

//! One line of text shortened in the middle to the width it gets; selectable on request.
class MiddleTruncatedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit MiddleTruncatedLabel(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

namespace StoreSettingsSections {

//! Registers the pieces and the clean-up sheet ("aufraeum") with the window's parts.
void registerParts();

//! The picker texts: the option labels in order with the selection each stands for.
struct PickerOption {
    QString text;
    qint64 auswahl;
};
std::vector<PickerOption> analysisBudgetOptions();
std::vector<PickerOption> neighborContextOptions();
std::vector<PickerOption> topKOptions();
std::vector<PickerOption> minSimilarityOptions();

}  // namespace StoreSettingsSections

}  // namespace kelvane
