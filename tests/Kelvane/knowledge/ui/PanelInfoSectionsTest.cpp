// The read-only sections of the one-document panel over a real store: the record's fields
// from a real field index, attributes, the store's fields, and the rows with their loads.
#include "Kelvane/knowledge/ui/panel/PanelInfoSections.h"

#include "Kelvane/knowledge/ui/panel/DocumentPanel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"
#include "tests/support/TypedValues.h"

#include <QImage>
#include <QLabel>
#include <QToolButton>

#include <condition_variable>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <mutex>

namespace kelvane::testing {
namespace {

// Runs the panel's read-only sections against a real store and a real field index. Most tests
// write to the store or the index, select a document and read the labels the section then shows;
// the row-loading test builds its sections by hand, to decide when each read finishes.
class PanelInfoSectionsTest : public InfoPanelFixture {
protected:
    // Built from the base class's settings, which exist by then because a base is constructed
    // before the members of the derived class.
    BelegdatenIndex index{settings};
    void SetUp() override {
        // Set before the base SetUp, so that the index is in place when the fixture is put
        // together.
        belegIndex = &index;
        InfoPanelFixture::SetUp();
    }
    // Searches by type and object name and gives null when there is no such child, so callers
    // check it before use.
    template <class T>
    T* find(InfoPanel& panel, const char* name) {
        return panel.findChild<T*>(name);
    }
    // findChildren returns rows in the order they were added to their parent, which lets the tests
    // check the order of rows as well as their names.
    std::vector<QString> labels(QWidget* w) {
        std::vector<QString> out;
        for (auto* l : w->findChildren<QLabel*>("kb-info-row-label")) out.push_back(l->text());
        return out;
    }
};

TEST_F(PanelInfoSectionsTest, FieldsWithoutRecordAndWithAFreeReading) {
    const auto a = document(storeA, "a.pdf");
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* fields = find<PanelFieldsSection>(panel, "panel-fields");
    ASSERT_TRUE(fields);
    ASSERT_TRUE(fields->content());
    EXPECT_EQ(fields->content()->title, "Fields per document types");
    EXPECT_FALSE(fields->findChild<QToolButton*>("kb-panel-fields-create"));
    EXPECT_TRUE(fields->findChild<QWidget*>("kb-panel-fields-help"));

    // A record with a reading but no matching document type: the section changes its title and now
    // offers to create one.
    Belegdatensatz satz;
    satz.docId = a;
    satz.projectId = storeA;
    satz.filename = "a.pdf";
    satz.dokumenttyp = "Receipt";
    satz.vorlage = "allgemein";
    // The order and the gap are deliberate. "item10" comes before "item2" here and in plain text
    // order, yet Item2 is expected first, so numbers must sort by value; the empty field must get
    // no row.
    satz.felderJSON = R"({"item10": "x", "item2": "y", "empty": ""})";
    index.aktualisiere(satz);
    // No refresh() here: the section has to notice the index's change by itself, through the event
    // loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(fields->content()->title, "Fields (no document type, read freely)");
    auto* create = fields->findChild<QToolButton*>("kb-panel-fields-create");
    ASSERT_TRUE(create);
    EXPECT_EQ(labels(fields), (std::vector<QString>{"Type", "Item2", "Item10"}));
    create->click();
    // The click creates no type. It leaves a request in the window's state that carries the whole
    // record, and the test checks that it is the same one.
    ASSERT_TRUE(window().state().fieldTable().belegTypAnlegen);
    EXPECT_EQ(window().state().fieldTable().belegTypAnlegen->satz, satz);
}

TEST_F(PanelInfoSectionsTest, LongNamesAndValuesWrapWithinThePanelsNarrowestWidth) {
    const struct {
        const char* what;
        QString name, value;
    } rows[] = {
        {"short", "Size", "2 KB"},
        {"long value", "Details",
         "Roof renovation of the mill house and the scaffolding for the whole summer, three site visits included"},
        {"long name", "Supplier name and full postal address", "Lindqvist Mill Renovation AB, Kvarnvägen 12"},
        {"one long word", "Website", "https://lindqvist-mill-renovation.example.com/invoices/2026/0142"},
        {"a word without a break", "Payment reference", "RF18539007547034"},
        {"a file name without spaces", "File", "Invoice_Lindqvist_Mill_Renovation_2026-0142_final.pdf"},
    };
    for (const auto& r : rows) {
        // The row has no parent, so the test owns it.
        std::unique_ptr<QWidget> row(infoRow(r.name, r.value));
        // The panel's narrowest width, its insets taken off.
        EXPECT_LE(row->minimumSizeHint().width(), 200 - 24) << r.what;
        // 176 is the 200 of the narrowest panel less the 24 of insets. heightForWidth() returns -1
        // for a widget whose height does not depend on its width, and then 200 is used.
        row->resize(176, row->heightForWidth(176) > 0 ? row->heightForWidth(176) : 200);
        row->show();
        // Lets the layout place the labels; their geometry means nothing before that.
        QCoreApplication::processEvents();
        auto* name = row->findChild<QLabel*>("kb-info-row-label");
        auto* value = row->findChild<QLabel*>("kb-info-row-value");
        ASSERT_TRUE(name && value) << r.what;
        EXPECT_EQ(name->text(), r.name) << r.what << ": names are never shortened";
        EXPECT_EQ(value->text(), r.value) << r.what;
        EXPECT_LE(name->geometry().right(), value->geometry().left()) << r.what << ": side by side";
        // QRect::right() is the last pixel inside the rectangle, so a value that fills the row up
        // to its edge ends exactly at width - 1.
        EXPECT_LE(value->geometry().right(), row->width() - 1) << r.what;
        // Tall enough for its longest word broken into lines of the label's width: nothing
        // of the value is cut at the label's edge.
        int longest = 0;
        for (const QString& word : r.value.split(QLatin1Char(' ')))
            longest = std::max(longest, value->fontMetrics().horizontalAdvance(word));
        // Division rounded up: a word 250 pixels long in a label 100 wide gives (250 + 99) / 100 =
        // 3 lines.
        const int lines = (longest + value->contentsRect().width() - 1) / value->contentsRect().width();
        EXPECT_GE(value->height(), lines * value->fontMetrics().lineSpacing()) << r.what;
    }
}

TEST_F(PanelInfoSectionsTest, AttributesAndStoreFieldsAbsentWhenEmpty) {
    const auto a = document(storeA, "a.pdf");
    // An attribute whose only value is "unbekannt" counts as no attribute, so the section stays
    // hidden.
    store.setDocumentAnalysis(a, storeA, std::nullopt, typed(std::vector<KBAttribute>{{"Sender", "unbekannt"}}));
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* attributes = find<PanelValuesSection>(panel, "panel-attributes");
    auto* values = find<PanelValuesSection>(panel, "panel-field-values");
    ASSERT_TRUE(attributes && values);
    // isHidden() looks at the widget's own state, while isVisible() would also be false just
    // because a parent is not shown.
    EXPECT_TRUE(attributes->isHidden());
    EXPECT_TRUE(values->isHidden());

    store.setDocumentAnalysis(a, storeA, std::nullopt,
                              typed(std::vector<KBAttribute>{{"Sender", "unbekannt"}, {"Sender", "ACME"}}));
    // Defined in the order 3, 1, 2, so the expected First, Second, Third can only come from
    // sorting by position.
    for (auto [id, name, position] : {std::tuple{"f3", "Third", 3}, {"f1", "First", 1}, {"f2", "Second", 2}})
        store.upsertFieldDef({id, storeA, name, KBFieldType::string, position});
    store.setFieldValue(a, storeA, "f3", typed("c"));
    // A value of a single space still gets its row: "First" is among the labels expected below.
    store.setFieldValue(a, storeA, "f1", typed(" "));
    store.setFieldValue(a, storeA, "f2", typed("b"));
    refresh();
    EXPECT_FALSE(attributes->isHidden());
    // Two "Sender" values were stored but one row is expected, since "unbekannt" is left out
    // beside a real value.
    EXPECT_EQ(labels(attributes), std::vector<QString>{"Sender"});
    EXPECT_TRUE(attributes->findChild<QWidget*>("kb-panel-attributes-help"));
    EXPECT_FALSE(values->isHidden());
    EXPECT_EQ(labels(values), (std::vector<QString>{"First", "Second", "Third"}));
}

//! Reads of the real store that wait, per document, until the test lets them go.
struct GatedRows {
    explicit GatedRows(KnowledgeBaseStore& store) : store(store) {}
    KnowledgeBaseStore& store;
    std::mutex mutex;
    std::condition_variable changed;
    // Ids whose reads may go on. An id is never taken out again, so after one let() every later
    // read of that document passes at once.
    std::set<std::string> open;
    // Filled by the test without the lock, which is sound only while no read is running.
    std::set<std::string> failing;
    // Called by a section's load and blocks it until let() names the document. The failure is
    // thrown only after the gate opens, so a failing read ends at a moment the test chooses too.
    std::vector<KBDocumentRow> read(const std::string& id) {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting and after each wake-up, so a let() that came
        // earlier is not missed and one meant for another document does not release this read.
        changed.wait(lock, [&] { return open.contains(id); });
        if (failing.contains(id)) throw std::runtime_error("database error");
        return store.rows(id);
    }
    void let(const std::string& id) {
        {
            std::lock_guard lock(mutex);
            open.insert(id);
        }
        // Wakes every waiting read, as they may wait for different documents, and does so after
        // the lock is released so that they can take it at once.
        changed.notify_all();
    }
};

TEST_F(PanelInfoSectionsTest, RowsLoadPerDocumentAndLateAnswersAreDropped) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    // The three rows cover the three status texts: a passed check, a failed one, and a failed one
    // that names the computed field.
    store.setRows(a, storeA,
                  {{{{"Item", "Coffee"}, {"Quantity", "2"}}, false, std::nullopt},
                   {{{"Item", "Tea"}}, true, std::nullopt},
                   {{{"Quantity", "3"}}, true, "Quantity"}});
    refresh();
    // The sections below are the only ones loading: the document panels get none of their own.
    KnowledgeBaseParts::shared().remove(QStringLiteral("panel-rows"));
    auto& panel = infoPanel();
    select({a});
    // Declared before the sections, whose loads hold a reference to it, so it is destroyed after
    // them.
    GatedRows gate(store);
    // Serves the main executor and Qt events until the section has no load left. It has no time
    // limit, so the document's gate must be open before it is called, or it never returns.
    const auto wait = [&](PanelRowsSection& s) {
        while (s.runningLoads() > 0) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        QCoreApplication::processEvents();
    };
    auto sectionA =
        std::make_unique<PanelRowsSection>(panel.model(), a, [&](const std::string& id) { return gate.read(id); });
    // The anchor is there while the read is still held back, so the section has a widget before it
    // has any rows.
    EXPECT_TRUE(sectionA->findChild<QWidget*>("kb-panel-rows-anchor"));
    gate.let(a);
    wait(*sectionA);
    const auto grid = sectionA->grid();
    ASSERT_EQ(grid.cells.size(), 3u);
    std::vector<QString> status;
    for (auto* l : sectionA->findChildren<QLabel*>("kb-panel-rows-status")) status.push_back(l->text());
    EXPECT_EQ(status, (std::vector<QString>{"✓", "⚠︎ check", "⚠︎ Quantity computed"}));

