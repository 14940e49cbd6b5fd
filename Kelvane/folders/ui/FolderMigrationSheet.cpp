/*
 * Shows a FolderMigrationModel as widgets and turns clicks into calls on it. The constructor
 * builds the parts that stay and keeps pointers to those whose content varies; rebuild() empties
 * and refills them from the model. Control runs in a circle: a button calls the model, the model's
 * `changed` calls rebuild(), and new widgets show the new state. The sheet stores no row state of
 * its own, so widgets can be thrown away at any change.
 */
#include "Kelvane/folders/ui/FolderMigrationSheet.h"

#include "Kelvane/ui/ProjectIconView.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ShownName.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// The size is passed along because a string_view need not end in a null character; the bytes are
// read as UTF-8.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// With `wrap` false the label stays on one line, as the detail of a row needs: that text is
// shortened to a width instead.
QLabel* caption(const QString& text, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(text, parent);
    // Names and paths are the user's: shown as typed, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::font(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    label->setPalette(palette);
    label->setWordWrap(wrap);
    return label;
}

// The style rule selects by object name, so that it fills the frame alone and not the labels and
// buttons inside it. A frame made here has no name yet, so the rule is written for "panel"; the
// caller must then give it exactly that name, or the fill and the round corners do not apply.
QFrame* panel(QWidget* parent, const QColor& fill) {
    auto* frame = new QFrame(parent);
    frame->setAutoFillBackground(false);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2, %3, %4, %5); border-radius: 10px; }")
                             .arg(frame->objectName().isEmpty() ? QStringLiteral("panel") : frame->objectName())
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alphaF()));
    return frame;
}

}  // namespace

// The model is held by reference and used by later clicks and rebuilds, so it must outlive the
// sheet.
FolderMigrationSheet::FolderMigrationSheet(FolderMigrationModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("folder-migration-sheet");
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(qs(FolderMigrationModel::title), this);
    title->setObjectName("migration-title");
    title->setFont(Style::font(15, true));
    header->addWidget(title);
    auto* explanation = caption(qs(FolderMigrationModel::explanation), this);
    explanation->setFont(Style::font(12));
    header->addWidget(explanation);
    layout->addLayout(header);

    QColor listFill = Style::color(SemanticColor::secondaryLabel);
    listFill.setAlphaF(0.06);
    auto* list = panel(this, listFill);
    list->setObjectName("panel");
    rows_ = new QVBoxLayout(list);
    rows_->setSpacing(0);
    rows_->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(list);

    QColor orange = Style::color(SemanticColor::systemOrange);
    QColor boxFill = orange;
    boxFill.setAlphaF(0.08);
    box_ = panel(this, boxFill);
    box_->setObjectName("panel");
    box_->setProperty("identifier", "migration-index-only");
    boxLayout_ = new QVBoxLayout(box_);
    boxLayout_->setSpacing(6);
    boxLayout_->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(box_);

    auto* footer = new QHBoxLayout;
    footer->addWidget(caption(qs(FolderMigrationModel::footerHint), this));
    footer->addStretch();
    close_ = new QPushButton(this);
    Style::identify(close_, "migration-close");
    close_->setDefault(true);
    close_->setAutoDefault(true);
    // Only the model is told; the sheet does not hide or delete itself here.
    connect(close_, &QPushButton::clicked, this, [this] { model_.close(); });
    footer->addWidget(close_);
    layout->addLayout(footer);

    // These two come last: rebuild() uses rows_, box_, boxLayout_ and close_ without a null check,
    // and the sheet's own layout for its margins. The direct call fills the sheet before any
    // change is reported.
    changed_ = ScopedConnection(model_.changed, [this] { rebuild(); });
    rebuild();
}

