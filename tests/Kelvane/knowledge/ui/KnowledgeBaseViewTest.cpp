/*
 * Drives a knowledge base view as a real, shown widget and reads the outcome from its child
 * widgets, found by object name, and from its model state. Tests open views through one helper, or
 * build one by hand where the moment of showing matters, then change tabs, settings, stores,
 * dialog flags or properties and pump the event loop before looking again. The registries for
 * parts and views are shared by the whole process, so entries a test adds have to be taken out
 * again. Factories registered here capture locals of the test by reference, which ties their
 * useful life to that test.
 */
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/PrivateDrag.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Mode = KnowledgeBaseViewModel::Mode;

// Owns the views a test opens, so that they outlive the test body and are destroyed at a fixed
// point in the teardown.
struct KnowledgeBaseViewTest : KnowledgeBaseFixture {
    // Held by pointer so that a reference returned by show() stays valid when a second view is
    // added and the vector reallocates.
    std::vector<std::unique_ptr<KnowledgeBaseView>> views;

    // The order matters: the views were built on the fixture's services and its view object, so
    // they go before the base class tears those down.
    void TearDown() override {
        for (const char* name : {"header-bar", "crawler"}) KnowledgeBaseParts::shared().remove(name);
        views.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Passing true for postwing gives the tab bar an eighth button, the mail tab; otherwise there
    // are seven. The view is pumped before it is returned, so callers see settled content.
    KnowledgeBaseView& show(const std::string& projectId, Mode mode, bool postwing = false) {
        views.push_back(std::make_unique<KnowledgeBaseView>(services(&view, postwing),
                                                            KnowledgeBaseViewModel::Arguments{projectId, mode, {}}));
        views.back()->resize(900, 600);
        views.back()->show();
        pump();
        return *views.back();
    }
    // Settling can post events, and handling those can start new work, so one pass may not be
    // enough. Three rounds let such follow-up work finish before a test looks at the widgets.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            settleAll();
            QCoreApplication::processEvents();
        }
    }
    // Returns the bare names of the sections now in the content; an empty list means a form
    // without sections.
    static QStringList sectionNames(const KnowledgeBaseView& v) {
        QStringList out;
        // The lookahead leaves out the header and footer labels, which share the prefix. That
        // prefix is 11 characters long, so mid(11) turns "kb-section-qaSection" into "qaSection".
        for (auto* w : v.content()->findChildren<QWidget*>(QRegularExpression("^kb-section-(?!header|footer)")))
            out << w->objectName().mid(11);
        return out;
    }
};

TEST_F(KnowledgeBaseViewTest, TheTabBarOffersItsSegmentsAndSelectsThroughTheModel) {
    auto& v = show(storeA, Mode::projectTabs);
    auto* group = v.findChild<QWidget*>("kb-subtabs");
    ASSERT_NE(group, nullptr);
    const auto buttons = group->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 7);
    // The ampersand is doubled because Qt reads a single one in button text as a shortcut marker;
    // text() returns the raw, doubled form.
    EXPECT_EQ(buttons[0]->text(), "Questions && Answers");
    EXPECT_TRUE(buttons[0]->isChecked());
    // The margins belong to the layout around the tab group, hence the step up to the parent
    // widget.
    const QMargins m = group->parentWidget()->layout()->contentsMargins();
    EXPECT_EQ(m.left(), 20);
    EXPECT_EQ(m.top(), 12);
    EXPECT_EQ(v.content()->objectName(), "kb-form");
    EXPECT_EQ(sectionNames(v), QStringList{"qaSection"});
    QTest::mouseClick(v.findChild<QPushButton*>("kb-subtab-settings"), Qt::LeftButton);
    pump();
    EXPECT_EQ(v.model().state().selection().subTab, SubTab::settings);
    EXPECT_EQ(sectionNames(v).first(), "projectFolderSection");
    QTest::mouseClick(v.findChild<QPushButton*>("kb-subtab-commands"), Qt::LeftButton);
    pump();
    EXPECT_EQ(v.content()->objectName(), "kb-commands");
    // A search without a name matches any descendant widget, so this only asks that the page is
    // not empty.
    EXPECT_NE(v.content()->findChild<QWidget*>(), nullptr);
    // The second view is opened while the first is still alive, so both are built from the same
    // fixture state.
    auto& mail = show(storeA, Mode::projectTabs, true);
    EXPECT_EQ(mail.findChild<QWidget*>("kb-subtabs")->findChildren<QPushButton*>().size(), 8);
    EXPECT_NE(mail.findChild<QPushButton*>("kb-subtab-mail"), nullptr);
}

