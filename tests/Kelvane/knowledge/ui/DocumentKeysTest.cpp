// The documents area's keyboard on a real window with synthetic key events: the space bar
// opening and closing the preview with its release swallowed once, held keys, text fields,
// Shift for the chunk inspector, arrows with and without modifiers, the window gate between
// two store windows and with the preview in front; the files the preview gets for a
// selection; and the preview window showing one item at a time.
#include "Kelvane/knowledge/ui/list/DocumentKeys.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/knowledge/ui/list/PreviewWindow.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

//! Counts the key events that reach it.
class KeyRecorder final : public QWidget {
public:
    explicit KeyRecorder(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    // A count that stays the same after a key was sent shows that the key was consumed before it
    // reached the widget.
    int presses = 0, releases = 0;

protected:
    // The base class is not called, as it would ignore the event and let it go on to the parent.
    // Here the event ends, counted once.
    void keyPressEvent(QKeyEvent*) override { ++presses; }
    void keyReleaseEvent(QKeyEvent*) override { ++releases; }
};

struct StoreWindow {
    QWidget host;
    QLineEdit* search;
    KeyRecorder* files;
    QWidget* area;
    explicit StoreWindow() {
        auto* v = new QVBoxLayout(&host);
        search = new QLineEdit(&host);
        search->setObjectName("search");
        files = new KeyRecorder(&host);
        area = new QWidget(&host);
        v->addWidget(search);
        v->addWidget(files);
        v->addWidget(area);
        host.resize(300, 200);
    }
};

// Keys are sent with QApplication::sendEvent, so they pass the application's event filters before
// the target widget, and the recorder counts what the filters let through. The row move is
// replaced by a hook that notes its step in moves. A test can thus tell three outcomes apart:
// handled with an effect, swallowed, or passed on.
struct DocumentKeysTest : KnowledgeBaseFixture {
    PreviewController preview;
    StoreWindow store1;
    std::unique_ptr<DocumentKeyMonitor> monitor;
    KnowledgeBaseViewModel* window = nullptr;
    std::vector<int> moves;
    std::filesystem::path older, newer;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
        older = home.path() / "older.txt";
        newer = home.path() / "newer.txt";
        std::ofstream(older) << "older";
        std::ofstream(newer) << "newer";
        window = &open(storeA);
        // Newest first, the display order is gone, new, old. The file of gone does not exist, so
        // it is the document that has nothing to preview.
        window->scope().documents.set({doc("old", older, 1), doc("new", newer, 2), doc("gone", "/nonexistent/x", 3)});
        MainViewState::registerState(view);
        view.setWindow(static_cast<WindowHandle>(&store1.host));
        window->setHostWindow(&store1.host);
        store1.host.show();
        monitor = std::make_unique<DocumentKeyMonitor>(*window, *store1.area, &preview);
        // The one operation that is filled in. The left and right arrows get none, and a later
        // test relies on such keys being passed on.
        monitor->handler().operations.moveRowSelection = [this](int by) { moves.push_back(by); };
        focus(store1, store1.files);
    }
    void TearDown() override {
        // The monitor was built on the window, the area and the preview, so it goes before the
        // preview's window is deleted.
        monitor.reset();
        if (preview.window()) delete preview.window();
        MainViewState::unregisterState(view);
        settleAll();
        KnowledgeBaseFixture::TearDown();
    }
    static KBDocument doc(const std::string& id, const std::filesystem::path& path, int minutes) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = path.filename().string();
        d.sourcePath = path.string();
        d.addedAt = Date{} + std::chrono::minutes(minutes);
        return d;
    }
    // Activates the window first, because a widget's focus takes effect in the active window.
    static void focus(StoreWindow& w, QWidget* widget) {
        QApplication::setActiveWindow(&w.host);
        widget->setFocus();
        QCoreApplication::processEvents();
    }
    // Replaces the document ids and nothing else. A selected folder stays selected, which the test
    // of the preview's files makes use of.
    void select(std::set<std::string> ids) {
        window->state().updateSelection([&](auto& s) { s.selectedDocIds = std::move(ids); });
    }
    // The space carries its text as a real key does, and repeat marks the event as one that a held
    // key produces.
    static void press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString(),
                        repeat);
        QApplication::sendEvent(to, &event);
    }
    static void release(QWidget* to, Qt::Key key) {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier,
                        key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(to, &event);
    }
};