void FolderMigrationSheet::rebuild() {
    // takeAt() hands over the layout item, which must be deleted here. Deleting it leaves its
    // widget alive, hence the separate handling of the two. Taking index 0 until null removes rows
    // and dividers alike.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the sheet now; deleted later, as the clicked button may still be emitting.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const auto& projects = model_.projects();
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const auto& project = projects[i];
        auto* row = new QWidget;
        row->setObjectName(QString::fromStdString("migration-row-" + project.id));
        auto* line = new QHBoxLayout(row);
        line->setSpacing(12);
        line->setContentsMargins(12, 10, 12, 10);
        // The store's own icon: its symbol in its colour, or its own image.
        auto* icon = new ProjectIconView(project, 16, row);
        icon->setObjectName(QStringLiteral("migration-icon"));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(shownName(project.name, givenname::NameKind::store), row);
        name->setObjectName(QStringLiteral("migration-name"));
        name->setTextFormat(Qt::PlainText);
        QFont medium = Style::font(Metrics::bodyFontSize);
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        texts->addWidget(name);
        auto* detail = caption(QString(), row, false);
        detail->setObjectName("migration-detail");
        // The full text goes to the tooltip and stays in `text`, as the label may get a shortened
        // form below.
        const QString text = QString::fromStdString(model_.detail(project));
        detail->setText(text);
        detail->setToolTip(text);
        texts->addWidget(detail);
        line->addLayout(texts);
        line->addStretch();
        switch (model_.row(project.id)) {
            case FolderMigrationModel::Row::running: {
                auto* spinner = new QProgressBar(row);
                spinner->setObjectName("migration-running");
                spinner->setRange(0, 0);
                spinner->setFixedSize(60, 8);
                spinner->setTextVisible(false);
                line->addWidget(spinner);
                break;
            }
            case FolderMigrationModel::Row::done: {
                auto* check = new QLabel(row);
                check->setObjectName("migration-done");
                check->setPixmap(
                    Symbols::pixmap("checkmark.circle.fill", Style::color(SemanticColor::systemGreen), 16));
                line->addWidget(check);
                break;
            }
            case FolderMigrationModel::Row::offered: {
                auto* choose = new QPushButton(qs(FolderMigrationModel::chooseTitle), row);
                Style::identify(choose, "migration-choose");
                // Keeps Enter for the close button: in a dialog, a focused auto-default button
                // would take it over.
                choose->setAutoDefault(false);
                choose->setEnabled(model_.canChoose(project.id));
                // The click handler keeps its own copy of the id, as `project` refers into the
                // model's list, which may have changed by the time of the click.
                const std::string id = project.id;
                connect(choose, &QPushButton::clicked, this, [this, id] { model_.choose(id); });
                line->addWidget(choose);
                break;
            }
        }
        // A path is shortened in its middle to the width the row leaves it beside its icon and
        // button, so that it is never cut at the button's edge.
        if (model_.row(project.id) != FolderMigrationModel::Row::done) {
            // Adds up the widgets beside the text, each with one gap. The text layout and the
            // stretch have no widget and add nothing. This has to follow the switch, which adds
            // the spinner or the button.
            int beside = 0;
            for (int k = 0; k < line->count(); ++k)
                if (QWidget* widget = line->itemAt(k)->widget()) beside += widget->sizeHint().width() + line->spacing();
            const QMargins sheet = layout()->contentsMargins(), inRow = line->contentsMargins();
            // Of 620 pixels the margins take 24 + 24 and 12 + 12, which leaves 548. With an icon
            // hint of 16 and a button hint of 100, `beside` is 28 + 112 = 140 and the text gets
            // 408. The floor of 40 keeps a stub of the text when the widgets leave less, or even a
            // negative number.
            const int room = sheetWidth - sheet.left() - sheet.right() - inRow.left() - inRow.right() - beside;
            detail->setText(detail->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(room, 40)));
        }
        rows_->addWidget(row);
        // Dividers stand between rows only: three stores give two, one store gives none.
        if (i + 1 < projects.size()) {
            auto* divider = Style::divider();
            divider->setObjectName("migration-divider");
            rows_->addWidget(divider);
        }
    }

    // The box is emptied before the test below, so that no old names or button remain once the
    // list is empty. The heading goes as one item and takes its icon and count with it.
    while (auto* item = boxLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the sheet now; deleted later, as the clicked button may still be emitting.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    box_->setVisible(!model_.indexOnlyToShow().empty());
    if (!model_.indexOnlyToShow().empty()) {
        const QColor orange = Style::color(SemanticColor::systemOrange);
        auto* heading = new QWidget;
        auto* headingLine = new QHBoxLayout(heading);
        headingLine->setContentsMargins(0, 0, 0, 0);
        headingLine->setSpacing(6);
        auto* warning = new QLabel(heading);
        warning->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", orange, 14));
        headingLine->addWidget(warning);
        auto* count = new QLabel(QString::fromStdString(model_.indexOnlyCount()), heading);
        count->setObjectName("migration-index-only-count");
        QFont medium = Style::font(12);
        medium.setWeight(QFont::Medium);
        count->setFont(medium);
        QPalette palette = count->palette();
        palette.setColor(QPalette::WindowText, orange);
        count->setPalette(palette);
        headingLine->addWidget(count, 1);
        boxLayout_->addWidget(heading);
        auto* names = caption(QString::fromStdString(model_.indexOnlyNames()), box_);
        names->setObjectName("migration-index-only-names");
        boxLayout_->addWidget(names);
        boxLayout_->addWidget(caption(qs(FolderMigrationModel::indexOnlyHint), box_));
        auto* remove = new QPushButton(qs(FolderMigrationModel::removeTitle), box_);
        Style::identify(remove, "migration-remove");
        remove->setAutoDefault(false);
        QPalette red = remove->palette();
        red.setColor(QPalette::ButtonText, Style::color(SemanticColor::systemRed));
        remove->setPalette(red);
        connect(remove, &QPushButton::clicked, this, [this] { model_.removeIndexOnly(); });
        boxLayout_->addWidget(remove, 0, Qt::AlignLeft);
    }
    close_->setText(QString::fromStdString(model_.closeTitle()));
}

}  // namespace kelvane
