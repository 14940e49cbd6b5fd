/*
 * Builds the section where the user picks a local model and keeps its widgets in step with a
 * LocalModelPickerModel. Clicks and typing go to the model as calls and change no selection here;
 * refresh then reads the model's state back into the source buttons, the page shown, the filter
 * boxes, the popover and the footer. The curated list and the custom page's lower part are built
 * anew on each refresh that shows them, while the search field and filter boxes are kept and
 * updated. That needs care in two places: writing state into a kept widget must not look like user
 * input, and a replaced widget may still be handling the click that led to its replacement.
 */
#include "Kelvane/localmodels/ui/LocalModelPickerSection.h"

#include "Kelvane/localmodels/ui/PickerWidgets.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// The badges of a row, wrapped to the width the row leaves them. The height that takes is
// asked for once the width is known, so that a window's least height stays that of its rows
// at their present width rather than at the narrowest one.
class BadgeFlow final : public QWidget {
public:
    explicit BadgeFlow(QWidget* parent) : QWidget(parent), flow_(new FlowLayout(this, 6)) {
        flow_->setContentsMargins(0, 0, 0, 0);
    }
    FlowLayout* flow() const { return flow_; }
    // QWidget would otherwise pass on the layout's own answer, and the height for a narrow width
    // would then count towards the window's least height.
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A new minimum height makes the parent lay out again, which can bring another resize. At
        // an unchanged width the flow asks for the same height, so the comparison ends the
        // exchange after one round.
        const int needed = flow_->heightForWidth(width());
        if (needed != minimumHeight()) setMinimumHeight(needed);
    }

private:
    FlowLayout* flow_;
};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QColor badgeColor(LocalModelPickerModel::BadgeColor color) {
    switch (color) {
        case LocalModelPickerModel::BadgeColor::orange: return Style::color(SemanticColor::systemOrange);
        case LocalModelPickerModel::BadgeColor::orangeSoft: {
            QColor c = Style::color(SemanticColor::systemOrange);
            c.setAlphaF(0.85);
            return c;
        }
        case LocalModelPickerModel::BadgeColor::green: return Style::color(SemanticColor::systemGreen);
    }
    // Reached only by a value outside the three enumerators; the switch has no default, so a
    // compiler can warn when a new colour is left out.
    return Style::color(SemanticColor::label);
}

}  // namespace

// What the section owns when no model is handed in. The model's services hold a reference to the
// timer, so the timer is declared first and destroyed last. The struct lives on the heap, which
// keeps that reference valid while the owning pointer is moved through the constructors.
struct LocalModelPickerSection::Owned {
    QtDelayTimer timer;
    std::unique_ptr<LocalModelPickerModel> model;
};

CapabilityPopover::CapabilityPopover(ModellEigenschaft capability, QWidget* parent) : QFrame(parent, Qt::Popup) {
    // The click that closes the popover must not reach its button again and reopen it.
    setAttribute(Qt::WA_NoMouseReplay);
    // The name carries the capability's raw value, and refreshPopover compares it to tell whether
    // the open popover is still the wanted one. Both places must build it the same way.
    setObjectName(QStringLiteral("capability-help-") + text(std::string(rawValue(capability))));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(fixedWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    layout->setSpacing(6);
    auto* title = pickerLabel(text(titel(capability)), this, 13, SemanticColor::label, true);
    layout->addWidget(title);
    auto* body = pickerLabel(text(erklaerung(capability)), this, 12);
    body->setWordWrap(true);
    // The popover's width is fixed: its text needs the lines it takes at that width.
    body->setMinimumHeight(body->heightForWidth(fixedWidth - 2 * contentPadding));
    layout->addWidget(body);
}

// Hiding is the one event common to a click outside, the Escape key and a hide() from code, so
// dismissed is emitted here rather than for each way of closing.
void CapabilityPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    Q_EMIT dismissed();
}