TEST_F(KnowledgeBaseViewTest, EveryTabIsWhollyInSightAtTheWindowsDefaultWidthAndWider) {
    // 700 is what the detail gets of the default 940-pixel window beside the sidebar.
    for (const int width : {700, 480, 1600}) {
        auto& v = show(storeA, Mode::projectTabs, true);
        v.resize(width, 560);
        pump();
        const auto buttons = v.findChild<QWidget*>("kb-subtabs")->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 8);
        std::vector<QRect> seen;
        for (auto* b : buttons) {
            // Button positions are mapped into the view's coordinates, so that the containment and
            // overlap checks below compare like with like.
            const QRect r(b->mapTo(&v, QPoint(0, 0)), b->size());
            EXPECT_TRUE(b->isVisible()) << width << " " << b->objectName().toStdString();
            EXPECT_TRUE(v.rect().contains(r)) << width << " " << b->objectName().toStdString();
            // Nothing of it hidden by a clipping parent.
            EXPECT_EQ(b->visibleRegion().boundingRect(), b->rect()) << width << " " << b->objectName().toStdString();
            // Below its size hint a button could no longer show its whole label, even if it lay
            // fully inside the view.
            EXPECT_GE(b->width(), b->sizeHint().width()) << width << " " << b->objectName().toStdString();
            // Comparing each button with those already seen covers every pair once.
            for (const QRect& other : seen) EXPECT_FALSE(other.intersects(r)) << width;
            seen.push_back(r);
        }
        // The content starts below the tabs, however many lines they take.
        const int tabsBottom = v.findChild<QWidget*>("kb-subtabs")->mapTo(&v, QPoint(0, 0)).y() +
                               v.findChild<QWidget*>("kb-subtabs")->height();
        EXPECT_GE(v.content()->mapTo(&v, QPoint(0, 0)).y(), tabsBottom) << width;
    }
}

TEST_F(KnowledgeBaseViewTest, APendingTemplatesRequestSelectsTheTemplatesTabWithItsProperties) {
    // The templates tab is another library's view; here it records the store its host names.
    std::vector<std::string> hostedFor;
    // The factory reads the property from its parent, so the host must set the store id before it
    // calls the factory.
    ViewRegistry::shared().add("document-templates", [&hostedFor](const ViewContext& context) -> QWidget* {
        hostedFor.push_back(context.parent ? context.parent->property("projectId").toString().toStdString() : "");
        return new QLabel(context.parent);
    });
    // The request is placed before the view exists; opening the view both follows it and clears
    // it, as the checks below show.
    view.setPendingSubTab(std::string("templates"));
    auto& v = show(storeA, Mode::projectTabs);
    // The entry is needed only while the tab is being built. The lambda refers to a local vector,
    // so it must not stay registered after the test.
    ViewRegistry::shared().remove("document-templates");
    // Comparing the whole list also proves that the factory ran exactly once during all the
    // pumping.
    EXPECT_EQ(hostedFor, std::vector<std::string>{storeA});
    EXPECT_FALSE(view.pendingSubTab());
    ASSERT_EQ(v.content()->objectName(), "kb-templates");
    EXPECT_EQ(v.content()->property("projectId").toString().toStdString(), storeA);
    // An invalid variant means the property was never set, which differs from one set to an empty
    // value.
    EXPECT_FALSE(v.content()->property("neueVorlage").isValid());
    // The factory gives its label no object name, so finding it under the entry's name shows that
    // the name is assigned on the hosting side.
    EXPECT_NE(v.content()->findChild<QWidget*>("document-templates"), nullptr);
    EXPECT_TRUE(v.findChild<QPushButton*>("kb-subtab-templates")->isChecked());
    // A tab without an entry shows the tab bar with nothing selected, and an empty form.
    v.model().selectTab(SubTab::icloud);
    pump();
    EXPECT_EQ(v.findChild<QButtonGroup*>()->checkedButton(), nullptr);
    EXPECT_TRUE(sectionNames(v).isEmpty());
}

