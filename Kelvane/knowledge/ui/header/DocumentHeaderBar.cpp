/*
 * Builds the documents header: a title or the shown smart folder's name and query, buttons for
 * adding, chatting and cleaning up, the progress controls of running work, and the search box at
 * the right end. The model answers what to show and receives the clicks; the widgets keep no
 * results of their own. State and manager signals lead to queueRebuild(), which replaces the
 * groups listed in built_, while the search group is made once in the constructor and only
 * adjusted by followSearch(). The two popovers follow flags in the window's state through
 * followSearch() and followPopups(). A private flow layout wraps the groups, so the bar's height
 * depends on its width.
 */
#include "Kelvane/knowledge/ui/header/DocumentHeaderBar.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/header/IndexingProgressPopover.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/header/SearchSyntaxPopover.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/HeldDown.h"
#include "Kelvane/ui/MenuChoice.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/ShownName.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The parent given here is provisional for the bar's own pieces: rebuild() passes the bar itself
// and its add() then moves the button into the current group.
QToolButton* smallButton(const QString& title, std::string_view symbol, const QColor& tint, const QString& tip,
                         const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setIcon(Symbols::icon(symbol, tint, 12));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFont(Style::font(11));
    b->setToolTip(tip);
    b->setAccessibleName(title);
    b->setObjectName(name);
    Style::tint(b, tint);
    return b;
}

// There is no visible text, so the tooltip also serves as the accessible name; an empty tip would
// leave the button nameless to screen readers.
QToolButton* iconButton(std::string_view symbol, const QColor& tint, int size, const QString& tip, const QString& name,
                        QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(Symbols::icon(symbol, tint, size));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setObjectName(name);
    return b;
}

//! Lays its items out left to right and wraps whole items onto the next row where the row is
//! full; the last item sits at the right end of the row it ends on.
class HeaderFlow final : public QLayout {
public:
    // Passing the parent to QLayout installs this as that widget's layout at once. The two numbers
    // are the gaps between items on a row and between rows.
    HeaderFlow(QWidget* parent, int horizontal, int vertical) : QLayout(parent), h_(horizontal), v_(vertical) {}
    // QLayout leaves the items to its subclass, so they are deleted here; takeAt(0) answers null
    // once the list is empty, which ends the loop.
    ~HeaderFlow() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    // The layout owns the item from here on. QLayout::addWidget() ends up here too, and appends.
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    //! Puts `w` before the item at `index`.
    void insertWidget(int index, QWidget* w) {
        // Reparents the widget to the layout's own widget and takes it out of any layout it was
        // in; without it the item would place a widget that is no child of the bar.
        addChildWidget(w);
        // An index outside the list is pulled to the nearest end: 5 with two items inserts at 2,
        // and -1 inserts at 0.
        items_.insert(items_.begin() + std::clamp<qsizetype>(index, 0, items_.size()), new QWidgetItem(w));
        // Inserting into the list tells Qt nothing by itself; this drops the cached sizes and so
        // leads to a new layout pass.
        invalidate();
    }
    int count() const override { return static_cast<int>(items_.size()); }
    // Qt walks a layout by raising the index until it gets null, so an index past the end must
    // answer null rather than fail.
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
    }
    // Hands the item to the caller without deleting it. QLayout also uses this when a child widget
    // is destroyed, which is how the discarded groups of a rebuild leave the list.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = items_[static_cast<std::size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same pass as the real placement, without moving anything, so the promised height
    // and the rows actually laid out cannot differ. The height of 0 in the rectangle is not read.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    // The size with everything on one row. Widths 100, 50 and 30 with a gap of 10 give 100 + 60 +
    // 40 = 200, plus the left and right margins; hidden items add neither width nor gap.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            width += (width > 0 ? h_ : 0) + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        const QMargins m = contentsMargins();
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }
    //! As narrow as the widest item: everything else wraps (the height follows the width).
    QSize minimumSize() const override {
        int width = 0;
        int height = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            // Width and height are maximised separately, so they may come from two different
            // items.
            width = std::max(width, item->minimumSize().width());
            height = std::max(height, item->minimumSize().height());
        }
        const QMargins m = contentsMargins();
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }
    // The base call records the rectangle for geometry(); the placing of the items is done by
    // place().
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    //! The height the items take in `rect`'s width; with `apply`, gives them their places.
    int place(const QRect& rect, bool apply) const {
        const QRect area = rect.marginsRemoved(contentsMargins());
        std::vector<QLayoutItem*> shown;
        // Hidden widgets make empty items. Dropping them first keeps them from leaving gaps, and
        // makes the last visible item the one that goes to the right end.
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) shown.push_back(item);
        // Rows of items; the last item is pushed to the right end of its row.
        std::vector<std::vector<QLayoutItem*>> rows(1);
        int x = 0;
        for (QLayoutItem* item : shown) {
            // An item wider than the whole area is cut to the area's width, so it ends up alone on
            // a row instead of running over the edge.
            const int w = std::min(item->sizeHint().width(), area.width());
            // The check for an empty row keeps a full-width item from opening a blank row before
            // itself. With 300 to fill and a gap of 10, widths 120 and 100 reach 230; a third of
            // 90 would need 330, so it starts the next row with x at 90.
            if (!rows.back().empty() && x + h_ + w > area.width()) {
                rows.emplace_back();
                x = 0;
            }
            x += (rows.back().empty() ? 0 : h_) + w;
            rows.back().push_back(item);
        }
        int y = area.top();
        for (const auto& row : rows) {
            int height = 0;
            for (QLayoutItem* item : row) height = std::max(height, item->sizeHint().height());
            if (apply) {
                int left = area.left();
                for (QLayoutItem* item : row) {
                    const QSize hint = item->sizeHint();
                    // QRect::right() is left + width - 1, hence the + 1 to get the true edge. The
                    // row was filled to fit, so the remaining width matters mainly for an item
                    // that is wider than the area.
                    const int w = std::min(hint.width(), area.right() + 1 - left);
                    int at = left;
                    // With the area starting at 16 and 300 wide, right() is 315, so a last item of
                    // 90 is placed at 226. Only this item leaves the left-to-right run, and
                    // nothing follows it on its row.
                    if (item == shown.back()) at = area.right() + 1 - w;
                    // Items are centred on the tallest one of their row: 20 in a row of 30 starts
                    // 5 below the row's top.
                    item->setGeometry(QRect(at, y + (height - hint.height()) / 2, w, hint.height()));
                    left += w + h_;
                }
            }
            y += height + v_;
        }
        const QMargins m = contentsMargins();
        // Each row added a gap below itself, so the last one is taken off. Rows of 24 and 20 with
        // a gap of 6 advance y by 56, which leaves 50 plus the margins. With no visible item the
        // single empty row comes to 0 and only the margins remain.
        return y - v_ - area.top() + m.top() + m.bottom();
    }

    std::vector<QLayoutItem*> items_;
    int h_;
    int v_;
};

}  // namespace

