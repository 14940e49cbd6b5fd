/*
 * Draws a store's curated pairs as rows and its figures as tiles, and formats the numbers on those
 * tiles. registerSections gives the parts registry one factory per section, and each widget made
 * there follows a signal of its window and refreshes itself in its own fill. The pair list is
 * rebuilt at every signal, the tiles only when their formatted content differs from what is shown.
 * Clicks set dialog state on the window and touch no store data here. Number formatting sits in
 * StoreFigures, where an empty locale name stands for the user's locale.
 */
#include "Kelvane/knowledge/ui/settings/StoreFigureSections.h"
#include "Kelvane/ui/LatinDigits.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/AdaptiveGrid.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/StatCard.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "Kelvane/ui/ShownName.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace kelvane {
namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Translates under a fixed context, because StoreFigures is a plain struct and has no tr of its
// own.
QString tr(const char* text) {
    return QCoreApplication::translate("StoreFigureSections", text);
}

std::string localeName(const std::string& locale) {
    return locale.empty() ? QLocale().name().toStdString() : locale;
}

// The pairs of the store, rebuilt whenever the manager publishes a new list.
class QASection final : public QWidget {
public:
    QASection(KnowledgeBaseViewModel& window, QWidget* parent) : QWidget(parent), window_(window) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        rows_ = new QVBoxLayout;
        rows_->setSpacing(4);
        v->addLayout(rows_);
        auto* add = new QPushButton(Symbols::icon("plus", Style::color(SemanticColor::label), 13),
                                    // "&" shown as itself, not as a shortcut marker.
                                    tr("Add Question & Answer …").replace(QLatin1Char('&'), QLatin1String("&&")), this);
        Style::identify(add, QStringLiteral("kb-add-qa"));
        connect(add, &QPushButton::clicked, this,
                [this] { window_.state().updateDialogs([](auto& d) { d.showQASheet = true; }); });
        v->addWidget(add, 0, Qt::AlignLeft);
        watch_ = ScopedConnection(window_.scope().qaPairs.changed, [this] { fill(); });
        // Shows the pairs already in the scope without waiting for the next change.
        fill();
    }

private:
    void fill() {
        // takeAt hands over the layout item but not the widget inside it, so the two are disposed
        // of separately. The loop ends at the null pointer that an empty layout returns.
        while (auto* item = rows_->takeAt(0)) {
            if (auto* w = item->widget()) Style::discard(w);
            delete item;
        }
        const QColor secondary = Style::color(SemanticColor::secondaryLabel);
        for (const auto& pair : window_.scope().qaPairs()) {
            auto* row = new QWidget(this);
            row->setObjectName(q("kb-qa-" + pair.id));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            auto* symbol = new QLabel(row);
            symbol->setPixmap(Symbols::pixmap("questionmark.bubble", secondary, 14));
            h->addWidget(symbol);
            auto* title = new QLabel(row);
            // A file name that looks like markup is shown letter by letter instead of being
            // rendered.
            title->setTextFormat(Qt::PlainText);
            title->setObjectName(QStringLiteral("kb-qa-title"));
            // With the Ignored policy a long name does not widen the row by its size hint; the
            // label takes the space left by the icon and the button, but at least the 40 pixels
            // set next.
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            title->setMinimumWidth(40);
            // The text is cut once at a fixed 560 pixels, not at the label's real width, so
            // resizing does not elide it again. The tooltip carries the full name.
            title->setText(title->fontMetrics().elidedText(shownName(pair.filename), Qt::ElideRight, 560));
            title->setToolTip(shownName(pair.filename));
            h->addWidget(title, 1);
            auto* trash = new QToolButton(row);
            trash->setAutoRaise(true);
            trash->setIcon(Symbols::icon("trash", secondary, 13));
            Style::identifyIconOnly(trash, q("kb-delete-" + pair.id), tr("Delete"));
            // The click handler outlives this loop and the published list may be replaced before
            // the click, so it keeps its own copy of the pair.
            const KBDocument document = pair;
            connect(trash, &QToolButton::clicked, this,
                    [this, document] { window_.state().updateDialogs([&](auto& d) { d.pendingDelete = document; }); });
            h->addWidget(trash);
            rows_->addWidget(row);
        }
    }

    KnowledgeBaseViewModel& window_;
    QVBoxLayout* rows_ = nullptr;
    ScopedConnection watch_;
};

