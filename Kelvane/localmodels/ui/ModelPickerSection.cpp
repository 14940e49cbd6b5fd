/*
 * Builds the widgets common to the model pickers and ties them to one view-model. A section first
 * adds its source row, which also creates the page stack, and then the footer, which stores the
 * picker and connects its signals; both append to the same vertical layout, so the order of the
 * calls is the order on screen. From then on a change signal leads to the section's refresh(), and
 * clicks go back as row callbacks or picker calls. Row content that is replaced is hidden at once
 * and deleted from the event loop.
 */
#include "Kelvane/localmodels/ui/ModelPickerSection.h"

#include "Kelvane/localmodels/ui/PickerWidgets.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/Style.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// A flat button whose label is a layout of its own: as large as that layout asks, so that a
// label growing a line (wrapped badges) makes the row taller instead of overlapping.
class LayoutButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    // With a layout set, its size replaces the button's own hint, which is computed from the
    // button's text and icon and takes no account of the labels inside. The minimum below follows
    // the same rule, or a parent layout could squeeze the button below its content.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
    }
};

}  // namespace

ModelPickerSection::ModelPickerSection(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
}

// None of the buttons is checked or connected here; that is left to the caller, who gets them back
// in the order of `sources`.
std::vector<QPushButton*> ModelPickerSection::addSourceRow(std::initializer_list<SourceButton> sources) {
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(0);
    sourceRow->addWidget(new QLabel(tr("Model Source"), this));
    sourceRow->addSpacing(8);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    std::vector<QPushButton*> buttons;
    for (const auto& source : sources) {
        auto* button = new QPushButton(source.text, this);
        button->setCheckable(true);
        Style::identify(button, QString::fromLatin1(source.name));
        group->addButton(button);
        sourceRow->addWidget(button);
        buttons.push_back(button);
    }
    sourceRow->addStretch();
    layout_->addLayout(sourceRow);
    stack_ = new QStackedWidget(this);
    layout_->addWidget(stack_);
    return buttons;
}

// Has to run before showError(), a confirmation or a row with a running download, since these use
// picker_ or error_, which are null until here. The picker is kept by address and must outlive its
// use by this section.
void ModelPickerSection::addFooter(ModelPickerBase& picker, SettingsStore& settings, const QString& errorName) {
    picker_ = &picker;
    error_ = pickerLabel(QString(), this, 11, SemanticColor::systemRed);
    error_->setObjectName(errorName);
    error_->setWordWrap(true);
    layout_->addWidget(error_);
    token_ = new HuggingFaceTokenField(settings, this);
    layout_->addWidget(token_);
    layout_->addStretch();

    // refresh() is virtual, so the signal reaches the derived section's version. Connecting does
    // not call it: the first display needs a call or a signal of its own.
    connect(&picker, &ModelPickerBase::changed, this, &ModelPickerSection::refresh);
    connect(&picker, &ModelPickerBase::downloadConfirmationRequested, this, [this] {
        // The text is read when the signal arrives, which works because the picker stores the
        // pending model before it emits.
        showConfirmation(picker_->downloadConfirmationText(), QStringLiteral("model-download-confirm"),
                         &ModelPickerBase::confirmDownload, &ModelPickerBase::dismissDownload);
    });
    connect(&picker, &ModelPickerBase::deleteConfirmationRequested, this, [this] {
        showConfirmation(picker_->deleteConfirmationText(), QStringLiteral("model-delete-confirm"),
                         &ModelPickerBase::confirmDelete, &ModelPickerBase::dismissDelete);
    });
}

void ModelPickerSection::showError() {
    const auto error = picker_->error();
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
}

// Reads the progress once, taking 0 while no fraction is known; a later figure needs another
// show() or a new view. The cancel connection ends with `parent`, and `picker`, captured by
// reference, must live that long.
ModelDownloadProgress* downloadProgressView(ModelPickerBase& picker, QWidget* parent) {
    auto* progress = new ModelDownloadProgress(parent);
    progress->show(picker.progress().value_or(0), picker.byteLine());
    QObject::connect(progress, &ModelDownloadProgress::cancelRequested, parent,
                     [&picker] { picker.cancelRunningDownload(); });
    return progress;
}