TEST_F(KnowledgeBaseViewTest, DocumentsModeShowsTheLayoutTheFolderRequestOrTheMissingStore) {
    KnowledgeBaseParts::shared().add("header-bar", [](KnowledgeBaseViewModel& w, QWidget* parent) {
        auto* label = new QLabel(QString::fromStdString(w.projectId()), parent);
        return label;
    });
    auto& all = show(KnowledgeBaseViewModel::allProjectsID, Mode::documents);
    ASSERT_EQ(all.content()->objectName(), "kb-project-files");
    EXPECT_EQ(all.findChild<QWidget*>("kb-subtabs"), nullptr);
    auto* header = all.content()->findChild<QLabel*>("header-bar");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "all-projects");
    for (const char* piece : {"filter-row", "content-area", "info-panel", "kb-files-divider"})
        EXPECT_NE(all.content()->findChild<QWidget*>(piece), nullptr) << piece;
    EXPECT_NE(qobject_cast<ContentUnavailableView*>(all.content()->findChild<QWidget*>("content-area")), nullptr);

    // With false as its last argument the project has no folder, which leads to the folder request
    // even though it holds a document.
    project(storeA, "Alpha", false);
    document(storeA, "a.pdf");
    manager->refresh();
    auto& a = show(storeA, Mode::documents);
    ASSERT_EQ(a.content()->objectName(), "kb-needs-folder");
    auto* ask = qobject_cast<ContentUnavailableView*>(a.content()->findChild<QWidget*>("needs-folder"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), "This knowledge store has no folder yet");
    EXPECT_EQ(ask->symbol(), "folder.badge.questionmark");
    // The same open view is kept from here on and has to move from the folder request to the
    // missing store, then to the files layout once the id exists again with a bookmark.
    store.deleteProject(storeA);
    manager->refresh();
    pump();
    ASSERT_EQ(a.content()->objectName(), "kb-missing-project");
    EXPECT_EQ(a.content()->findChild<QLabel*>("kb-missing-project-title")->text(),
              "This knowledge store no longer exists");
    EXPECT_EQ(a.content()->findChild<QLabel*>("kb-missing-project-text")->maximumWidth(), 420);
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectFolderBookmark(storeA, Data{1});
    manager->refresh();
    pump();
    EXPECT_EQ(a.content()->objectName(), "kb-project-files");
}

TEST_F(KnowledgeBaseViewTest, TheSearchHintSectionAppearsInTheOpenWindow) {
    auto& v = show(storeA, Mode::projectTabs);
    v.model().selectTab(SubTab::settings);
    pump();
    EXPECT_FALSE(sectionNames(v).contains("searchHintSection"));
    // The settings change while the tab is already open, and nothing is reselected, so the section
    // can appear only if the view reacts to the change itself.
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "someone/model");
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
    pump();
    EXPECT_TRUE(sectionNames(v).contains("searchHintSection"));
    QStringList headers;
    for (auto* h : v.content()->findChildren<QLabel*>("kb-section-header")) headers << h->text();
    EXPECT_TRUE(headers.contains("Search Hint"));
    EXPECT_TRUE(headers.contains("Chat Instructions"));
}

TEST_F(KnowledgeBaseViewTest, ASlotHoldingARecordShowsItsSheetAndClosingItClearsTheSlot) {
    auto& v = show(storeA, Mode::documents);
    // Nothing is pumped between setting the flag and reading the dialog, so the sheet has to exist
    // without a turn of the event loop.
    v.model().state().updateDialogs([](auto& d) { d.showQASheet = true; });
    auto* slot = v.sheetSlot("qa-editor");
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->dialog(), nullptr);
    EXPECT_EQ(slot->dialog()->objectName(), "qa-editor");
    EXPECT_EQ(slot->dialog()->windowModality(), Qt::WindowModal);
    slot->dialog()->findChild<QPushButton*>("sheet-close")->click();
    pump();
    EXPECT_FALSE(v.model().state().dialogs().showQASheet);
    // These sheets are only looked up by name; none of them is opened here.
    for (const char* name : {"beleg-pruefung", "beleg-export-spalten", "feldsatz-editor", "feldsatz-vorschlag",
                             "folder-name", "crawler", "search-preview"})
        EXPECT_TRUE(v.sheetNames().contains(name)) << name;
}

TEST_F(KnowledgeBaseViewTest, TheTemplateAlertShowsWhileItsFlagIsSetAndClosingClearsIt) {
    auto& v = show(storeA, Mode::projectTabs);
    v.model().state().updateDialogs([](auto& d) { d.vorlageFehlgeschlagen = true; });
    QMessageBox* alert = v.templateAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "No document template from this document");
    EXPECT_EQ(alert->informativeText(),
              QString::fromUtf8("The document holds too little text – a template needs headings to take over."));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), "OK");
    // The click closes the alert, and the flag has to follow, or state and screen would disagree
    // about whether it is open.
    alert->buttons()[0]->click();
    pump();
    EXPECT_FALSE(v.model().state().dialogs().vorlageFehlgeschlagen);
    EXPECT_EQ(KnowledgeBaseViewModel::sizeFormatter(0), fileSizeText(0));
    EXPECT_STREQ(KnowledgeBaseViewModel::docRefType(), PrivateDrag::mimeType);
}

