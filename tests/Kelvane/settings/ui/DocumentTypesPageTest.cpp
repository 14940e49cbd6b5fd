/*
 * Drives the page that lists document types, together with its editor, its import sheet and its
 * question about reading documents again. The fixture builds the page over a real settings store
 * in a temporary folder, with a clock moved by hand and with callbacks that record what the page
 * asks for. Tests act through the widgets or the page's model and then compare the stored list,
 * the table rows and the log lines. Changes of the store reach the table through queued work, so a
 * test settles the fixture or processes events before it looks. Panels for choosing files are
 * answered by a script that must exist before the button is clicked.
 */
#include "Kelvane/editors/doctypes/ui/DocumentTypeEditorSheet.h"
#include "Kelvane/editors/doctypes/ui/DocumentTypeImportSheet.h"
#include "Kelvane/settings/ui/DocumentTypesPage.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/Pill.h"
#include "content/defaults/DocumentTypeArchive.h"
#include "content/defaults/TagRulesStore.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/TextFolding.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <thread>

using namespace kelvane;
using namespace kelvane::testing;
namespace fs = std::filesystem;

namespace {

// The display name is derived from the id, so type("b") is called "Name b". Messages that quote a
// name depend on this.
TagRule type(std::string id, std::vector<std::string> keywords = {}, bool fallback = false,
             std::optional<std::string> prompt = std::nullopt) {
    return TagRule{id, "Name " + id, std::move(keywords), {}, std::move(prompt), fallback};
}

// The order is kept, so comparing ids also checks the place of each type in the list.
std::vector<std::string> ids(const std::vector<TagRule>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules) out.push_back(r.id);
    return out;
}

KBDocument document(std::string id) {
    KBDocument d;
    d.id = std::move(id);
    return d;
}

struct DocTypesFixture : SettingsUiFixture {
    TagRulesStore store{settings};
    std::chrono::steady_clock::time_point clock{};
    // The page's callback calls this member at the time of each lookup, so a test can replace it
    // after the page is built and the next lookup uses the new one.
    std::function<std::vector<KBDocument>(const TagRule&)> lookup = [](const TagRule&) {
        return std::vector<KBDocument>{};
    };
    // The types a lookup was asked for, in order. An empty list shows that a save did not even
    // start a check.
    std::vector<TagRule> looked;
    std::vector<std::vector<KBDocument>> reread;
    // Created at the end of the constructor, once the list is stored and the queue has run, so
    // that the page starts from the given types.
    std::unique_ptr<SettingsViewState> view;

    explicit DocTypesFixture(std::vector<TagRule> stored) {
        // Timers on the main queue follow the clock member, which stands still until advance moves
        // it. The tests therefore do not wait in real time.
        main.useClock([this] { return clock; });
        settings.set(TagRulesStore::versionKey, TagRulesStore::currentVersion);
        store.save(stored);
        settle();
        view = std::make_unique<SettingsViewState>(settings);
    }
    // The callbacks capture this fixture, so it must outlive the page. The tests declare it first
    // and the page after it.
    std::unique_ptr<DocumentTypesPage> page() {
        return std::make_unique<DocumentTypesPage>(
            *view, DocumentTypesPageModel::Services{
                       log,
                       [this](const TagRule& t) {
                           looked.push_back(t);
                           return lookup(t);
                       },
                       [this](std::vector<KBDocument> d) { reread.push_back(std::move(d)); },
                       worker,
                       main,
                       [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); },
                       std::string("2.1.0"),
                   });
    }
    // The order matters: the clock moves first so that timers become due, then the due ones are
    // queued, and settling runs them.
    void advance(std::chrono::milliseconds by) {
        clock += by;
        main.postDueTasks();
        settle();
    }
    // Only level and text are kept, so that a whole log can be compared without its times.
    std::vector<std::pair<LogLevel, std::string>> lines() {
        std::vector<std::pair<LogLevel, std::string>> out;
        for (const auto& e : log.entries()) out.emplace_back(e.level, e.message);
        return out;
    }
    // The file lands in the fixture's temporary folder, and a failed write shows as a test failure
    // here instead of a puzzling one later.
    fs::path file(const std::string& name, const std::string& text) {
        fs::path path = folder / name;
        EXPECT_TRUE(platform::AtomicFile::write(path, text, 0644));
        return path;
    }
};