void addDownloadButton(QBoxLayout* row, QWidget* parent, const QString& identifier, bool enabled,
                       std::function<void()> clicked) {
    auto* button = downloadButton(identifier, parent);
    button->setEnabled(enabled);
    QObject::connect(button, &QPushButton::clicked, button, std::move(clicked));
    row->addWidget(button);
}

void addDeleteButton(QBoxLayout* row, QWidget* parent, const QString& identifier, const QString& help, bool enabled,
                     std::function<void()> clicked) {
    auto* remove = makeIconButton(parent, "trash", identifier, help);
    remove->setEnabled(enabled);
    QObject::connect(remove, &QToolButton::clicked, remove, std::move(clicked));
    row->addWidget(remove);
}

QLabel* addDownloadedMark(QBoxLayout* row, QWidget* parent, const QString& text) {
    row->addWidget(symbolLabel("checkmark.circle", SemanticColor::systemGreen, parent, 12));
    auto* label = pickerLabel(text, parent, 11, SemanticColor::systemGreen);
    row->addWidget(label);
    return label;
}

void clearLayoutLater(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (auto* inner = item->layout()) {
            // The nested layout's widgets belong to a parent widget, not to the layout, so they
            // would stay visible if only the layout were deleted.
            clearLayoutLater(inner);
        }
        // For a widget this frees just the layout's wrapper around it, as the widget has its own
        // deferred deletion. For a nested layout the item is the layout itself, which is why it is
        // emptied first.
        delete item;
    }
}

QWidget* replaceLater(QBoxLayout* layout, QWidget*& current, QWidget* parent) {
    if (current) {
        // Removing the widget ends only the layout's hold on it. It remains a visible child of its
        // parent until it is hidden, and would lie among the new content.
        layout->removeWidget(current);
        current->hide();
        current->deleteLater();
    }
    current = new QWidget(parent);
    return current;
}

void ModelPickerSection::addDivider(QVBoxLayout* layout, QWidget* parent) {
    layout->addWidget(dividerLine(parent));
}

void ModelPickerSection::addRow(QVBoxLayout* layout, QWidget* row) {
    layout->addWidget(row);
}