TEST_F(KnowledgeBaseViewTest, APastedWebAddressOpensTheRegisteredCrawlSheetWithIt) {
    std::vector<std::string> seen;
    KnowledgeBaseParts::shared().addSheet(
        "crawler", [&](KnowledgeBaseViewModel&, const std::any& record, QWidget* parent) {
            // The cast to a reference throws std::bad_any_cast if the record holds another type,
            // so the slot must pass exactly a CrawlTarget.
            const auto& target = std::any_cast<const KnowledgeBaseRecords::CrawlTarget&>(record);
            seen.push_back(target.url.value_or(""));
            return new QDialog(parent);
        });
    auto& v = show(KnowledgeBaseViewModel::allProjectsID, Mode::documents);
    QApplication::clipboard()->setText("  https://example.org/page \n");
    auto* paste = v.content()->findChild<QAction*>("kb-paste");
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    pump();
    ASSERT_EQ(seen, std::vector<std::string>{"https://example.org/page"});
    // The id is copied now because rejecting the sheet empties the record it comes from.
    const auto first = v.model().state().dialogs().crawlTarget->id();
    // The same address again is a new request: the sheet is made anew.
    v.sheetSlot("crawler")->dialog()->reject();
    pump();
    EXPECT_FALSE(v.model().state().dialogs().crawlTarget);
    paste->trigger();
    pump();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(v.model().state().dialogs().crawlTarget->id(), first);
    QApplication::clipboard()->setText("HTTPS://example.org");
    v.sheetSlot("crawler")->dialog()->reject();
    pump();
    paste->trigger();
    pump();
    // The count stays at 2, so pasting the address with an upper-case scheme opened no further
    // sheet.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(KnowledgeBaseViewTest, TheDetailAreasPropertiesHandTheViewNewArguments) {
    KnowledgeBaseView::registerView();
    // The registered filter row follows the program's shared crawler; this test's stores are its own.
    KnowledgeBaseParts::shared().remove(QStringLiteral("filter-row"));
    auto& v = show(storeA, Mode::projectTabs);
    v.model().selectTab(SubTab::web);
    // These values equal the current arguments, so the chosen web tab must survive. The later
    // change to another store and mode does take effect and puts the selection back to the first
    // tab, qa.
    v.setProperty("projectId", QString::fromStdString(storeA));
    v.setProperty("mode", QStringLiteral("projectTabs"));
    v.setProperty("smartSearchId", QString());
    pump();
    EXPECT_EQ(v.model().state().selection().subTab, SubTab::web);
    v.setProperty("projectId", QString::fromStdString(storeB));
    v.setProperty("mode", QStringLiteral("documents"));
    pump();
    EXPECT_EQ(v.model().projectId(), storeB);
    EXPECT_EQ(v.model().mode(), Mode::documents);
    EXPECT_EQ(v.model().state().selection().subTab, SubTab::qa);
    EXPECT_EQ(v.findChild<QWidget*>("kb-subtabs"), nullptr);
    EXPECT_TRUE(ViewRegistry::shared().contains("knowledge-base"));
    // The shared teardown does not remove this entry, so the test does it itself.
    ViewRegistry::shared().remove("knowledge-base");
}

TEST_F(KnowledgeBaseViewTest, AViewGivenItsArgumentsRightAfterItIsMadeStartsOnlyForThem) {
    project(storeA, "Alpha", true);
    QWidget host;
    host.show();
    // A child created under a host that is already visible stays hidden until show() is called,
    // which leaves time to replace these first arguments.
    auto* v =
        new KnowledgeBaseView(services(&view), {KnowledgeBaseViewModel::allProjectsID, Mode::documents, {}}, &host);
    // As the detail area does: the properties, then the view goes on screen.
    v->setProperty("projectId", QString::fromStdString(storeA));
    v->setProperty("mode", QStringLiteral("documents"));
    v->show();
    pump();
    EXPECT_TRUE(v->model().isShown());
    EXPECT_EQ(v->model().projectId(), storeA);
    EXPECT_EQ(manager->currentProjectId(), storeA);
    // Had the view started for its constructor arguments, the debug text would mention the
    // all-projects id.
    EXPECT_EQ(debugText().find("view all-projects"), std::string::npos);
    // This view is not in the fixture's list. Deleting it detaches it from the host, so the host's
    // destructor does not delete it a second time.
    delete v;
}

}  // namespace
}  // namespace kelvane::testing