std::optional<std::filesystem::path> LocalModelPickerSection::chooseFolderWithDialog() {
    return FileChooser::folder(nullptr, {text(std::string(LocalModelManager::pickFolderMessage)),
                                         text(std::string(LocalModelManager::pickFolderButton)), QString()});
}

// Creates its own model. The lambda is needed because the timer must exist before the services
// that refer to it, and the services must be complete, folder dialog included, before they are
// moved into the model.
LocalModelPickerSection::LocalModelPickerSection(QWidget* parent)
    : LocalModelPickerSection(
          [] {
              auto owned = std::make_unique<Owned>();
              auto services = LocalModelPickerModel::sharedServices(owned->timer);
              services.chooseFolder = &LocalModelPickerSection::chooseFolderWithDialog;
              owned->model = std::make_unique<LocalModelPickerModel>(std::move(services));
              return owned;
          }(),
          nullptr, parent) {}

// Works on a model owned by the caller, which must outlive the section because only a reference is
// kept.
LocalModelPickerSection::LocalModelPickerSection(LocalModelPickerModel& model, QWidget* parent)
    : LocalModelPickerSection(nullptr, &model, parent) {}

// Exactly one of owned and given is set by the two public constructors. The model is reached
// through owned_, as the parameter is empty after the move; owned_ must therefore be initialized
// before model_.
LocalModelPickerSection::LocalModelPickerSection(std::unique_ptr<Owned> owned, LocalModelPickerModel* given,
                                                 QWidget* parent)
    : ModelPickerSection(parent), owned_(std::move(owned)), model_(given ? *given : *owned_->model) {
    sources_ = addSourceRow({{tr("Curated"), "local-source-curated"},
                             {tr("Custom"), "local-source-custom"},
                             {tr("Local Folder"), "local-source-local"}});
    // The order here, that of the buttons above, that of the pages added below and the index
    // worked out in refresh must agree: 0 curated, 1 custom, 2 local.
    const LocalModelPickerModel::Source values[3] = {LocalModelPickerModel::Source::curated,
                                                     LocalModelPickerModel::Source::custom,
                                                     LocalModelPickerModel::Source::local};
    // The connection is to clicked, which setChecked does not emit, so refresh can check a button
    // without setting the source again. The value is copied into the lambda because the array ends
    // with the constructor.
    for (int i = 0; i < 3; ++i)
        connect(sources_[i], &QPushButton::clicked, this, [this, value = values[i]] { model_.setSource(value); });

    auto* pages = stack();
    // Curated: the filter bar over the scrolling rows.
    curated_ = new QWidget(pages);
    auto* curatedLayout = new QVBoxLayout(curated_);
    curatedLayout->setContentsMargins(0, 0, 0, 0);
    curatedLayout->setSpacing(10);
    filterBar_ = makeFilterBar(curated_);
    curatedLayout->addWidget(filterBar_);
    scroll_ = new QScrollArea(curated_);
    scroll_->setObjectName(QStringLiteral("local-model-list"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setMaximumHeight(320);
    curatedLayout->addWidget(scroll_);
    pages->addWidget(curated_);

    // Custom: the search row, then what the search and the chosen model show.
    custom_ = new QWidget(pages);
    customLayout_ = new QVBoxLayout(custom_);
    customLayout_->setContentsMargins(0, 0, 0, 0);
    customLayout_->setSpacing(8);
    auto* searchRow = new QFrame(custom_);
    searchRow->setObjectName(QStringLiteral("local-search-row"));
    QColor fill = Style::color(SemanticColor::secondaryLabel);
    fill.setAlphaF(0.08);
    // The selector names this one frame, so the background and the rounded corners are not
    // inherited by the field and the labels inside it.
    searchRow->setStyleSheet(QStringLiteral("QFrame#local-search-row { background: rgba(%1,%2,%3,%4); border-radius: "
                                            "6px; }")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alphaF()));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(6, 6, 6, 6);
    searchLayout->addWidget(symbolLabel("magnifyingglass", SemanticColor::secondaryLabel, searchRow));
    search_ = new QLineEdit(searchRow);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("ggml-org/\u2026"));
    search_->setAccessibleName(tr("Model ID or search term"));
    Style::identify(search_, QStringLiteral("local-model-search"));
    // textEdited is emitted for the user's typing but not for setText, so rebuildCustom can write
    // the model's query into the field without starting another search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setCustomQuery(t); });
    searchLayout->addWidget(search_, 1);
    searching_ = new QProgressBar(searchRow);
    // An empty range turns the bar into a busy indicator, since a search has no measurable
    // progress.
    searching_->setRange(0, 0);
    searching_->setFixedSize(40, 6);
    searching_->setTextVisible(false);
    searchLayout->addWidget(searching_);
    customLayout_->addWidget(searchRow);
    pages->addWidget(custom_);

    // Local: the folder name and the chooser.
    local_ = new QWidget(pages);
    auto* localLayout = new QVBoxLayout(local_);
    localLayout->setContentsMargins(0, 0, 0, 0);
    auto* localRow = new QHBoxLayout;
    folderName_ = pickerLabel(QString(), local_, 13, SemanticColor::secondaryLabel);
    folderName_->setObjectName(QStringLiteral("local-folder-name"));
    localRow->addWidget(folderName_);
    localRow->addStretch();
    auto* choose = new QPushButton(tr("Choose Folder\u2026"), local_);
    Style::identify(choose, QStringLiteral("local-folder-choose"));
    connect(choose, &QPushButton::clicked, this, [this] { model_.pickLocalFolder(); });
    localRow->addWidget(choose);
    localLayout->addLayout(localRow);
    folderHint_ = pickerLabel(QString(), local_, 11, SemanticColor::systemOrange);
    folderHint_->setObjectName(QStringLiteral("local-folder-hint"));
    localLayout->addWidget(folderHint_);
    pages->addWidget(local_);

    addFooter(model_, model_.settings(), QStringLiteral("local-model-error"));
    // The first fill comes last because it reaches into the buttons, pages, filter bar and labels
    // built above.
    refresh();
}