// Builds the row as a snapshot in two parts: one wide selection button, and beside it the download
// state and hub controls, kept outside so that their clicks do not select the model. `row.state`
// must not be null. The click callbacks are copied into the connections, so `row` itself may go
// once this returns.
QWidget* ModelPickerSection::makeCatalogueRow(const CatalogueRow& row, QWidget* parent) {
    const auto name = [&row](const char* part) {
        return row.prefix + QLatin1Char('-') + QLatin1String(part) + QLatin1Char('-') + row.key;
    };
    const auto& state = *row.state;
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);

    // The selection button: its whole label area counts as the click.
    auto* select = new LayoutButton(widget);
    select->setFlat(true);
    select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Style::identify(select, name("model"));
    select->setToolTip(state.selectHelp);
    select->setAccessibleName(row.name);
    select->setEnabled(row.selectEnabled);
    auto* lines = new QVBoxLayout(select);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    auto* line1 = new QHBoxLayout;
    line1->setSpacing(10);
    auto* mark = row.selected ? symbolLabel("checkmark.circle.fill", SemanticColor::accent, select)
                              : symbolLabel("circle", SemanticColor::secondaryLabel, select);
    mark->setFixedWidth(16);
    line1->addWidget(mark);
    auto* nameGroup = new QWidget(select);
    if (row.nameWidthFixed) {
        nameGroup->setFixedWidth(row.nameWidth);
    } else {
        // At least the column's width; a name that needs more (other fonts) widens it rather
        // than being cut off.
        nameGroup->setMinimumWidth(row.nameWidth);
        nameGroup->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    }
    auto* nameRow = new QHBoxLayout(nameGroup);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(6);
    QColor nameColor = Style::color(SemanticColor::label);
    // A model not yet on disk has its name dimmed to 60 percent opacity, whether or not it is the
    // selected one.
    if (!state.downloaded) nameColor.setAlphaF(0.6);
    auto* title = new QLabel(row.name, nameGroup);
    QFont nameFont = Style::font(13);
    nameFont.setWeight(QFont::Medium);
    title->setFont(nameFont);
    QPalette namePalette = title->palette();
    namePalette.setColor(QPalette::WindowText, nameColor);
    title->setPalette(namePalette);
    nameRow->addWidget(title);
    if (row.recommended) nameRow->addWidget(new RecommendedBadge(RecommendedBadge::pickerPadding, nameGroup));
    nameRow->addStretch();
    line1->addWidget(nameGroup);
    auto* size = pickerLabel(row.size, select, 12, SemanticColor::secondaryLabel);
    size->setFixedWidth(row.sizeWidth);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line1->addWidget(size);
    if (row.details) row.details(line1, select);
    lines->addLayout(line1);
    QLabel* tagline = nullptr;
    if (row.taglineWraps) {
        tagline = pickerLabel(row.tagline, select, 11, SemanticColor::secondaryLabel);
        // Ignoring the width hint keeps a long sentence from dictating the row's minimum width;
        // the label takes the width it is given and wraps within it.
        tagline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        tagline->setWordWrap(true);
    } else {
        // One line, shortened with "…" where the row is narrower than the sentence.
        tagline = new EllipsisLabel(row.tagline, select);
        tagline->setFont(Style::font(11));
        QPalette taglinePalette = tagline->palette();
        taglinePalette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
        tagline->setPalette(taglinePalette);
    }
    // The indent of 26 is the mark's width of 16 plus the first line's spacing of 10, so the
    // tagline starts under the name. It has to change with either of them.
    tagline->setContentsMargins(26, 0, 0, 0);
    lines->addWidget(tagline);
    // Spare height then collects below the tagline instead of pulling the two lines apart.
    if (row.taglineWraps) lines->addStretch();
    // Mouse events pass through the labels to the button, so a click anywhere on them selects.
    // This runs after `details`, so that the widgets it added are covered as well.
    for (auto* child : select->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(select, &QPushButton::clicked, this, row.select);
    layout->addWidget(select, 1);
    layout->addSpacing(8);

    switch (state.status) {
        case ModelPickerBase::Status::progress: layout->addWidget(downloadProgressView(*picker_, widget)); break;
        case ModelPickerBase::Status::downloaded: {
            auto* check = symbolLabel("checkmark.circle", SemanticColor::systemGreen, widget);
            check->setToolTip(tr("Downloaded"));
            layout->addWidget(check);
            addDeleteButton(layout, widget, name("delete"), row.deleteHelp, state.deleteEnabled, row.remove);
            break;
        }
        case ModelPickerBase::Status::download:
            addDownloadButton(layout, widget, name("download"), state.downloadEnabled, row.download);
            break;
    }
    auto* hub = makeIconButton(widget, "arrow.up.forward.square", name("hub"), tr("View on Hugging Face"));
    hub->setFixedWidth(18);
    connect(hub, &QToolButton::clicked, this, row.hub);
    layout->addWidget(hub);
    return widget;
}

// Gives one width for a whole list, so that the columns after the name line up across its rows.
// The font must stay the same as the title's in makeCatalogueRow(), or the measured width no
// longer fits.
int ModelPickerSection::nameColumnWidth(int least, const std::vector<std::pair<QString, bool>>& names) {
    QFont nameFont = Style::font(13);
    nameFont.setWeight(QFont::Medium);
    const QFontMetrics metrics(nameFont);
    // This badge is made only to be measured. Polishing applies the style before the size hint is
    // asked for.
    RecommendedBadge badge(RecommendedBadge::pickerPadding);
    badge.ensurePolished();
    const int badgeWidth = badge.sizeHint().width();
    int width = least;
    // The 6 matches the spacing between name and badge in the row, and 2 is spare. With `least`
    // 150 and a badge of 80, a name of 100 needs 188 when recommended and sets the width; without
    // the mark it needs 102 and 150 stands.
    for (const auto& [name, recommended] : names)
        width = std::max(width, metrics.horizontalAdvance(name) + (recommended ? 6 + badgeWidth : 0) + 2);
    return width;
}

void ModelPickerSection::showConfirmation(const std::optional<PickerConfirmation>& text, const QString& name,
                                          void (ModelPickerBase::*confirm)(), void (ModelPickerBase::*dismiss)()) {
    // No text means that no model is pending any more, so there is nothing to ask.
    if (!text) return;
    openConfirmation(
        this, name, *text, [this, confirm] { (picker_->*confirm)(); }, [this, dismiss] { (picker_->*dismiss)(); });
}

}  // namespace kelvane
