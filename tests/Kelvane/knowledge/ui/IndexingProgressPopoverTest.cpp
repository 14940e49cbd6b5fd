// The indexing progress popover over the real manager: the phase block by the manager's flags,
// the analysis count from the progress model, and the rows of the documents in work.
#include "Kelvane/knowledge/ui/header/IndexingProgressPopover.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <set>

namespace kelvane::testing {
namespace {

// Tests drive the popover by setting the manager's observable values and the progress count
// directly, so no document is really indexed or analysed. The helpers read the result back through
// the widgets' object names.
struct IndexingProgressPopoverTest : KnowledgeBaseFixture {
    KBFortschritt progress;

    // The flags and id sets were switched on by hand and no run ends that would clear them, so
    // they are emptied before the base teardown starts.
    void TearDown() override {
        manager->isDownloadingModel.set(false);
        manager->isAnalyzingBatch.set(false);
        manager->analyzingDocIds.set({});
        manager->indexingDocIds.set({});
        KnowledgeBaseFixture::TearDown();
    }
    static KBDocument named(const std::string& id, const std::string& filename) {
        KBDocument d;
        d.id = id;
        d.filename = filename;
        return d;
    }
    // Executor callbacks can post Qt events and Qt events can queue executor work, so both queues
    // are served in turn for three rounds.
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    // Row labels are numbered from 0 without gaps, so the first missing number ends the list. The
    // accessible name is read because the visible text may be shortened.
    static QStringList rows(IndexingProgressPopover& p) {
        QStringList out;
        for (int i = 0;; ++i) {
            auto* row = p.findChild<QLabel*>(QStringLiteral("kb-progress-row-") + QString::number(i));
            if (!row) return out;
            out << row->accessibleName();
        }
    }
    static QString phase(IndexingProgressPopover& p) {
        // The names are tried in this order and the first block found wins. Cutting the 18
        // characters of "kb-progress-phase-" leaves, for example, "download"; with no block the
        // result is empty.
        for (const char* name :
             {"kb-progress-phase-download", "kb-progress-phase-analysis", "kb-progress-phase-indexing"})
            if (p.findChild<QWidget*>(QString::fromLatin1(name))) return QString::fromLatin1(name).mid(18);
        return {};
    }
};

TEST_F(IndexingProgressPopoverTest, PhaseBlockAndRowsFollowTheManager) {
    manager->documents.set({named("a", "alpha.pdf"), named("z", "Zeta.pdf"), named("i", "indexed.txt")});
    // In the batch case "Zeta.pdf" comes before "alpha.pdf", which is neither the order of the
    // documents nor that of the ids. In the last case "a" gives no row because no batch runs, and
    // "unknown" gives none because no document has that id.
    const struct {
        const char* name;
        bool downloading, analysing;
        std::set<std::string> analysingIds, indexingIds;
        QString phase;
        QStringList rows;
    } cases[] = {
        {"nothing runs", false, false, {}, {}, "indexing", {}},
        {"download beats analysis", true, true, {"a"}, {}, "download", {"Current document: alpha.pdf"}},
        {"a batch lists the analysed",
         false,
         true,
         {"a", "z"},
         {"i"},
         "analysis",
         {"Current document: Zeta.pdf", "Current document: alpha.pdf"}},
        {"else the indexed", false, false, {"a"}, {"i", "unknown"}, "indexing", {"Current document: indexed.txt"}},
    };
    for (const auto& c : cases) {
        manager->isDownloadingModel.set(c.downloading);
        manager->isAnalyzingBatch.set(c.analysing);
        manager->analyzingDocIds.set(c.analysingIds);
        manager->indexingDocIds.set(c.indexingIds);
        pump();
        // Built only after the values have settled, so each case checks what a new popover shows
        // at once.
        IndexingProgressPopover p(*manager, progress);
        EXPECT_EQ(phase(p), c.phase) << c.name;
        EXPECT_EQ(rows(p), c.rows) << c.name;
    }
}

TEST_F(IndexingProgressPopoverTest, AnalysisBlockCountsAndRedrawsLive) {
    manager->documents.set({named("a", "a-very-long-file-name-that-does-not-fit-into-the-popover-at-all.pdf")});
    // Built before any value changes, so everything expected after the pump depends on the open
    // popover updating itself.
    IndexingProgressPopover p(*manager, progress);
    p.setFixedWidth(200);
    p.show();
    EXPECT_EQ(phase(p), "indexing");
    EXPECT_EQ(p.findChild<QWidget*>("kb-progress-divider"), nullptr) << "no divider without rows";
    manager->analyzeTotal.set(10);
    progress.setAnalyzedCount(3);
    manager->isAnalyzingBatch.set(true);
    manager->analyzingDocIds.set({"a"});
    pump();
    // Stops the test here if the phase is wrong, since the next line dereferences the count label
    // unchecked.
    ASSERT_EQ(phase(p), "analysis");
    EXPECT_EQ(p.findChild<QLabel*>("kb-progress-analysis-count")->text(), "Analysing 3 of 10 …");
    auto* list = p.findChild<QWidget*>("kb-progress-analysis-list");
    ASSERT_NE(list, nullptr);
    QStringList symbols;
    // Only direct children carrying the symbol property count, and the comparison below also fixes
    // their order.
    for (auto* row : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (row->property("kb-symbol").isValid()) symbols << row->property("kb-symbol").toString();
    EXPECT_EQ(symbols, (QStringList{"text.alignleft", "list.bullet.rectangle", "tablecells", "tag"}));
    EXPECT_NE(p.findChild<QWidget*>("kb-progress-divider"), nullptr);
    // The shortening depends on the label's width, so the layout is applied before the text is
    // read.
    p.layout()->activate();
    pump();
    auto* row = p.findChild<QLabel*>("kb-progress-row-0");
    ASSERT_NE(row, nullptr);
    // One line, shortened in the middle: the beginning and the extension stay.
    EXPECT_FALSE(row->wordWrap());
    EXPECT_TRUE(row->text().startsWith("Current")) << row->text().toStdString();
    EXPECT_TRUE(row->text().endsWith(".pdf"));
    EXPECT_TRUE(row->text().contains(u'…'));
    // TearDown does not reset the total, so the test puts it back itself.
    manager->analyzeTotal.set(0);
    progress.setAnalyzedCount(0);
}

}  // namespace
}  // namespace kelvane::testing