template <typename T>
T* child(QWidget& parent, const QString& name) {
    // An ASSERT would need a function returning void, so a missing child is reported by name with
    // EXPECT and the null pointer goes back to the caller.
    auto* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

QToolButton* deleteButton(DocumentTypeRow* row) {
    // The button is told apart from the row's other tool buttons by its tooltip, so a changed
    // tooltip makes this return null.
    for (auto* button : row->findChildren<QToolButton*>())
        if (button->toolTip() == "Delete document type") return button;
    return nullptr;
}

int dividers(QWidget& grid) {
    // Only direct children count. Frames of the same name deeper inside a row would otherwise add
    // to the number.
    return static_cast<int>(grid.findChildren<QFrame*>("doctype-divider", Qt::FindDirectChildrenOnly).size());
}

QStringList pillTexts(QWidget* cell) {
    QStringList out;
    for (auto* pill : cell->findChildren<Pill*>()) out << pill->text();
    return out;
}

// Fills the editor's name and saves it.
void saveEditor(DocumentTypesPage& page, const QString& name) {
    // An ASSERT in a helper leaves the helper alone and not the test, so the checks after the call
    // still run.
    ASSERT_NE(page.editor(), nullptr);
    page.editor()->nameFeld()->setText(name);
    // In Qt, setText does not emit textEdited, which stands for typing by the user. It is sent by
    // hand so that the editor treats the name as typed.
    page.editor()->nameFeld()->textEdited(name);
    ASSERT_TRUE(page.editor()->saveButton()->isEnabled());
    page.editor()->saveButton()->click();
    // The editor closes through queued events. Until they have run, the page could still report it
    // as open.
    QCoreApplication::processEvents();
}

}  // namespace

TEST(DocumentTypesPage, AnEmptyListShowsTheHeaderAndOneDividerAndItsButtonsWork) {
    DocTypesFixture f({});
    auto page = f.page();
    auto* grid = page->table()->widget();
    // The one divider belongs to the header. Rows are looked for separately below, so an empty
    // table cannot pass by showing a blank row.
    EXPECT_EQ(dividers(*grid), 1);
    EXPECT_TRUE(grid->findChildren<DocumentTypeRow*>().isEmpty());
    QStringList titles;
    for (auto* label : child<QWidget>(*grid, "doctype-header")->findChildren<QLabel*>()) titles << label->text();
    EXPECT_EQ(titles, (QStringList{"DOCUMENT TYPE", "RECOGNITION KEYWORDS", "FILE TAGS", "EXTRACTION"}));

    child<QPushButton>(*page, "doctype-add")->click();
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_TRUE(page->editor()->model().istNeu());
    // A new type gets its id as soon as the editor opens, and 36 characters is the length of a
    // UUID written with hyphens.
    EXPECT_EQ(page->editor()->model().id().size(), 36u);
    page->editor()->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.store.load().empty()) << "closing the editor adds nothing";

    FileChooser::Script script;
    // Two answers for two panels, used in the order of the clicks: the save panel of the export
    // first, then the open panel of the import.
    script.cancel().cancel();
    child<QPushButton>(*page, "doctype-export")->click();
    child<QPushButton>(*page, "doctype-import-file")->click();
    ASSERT_EQ(script.requests().size(), 2u);
    // std::get throws when a request is of the other kind, so these two lines also check which
    // panel each button opened.
    EXPECT_EQ(std::get<FileChooser::SaveRequest>(script.requests()[0]).proposedName, "Document Types.json");
    EXPECT_FALSE(std::get<FileChooser::OpenRequest>(script.requests()[1]).multiple);
    EXPECT_TRUE(f.lines().empty()) << "a cancelled panel reports nothing";
}