// ---- Progress views ----

ProgressText::ProgressText(KBFortschritt& progress, std::function<QString()> text, QWidget* parent,
                           std::shared_ptr<int> widest)
    : SteadyLabel(parent, std::move(widest)), text_(std::move(text)) {
    // The text function is called right away by follow() as well as on later signals, so whatever
    // it captures must be ready before the label is made. The shared width is handed to the base
    // class and can outlive this label, so that its successor after a rebuild gets the same one.
    setObjectName(QStringLiteral("kb-progress-text"));
    setFont(Style::font(11));
    for (auto* signal : {&progress.indexingChanged, &progress.analyzingChanged, &progress.analyzedCountChanged})
        watches_.emplace_back(*signal, [this] { follow(); });
    follow();
}

void ProgressText::follow() {
    const auto t = text_();
    setText(t);
    // Once the work has shown a text, a moment without one keeps its room.
    setVisible(!t.isEmpty() || reservesWidth());
}

// The value function answers a fraction from 0 to 1, or nothing while the share done is unknown.
// It is called once during construction and again on each watched signal.
ProgressBar::ProgressBar(KBFortschritt& progress, std::function<std::optional<double>()> value, QWidget* parent)
    : QProgressBar(parent), value_(std::move(value)) {
    setObjectName(QStringLiteral("kb-progress-bar"));
    setFixedWidth(DocumentHeaderBar::progressBarWidth);
    setMaximumHeight(8);
    setTextVisible(false);
    for (auto* signal : {&progress.indexingChanged, &progress.analyzingChanged})
        watches_.emplace_back(*signal, [this] { follow(); });
    follow();
}

void ProgressBar::follow() {
    const auto v = value_();
    if (!v) {
        // Minimum and maximum both at 0 is Qt's form for a busy bar without a percentage.
        setRange(0, 0);
        return;
    }
    // The range comes before the value: QProgressBar ignores a value outside its current range,
    // and after the busy form that range is still 0 to 0.
    setRange(0, 1000);
    // The fraction is held to 0..1 and then cut to thousandths: 0.375 becomes 375, and 1.2 becomes
    // 1000.
    setValue(static_cast<int>(std::clamp(*v, 0.0, 1.0) * 1000));
}

