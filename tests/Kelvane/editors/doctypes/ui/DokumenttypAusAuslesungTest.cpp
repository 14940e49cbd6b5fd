// "Save as document type" on a real settings file and a real log: the suggested name,
// Create's enabling, one stored type for two presses, the trimmed name, and the sheet.
#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungSheet.h"
#include "Kelvane/ui/ViewRegistry.h"

#include "KelvaneCore/services/LogManager.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

using namespace kelvane;

namespace {

// Members are built in declaration order and each uses one before it: the folder gives the
// settings file its path, and the settings object backs the rule store. Moving a member above the
// one it uses would hand it something not yet constructed.
struct Store {
    std::filesystem::path folder = kelvane::testing::makeTempFolder("kelvane-fromreading");
    SettingsStore settings{folder / "settings.json", nullptr};
    TagRulesStore store{settings, [] { return AppLanguage(AppLanguage::en); }};
    LogManager log{folder, "com.oskadel.kelvane.test-log"};
    // Number of rules that load() returns after the seeding. Tests compare with this count plus
    // one instead of a fixed number, so they check the growth and not the size of the seeded list.
    std::size_t anfang = 0;
    Store() {
        store.save({TagRule{"A", "Invoice", {"invoice"}, {}, std::nullopt, false}});
        settings.set(TagRulesStore::versionKey, TagRulesStore::currentVersion);
        anfang = store.load().size();
    }
    ~Store() {
        // The destructor body runs while all members still exist, so the log writes what it holds
        // before its folder is deleted.
        log.flush();
        std::filesystem::remove_all(folder);
    }
};

// Three plain values and one array of objects. The plain keys are expected as fields, the keys
// inside the rows as columns, except "checkFailed", which no expectation below lists.
// nlohmann::json keeps object keys sorted, which is why "amount" comes before "item" although the
// text has them the other way round.
const nlohmann::json reading = nlohmann::json::parse(
    R"({"date": "2024-01-02", "place": "Hall", "total": 3, "rows": [{"item": "a", "amount": 1, "checkFailed": true}]})");

TEST(DokumenttypAusAuslesungViewModel, CreateStoresOneTrimmedType) {
    Store s;
    DokumenttypAusAuslesungViewModel vm(reading, "", s.store, s.log);
    // The suggestion is empty here, so the name is still empty after shown() and there is nothing
    // to save yet.
    vm.shown();
    EXPECT_FALSE(vm.canSave());
    vm.setName("   ");
    EXPECT_FALSE(vm.canSave()) << "a name of spaces";
    vm.setName(" X ");
    ASSERT_TRUE(vm.canSave());
    vm.sichere();
    // The second call must add nothing: the first one has set gesichert(), and the list may grow
    // by one only.
    vm.sichere();
    EXPECT_TRUE(vm.gesichert());
    EXPECT_FALSE(vm.canSave());
    // Read back through the store, not from the view model, so this checks what was really saved.
    const auto regeln = s.store.load();
    ASSERT_EQ(regeln.size(), s.anfang + 1) << "two presses add one type";
    EXPECT_EQ(regeln.front().id, "A") << "the list is kept";
    EXPECT_EQ(regeln.back().displayName, "X");
    // The trimmed name is also the new type's only keyword: " X " gives the display name "X" and
    // the keywords {"X"}.
    EXPECT_EQ(regeln.back().keywords, (std::vector<std::string>{"X"}));
    s.log.flush();
    const auto entries = s.log.entries();
    // Must stop the test when it fails, because back() on an empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().message, "Document type \"X\" created from a reading.");
    EXPECT_EQ(entries.back().level, LogLevel::success);
}

TEST(DokumenttypAusAuslesungViewModel, ATypeTheSettingsFileDoesNotTakeIsAnError) {
    Store s;
    // A directory now takes the file's place, so writing the settings file has to fail. The file
    // goes first because create_directory cannot replace an existing file.
    std::filesystem::remove(s.folder / "settings.json");
    std::filesystem::create_directory(s.folder / "settings.json");
    DokumenttypAusAuslesungViewModel vm(reading, "", s.store, s.log);
    vm.shown();
    vm.setName("X");
    // Drops whatever was logged up to here. The whole list is compared below, so any extra line
    // from sichere() would fail the test as well.
    s.log.clear();
    vm.sichere();
    std::vector<std::pair<LogLevel, std::string>> lines;
    for (const auto& e : s.log.entries()) lines.emplace_back(e.level, e.message);
    EXPECT_EQ(lines,
              (std::vector<std::pair<LogLevel, std::string>>{
                  {LogLevel::error, "The document type could not be saved: the settings file could not be written."}}));
}

TEST(DokumenttypAusAuslesungViewModel, FieldsColumnsAndTheSuggestion) {
    Store s;
    DokumenttypAusAuslesungViewModel vm(reading, "Protocol", s.store, s.log);
    EXPECT_EQ(vm.name(), "");
    vm.shown();
    EXPECT_EQ(vm.name(), "Protocol");
    // An emptied name must stay empty: a second shown() may not bring "Protocol" back.
    vm.setName("");
    vm.shown();
    EXPECT_EQ(vm.name(), "") << "only when first shown";
    EXPECT_EQ(vm.felder(), (QStringList{"date", "place", "total"}));
    // The columns are optional, and the next check dereferences them, so a missing value has to
    // end the test here.
    ASSERT_TRUE(vm.spalten());
    // The two escaped bytes are a middle dot in UTF-8, the separator liste() puts between the
    // names.
    EXPECT_EQ(DokumenttypAusAuslesungViewModel::liste(*vm.spalten()), QString::fromUtf8("amount \xC2\xB7 item"));

    DokumenttypAusAuslesungViewModel without(nlohmann::json::parse(R"({"a": 1})"), "", s.store, s.log);
    // A reading without an array of objects has no columns value at all, as opposed to an empty
    // list.
    EXPECT_FALSE(without.spalten());
}

TEST(DokumenttypAusAuslesungSheetTest, TheSheet) {
    Store s;
    DokumenttypAusAuslesungSheet sheet(reading, "Protocol", s.store, s.log);
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(sheet.width(), 440);
    EXPECT_EQ(sheet.nameFeld()->text(), "Protocol");
    EXPECT_EQ(sheet.nameFeld()->placeholderText(), "Name, e.g. sorting protocol");
    EXPECT_EQ(sheet.findChildren<QLabel*>("doctype-reading-names").size(), 2);
    // Selecting everything makes the typed spaces replace "Protocol". Without it the field would
    // hold the old name plus spaces, and Create would stay enabled.
    sheet.nameFeld()->selectAll();
    QTest::keyClicks(sheet.nameFeld(), "  ");
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    QTest::keyClicks(sheet.nameFeld(), "Y");
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    QTest::mouseClick(sheet.createButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The field held two spaces and "Y" when Create was pressed, so this also checks the trimming
    // from the widget down to the store.
    EXPECT_EQ(s.store.load().back().displayName, "Y");
}

}  // namespace

// The chat shows the sheet through the view registry inside a dialog of its own that holds the
// reading; Create stores the type and closes that dialog.
TEST(DokumenttypAusAuslesungSheet, OpensFromTheRegistryInsideTheChatsDialog) {
    Store s;
    DokumenttypAusAuslesungSheet::registerView(&s.store, &s.log);
    QDialog host;
    // The reading travels as JSON text in a dynamic property of the host. It is set before make(),
    // since the fields are checked on the sheet that make() returns.
    host.setProperty("daten", QString::fromStdString(reading.dump()));
    auto* layout = new QVBoxLayout(&host);
    QWidget* view = ViewRegistry::shared().make(QStringLiteral("DokumenttypAusAuslesungSheet"), ViewContext{&host});
    ASSERT_NE(view, nullptr);
    layout->addWidget(view);
    auto* sheet = qobject_cast<DokumenttypAusAuslesungSheet*>(view);
    ASSERT_NE(sheet, nullptr);
    // A QDialog is a window by default. Inside the host's layout it must have lost that, or it
    // would open beside the host.
    EXPECT_FALSE(sheet->isWindow()) << "a part of the host, not a window of its own";
    EXPECT_EQ(sheet->model().felder(), (QStringList{"date", "place", "total"}));
    host.show();
    // No name was suggested on this path, so the typed text is the whole name, as the stored type
    // shows below.
    QTest::keyClicks(sheet->nameFeld(), "Protocol");
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    sheet->createButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(s.store.load().size(), s.anfang + 1);
    EXPECT_EQ(s.store.load().back().displayName, "Protocol");
    EXPECT_FALSE(host.isVisible()) << "the host dialog closes with the sheet";

    // A host without a reading still opens, with no fields.
    QDialog empty;
    // This host has no "daten" property. The registry must still return a sheet, whose model then
    // has an empty field list.
    auto* bare = qobject_cast<DokumenttypAusAuslesungSheet*>(
        ViewRegistry::shared().make(QStringLiteral("DokumenttypAusAuslesungSheet"), ViewContext{&empty}));
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->model().felder().isEmpty());
}