TEST(DocumentTypesPage, RowsShowHintsPillsAndExtraction) {
    // The keyword and the prompt hold only white space. They count as missing for the warning and
    // the extraction text, yet the keyword is still drawn as a pill.
    TagRule blank{"blank", "  Lease  ", {"   "}, {}, std::string(" \n "), false};
    TagRule fallbackBare = type("fb", {}, true);
    TagRule fallbackKeyed = type("fk", {"misc"}, false);
    fallbackKeyed.isFallback = true;
    TagRule full{"inv", "Invoice", {"invoice", "bill"}, {"Finance"}, std::string("Read {{DOKUMENTTEXT}}"), false};
    DocTypesFixture f({blank, fallbackBare, full, fallbackKeyed});
    auto page = f.page();

    struct Case {
        std::string id;
        bool warning, fallback;
        QStringList keywords, tags;
        QString extraction;
    };
    // The warning marks a type that has no usable keyword and is not the fallback. So "blank" is
    // warned about, while "fb" has no keywords at all and is not.
    const Case cases[] = {
        {"blank", true, false, {"   "}, {}, "No Extraction"},
        {"fb", false, true, {}, {}, "No Extraction"},
        {"inv", false, false, {"invoice", "bill"}, {"Finance"}, "Configured"},
        {"fk", false, true, {"misc"}, {}, "No Extraction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        DocumentTypeRow* row = page->row(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QWidget*>("doctype-warning") != nullptr, c.warning);
        EXPECT_EQ(row->findChild<QWidget*>("doctype-fallback") != nullptr, c.fallback);
        // Pills come in column order, keywords before file tags, so one list covers both columns.
        EXPECT_EQ(pillTexts(row), c.keywords + c.tags);
        // An empty column shows one placeholder. "fb" has two, "inv" has none, and "blank" has one
        // because its keyword column holds a pill, even if only of spaces.
        const int dashes = static_cast<int>(c.keywords.isEmpty()) + static_cast<int>(c.tags.isEmpty());
        EXPECT_EQ(row->findChildren<QLabel*>("doctype-none").size(), dashes);
        EXPECT_EQ(child<QLabel>(*row, "doctype-extraction-text")->text(), c.extraction);
    }
    EXPECT_NE(page->findChild<QToolButton*>("doctype-edit-inv"), nullptr);
    EXPECT_EQ(child<QLabel>(*page->row("blank"), "doctype-name")->text(), "  Lease  ") << "names shown verbatim";

    // The fix replaces the blank keyword by the trimmed name and lights the row.
    child<QPushButton>(*page, "doctype-fix-blank")->click();
    EXPECT_EQ(f.store.load()[0].keywords, (std::vector<std::string>{"Lease"}));
    // The row is asked for again by its id, because the table may have built a new one after the
    // change.
    ASSERT_NE(page->row("blank"), nullptr);
    EXPECT_TRUE(page->row("blank")->highlighted());
    EXPECT_EQ(page->row("blank")->findChild<QWidget*>("doctype-warning"), nullptr);
}

TEST(DocumentTypesPage, SavingFromTheEditorPlacesTheTypeAndKeepsOneFallback) {
    DocTypesFixture f({type("a", {"alpha"}, true), type("b", {"beta"})});
    auto page = f.page();

    // An edit keeps its place; marking it the fallback takes the mark from the others.
    child<QToolButton>(*page, "doctype-edit-b")->click();
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_FALSE(page->editor()->model().istNeu());
    // Type "a" is the fallback so far. The click moves the mark, and the other type loses it in
    // the same save.
    page->editor()->fallbackBox()->click();
    saveEditor(*page, "Beta");
    auto stored = f.store.load();
    EXPECT_EQ(ids(stored), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stored[1].displayName, "Beta");
    EXPECT_FALSE(stored[0].isFallback);
    EXPECT_TRUE(stored[1].isFallback);
    // A successful save closes the editor, so the page no longer holds one.
    EXPECT_EQ(page->editor(), nullptr);

    // A new type goes last; saving one that is not the fallback changes no other type.
    child<QPushButton>(*page, "doctype-add")->click();
    saveEditor(*page, "Contract");
    stored = f.store.load();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].displayName, "Contract");
    // Only the name was typed. The editor filled in the keyword from it, so a new type does not
    // start with the warning for missing keywords.
    EXPECT_EQ(stored[2].keywords, (std::vector<std::string>{"Contract"})) << "the keyword follows the name";
    EXPECT_TRUE(stored[1].isFallback);
    EXPECT_EQ(f.view->transient().tagRules, stored);
    // The id was made by the editor, so the test has to read it from the stored list to find the
    // row.
    EXPECT_TRUE(page->row(stored[2].id)->highlighted());

    // A double click edits too.
    QTest::mouseDClick(page->row("a"), Qt::LeftButton);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->model().id(), "a");
}