// ---- The bar ----

void DocumentHeaderBar::registerPart() {
    // Each bar made through this entry gets a list model of its own for the given window and owns
    // it, unlike a bar built on a list reference.
    KnowledgeBaseParts::shared().add(
        QStringLiteral("header-bar"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
            return new DocumentHeaderBar(std::make_unique<DocumentListModel>(window), parent);
        });
}

// The delegated constructor runs first and wires everything to *list, so the pointer must not be
// null. Moving the pointer afterwards changes only the owner; the list stays at its address and
// the references remain valid.
DocumentHeaderBar::DocumentHeaderBar(std::unique_ptr<DocumentListModel> list, QWidget* parent)
    : DocumentHeaderBar(*list, parent) {
    ownList_ = std::move(list);
}

// The list is kept by reference through the model, so it must outlive the bar unless the bar owns
// it. The search group is made here and survives rebuilds, which keeps the typed text, the cursor
// and the keyboard focus in place while the groups around it are replaced.
DocumentHeaderBar::DocumentHeaderBar(DocumentListModel& list, QWidget* parent, Executor* worker)
    : QWidget(parent), model_(list, worker) {
    setObjectName(QStringLiteral("header-bar"));
    auto* flow = new HeaderFlow(this, 10, 6);
    flow->setContentsMargins(16, 12, 16, 8);
    // Kept as the general layout type because HeaderFlow is private to this source; group() casts
    // it back, so nothing else may be stored here.
    flow_ = flow;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    searchGroup_ = new QWidget(this);
    searchGroup_->setObjectName(QStringLiteral("kb-header-search-group"));
    auto* trailing = new QHBoxLayout(searchGroup_);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(10);
    busy_ = new QProgressBar(searchGroup_);
    busy_->setObjectName(QStringLiteral("kb-searching"));
    // An endless busy indicator; followSearch() shows it only while a search is running.
    static_cast<QProgressBar*>(busy_)->setRange(0, 0);
    static_cast<QProgressBar*>(busy_)->setTextVisible(false);
    busy_->setFixedSize(16, 16);
    trailing->addWidget(busy_);
    // The box is created as a child of searchGroup_, which therefore has to exist by now.
    trailing->addWidget(makeSearchBox());

    auto* toggle = new QToolButton(searchGroup_);
    toggle->setObjectName(QStringLiteral("kb-info-panel-toggle"));
    toggle->setAutoRaise(true);
    toggle->setToolTip(tr("Show or hide the info panel"));
    toggle->setAccessibleName(toggle->toolTip());
    connect(toggle, &QToolButton::clicked, this, [this] { model_.toggleInfoPanel(); });
    trailing->addWidget(toggle);
    // Added first and never taken out by a rebuild. As group() inserts in front of it, it stays
    // the last item and so the one the layout puts at the right end.
    flow->addWidget(searchGroup_);
    // Holds the toggle by plain pointer, which is fine because the search group is not rebuilt. It
    // runs once for the first picture and then on each settings change.
    const auto followToggle = [this, toggle] {
        const auto colour =
            Style::color(model_.infoPanelShown() ? SemanticColor::accent : SemanticColor::secondaryLabel);
        toggle->setIcon(Symbols::icon("sidebar.right", colour, 14));
        toggle->setProperty("kb-tint", colour.name());
    };
    followToggle();

    auto& window = list.window();
    auto& state = window.state();
    // Search changes go straight to followSearch(), so typing does not by itself rebuild the bar.
    // Changes that affect which pieces are shown are queued instead.
    connect(&state, &KnowledgeBaseState::searchChanged, this, &DocumentHeaderBar::followSearch);
    connect(&state, &KnowledgeBaseState::statisticsChanged, this, &DocumentHeaderBar::followPopups);
    connect(&state, &KnowledgeBaseState::selectionChanged, this, &DocumentHeaderBar::queueRebuild);
    connect(&window, &KnowledgeBaseViewModel::settingsChanged, this, followToggle);
    connect(&window, &KnowledgeBaseViewModel::contentChanged, this, &DocumentHeaderBar::queueRebuild);
    connect(&window, &KnowledgeBaseViewModel::missingCountChanged, this, &DocumentHeaderBar::queueRebuild);
    connect(&list, &DocumentListModel::dataChanged, this, &DocumentHeaderBar::queueRebuild);
    const auto queue = [this] { queueRebuild(); };
    auto& m = window.manager();
    // These are the manager's own signals, not Qt's, so their connections are held in watches_.
    // Starting a batch may fire several of them; queueRebuild() folds those into one rebuild.
    for (auto* signal : {&m.isIndexing.changed, &m.isDownloadingModel.changed, &m.isAnalyzingBatch.changed,
                         &m.isPaused.changed, &m.analyzeTotal.changed, &m.projects.changed})
        watches_.emplace_back(*signal, queue);
    // The first build runs directly, so the bar is complete when the constructor returns.
    // followSearch() then sets the field's width and hides the buttons that need a text, and opens
    // the syntax popover if the state already asks for it.
    rebuild();
    followSearch();
}