// The spinner until the figures are there, then the tiles; a new load keeps the old figures.
class StatisticsSection final : public QWidget {
public:
    StatisticsSection(KnowledgeBaseViewModel& window, QWidget* parent) : QWidget(parent), window_(window) {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        spinner_ = new QProgressBar(this);
        spinner_->setObjectName(QStringLiteral("kb-statistics-loading"));
        // Equal minimum and maximum turn a progress bar into a busy indicator without a
        // percentage.
        spinner_->setRange(0, 0);
        spinner_->setTextVisible(false);
        v->addWidget(spinner_);
        tiles_ = new QWidget(this);
        tiles_->setObjectName(QStringLiteral("kb-statistics-tiles"));
        grid_ = new AdaptiveGrid(tiles_, 150, 12, 12);
        v->addWidget(tiles_);
        connect(&window_.state(), &KnowledgeBaseState::statisticsChanged, this, [this] { fill(); });
        fill();
    }

private:
    void fill() {
        const auto& s = window_.state().statistics();
        // Spinner and tiles are shown in turn, depending only on whether figures exist. A reload
        // that leaves the old figures in place therefore does not bring the spinner back.
        spinner_->setVisible(!s.projectStats);
        tiles_->setVisible(s.projectStats.has_value());
        if (!s.projectStats) return;
        const auto tiles = StoreFigures::tiles(*s.projectStats, s.storedCopiesBytes);
        // Compares the finished texts, not the raw figures: a change too small to alter the
        // compact notation leaves the cards alone and avoids a flicker.
        if (tiles == shown_) return;
        shown_ = tiles;
        while (auto* item = grid_->takeAt(0)) {
            if (auto* w = item->widget()) Style::discard(w);
            delete item;
        }
        for (const auto& tile : tiles) {
            auto* card = new StatCard(tile.value, tile.label, tile.systemImage, tiles_);
            card->setObjectName(QStringLiteral("kb-stat-") + q(tile.systemImage));
            card->setMinimumWidth(150);
            grid_->addWidget(card);
        }
    }

    KnowledgeBaseViewModel& window_;
    QProgressBar* spinner_ = nullptr;
    QWidget* tiles_ = nullptr;
    AdaptiveGrid* grid_ = nullptr;
    std::vector<StoreFigures::Tile> shown_;
};

}  // namespace

// Formats with ICU's rounding, so 12345 becomes "12K" in English. ICU calls do nothing once status
// holds an error, which is why one check after the chain covers all its steps; on failure the
// plain digits "12345" are returned.
QString StoreFigures::compact(std::int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = displayLocale::of(localeName(locale));
    icu::UnicodeString text = icu::number::NumberFormatter::withLocale(icuLocale)
                                  .notation(icu::number::Notation::compactShort())
                                  .formatInt(value, status)
                                  .toString(status);
    if (U_FAILURE(status)) return QString::number(value);
    std::string out;
    text.toUTF8String(out);
    return q(out);
}

// Takes the separators from the locale and passes the result through latinDigits: 12345 gives
// "12.345" for German.
QString StoreFigures::grouped(std::int64_t value, const std::string& locale) {
    const QLocale l = locale.empty() ? QLocale() : QLocale(q(locale));
    return latinDigits(l.toString(static_cast<qlonglong>(value)));
}

std::vector<StoreFigures::Tile> StoreFigures::tiles(const KnowledgeBaseStore::ProjectDetailStats& s,
                                                    std::int64_t storedCopiesBytes, const std::string& locale) {
    // QString::number ignores the locale and sets no separators, so 1234 documents read "1234"
    // while 1234 sections are grouped.
    const auto plain = [](std::int64_t n) { return QString::number(n); };
    // The order here is the order on screen. A negative byte count is raised to 0 first, since the
    // cast to unsigned would turn -1 into 18446744073709551615 bytes.
    return {
        {plain(s.documents), tr("Documents"), "doc.richtext"},
        {plain(s.qaPairs), tr("Q&A Pairs"), "questionmark.bubble"},
        {grouped(s.chunks, locale), tr("Sections"), "square.stack.3d.up"},
        {compact(s.textCharacters, locale), tr("Characters of Text"), "text.alignleft"},
        {plain(s.chats), tr("Chats"), "bubble.left"},
        {plain(s.messages), tr("Messages"), "text.bubble"},
        {q(fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(storedCopiesBytes, 0)))), tr("Stored Copies"),
         "internaldrive"},
    };
}

void StoreFigures::registerSections() {
    auto& parts = KnowledgeBaseParts::shared();
    // The registry keeps the factory, not a widget: each call makes a new section, which its Qt
    // parent then owns.
    parts.add(QStringLiteral("qaSection"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
        return new QASection(window, parent);
    });
    parts.add(QStringLiteral("statisticsSection"), [](KnowledgeBaseViewModel& window, QWidget* parent) -> QWidget* {
        return new StatisticsSection(window, parent);
    });
}

}  // namespace kelvane