TEST_F(DocumentKeysTest, SpaceOpensThePreviewSwallowingItsReleaseAndSpaceAgainClosesIt) {
    select({"old", "new"});
    auto* files = store1.files;
    press(files, Qt::Key_Space);
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.urls(), (std::vector<std::filesystem::path>{newer, older})) << "in display order";
    EXPECT_EQ(files->presses, 0);
    EXPECT_FALSE(preview.window()->isActiveWindow()) << "the store window keeps the keyboard";
    press(files, Qt::Key_Space, {}, true);
    EXPECT_TRUE(preview.isVisible()) << "a held space opens once";
    release(files, Qt::Key_Space);
    EXPECT_EQ(files->releases, 0) << "the opening's release reaches no widget";

    // Opening armed the swallowing of one release, and that was used up above. Closing arms
    // nothing, so the release after it arrives and the count goes from 0 to 1.
    press(files, Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible());
    press(files, Qt::Key_Space, {}, true);
    EXPECT_FALSE(preview.isVisible()) << "repeats neither close nor reopen";
    release(files, Qt::Key_Space);
    EXPECT_EQ(files->releases, 1) << "the closing's release passes";
    EXPECT_EQ(files->presses, 0);
}

TEST_F(DocumentKeysTest, EscapeClosesThePreviewAndKeepsTheSelectionThenClearsItAsBefore) {
    select({"old", "new"});
    auto* files = store1.files;
    press(files, Qt::Key_Space);
    release(files, Qt::Key_Space);
    ASSERT_TRUE(preview.isVisible());
    press(files, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(window->state().selection().selectedDocIds, (std::set<std::string>{"old", "new"}));
    EXPECT_EQ(files->presses, 0) << "the Escape that closed the preview reaches no widget";
    // The same key takes two paths: with the preview open it is consumed and the selection is
    // kept, and without it the key is delivered. The recorder takes the place of the real files
    // area, so its arrival is what can be checked here.
    press(files, Qt::Key_Escape);
    EXPECT_EQ(files->presses, 1) << "without a preview, Escape goes on to the files area";
}

TEST_F(DocumentKeysTest, OneKeyUpFilterForEveryOpeningAndASelectionChangeReplacesTheContentInPlace) {
    preview.show({});
    EXPECT_FALSE(preview.window()) << "an empty list shows nothing";
    preview.show({older});
    EXPECT_TRUE(preview.hasKeyUpFilter());
    EXPECT_TRUE(preview.swallowsSpaceRelease());
    // The release uses up the swallowing armed by the opening and reaches no widget, which the
    // count at the end of the test includes.
    release(store1.files, Qt::Key_Space);
    EXPECT_FALSE(preview.swallowsSpaceRelease());
    auto* shownWindow = preview.window();
    const QPoint at = shownWindow->pos();
    // The preview is already open, so no key press has to be completed. Had this armed the
    // swallowing, the next release of an unrelated space would be lost.
    preview.show({newer, older});
    EXPECT_EQ(preview.window(), shownWindow);
    EXPECT_EQ(shownWindow->pos(), at);
    EXPECT_FALSE(preview.swallowsSpaceRelease()) << "showing in place arms nothing";
    EXPECT_EQ(preview.urls().front(), newer);
    preview.show({});
    EXPECT_EQ(preview.urls().size(), 2u) << "an empty list keeps the content";

    // Closing and showing again is a new opening, so it arms once more. Of the two releases the
    // first is swallowed and the second arrives, which makes 1 for the whole test. Filters left
    // over from the first opening would have taken the second one too.
    preview.close();
    preview.show({older});
    release(store1.files, Qt::Key_Space);
    release(store1.files, Qt::Key_Space);
    EXPECT_EQ(store1.files->releases, 1) << "one filter swallows one release";
}

TEST_F(DocumentKeysTest, TextFieldsTypeTheSpaceButAVisiblePreviewClosesFirst) {
    select({"old"});
    focus(store1, store1.search);
    QTest::keyClick(store1.search, Qt::Key_Space);
    EXPECT_EQ(store1.search->text(), " ");
    EXPECT_FALSE(preview.isVisible());
    preview.show({older});
    // The visible preview has priority over the field: the space closes it and is not typed, so
    // the text still holds the single space from before.
    QTest::keyClick(store1.search, Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(store1.search->text(), " ") << "closing, not typing";
    QTest::keyClick(store1.search, Qt::Key_Down);
    EXPECT_TRUE(moves.empty()) << "arrows belong to the field";
}

TEST_F(DocumentKeysTest, ShiftSpaceAndArrowsByModifiers) {
    auto* files = store1.files;
    press(files, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(files->presses, 1) << "nothing selected: passed";
    EXPECT_FALSE(window->state().selection().inspectingDocument);
    select({"old", "new"});
    {
        // Held back from the window, which would open the inspector at once and forget it.
        const QSignalBlocker quiet(&window->state());
        press(files, Qt::Key_Space, Qt::ShiftModifier);
        ASSERT_TRUE(window->state().selection().inspectingDocument);
        EXPECT_EQ(window->state().selection().inspectingDocument->id, "new") << "the first in display order";
        EXPECT_EQ(files->presses, 1);
        // The first Shift+Space left a request waiting, because the window's signals are blocked
        // here. The second press takes it back and is consumed as well.
        press(files, Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_FALSE(window->state().selection().inspectingDocument) << "a pending one is cancelled";
        EXPECT_EQ(files->presses, 1);
    }
    EXPECT_FALSE(preview.isVisible());

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> moves;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Down, {}, {1}},
        {Qt::Key_Up, Qt::ShiftModifier, {-1}},
        {Qt::Key_Down, Qt::AltModifier, {}},
        {Qt::Key_Down, Qt::ControlModifier, {}},
        {Qt::Key_Up, Qt::MetaModifier, {}},
    };
    // The recorder counts on through the whole test, so each case compares with the count before
    // its key. Shift leaves the arrows working, while Alt, Ctrl and Meta send them on to the
    // widget.
    for (const auto& c : cases) {
        moves.clear();
        const int before = files->presses;
        press(files, c.key, c.modifiers);
        EXPECT_EQ(moves, c.moves) << c.key << " " << c.modifiers;
        EXPECT_EQ(files->presses - before, c.moves.empty() ? 1 : 0) << "consumed only when moved";
    }
    moves.clear();
    press(files, Qt::Key_Right);
    // The five are the Shift+Space with nothing selected, the three arrows with Alt, Ctrl and
    // Meta, and this Right.
    EXPECT_EQ(files->presses, 5) << "an operation that is not there passes its key";
}

TEST_F(DocumentKeysTest, TwoStoreWindowsNeverHandleEachOthersKeysAndThePreviewKeepsTheSharedWindows) {
    StoreWindow store2;
    MainViewState other(settings);
    // Gives the second window a view state of its own. It has to be unregistered before the local
    // goes out of scope.
    MainViewState::registerState(other);
    other.setWindow(static_cast<WindowHandle>(&store2.host));
    store2.host.show();
    focus(store2, store2.files);
    press(store2.files, Qt::Key_Down);
    EXPECT_TRUE(moves.empty()) << "the other window's key";
    EXPECT_EQ(store2.files->presses, 1);
    MainViewState::unregisterState(other);

    // A key the preview window gets belongs to the shared state's window.
    preview.show({older});
    // Goes straight to the handler with the preview window as the receiver, so the match cannot
    // come from the receiver being the store's own window.
    EXPECT_TRUE(
        monitor->handler().handleKeyEvent(preview.window(), QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier)));
    EXPECT_EQ(moves, std::vector<int>{1});
}

TEST_F(DocumentKeysTest, TheMonitorListensOnlyWhileTheAreaIsShown) {
    EXPECT_TRUE(monitor->isInstalled());
    // The area alone is hidden, and the recorder stays visible in the same window. The key sent
    // next could still be handled, so the empty moves show that the monitor has stopped listening.
    store1.area->hide();
    EXPECT_FALSE(monitor->isInstalled());
    press(store1.files, Qt::Key_Down);
    EXPECT_TRUE(moves.empty());
    store1.area->show();
    press(store1.files, Qt::Key_Down);
    EXPECT_EQ(moves, std::vector<int>{1});
}

TEST_F(DocumentKeysTest, PreviewFilesForTheSelection) {
    auto& keys = monitor->handler();
    select({"gone"});
    EXPECT_TRUE(keys.previewURLs().empty()) << "no source file and no stored copy";
    // The selected document has no file, and the folder does not step in for it: as long as
    // documents are selected, they alone decide.
    window->state().updateSelection([](auto& s) { s.selectedFolderId = "F"; });
    EXPECT_TRUE(keys.previewURLs().empty()) << "the folder is not used instead";
    select({"gone", "old"});
    EXPECT_EQ(keys.previewURLs(), std::vector<std::filesystem::path>{older});
    // The folder F set above is still selected, since select() leaves it alone. With no documents
    // selected it now counts, and F is added to the scope so that it can be found.
    select({});
    KBFolder f;
    f.id = "F";
    f.projectId = storeA;
    f.name = "F";
    window->scope().folders.set({f});
    EXPECT_TRUE(keys.previewURLs().empty()) << "an unbound store has no directory";
    EXPECT_TRUE(keys.selectedDocumentsInDisplayOrder().empty());
}

TEST_F(DocumentKeysTest, ThePreviewIsTitledWithTheDocumentsNameNotItsFilesName) {
    // A stored copy's file carries an internal name; the window shows the document's.
    const auto stored = home.path() / "16537FBD-0C2A-4C51-9E4B-3A1D2C9F7E10.txt";
    std::ofstream(stored) << "the offer";
    auto offer = doc("offer", stored, 4);
    // doc() takes the name from the path, so it is replaced here to make the document's name
    // differ from its file's.
    offer.filename = "Offer to Miller.txt";
    std::vector<KBDocument> documents = window->scope().documents();
    documents.push_back(offer);
    window->scope().documents.set(documents);
    // The offer was added at minute 4 and old at minute 1, so the offer is item 0 and older.txt
    // item 1.
    select({"offer", "old"});
    press(store1.files, Qt::Key_Space);
    ASSERT_TRUE(preview.isVisible());
    auto* w = qobject_cast<PreviewWindow*>(preview.window());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Offer to Miller.txt");
    EXPECT_EQ(preview.name(1), "older.txt");
    w->showItem(1);
    EXPECT_EQ(w->windowTitle(), "older.txt");
    // Files given without names keep their own.
    preview.show({stored});
    // The names passed with the earlier opening must not stick to the new files, although the
    // window is the same.
    EXPECT_EQ(w->windowTitle(), QString::fromStdString(stored.filename().string()));
}

TEST_F(DocumentKeysTest, ThePreviewWindowShowsOneItemAtATime) {
    const auto pdf = home.path() / "not-really.pdf";
    std::ofstream(pdf) << "no pdf";
    const auto other = home.path() / "blob.bin";
    // The length is given because the data starts with a zero byte. Without it the literal would
    // be read as an empty string and the file would be empty.
    std::ofstream(other) << std::string("\0\1\2", 3);
    preview.show({older, pdf, other});
    auto* w = qobject_cast<PreviewWindow*>(preview.window());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->shows(), PreviewWindow::Shows::text);
    auto* next = w->findChild<QWidget*>("kb-preview-next");
    auto* previous = w->findChild<QWidget*>("kb-preview-previous");
    EXPECT_TRUE(next->isVisibleTo(w));
    // The buttons stop at both ends: previous is disabled on item 0 of three, and next on item 2.
    EXPECT_FALSE(previous->isEnabled());
    w->showItem(1);
    EXPECT_EQ(w->shows(), PreviewWindow::Shows::file) << "a PDF that does not load shows its name";
    w->showItem(2);
    EXPECT_EQ(w->shows(), PreviewWindow::Shows::file);
    EXPECT_FALSE(next->isEnabled());
    // The window stood at item 2, which a list of one does not have, so the index goes back to 0.
    preview.show({newer});
    EXPECT_EQ(w->index(), 0);
    EXPECT_FALSE(next->isVisibleTo(w)) << "one item has no buttons";
    // No such files were made in this test, so the kind follows from the extension, and upper and
    // lower case make no difference.
    EXPECT_EQ(PreviewWindow::kind("x.png"), PreviewWindow::Shows::image);
    EXPECT_EQ(PreviewWindow::kind("x.PDF"), PreviewWindow::Shows::pdf);
}