DocumentHeaderBar::~DocumentHeaderBar() {
    // The popups are children: they go with the bar's QWidget part, after its model, and
    // must not tell the bar of it.
    for (QWidget* popup : {static_cast<QWidget*>(syntax_), static_cast<QWidget*>(progressHelp_)}) {
        if (!popup) continue;
        popup->disconnect(this);
        popup->deleteLater();
    }
}

// Many requests within one turn of the event loop give one rebuild. The timer is bound to the bar,
// so a pending call lapses if the bar goes first.
void DocumentHeaderBar::queueRebuild() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, not after, so that a request made while rebuilding queues
        // another pass instead of being swallowed.
        queued_ = false;
        rebuild();
    });
}

// Called once from the constructor. It fills search_, the save and clear buttons and
// syntaxButton_, which followSearch() uses without a null check.
QWidget* DocumentHeaderBar::makeSearchBox() {
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    auto* box = new QFrame(searchGroup_);
    box->setObjectName(QStringLiteral("kb-search-box"));
    QColor fill = Style::color(SemanticColor::quaternaryFill);
    // Scales the colour's own opacity instead of replacing it: 0.5 becomes 0.2.
    fill.setAlphaF(fill.alphaF() * 0.4);
    // The rule is tied to the object name, so the background and rounding do not spread to the
    // field and buttons inside; renaming the box would lose them.
    box->setStyleSheet(QStringLiteral("#kb-search-box { background: %1; border-radius: 7px; }").arg(Style::css(fill)));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(7, 4, 7, 4);
    h->setSpacing(4);
    auto* glass = new QLabel(box);
    glass->setPixmap(Symbols::pixmap("magnifyingglass", secondary, 11));
    h->addWidget(glass);

    search_ = new QLineEdit(box);
    search_->setObjectName(QStringLiteral("kb-search"));
    search_->setPlaceholderText(tr("Search"));
    search_->setAccessibleName(tr("Search"));
    search_->setFrame(false);
    search_->setFont(Style::font(12));
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    // textEdited is sent for the user's edits only, not for setText(). Using textChanged would
    // send the text set by followSearch() back to the model.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.setSearchText(t.toStdString()); });
    h->addWidget(search_);

    saveSearch_ = iconButton("bookmark", secondary, 11, tr("Save this search as a smart folder"),
                             QStringLiteral("kb-save-search"), box);
    connect(saveSearch_, &QToolButton::clicked, this, [this] { model_.askSaveSearch(); });
    h->addWidget(saveSearch_);
    clearSearch_ = iconButton("xmark.circle.fill", secondary, 11, tr("Clear"), QStringLiteral("kb-clear-search"), box);
    connect(clearSearch_, &QToolButton::clicked, this, [this] { model_.clearSearch(); });
    h->addWidget(clearSearch_);

    syntaxButton_ = iconButton("questionmark.circle", secondary, 12, tr("Search syntax & advanced search …"),
                               QStringLiteral("kb-search-syntax-button"), box);
    connect(syntaxButton_, &QToolButton::clicked, this, [this] { model_.showSearchHelp(); });
    h->addWidget(syntaxButton_);
    return box;
}

// Brings the search group in line with the state, whoever changed it: the field, the clear button
// or another part of the window.
void DocumentHeaderBar::followSearch() {
    auto& window = model_.list().window();
    const auto& search = window.state().search();
    const auto text = QString::fromStdString(search.searchQuery);
    // While the user types, the field usually holds this text already. Setting it regardless would
    // throw the cursor to the end and drop the undo history.
    if (search_->text() != text) search_->setText(text);
    search_->setFixedWidth(model_.searchWidth());
    saveSearch_->setVisible(model_.searchHasText());
    clearSearch_->setVisible(model_.searchHasText());
    busy_->setVisible(search.isSearching);
    // Opens at most one popover, because search changes keep arriving while the flag is set. This
    // method only opens it and does not close it.
    if (search.showSearchHelp && !syntax_) {
        syntax_ = new SearchSyntaxPopover(window, this);
        syntax_->showBelow(syntaxButton_);
    }
}