// An open popover is a child and is deleted only in the QWidget destructor, after the members of
// this class are gone. Its hiding there would emit dismissed into a lambda that uses popover_ and
// model_, so the connection is cut first.
LocalModelPickerSection::~LocalModelPickerSection() {
    if (popover_) popover_->disconnect(this);
}

void LocalModelPickerSection::registerView() {
    ViewRegistry::shared().add(QStringLiteral("local-model-picker"), [](const ViewContext& context) -> QWidget* {
        return new LocalModelPickerSection(context.parent);
    });
}

// Spontaneous events come from the window system, for instance when the window is minimized and
// restored. They are left out so that the model hears only of the section itself being shown;
// hideEvent keeps the same rule, and the two calls stay paired.
void LocalModelPickerSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) model_.shown();
}

void LocalModelPickerSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) model_.hidden();
}

// Makes one check box and one help button for each capability. Their names end in the raw value,
// and refresh and refreshPopover find them again by those names instead of keeping pointers.
QWidget* LocalModelPickerSection::makeFilterBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (auto capability : allModellEigenschaften) {
        const QString raw = text(std::string(rawValue(capability)));
        auto* group = new QHBoxLayout;
        group->setSpacing(3);
        auto* toggle = new QCheckBox(text(titel(capability)), bar);
        toggle->setFont(Style::font(12));
        Style::identify(toggle, QStringLiteral("capability-filter-") + raw);
        connect(toggle, &QCheckBox::toggled, this,
                [this, capability](bool on) { model_.setGefordert(capability, on); });
        group->addWidget(toggle);
        auto* help = makeIconButton(bar, "questionmark.circle", QStringLiteral("capability-help-button-") + raw,
                                    text(titel(capability)));
        connect(help, &QToolButton::clicked, this, [this, capability] { model_.toggleHelp(capability); });
        group->addWidget(help);
        layout->addLayout(group);
    }
    layout->addStretch();
    return bar;
}