    // B is shown while a new load for A is still out: A's answer comes too late.
    auto again = std::make_unique<PanelRowsSection>(panel.model(), a, [&](const std::string& id) {
        // For A this read skips the gate and returns no rows, unlike the three already shown. If
        // the late answer were accepted, the panel's rows would become empty.
        return id == a ? std::vector<KBDocumentRow>{} : gate.read(id);
    });
    // The selection moves to B before wait() takes in the answer for A, which is what makes that
    // answer late.
    select({b});
    wait(*again);
    EXPECT_EQ(window().state().panel().panelRows.size(), 3u) << "the old rows stay until B's load";

    // B has no rows: only the zero-size view.
    auto sectionB =
        std::make_unique<PanelRowsSection>(panel.model(), b, [&](const std::string& id) { return gate.read(id); });
    gate.let(b);
    wait(*sectionB);
    EXPECT_TRUE(window().state().panel().panelRows.empty());
    EXPECT_TRUE(sectionB->grid().cells.empty());

    // A failing read clears the rows shown before.
    window().state().updatePanel([&](auto& p) { p.panelRows = store.rows(a); });
    // The rows of A were put back just above, so an empty result cannot be left over from B's
    // earlier load. B's gate is already open, so the read goes straight to the exception.
    gate.failing.insert(b);
    auto failing =
        std::make_unique<PanelRowsSection>(panel.model(), b, [&](const std::string& id) { return gate.read(id); });
    wait(*failing);
    EXPECT_TRUE(window().state().panel().panelRows.empty());
}

// The status cells as the panel draws them: a passed check in the secondary colour, a failed
// one, with or without a computed field, in orange.
TEST_F(PanelInfoSectionsTest, TheRowsChecksAreDrawnInTheirColours) {
    const auto a = document(storeA, "a.pdf");
    store.setRows(a, storeA,
                  {{{{"Item", "Coffee"}}, false, std::nullopt},
                   {{{"Item", "Tea"}}, true, std::nullopt},
                   {{{"Item", "Milk"}}, true, "Quantity"}});
    refresh();
    auto& panel = infoPanel();
    select({a});
    QList<QLabel*> cells;
    // Here the panel does its own loading, so the test polls for the three cells, at most 200
    // rounds of 10 ms or about two seconds.
    for (int i = 0; i < 200 && cells.size() < 3; ++i) {
        MainExecutor::shared().drain();
        QCoreApplication::processEvents();
        cells = panel.findChildren<QLabel*>("kb-panel-rows-status");
        if (cells.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(cells.size(), 3) << "the panel shows no rows";
    // Draws the label into an image and returns how much of its ink is orange, from 0 to 1: 200
    // inked pixels of which 130 are orange give 0.65. Measuring what is drawn also covers colours
    // that come from a style and not from the label's palette.
    const auto orangeShare = [](QLabel* label) {
        const QImage image = label->grab().toImage();
        int inked = 0, orange = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The top left corner stands for the background, as the text does not reach it.
                const QColor back = image.pixelColor(0, 0);
                // A pixel is background when it is close to the corner in lightness and also pale.
                // Both are required, so a strongly coloured pixel counts as ink even if it is as
                // light as the background.
                if (std::abs(c.lightness() - back.lightness()) < 40 && c.hsvSaturation() < 60) continue;
                ++inked;
                // Orange: strong red, middling green, little blue.
                orange += c.hsvSaturation() > 120 && c.hsvHue() >= 20 && c.hsvHue() <= 45;
            }
        // A label with no ink gives 0 and avoids a division by zero; a failed check drawn blank
        // therefore misses the 0.5 asked for below.
        return inked == 0 ? 0.0 : static_cast<double>(orange) / inked;
    };
    EXPECT_EQ(cells[0]->text(), "✓");
    EXPECT_LT(orangeShare(cells[0]), 0.1) << "a passed check is not orange";
    // More than half is asked for and not all, because smoothed edges blend with the background
    // and can fall outside the orange range.
    for (int i : {1, 2}) {
        SCOPED_TRACE(cells[i]->text().toStdString());
        EXPECT_GT(orangeShare(cells[i]), 0.5) << "a failed check is drawn orange";
    }
}

}  // namespace
}  // namespace kelvane::testing