// Makes the help popup match its flag in the state. It needs the help button as an anchor, so a
// request made while no progress is shown waits until a rebuild has created that button and calls
// this again.
void DocumentHeaderBar::followPopups() {
    const bool shown = model_.list().window().state().statistics().showProgressHelp;
    if (shown && !progressHelp_ && progressHelpButton_) {
        auto* popup = new QFrame(this, Qt::Popup);
        popup->setObjectName(QStringLiteral("kb-progress-help-popover"));
        // Closing deletes the popup, and its destruction is what clears the flag below. A click
        // outside it is thus handled like a close from the code.
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setFixedWidth(progressHelpWidth);
        auto* v = new QVBoxLayout(popup);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(new IndexingProgressPopover(model_.list().window().manager(), model_.progress(), popup));
        popup->adjustSize();
        // The flag is checked first because a close that began with the flag turned off needs no
        // further state update. The bar's destructor cuts this connection, since the handler reads
        // the model.
        connect(popup, &QObject::destroyed, this, [this] {
            auto& state = model_.list().window().state();
            if (state.statistics().showProgressHelp)
                state.updateStatistics([](auto& s) { s.showProgressHelp = false; });
        });
        progressHelp_ = popup;
        popup->show();
        ScreenFit::besideAnchor(*popup, *progressHelpButton_, ScreenFit::Side::above, ScreenFit::Align::centred, 4);
    } else if (!shown && progressHelp_) {
        progressHelp_->close();
    }
}

// Adds an empty group to the bar and returns its row for the pieces.
QHBoxLayout* DocumentHeaderBar::group(const char* name) {
    auto* box = new QWidget(this);
    box->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The count of groups made so far is the insertion index, so the third group goes in at 2. New
    // groups thereby keep their order and stand ahead of both the search group and the old groups,
    // which are hidden but remain in the layout until they are deleted.
    static_cast<HeaderFlow*>(flow_)->insertWidget(static_cast<int>(built_.size()), box);
    built_.push_back(box);
    // A child added to a parent that is already visible stays hidden until it is shown.
    box->show();
    return row;
}