// Brings the widgets in line with the model and can be called at any time after construction. Only
// the curated or custom page being shown is rebuilt; the other may be out of date until its source
// is chosen and refresh runs again.
void LocalModelPickerSection::refresh() {
    const auto source = model_.source();
    const int index = source == LocalModelPickerModel::Source::custom  ? 1
                      : source == LocalModelPickerModel::Source::local ? 2
                                                                       : 0;
    sources_[index]->setChecked(true);
    stack()->setCurrentIndex(index);
    // The section is as tall as the page shown, not as the tallest page.
    for (int i = 0; i < stack()->count(); ++i)
        stack()->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                          i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    for (auto capability : allModellEigenschaften) {
        auto* toggle = filterBar_->findChild<QCheckBox*>(QStringLiteral("capability-filter-") +
                                                         text(std::string(rawValue(capability))));
        // setChecked emits toggled when the state changes, which would send the model's own filter
        // back to it as if the user had clicked.
        const QSignalBlocker block(toggle);
        toggle->setChecked(model_.gefordert().count(capability) > 0);
    }
    if (index == 0) rebuildCurated();
    if (index == 1) rebuildCustom();
    refreshLocal();
    refreshPopover();
    showError();
    // The field goes with the curated and custom sources, the two from which a download can be
    // requested.
    tokenField()->setVisible(source != LocalModelPickerModel::Source::local);
}

