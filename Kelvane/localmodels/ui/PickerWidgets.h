// Widgets both model pickers and the first-run model card share: the download progress with
// its cancel button, the "Recommended" badge, the hub token field and the confirmations.
#pragma once

#include "Kelvane/localmodels/ui/PickerTexts.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/Executors.h"

#include <QLabel>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QFrame;
class QMessageBox;
class QPushButton;
class QProgressBar;
class QToolButton;

namespace kelvane {

class SettingsStore;

//! A 70-px bar, the percentage over the byte line, and a cancel button.
class ModelDownloadProgress final : public QWidget {
    Q_OBJECT
public:
    explicit ModelDownloadProgress(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ModelDownloadProgress)
    void show(double fraction, const std::optional<QString>& byteLine);
    QString percentShown() const;
    QToolButton* cancelButton() const { return cancel_; }

Q_SIGNALS:
    void cancelRequested();

private:
    QProgressBar* bar_;
    QLabel* percent_;
    QLabel* bytes_;
    QToolButton* cancel_;
};

//! White "Recommended" on an accent capsule; the padding differs between pickers and card.
class RecommendedBadge final : public QLabel {
    Q_OBJECT
public:
    static constexpr QMargins pickerPadding{6, 1, 6, 1};
    static constexpr QMargins cardPadding{7, 2, 7, 2};
    explicit RecommendedBadge(QMargins padding, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(RecommendedBadge)
};

//! The hub token, masked. Every change is stored in the secret store and taken into use,
//! off the GUI thread and in order.
class HuggingFaceTokenField final : public QWidget {
    Q_OBJECT
public:
    explicit HuggingFaceTokenField(SettingsStore& settings, QWidget* parent = nullptr);
    ~HuggingFaceTokenField() override;
    Q_DISABLE_COPY_MOVE(HuggingFaceTokenField)
    QLineEdit* field() const { return field_; }
    //! Waits until every change so far is stored and in use (tests).
    void waitUntilStored();

private:
    void store(const QString& text);
    SettingsStore& settings_;
    QLineEdit* field_;
    //! Shown while the secret store refuses the typed token.
    QLabel* notKept_;
    bool edited_ = false;
    std::unique_ptr<SerialQueue> queue_;
    KeyedTask load_;
    KeyedTask save_;
};

//! A window-modal message box for a confirmation, opened with open(); `confirmed` runs on
//! the confirm button, `dismissed` on any other close. Its objectName is `name`.
QMessageBox* openConfirmation(QWidget* parent, const QString& name, const PickerConfirmation& text,
                              std::function<void()> confirmed, std::function<void()> dismissed);

//! An icon-only borderless button with its identifier, accessible name and tooltip.
QToolButton* makeIconButton(QWidget* parent, const char* symbol, const QString& identifier, const QString& help);

//! A label in a pixel size and a semantic colour.
QLabel* pickerLabel(const QString& text, QWidget* parent, int pixelSize, SemanticColor color = SemanticColor::label,
                    bool bold = false);
//! A symbol drawn in a semantic colour.
QLabel* symbolLabel(const char* symbol, SemanticColor color, QWidget* parent, int size = 16);
//! "Download" with its symbol.
QPushButton* downloadButton(const QString& identifier, QWidget* parent);
//! The thin line between rows.
QFrame* dividerLine(QWidget* parent);

}  // namespace kelvane