// Replaces all groups but the search group, in steps that depend on their order: wait for an open
// menu or a held button, fix the height, discard the old groups, make the new ones, release the
// height, then look after the help popup.
void DocumentHeaderBar::rebuild() {
    // A menu of the bar a user has open would go with the button it hangs from, as the store
    // changes under it (a file analysed, say): the bar is built anew once the menu closes.
    if (QWidget* popup = QApplication::activePopupWidget(); qobject_cast<QMenu*>(popup)) {
        // The walk goes from the menu over its button and group up to the bar, and also works from
        // a submenu. A menu belonging to something else ends at null and does not hold the rebuild
        // back.
        QWidget* up = popup->parentWidget();
        while (up && up != this) up = up->parentWidget();
        if (up) {
            afterMenu_ = true;
            return;
        }
    }
    afterMenu_ = false;
    // Replacing a button between press and release would lose its click. A true answer ends this
    // pass, and the callback handed over queues a new one.
    if (putOffWhileHeldDown(*this, *this, [this] { queueRebuild(); })) return;
    // Showing a new piece lays the window out at once (Qt activates the parents' layouts on
    // every show): with the bar only partly made, it would take one row for a moment. Its
    // height stays as it is until the whole bar is made, then follows it in one step.
    const bool pinned = isVisible();
    if (pinned) setFixedHeight(height());
    for (auto* w : built_) {
        // deleteLater() leaves these widgets alive until control is back in the event loop, so
        // they are stopped here rather than left to follow the progress until then.
        for (auto* text : w->findChildren<ProgressText*>()) text->stop();
        for (auto* bar : w->findChildren<ProgressBar*>()) bar->stop();
        // Until it is gone, nothing of the old group counts as shown.
        for (auto* piece : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) piece->hide();
        w->hide();
        w->deleteLater();
    }
    built_.clear();
    // The button belonged to a discarded group. Left set, it would let followPopups() place the
    // popup beside a widget about to vanish.
    progressHelpButton_ = nullptr;
    // The pieces of one group stay together on a row; the bar wraps between groups.
    QHBoxLayout* into = nullptr;
    // Captures `into` by reference, so each piece lands in the group made last; group() must have
    // been called before the first use.
    const auto add = [&](QWidget* w) {
        // A piece hidden on purpose (an empty progress text) stays hidden.
        const bool hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
        // setParent() hides a widget, which is why its state is read before and restored after. A
        // new widget also counts as hidden, so only the explicit-hide attribute tells the two
        // cases apart.
        w->setParent(into->parentWidget());
        into->addWidget(w);
        w->setVisible(!hidden);
    };
    auto& window = model_.list().window();
    const QColor label = Style::color(SemanticColor::label);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);

    // A smart folder replaces the whole title part: the add menu, the folder button and the
    // clean-up buttons are left out while one is shown. The progress group below appears in both
    // cases.
    if (const auto& smart = window.smartSearch()) {
        into = group("kb-header-title-group");
        const auto hex = model_.smartColorHex();
        // The stored colour may come with or without its hash sign: 33AA55 becomes #33AA55. An
        // empty one falls back to purple.
        const QColor colour = hex.isEmpty() ? Style::color(SemanticColor::systemPurple)
                                            : QColor(hex.startsWith(u'#') ? hex : QStringLiteral("#") + hex);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("kb-smart-icon"));
        icon->setPixmap(Symbols::pixmap("folder.badge.gearshape", colour, 18));
        icon->setProperty("kb-tint", colour.name());
        add(icon);
        auto* column = new QWidget(this);
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        auto* name = new QLabel(shownName(smart->name, givenname::NameKind::smartFolder), column);
        name->setObjectName(QStringLiteral("kb-smart-name"));
        name->setFont(Style::font(15, true));
        auto* query = new QLabel(QString::fromStdString(smart->query), column);
        query->setObjectName(QStringLiteral("kb-smart-query"));
        QFont mono = monospaceFont();
        mono.setPixelSize(10);
        query->setFont(mono);
        query->setToolTip(query->text());
        Style::tint(query, secondary);
        v->addWidget(name);
        v->addWidget(query);
        add(column);
        auto* chat =
            smallButton(tr("New Chat"), "plus.bubble", label, tr("Chat with only this smart folder's documents"),
                        QStringLiteral("kb-smart-new-chat"), this);
        connect(chat, &QToolButton::clicked, this, [this] { model_.newChat(); });
        add(chat);
    } else {
        into = group("kb-header-title-group");
        auto* title = new QLabel(tr("Knowledge Store Files"), this);
        title->setObjectName(QStringLiteral("kb-files-title"));
        title->setFont(Style::font(15, true));
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        add(title);
        if (model_.showsAddMenu()) {
            auto* menuButton = new QToolButton(this);
            menuButton->setObjectName(QStringLiteral("kb-add-menu"));
            menuButton->setText(tr("New"));
            menuButton->setIcon(Symbols::icon("plus", label, 12));
            menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            // Semibold; 11.5 rounds to the next whole pixel size.
            QFont titleFont = Style::font(12);
            titleFont.setWeight(QFont::DemiBold);
            menuButton->setFont(titleFont);
            menuButton->setToolTip(tr("Add files, folder, audio memo, website – or start a chat"));
            menuButton->setAccessibleName(tr("New"));
            menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            QColor fill = secondary;
            fill.setAlphaF(0.14);
            menuButton->setStyleSheet(QStringLiteral("QToolButton#kb-add-menu { background: %1; border-radius: 6px; "
                                                     "padding: 4px 9px; }")
                                          .arg(Style::css(fill)));
            // The menu is a child of its button, and so of the bar; the check at the top of
            // rebuild() finds an open menu through this chain.
            auto* menu = new QMenu(menuButton);
            menu->setObjectName(QStringLiteral("kb-add-menu-entries"));
            // Filled at each opening, so the entries match the model at that moment and the bar
            // need not be rebuilt for them.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillAddMenu(menu); });
            // Makes up for a rebuild put off while the menu was open. It is queued and not run
            // here, because the menu is only about to hide and its button is still in use.
            connect(menu, &QMenu::aboutToHide, this, [this] {
                if (afterMenu_) queueRebuild();
            });
            menuButton->setMenu(menu);
            add(menuButton);
            if (model_.fileManagerFolder()) {
                auto* reveal = smallButton(tr("Show in File Manager"), "folder", label,
                                           tr("Open this knowledge store's folder in the file manager"),
                                           QStringLiteral("kb-show-in-finder"), this);
                connect(reveal, &QToolButton::clicked, this, [this] { model_.revealFolder(); });
                add(reveal);
            }
        }
        auto* chat = smallButton(tr("New Chat"), "plus.bubble", label, tr("Chat with this document store"),
                                 QStringLiteral("kb-new-chat"), this);
        connect(chat, &QToolButton::clicked, this, [this] { model_.newChat(); });
        add(chat);
        // Duplicates and missing files each get a group of their own, so on a narrow bar they can
        // wrap separately. The click only passes the kind of clean-up to the model; nothing is
        // removed here.
        if (model_.showsCleanUp()) {
            if (model_.duplicateCount() > 0) {
                into = group("kb-header-duplicates-group");
                auto* b = smallButton(model_.duplicatesTitle(), "doc.on.doc", Style::color(SemanticColor::systemOrange),
                                      tr("Moves every duplicate file in this knowledge store's folder to the Trash; "
                                         "the originals stay."),
                                      QStringLiteral("kb-delete-duplicates"), this);
                connect(b, &QToolButton::clicked, this,
                        [this] { model_.oeffneAufraeumen(KBBrowser::CleanupKind::duplikate); });
                add(b);
            }
            if (model_.missingCount() > 0) {
                into = group("kb-header-missing-group");
                auto* b = smallButton(model_.missingTitle(), "exclamationmark.triangle",
                                      Style::color(SemanticColor::systemRed),
                                      tr("Removes the entries of files that are no longer in the folder – now instead "
                                         "of after seven days."),
                                      QStringLiteral("kb-remove-missing"), this);
                connect(b, &QToolButton::clicked, this,
                        [this] { model_.oeffneAufraeumen(KBBrowser::CleanupKind::fehlende); });
                add(b);
            }
        }
    }

    // The remembered width lasts for one stretch of visible progress. Rebuilds within it share the
    // same number through the shared pointer, and the next stretch starts again at 0.
    if (!model_.showsProgress()) widestProgressText_.reset();
    if (model_.showsProgress()) {
        into = group("kb-header-progress-group");
        const auto paused = window.manager().isPaused();
        if (!widestProgressText_) widestProgressText_ = std::make_shared<int>(0);
        auto* text = new ProgressText(
            model_.progress(), [this] { return model_.statusText(); }, this, widestProgressText_);
        if (paused) {
            QFont f = Style::font(11);
            f.setWeight(QFont::Medium);
            // Has to come after the construction, which sets the regular weight.
            text->setFont(f);
            Style::tint(text, Style::color(SemanticColor::systemOrange));
        } else {
            Style::tint(text, secondary);
        }
        add(text);
        add(new ProgressBar(
            model_.progress(), [this] { return model_.progressValue(); }, this));
        // Symbol and tooltip are read once, when the button is made. Pausing or resuming fires
        // isPaused.changed, and the queued rebuild brings the other symbol.
        auto* pause = iconButton(model_.pauseSymbol(), secondary, 9, model_.pauseToolTip(),
                                 QStringLiteral("kb-pause-indexing"), this);
        pause->setProperty("kb-symbol", QString::fromLatin1(model_.pauseSymbol()));
        connect(pause, &QToolButton::clicked, this, [this] { model_.togglePause(); });
        add(pause);
        auto* stop = iconButton("stop.fill", Style::color(SemanticColor::systemRed), 9, model_.cancelToolTip(),
                                QStringLiteral("kb-cancel-indexing"), this);
        connect(stop, &QToolButton::clicked, this, [this] { model_.cancel(); });
        add(stop);
        // Kept in a member because followPopups() needs it as the anchor; it is null whenever no
        // progress is shown.
        progressHelpButton_ = iconButton("questionmark.circle", secondary, 11, tr("What is happening right now"),
                                         QStringLiteral("kb-progress-help"), this);
        connect(progressHelpButton_, &QToolButton::clicked, this, [this] { model_.toggleProgressHelp(); });
        add(progressHelpButton_);
    }
    if (pinned) {
        // setFixedHeight() set both the minimum and the maximum, so both are released; with only
        // one reset the bar could not follow its rows in both directions.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Comes last because the help button now exists, so a request that had no anchor before can be
    // met.
    followPopups();
}