// Moves from the popover on screen to the one the model wants. If A is open and B is wanted, the
// names differ, so A is closed and B is opened in the same call; if A is still wanted, nothing
// happens; if none is wanted, A is only closed.
void LocalModelPickerSection::refreshPopover() {
    const auto wanted = model_.erklaerungZu();
    if (popover_ && (!wanted || popover_->objectName() !=
                                    QStringLiteral("capability-help-") + text(std::string(rawValue(*wanted))))) {
        // The order matters: hide() emits dismissed at once, and without the disconnect that would
        // tell the model its help was dismissed while it is already asking for another one.
        auto* old = std::exchange(popover_, nullptr);
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    if (!wanted || popover_) return;
    popover_ = new CapabilityPopover(*wanted, this);
    // Runs when the user closes the popover. The pointer is cleared before the model is told, so
    // that a refresh following from that call does not find a popover that is on its way out.
    connect(popover_, &CapabilityPopover::dismissed, this, [this] {
        popover_ = nullptr;
        model_.helpDismissed();
    });
    // The receiver is the popover itself, so this connection survives disconnect(this). Deletion
    // is deferred because the signal comes from within the popover's own hideEvent.
    connect(popover_, &CapabilityPopover::dismissed, popover_, &QObject::deleteLater);
    auto* button = filterBar_->findChild<QToolButton*>(QStringLiteral("capability-help-button-") +
                                                       text(std::string(rawValue(*wanted))));
    // A popup is a window of its own and is placed in screen coordinates: at the lower left corner
    // of its help button or, if that is not found, at the section's top left corner.
    const QPoint below = button ? button->mapToGlobal(QPoint(0, button->height())) : mapToGlobal(QPoint(0, 0));
    popover_->adjustSize();
    popover_->move(below);
    popover_->show();
}

// Builds the whole list in a widget without a parent, then swaps it into the scroll area, which
// takes ownership.
void LocalModelPickerSection::rebuildCurated() {
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The rows are a temporary that lives until this condition has been evaluated, so each row
    // reference is valid while makeRow runs but not afterwards.
    if (!addDividedRows(layout, rows, model_.rows(), [&](const auto& row) { return makeRow(row, rows); })) {
        auto* empty = pickerLabel(LocalModelPickerModel::emptyListText(), rows, 11, SemanticColor::secondaryLabel);
        empty->setObjectName(QStringLiteral("local-model-list-empty"));
        empty->setWordWrap(true);
        empty->setContentsMargins(0, 12, 0, 12);
        layout->addWidget(empty);
    }
    layout->addStretch();
    // setWidget would delete the previous list immediately. A click in one of its rows may be what
    // led here, so the list is taken out first and deleted once control is back in the event loop.
    if (auto* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll_->setWidget(rows);
    // The area is as tall as its content plus 2 pixels, up to 320: content of 150 gives 152, while
    // content of 400 gives 320 and a scroll bar.
    scroll_->setFixedHeight(std::min(320, rows->sizeHint().height() + 2));
}

// Describes one catalogue entry for makeCatalogueRow. The state pointer and the details callback
// refer to row itself and may be used only during this call; the four button callbacks run much
// later and therefore hold their own copy of the id.
QWidget* LocalModelPickerSection::makeRow(const LocalModelPickerModel::Row& row, QWidget* parent) {
    const std::string id = row.entry.id;
    CatalogueRow spec;
    spec.prefix = QStringLiteral("local");
    spec.key = text(id);
    spec.name = text(row.entry.displayName);
    spec.tagline = text(row.entry.tagline);
    spec.size = text(row.entry.sizeDescription);
    spec.sizeWidth = 48;
    spec.recommended = row.entry.isRecommended;
    spec.selected = row.chosen;
    spec.state = &row;
    spec.deleteHelp = tr("Remove downloaded model from disk");
    // One width for every row, so that the sizes line up: the catalogue's longest name with
    // its mark, which in wider fonts needs more than the usual column.
    static const int nameWidth = [] {
        // Measured once, over the full catalogue rather than the rows listed, so the column keeps
        // its width when the filter changes.
        std::vector<std::pair<QString, bool>> names;
        for (const auto& entry : CuratedMLXModel::all())
            names.emplace_back(text(entry.displayName), entry.isRecommended);
        return nameColumnWidth(180, names);
    }();
    spec.nameWidth = nameWidth;
    spec.nameWidthFixed = true;
    spec.details = [&row](QHBoxLayout* line, QWidget* select) {
        // The badges take the rest of the line; where it is too short for all of them, they
        // go on in a second line there rather than being cut.
        auto* badges = new BadgeFlow(select);
        auto* badgeFlow = badges->flow();
        for (const auto& badge : LocalModelPickerModel::abzeichen(row.entry)) {
            const QColor color = badgeColor(badge.color);
            auto* item = new QWidget(badges);
            auto* itemRow = new QHBoxLayout(item);
            itemRow->setContentsMargins(0, 0, 0, 0);
            itemRow->setSpacing(4);
            auto* icon = new QLabel(item);
            icon->setPixmap(Symbols::pixmap(badge.symbol, color, 11));
            itemRow->addWidget(icon);
            auto* label = new QLabel(badge.text, item);
            label->setFont(Style::font(10));
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, color);
            label->setPalette(p);
            label->setToolTip(badge.help);
            itemRow->addWidget(label);
            badgeFlow->addWidget(item);
        }
        line->addWidget(badges, 1);
    };
    spec.select = [this, id] { model_.selectRow(id); };
    spec.download = [this, id] { model_.requestDownload(id); };
    spec.remove = [this, id] { model_.requestDelete(id); };
    spec.hub = [this, id] { model_.openHubPage(id); };
    return makeCatalogueRow(spec, parent);
}

void LocalModelPickerSection::rebuildCustom() {
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of the query.
    if (search_->text() != model_.customQuery()) search_->setText(model_.customQuery());
    searching_->setVisible(model_.isSearching());
    // The content must be a fresh widget here, because a new layout is installed on it below and
    // Qt does not accept a second layout on one widget. The search row lies outside it and so
    // keeps its focus.
    replaceLater(customLayout_, customContent_, custom_);
    auto* layout = new QVBoxLayout(customContent_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (model_.showsCaption()) {
        auto* caption =
            pickerLabel(LocalModelPickerModel::captionText(), customContent_, 11, SemanticColor::secondaryLabel);
        caption->setObjectName(QStringLiteral("local-search-caption"));
        caption->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(caption);
    }
    for (const auto& result : model_.searchResults()) {
        auto* button = new QPushButton(customContent_);
        button->setFlat(true);
        Style::identify(button, QStringLiteral("local-search-result-") + text(result.id));
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(4, 0, 4, 0);
        row->addWidget(new QLabel(text(result.id), button));
        row->addStretch();
        if (auto count = LocalModelPickerModel::downloadCountText(result.downloads)) {
            row->addWidget(symbolLabel("arrow.down.circle", SemanticColor::secondaryLabel, button, 11));
            row->addWidget(pickerLabel(*count, button, 11, SemanticColor::secondaryLabel));
        }
        // The labels cover most of the button; letting mouse events through them makes the whole
        // row act as one button.
        for (auto* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button works out its size from its own text and icon, not from a layout placed in
        // it, so the row's height has to be passed on by hand.
        button->setMinimumHeight(row->sizeHint().height() + 4);
        // The id is copied, since the result list belongs to the model and may be replaced before
        // the click.
        connect(button, &QPushButton::clicked, this, [this, id = result.id] { model_.chooseResult(id); });
        layout->addWidget(button);
    }
    auto* modelRow = new QHBoxLayout;
    const auto state = model_.modelRow();
    switch (state.status) {
        case LocalModelPickerModel::Status::progress: {
            auto* bar = new QProgressBar(customContent_);
            bar->setRange(0, 1000);
            bar->setTextVisible(false);
            // The bar counts in thousandths: 0.25 gives 250. A progress not yet known counts as 0,
            // and values outside 0 to 1 are held at the ends.
            bar->setValue(int(std::clamp(model_.progress().value_or(0), 0.0, 1.0) * 1000));
            modelRow->addWidget(bar, 1);
            auto* line = pickerLabel(model_.inlineProgress(), customContent_, 11, SemanticColor::secondaryLabel);
            line->setObjectName(QStringLiteral("local-custom-progress"));
            modelRow->addWidget(line);
            auto* cancel =
                makeIconButton(customContent_, "xmark.circle", QStringLiteral("local-custom-cancel"), tr("Cancel"));
            connect(cancel, &QToolButton::clicked, this, [this] { model_.cancelDownload(); });
            modelRow->addWidget(cancel);
            break;
        }
        case LocalModelPickerModel::Status::downloaded:
            addDownloadedMark(modelRow, customContent_, tr("Downloaded"));
            modelRow->addStretch();
            addDeleteButton(modelRow, customContent_, QStringLiteral("local-custom-delete"),
                            tr("Remove downloaded model from disk"), state.deleteEnabled,
                            [this] { model_.requestCustomDelete(); });
            break;
        case LocalModelPickerModel::Status::download:
            modelRow->addStretch();
            addDownloadButton(modelRow, customContent_, QStringLiteral("local-custom-download"), state.downloadEnabled,
                              [this] { model_.requestCustomDownload(); });
            break;
    }
    layout->addLayout(modelRow);
    customLayout_->addWidget(customContent_);
}

// Runs on each refresh, whichever page is shown. Without a folder the placeholder text stands in
// for the name, and without a hint its label is hidden and takes no room in the layout.
void LocalModelPickerSection::refreshLocal() {
    folderName_->setText(model_.localFolderName().value_or(tr("No folder selected")));
    folderHint_->setVisible(model_.folderHint().has_value());
    folderHint_->setText(model_.folderHint().value_or(QString()));
}

}  // namespace kelvane