// A pipe where a document's file was (another program replaced it) is shown by its name: the
// window neither reads it as a PDF, a picture or a text nor waits for a program to write into it.
TEST_F(DocumentKeysTest, APipeInTheDocumentsPlaceIsShownByItsName) {
    // One name for each kind an extension can suggest, and one without an extension. The result is
    // the same for all four, so being a pipe outweighs the name.
    for (const char* name : {"pipe.pdf", "pipe.png", "pipe.txt", "pipe"}) {
        SCOPED_TRACE(name);
        const auto pipe = home.path() / name;
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // Opening a pipe for reading blocks until something opens it for writing, so the call runs
        // on a thread of its own with a limit of five seconds. The path is copied into the lambda,
        // which keeps it independent of the loop's variable.
        auto kind = std::async(std::launch::async, [pipe] { return PreviewWindow::kind(pipe); });
        if (kind.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the waiting reader go before failing.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            // Has to come after the writer: the future of std::async also waits for its thread
            // when it is destroyed, so without the release the test would stand still in either
            // place.
            kind.wait();
            ADD_FAILURE() << "the preview waited for the pipe";
            // Skips the showing below, which runs on the test's own thread and would have no time
            // limit.
            continue;
        }
        EXPECT_EQ(kind.get(), PreviewWindow::Shows::file);
        preview.show({pipe});
        auto* w = qobject_cast<PreviewWindow*>(preview.window());
        ASSERT_TRUE(w);
        EXPECT_EQ(w->shows(), PreviewWindow::Shows::file);
    }
}

}  // namespace
}  // namespace kelvane::testing