TEST(DocumentTypesPage, TheHighlightEndsOnlyWithItsOwnTimer) {
    DocTypesFixture f({type("a", {"alpha"}), type("b", {"beta"})});
    auto page = f.page();
    auto& model = page->model();
    // The second argument tells whether the type is new. With false this is an edit of a stored
    // type, which lights its row like any other save.
    model.typGespeichert(type("a", {"alpha"}), false);
    f.advance(std::chrono::seconds(2));
    model.typGespeichert(type("b", {"beta"}), false);
    EXPECT_EQ(model.typeHighlight(), "b");
    // Three seconds after the first save its timer is due, but "b" has been lit for one second
    // only. The timer must compare the lit id with its own before clearing.
    f.advance(std::chrono::seconds(1));
    EXPECT_EQ(model.typeHighlight(), "b") << "the first row's timer leaves the second lit";
    EXPECT_TRUE(page->row("b")->highlighted());
    EXPECT_FALSE(page->row("a")->highlighted());
    // Now three seconds have passed since "b" was saved, so its own timer clears the highlight.
    f.advance(std::chrono::seconds(2));
    EXPECT_EQ(model.typeHighlight(), std::nullopt);
    EXPECT_FALSE(page->row("b")->highlighted());

    // Saving the same row twice: the first timer ends it.
    model.typGespeichert(type("a", {"alpha"}), false);
    f.advance(std::chrono::seconds(2));
    model.typGespeichert(type("a", {"alpha"}), false);
    // It is one second after the second save but three after the first. The first timer finds its
    // own id lit and clears it, so saving again does not prolong the light.
    f.advance(std::chrono::seconds(1));
    EXPECT_EQ(model.typeHighlight(), std::nullopt);
}

TEST(DocumentTypesPage, ChangesMadeElsewhereSurviveThePagesEdits) {
    DocTypesFixture f({type("a", {"alpha"}), type("b", {"beta"}), type("c", {"gamma"})});
    auto page = f.page();

    // Another thread adds a type while the page is open: a delete on the page keeps it.
    std::thread api([&] {
        // A second store object over the same settings stands for another part of the program. The
        // update changes the list as it is stored at that moment.
        TagRulesStore(f.settings).update([](std::vector<TagRule>& rules) { rules.push_back(type("api", {"x"})); });
    });
    // Joining first makes sure that the other thread's write is complete before the page acts, so
    // the result does not depend on timing.
    api.join();
    ASSERT_NE(deleteButton(page->row("a")), nullptr);
    // The fixture has not settled since that write. The delete must therefore work on the stored
    // list and not on the rows the page last showed, or "api" would be lost.
    deleteButton(page->row("a"))->click();
    EXPECT_EQ(ids(f.store.load()), (std::vector<std::string>{"b", "c", "api"}));
    f.settle();
    EXPECT_NE(page->row("api"), nullptr) << "the table follows the stored list";
    EXPECT_EQ(page->row("a"), nullptr);

    // A type removed elsewhere: deleting it on the page changes nothing else, and saving it
    // from an editor opened before does not bring it back.
    TagRulesStore(f.settings).update([](std::vector<TagRule>& rules) {
        std::erase_if(rules, [](auto& r) { return r.id == "b"; });
    });
    const auto before = f.store.load();
    page->model().deleteRule("b");
    EXPECT_EQ(f.store.load(), before);
    // With false the type is an edit of an existing one. Its id is no longer stored, so there is
    // nothing to replace and the save is dropped instead of added at the end.
    page->model().typGespeichert(type("b", {"beta", "more"}), false);
    EXPECT_EQ(f.store.load(), before);
    page->model().stichwortAusNamen(type("b"));
    EXPECT_EQ(f.store.load(), before);
    f.settle();
    EXPECT_EQ(page->row("b"), nullptr);
}