// Runs when the menu opens, and again while it is open once the templates have arrived, so it must
// start from an empty menu each time.
void DocumentHeaderBar::fillAddMenu(QMenu* menu) {
    menu->clear();
    // Submenus of an earlier filling are children the clearing leaves behind.
    for (auto* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The old submenu lives on until the event loop deletes it; without its name, a search by
        // name finds only the new one.
        old->setObjectName(QString());
        old->deleteLater();
    }
    const QColor label = Style::color(SemanticColor::label);
    // Every entry runs once the menu's click is over: most open a dialog.
    const auto entry = [&](QMenu* into, std::string_view symbol, const QString& title, const char* name) {
        auto* action =
            symbol.empty() ? into->addAction(title) : into->addAction(Symbols::icon(symbol, label, 14), title);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    onChosen(entry(menu, "square.and.arrow.down", tr("Import Files …"), "kb-import-files"), this,
             [this] { importFiles(); });
    onChosen(entry(menu, "folder", tr("Import Folder …"), "kb-import-folder"), this, [this] { importFolder(); });
    onChosen(entry(menu, "folder.badge.plus", tr("New Folder"), "kb-new-folder"), this, [this] { model_.newFolder(); });
    onChosen(entry(menu, "globe", tr("Add Website"), "kb-add-website"), this, [this] { model_.addWebsite(); });
    // The memo the tooltip promises: recorded here, stored and transcribed in this store.
    if (model_.offersDocuments())
        onChosen(entry(menu, "mic", tr("Audio Memo…"), "kb-record-audio"), this, [this] { model_.recordAudioMemo(); });
    onChosen(entry(menu, "folder.badge.gearshape", tr("New Smart Folder …"), "kb-new-smart-folder"), this,
             [this] { model_.newSmartFolder(); });
    // Without documents the menu ends here: no separator, no template entries, and no loading of
    // templates.
    if (!model_.offersDocuments()) return;
    menu->addSeparator();
    // With no templates the entry creates a blank document directly; with at least one it becomes
    // a submenu. Its action is named kb-new-document either way, so it can be found without
    // knowing which form is shown.
    const auto templates = model_.documentTemplates();
    if (templates.empty()) {
        onChosen(entry(menu, "doc.text", tr("+ New Document"), "kb-new-document"), this,
                 [this] { model_.neuesDokument(std::nullopt); });
    } else {
        auto* sub = menu->addMenu(Symbols::icon("doc.text", label, 14), tr("+ New Document"));
        sub->setObjectName(QStringLiteral("kb-new-document-menu"));
        sub->menuAction()->setObjectName(QStringLiteral("kb-new-document"));
        onChosen(entry(sub, {}, tr("Blank document"), "kb-new-document-blank"), this,
                 [this] { model_.neuesDokument(std::nullopt); });
        sub->addSeparator();
        for (const auto& t : templates) {
            // Template names are shown as stored: no mnemonic.
            auto* action = sub->addAction(onControl(QString::fromStdString(t.name)));
            // The id and not the name goes into the object name, so two templates with the same
            // title can still be told apart.
            action->setObjectName(QStringLiteral("kb-new-document-") + QString::fromStdString(t.id));
            // The template is copied into the handler, because the list is local and gone by the
            // time an entry is chosen.
            onChosen(action, this, [this, t] { model_.neuesDokument(t); });
        }
    }
    onChosen(entry(menu, {}, tr("Document Templates…"), "kb-document-templates"), this,
             [this] { model_.openDocumentTemplates(); });
    // Templates not read yet: the menu shows them once they are in.
    model_.loadTemplatesIfMissing([this, menu = QPointer<QMenu>(menu)] {
        // The answer may come after a rebuild has deleted the menu, hence the guarded pointer. A
        // closed menu is left alone, as its next opening fills it anyway.
        if (menu && menu->isVisible()) fillAddMenu(menu);
    });
}

void DocumentHeaderBar::importFiles() {
    FileChooser::OpenRequest request;
    request.title = tr("Choose the files to add to this document store.");
    request.acceptLabel = tr("Add");
    request.multiple = true;
    // Files only: a chosen or typed folder is opened, not imported; folders have their own entry.
    request.foldersToo = false;
    // The chooser's answer goes to the model without a check here, so a cancelled dialog is the
    // model's to handle. window() is QWidget's top-level window, not the view-model that other
    // methods keep in a local of that name.
    model_.importFiles(FileChooser::open(window(), request));
}

void DocumentHeaderBar::importFolder() {
    FileChooser::FolderRequest request;
    request.title = tr("Choose a folder to add to this document store.");
    request.acceptLabel = tr("Add");
    // An empty answer means no folder was chosen, and the model is not called.
    if (const auto folder = FileChooser::folder(window(), request)) model_.importFolder(*folder);
}

}  // namespace kelvane