// A list the settings file does not take (the change would be gone at the next start):
// every change on the page says so, and an import reports no success after it.
TEST(DocumentTypesPage, AListThatCannotBeWrittenIsAnError) {
    const TagRule mine{"inv", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false};
    // The name is the same as in the type above, but id and keywords differ. An import cannot
    // decide that alone and opens the sheet, which one of the cases below needs.
    const TagRule theirs{"other-id", "Invoice", {"bill"}, {"Finance"}, std::nullopt, false};
    auto archive = [](std::vector<TagRule> types) {
        return DocumentTypeArchive(std::move(types), std::nullopt, std::string("linux"),
                                   std::chrono::system_clock::now())
            .encoded();
    };
    DocTypesFixture f({mine, type("b", {"beta"})});
    auto page = f.page();
    auto& model = page->model();
    // Both files are written, and the page is built, before the settings file is made unusable, so
    // only the changes under test meet the failure.
    const auto onlyNew = f.file("new.json", archive({type("n1", {"x"})}));
    const auto withDiffering = f.file("differing.json", archive({theirs, type("n2", {"y"})}));
    // A folder in the place of the settings file makes writing it fail for any user, which
    // removing permissions would not do for root.
    fs::remove(f.folder / "settings.json");
    fs::create_directory(f.folder / "settings.json");
    struct Case {
        std::string name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"delete", [&] { model.deleteRule("b"); }},
        {"save from the editor", [&] { model.typGespeichert(type("c", {"gamma"}), true); }},
        {"keyword from the name", [&] { model.stichwortAusNamen(type("b")); }},
        {"import", [&] { model.importDocumentTypes(onlyNew); }},
        {"import through the sheet",
         [&] {
             model.importDocumentTypes(withDiffering);
             // The new type in the file comes in at once and the summary waits for the sheet.
             // Cancelling ends the import, and the failure must still be reported then.
             model.cancelDocumentTypeImport();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one page and one log. Without clearing, an error from the case before
        // could satisfy the check.
        f.log.clear();
        c.change();
        const auto lines = f.lines();
        ASSERT_FALSE(lines.empty());
        // The error has to be the last line, so nothing may follow that sounds as if the change
        // had been kept.
        EXPECT_EQ(lines.back(),
                  std::make_pair(LogLevel::error, std::string("The document types could not be saved: "
                                                              "the settings file could not be written.")));
        for (const auto& line : lines) EXPECT_NE(line.first, LogLevel::success) << line.second;
    }
}

TEST(DocumentTypesPage, ExportWritesThePrettyArchive) {
    // The slashes in name and keyword show whether the writer escapes them, which JSON allows but
    // which would make the file harder to read.
    TagRule slashed{"s", "A/B", {"a/b"}, {}, std::nullopt, false};
    DocTypesFixture f({slashed, type("b", {"beta"})});
    auto page = f.page();
    FileChooser::Script script;
    // The test does not create the folder "out", so a successful export also shows that missing
    // folders are made.
    const fs::path target = f.folder / "out" / "Document Types.json";
    script.answer({target});
    child<QPushButton>(*page, "doctype-export")->click();
    auto text = platform::AtomicFile::read(target);
    ASSERT_TRUE(text);
    // The line break and two spaces show that the file is indented and not written on one line.
    EXPECT_NE(text->find("\n  \"app\": \"Kelvane\""), std::string::npos) << *text;
    EXPECT_NE(text->find("\"A/B\""), std::string::npos);
    EXPECT_EQ(text->find("\\/"), std::string::npos);
    // Keys are expected in alphabetical order, checked here on two pairs.
    EXPECT_LT(text->find("\"app\""), text->find("\"appVersion\""));
    EXPECT_LT(text->find("\"kind\""), text->find("\"platform\""));
    auto json = nlohmann::json::parse(*text);
    EXPECT_EQ(json["platform"], "linux");
    EXPECT_EQ(json["appVersion"], "2.1.0");
    // The fixture's wall clock stands at 1700000000 seconds after the epoch, which is this moment
    // in UTC.
    EXPECT_EQ(json["exportedAt"], "2023-11-14T22:13:20Z");
    // Reading the file back gives the same types in the same order, so the export loses nothing of
    // them.
    EXPECT_EQ(DocumentTypeArchive::read(*text).types, f.store.load());
    EXPECT_EQ(f.lines().back(), std::make_pair(LogLevel::success, std::string("Document types exported: 2")));

    // A place that cannot be written: its sentence, nothing else.
    f.file("blocker", "x");
    page->model().exportDocumentTypes(f.folder / "blocker" / "types.json");
    EXPECT_EQ(f.lines().back(),
              std::make_pair(LogLevel::error,
                             std::string("The document types could not be written to \u201ctypes.json\u201d.")));
}

TEST(DocumentTypesPage, ImportChecksTheFileAndMergesAsDecided) {
    const TagRule mine{"inv", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false};
    const auto archive = [](std::vector<TagRule> types) {
        return DocumentTypeArchive(std::move(types), std::nullopt, std::string("linux"),
                                   std::chrono::system_clock::now())
            .encoded();
    };
    struct Case {
        std::string name, text;
        LogLevel level;
        std::string line;
        std::vector<std::string> ids;
    };
    auto other = nlohmann::json::parse(archive({type("n")}));
    // Each altered file is a valid archive with one field changed, so the refusal can only come
    // from that field.
    other["kind"] = "fieldSets";
    auto future = nlohmann::json::parse(archive({type("n")}));
    future["format"] = 2;
    // An id that occurs twice in the file is no clash to ask about: both types come in and the
    // second gets a suffix, "n1-2". Refused files leave the list at "inv".
    const Case cases[] = {
        {"empty", archive({}), LogLevel::error, "The file contains no document types.", {"inv"}},
        {"same",
         archive({mine}),
         LogLevel::info,
         "All document types in the file match yours \u2013 nothing to import.",
         {"inv"}},
        {"two new",
         archive({type("n1", {"x"}), type("n2", {"y"})}),
         LogLevel::success,
         "Document types imported: 2 new, 0 overwritten, 0 unchanged, 0 skipped.",
         {"inv", "n1", "n2"}},
        {"one id twice in the file",
         archive({type("n1", {"x"}), type("n1", {"y"})}),
         LogLevel::success,
         "Document types imported: 2 new, 0 overwritten, 0 unchanged, 0 skipped.",
         {"inv", "n1", "n1-2"}},
        {"format",
         future.dump(),
         LogLevel::error,
         "This file uses document-type format 2, which this version cannot read.",
         {"inv"}},
        {"kind", other.dump(), LogLevel::error, "This file is not a Kelvane document-type export.", {"inv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps imported types and log lines from one case out of the
        // next.
        DocTypesFixture f({mine});
        auto page = f.page();
        FileChooser::Script script;
        script.answer({f.file("in.json", c.text)});
        child<QPushButton>(*page, "doctype-import-file")->click();
        // None of these files holds a type that differs from a stored one, so no decision is
        // needed and the sheet stays away.
        EXPECT_EQ(page->importSheet(), nullptr);
        ASSERT_FALSE(f.lines().empty());
        EXPECT_EQ(f.lines().back(), std::make_pair(c.level, c.line));
        EXPECT_EQ(ids(f.store.load()), c.ids);
    }

    // Files that are no archive at all: one sentence, in the log and on the page, the list kept.
    DocTypesFixture f({mine});
    auto page = f.page();
    // The message is checked with isVisible, which is true only if the parents are shown as well,
    // so the page has to be on screen here.
    page->show();
    EXPECT_FALSE(page->importProblem()->isVisible());
    // Three ways to fail: content that is not JSON, a path that does not exist, and a folder in
    // place of a file.
    for (const auto& path : {f.file("junk.json", "{not json"), f.folder / "missing.json", f.folder}) {
        page->model().importDocumentTypes(path);
        ASSERT_FALSE(f.lines().empty());
        EXPECT_EQ(f.lines().back().first, LogLevel::error);
        EXPECT_FALSE(f.lines().back().second.empty());
        EXPECT_TRUE(page->importProblem()->isVisible());
        EXPECT_EQ(page->importProblem()->text().toStdString(), f.lines().back().second);
        EXPECT_EQ(f.store.load(), std::vector<TagRule>{mine});
    }
    // The folder was the last path of the loop, so the sentence quotes its name.
    EXPECT_EQ(f.lines().back().second, "The file \u201c" + f.folder.filename().string() + "\u201d could not be read.");
    // A file that is read ends the sentence.
    page->model().importDocumentTypes(f.file("good.json", archive({type("n3", {"z"})})));
    EXPECT_FALSE(page->importProblem()->isVisible());
}

// Types are edited and deleted by their id: two types of a file with one id (or none) come
// in as two types, and deleting one leaves the other.
TEST(DocumentTypesPage, TypesOfAFileSharingAnIdStayTwoTypes) {
    const TagRule mine{"inv", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false};
    struct Case {
        const char* name;
        std::string first, second;
    };
    // The second pair spells the same word once with a composed letter and once with a combining
    // accent. The bytes differ although the text is equal. The third pair has an empty id and one
    // of a single space.
    for (const Case& c :
         {Case{"one id", "dup", "dup"}, Case{"two spellings", "caf\u00e9", "cafe\u0301"}, Case{"no id", "", " "}}) {
        SCOPED_TRACE(c.name);
        DocTypesFixture f({mine});
        auto page = f.page();
        TagRule lease{c.first, "Lease", {"lease"}, {}, std::nullopt, false};
        TagRule loan{c.second, "Loan", {"loan"}, {}, std::nullopt, false};
        page->model().importDocumentTypes(f.file(
            "in.json",
            DocumentTypeArchive({lease, loan}, std::nullopt, std::string("linux"), std::chrono::system_clock::now())
                .encoded()));
        EXPECT_EQ(f.lines().back(),
                  std::make_pair(LogLevel::success, std::string("Document types imported: 2 new, 0 "
                                                                "overwritten, 0 unchanged, 0 skipped.")));
        auto stored = f.store.load();
        ASSERT_EQ(stored.size(), 3u);
        // Comparing the bytes would not be enough: the two spellings differ as bytes but are the
        // same text, and a delete by one id could then hit both types.
        EXPECT_FALSE(textFolding::canonicallyEqual(stored[1].id, stored[2].id));
        // Index 0 is the type that was there before, so this removes "Lease", the first of the two
        // from the file.
        page->model().deleteRule(stored[1].id);
        std::vector<std::string> names;
        for (const auto& rule : f.store.load()) names.push_back(rule.displayName);
        EXPECT_EQ(names, (std::vector<std::string>{"Invoice", "Loan"}));
    }
}

TEST(DocumentTypesPage, TheImportSheetDecidesTheDifferingTypes) {
    const TagRule mine{"inv", "Invoice", {"invoice"}, {"Finance"}, std::nullopt, false};
    // The partner is found by name, without regard to case and outer spaces, although the id is
    // another. The added keyword "bill" makes the types differ, so the sheet has to ask.
    TagRule theirs{"other-id", "  INVOICE ", {"invoice", "bill"}, {"Finance"}, std::nullopt, false};
    const std::string file = DocumentTypeArchive({theirs, type("n1", {"x"})}, std::nullopt, std::string("linux"),
                                                 std::chrono::system_clock::now())
                                 .encoded();

    {
        // Confirmed with the overwrite chosen: the partner by name keeps its id.
        DocTypesFixture f({mine});
        auto page = f.page();
        page->model().importDocumentTypes(f.file("in.json", file));
        ASSERT_NE(page->importSheet(), nullptr);
        EXPECT_EQ(ids(f.store.load()), (std::vector<std::string>{"inv", "n1"})) << "new types come in at once";
        // One box for the one differing type. "n1" is already stored and needs no decision.
        ASSERT_EQ(page->importSheet()->boxes().size(), 1);
        page->importSheet()->boxes()[0]->click();
        page->importSheet()->okButton()->click();
        // The sheet is closed through queued events, so they run before the list and the log are
        // read.
        QCoreApplication::processEvents();
        auto stored = f.store.load();
        ASSERT_EQ(ids(stored), (std::vector<std::string>{"inv", "n1"}));
        // The keywords come from the file, while the stored type keeps its id and its place, so
        // whatever refers to "inv" still finds it.
        EXPECT_EQ(stored[0].keywords, (std::vector<std::string>{"invoice", "bill"}));
        // One line covers both steps. The new type was stored before the sheet opened, but its
        // count is held back until the decision is made.
        EXPECT_EQ(f.lines(),
                  (std::vector<std::pair<LogLevel, std::string>>{
                      {LogLevel::success, "Document types imported: 1 new, 1 overwritten, 0 unchanged, 0 skipped."}}));
        // The pending entries live in the shared view state. They must be gone after the decision,
        // or a page built later could open the sheet again.
        EXPECT_FALSE(f.view->transient().typeImportShowSheet);
        EXPECT_TRUE(f.view->transient().pendingDocumentTypeEntries.empty());
    }
    {
        // Cancelled: the new type stays, one summary with the differing type skipped.
        DocTypesFixture f({mine});
        auto page = f.page();
        page->model().importDocumentTypes(f.file("in.json", file));
        ASSERT_NE(page->importSheet(), nullptr);
        child<QPushButton>(*page->importSheet(), "doctype-import-cancel")->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(ids(f.store.load()), (std::vector<std::string>{"inv", "n1"}));
        EXPECT_EQ(f.store.load()[0], mine);
        // The new type makes this a success even after cancelling, and the differing type is
        // counted as skipped.
        EXPECT_EQ(f.lines(),
                  (std::vector<std::pair<LogLevel, std::string>>{
                      {LogLevel::success, "Document types imported: 1 new, 0 overwritten, 0 unchanged, 1 skipped."}}));
    }
    {
        // Only differing types, none chosen: nothing applied, the summary at info.
        DocTypesFixture f({mine});
        auto page = f.page();
        page->model().importDocumentTypes(
            f.file("in.json",
                   DocumentTypeArchive({theirs}, std::nullopt, std::string("linux"), std::chrono::system_clock::now())
                       .encoded()));
        ASSERT_NE(page->importSheet(), nullptr);
        // The box is left unticked, so confirming applies nothing and has the same effect on the
        // list as cancelling.
        page->importSheet()->okButton()->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.store.load(), std::vector<TagRule>{mine});
        EXPECT_EQ(f.lines(),
                  (std::vector<std::pair<LogLevel, std::string>>{
                      {LogLevel::info, "Document types imported: 0 new, 0 overwritten, 0 unchanged, 1 skipped."}}));
    }
}

TEST(DocumentTypesPage, AChangedPromptAsksWhetherToReadDocumentsAgain) {
    const TagRule prompted{"inv", "Invoice", {"invoice"}, {}, std::string("Fields: total"), false};
    DocTypesFixture f({prompted, type("fb", {}, true)});
    // The lookup finds a document for any type. If the two saves below started a check, a question
    // would therefore appear.
    f.lookup = [](const TagRule&) { return std::vector<KBDocument>{document("d1")}; };
    auto page = f.page();
    auto& model = page->model();

    // A new type never asks; surrounding spaces are no change.
    TagRule fresh{"new", "New", {"new"}, {}, std::string("Fields: x"), false};
    model.typGespeichert(fresh, true);
    TagRule spaced = prompted;
    // Prompts are compared without the white space around them, so this one equals the stored
    // prompt and no document needs reading again.
    spaced.extractionPrompt = "  Fields: total\n";
    model.typGespeichert(spaced, false);
    f.settle();
    EXPECT_TRUE(f.looked.empty());
    EXPECT_EQ(page->question(), nullptr);

    // Removing the prompt asks; one document gives the singular figures.
    TagRule removed = prompted;
    // Having no prompt at all is also a change, because the documents were read with the old one.
    removed.extractionPrompt.reset();
    model.typGespeichert(removed, false);
    // The lookup runs on the worker and its answer comes back to the main queue, so both must run
    // before the question exists.
    f.settle();
    ASSERT_EQ(f.looked.size(), 1u);
    EXPECT_EQ(f.looked[0], removed) << "looked up with the new version";
    ASSERT_NE(page->question(), nullptr);
    EXPECT_EQ(page->question()->text(), "Read 1 document of type \u201cInvoice\u201d again?");
    EXPECT_EQ(page->question()->informativeText(),
              "It was read with the previous fields of this type. Reading again is 1 model call. Until then the "
              "file list marks it as read with an older version.");
    // The buttons are found by object name and not by their label, so a change of wording does not
    // break the test.
    page->question()->findChild<QAbstractButton*>("doctype-reread-later")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->question(), nullptr);
    EXPECT_TRUE(f.reread.empty()) << "Later starts nothing";

    // A changed fallback asks about what the lookup finds for it; a later check replaces
    // the open question, and "Read again now" hands over its documents.
    f.lookup = [](const TagRule& t) {
        // Two documents for the fallback and none for other types, so the question that follows
        // can only concern the fallback. It also gives the plural text.
        return t.isFallback ? std::vector<KBDocument>{document("d1"), document("d2")} : std::vector<KBDocument>{};
    };
    TagRule fallback = type("fb", {}, true, std::string("Fields: a"));
    model.typGespeichert(fallback, false);
    f.settle();
    ASSERT_NE(page->question(), nullptr);
    EXPECT_EQ(page->question()->text(), "Read 2 documents of type \u201cName fb\u201d again?");
    fallback.extractionPrompt = "Fields: b";
    model.typGespeichert(fallback, false);
    f.settle();
    ASSERT_NE(page->question(), nullptr);
    // The question now holds the rule of the second save. Answering it must not act on the version
    // with "Fields: a".
    EXPECT_EQ(model.belegNachleseFrage()->regel.extractionPrompt, "Fields: b");
    page->question()->findChild<QAbstractButton*>("doctype-reread-now")->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(f.reread.size(), 1u);
    // One call with both documents, not one call for each document.
    EXPECT_EQ(f.reread[0].size(), 2u);

    // Nothing found, or a failed lookup: no question.
    f.lookup = [](const TagRule&) -> std::vector<KBDocument> { throw std::runtime_error("database gone"); };
    TagRule again = prompted;
    again.extractionPrompt = "Fields: net";
    model.typGespeichert(again, false);
    f.lookup = [](const TagRule&) { return std::vector<KBDocument>{}; };
    again.extractionPrompt = "Fields: gross";
    model.typGespeichert(again, false);
    f.settle();
    EXPECT_EQ(page->question(), nullptr);
    // The model holds no question either, so the page is not merely hiding one.
    EXPECT_FALSE(model.belegNachleseFrage());
}
