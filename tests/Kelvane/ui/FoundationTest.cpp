/*
 * Exercises the small building blocks beneath the widgets: shortcut and symbol lookup, keyed
 * background work, delivery to the main thread, setting bindings, the view and scene registries,
 * private drags and a delay timer. The threaded tests hold pool work at a Gate and turn a local
 * MainExecutor by hand, so that a result arrives at a chosen point. Shared objects outlive a
 * single test, which is why a name added to the shared view registry is taken out again. The scene
 * tests use a fixture that deletes the windows they leave open.
 */
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/DelayTimer.h"
#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/PrivateDrag.h"
#include "Kelvane/ui/QtMainExecutor.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/SettingBinding.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Command becomes Ctrl and control becomes Meta. The order of the signs in the input does not
// matter, since Qt writes modifiers in its own order: "⇧⌘⌫" comes out as "Ctrl+Shift+Backspace".
// The last three cases give an empty sequence: no key at all, two keys, and a character that is
// not taken as a key.
TEST(KeyMapTest, MacShortcutsBecomeTheDesktopsModifiers) {
    struct Case {
        const char16_t* mac;
        const char* portable;
    };
    const Case cases[] = {
        {u"⌘N", "Ctrl+N"},
        {u"⌃⌘C", "Meta+Ctrl+C"},
        {u"⌥⇧S", "Alt+Shift+S"},
        {u"⌘,", "Ctrl+,"},
        {u"⇧⌘⌫", "Ctrl+Shift+Backspace"},
        {u"⌘↩", "Ctrl+Return"},
        {u"⌘", ""},
        {u"⌘NN", ""},
        {u"⌘€", ""},
    };
    for (const auto& c : cases) {
        QString mac = QString::fromUtf16(c.mac);
        SCOPED_TRACE(mac.toStdString());
        EXPECT_EQ(KeyMap::fromMac(mac).toString(QKeySequence::PortableText).toStdString(), c.portable);
    }
    using M = KeyMap::Modifier;
    EXPECT_EQ(KeyMap::shortcut({M::control, M::command}, Qt::Key_C), KeyMap::fromMac(u"⌃⌘C"));
    EXPECT_EQ(KeyMap::defaultAction(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(KeyMap::cancel(), QKeySequence(Qt::Key_Escape));
}

TEST(SymbolsTest, NamesMapToGlyphsOfTheIconFont) {
    EXPECT_TRUE(Symbols::fontLoaded());
    EXPECT_EQ(Symbols::codePoint("car.fill"), char32_t(0xF10B));
    EXPECT_EQ(Symbols::codePoint("text.alignleft"), char32_t(0xF262));
    EXPECT_FALSE(Symbols::codePoint("no.such.symbol"));
    // An unknown name has no code point, yet glyph still returns something to draw: that of the
    // fallback symbol.
    EXPECT_EQ(Symbols::glyph("no.such.symbol"), *Symbols::codePoint(Symbols::fallbackName));

    // The glyph is drawn, in the tint it is given.
    QImage image = Symbols::pixmap("car.fill", QColor(255, 0, 0), 32).toImage();
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            // Only nearly opaque pixels are judged. The smoothed edges of a glyph are partly
            // transparent, and their colour is too imprecise to compare.
            if (pixel.alpha() > 200) {
                EXPECT_GT(pixel.red(), 200);
                EXPECT_LT(pixel.green(), 60);
                ++tinted;
            }
        }
    // Without this count an empty picture would pass, because the loop would have checked no
    // pixel.
    EXPECT_GT(tinted, 20);
}

// Holds the work until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    void release() {
        {
            // The flag changes under the mutex. Otherwise a waiter that had just read it as false
            // could miss the notification and sleep on.
            std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The condition makes the order of calls irrelevant: a wait after release returns at once,
        // and a wake-up without release goes back to sleep.
        wake.wait(lock, [this] { return open; });
    }
};

// Runs the main executor until `count` tasks have come back from the pool.
void drainTasks(MainExecutor& main, std::size_t count) {
    // Counts what the executor ran, not what was applied. A dropped result counts as well, so a
    // test can wait for one that must have no effect.
    std::size_t ran = 0;
    while (ran < count) {
        ran += main.drain();
        std::this_thread::yield();
    }
}

TEST(KeyedTaskTest, AppliesOnlyTheCurrentKeysResult) {
    MainExecutor main;
    KeyedTask task(ThreadPool::shared(), main);
    std::vector<std::string> applied;
    // Written on a pool thread and read on the test's thread, hence atomic.
    std::atomic<std::thread::id> workThread;
    Gate first;

    task.run(
        "store-1",
        [&] {
            workThread = std::this_thread::get_id();
            first.wait();
            return std::string("old");
        },
        [&](std::string result) { applied.push_back(result); });
    // A new key replaces the first while that one's work is still held at the gate. This needs a
    // second free pool thread, since the first is blocked until release.
    task.run(
        "store-2", [] { return std::string("new"); }, [&](std::string result) { applied.push_back(result); });
    drainTasks(main, 1);
    EXPECT_EQ(applied, std::vector<std::string>{"new"});

    first.release();  // the replaced key's result comes in late and is dropped
    drainTasks(main, 1);
    EXPECT_EQ(applied, std::vector<std::string>{"new"});
    EXPECT_NE(workThread.load(), std::this_thread::get_id());
}

TEST(KeyedTaskTest, DropsTheResultOfAGoneOwnerAndAFailure) {
    MainExecutor main;
    bool applied = false;
    {
        auto task = std::make_unique<KeyedTask>(ThreadPool::shared(), main);
        Gate gate;
        task->run(
            "k",
            [&] {
                gate.wait();
                return 1;
            },
            [&](int) { applied = true; });
        // The owner goes away while its work is still held at the gate, so the result is certain
        // to come back after the destruction.
        task.reset();
        gate.release();
        // Must stay inside this block: the work uses the gate by reference, and only after this
        // drain has it surely finished waiting there.
        drainTasks(main, 1);
    }
    EXPECT_FALSE(applied);

    KeyedTask failing(ThreadPool::shared(), main);
    bool failed = false;
    // The exception thrown on the pool thread is carried over as an exception_ptr and reaches the
    // second callback when the main executor is drained; the result callback is not called.
    failing.run(
        "k", []() -> int { throw std::runtime_error("no database"); }, [&](int) { applied = true; },
        [&](std::exception_ptr) { failed = true; });
    drainTasks(main, 1);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(failed);
}

TEST(QtMainExecutorTest, PostedWorkRunsInTheQtLoopOnTheMainThread) {
    MainExecutor main;
    std::thread::id ranOn;
    // Plain flags are enough, since the posted task that sets them runs on the same thread that
    // reads them.
    bool sawMainThread = false;
    bool done = false;
    {
        // The lifetime of this object is the switch: while it exists, work posted to main goes
        // through Qt's event loop, so processEvents is what runs it.
        QtMainExecutor forwarding(main);
        // From a pool thread, as a worker hands its result back; the task itself asks.
        ThreadPool::shared().post([&] {
            main.post([&] {
                ranOn = std::this_thread::get_id();
                sawMainThread = main.isMainThread();
                done = true;
            });
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        EXPECT_EQ(main.drain(), 0u);  // nothing waited in the executor's own queue
    }
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(sawMainThread);

    // Without the forwarding, posts queue in the executor again.
    main.post([] {});
    EXPECT_EQ(main.drain(), 1u);
}

TEST(SettingBindingTest, ReadsWithTheViewsDefaultAndFollowsTheKey) {
    TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    SettingBinding binding(settings, "productWebsiteURL", "https://fallback.example");
    QSignalSpy changes(&binding, &SettingBinding::changed);
    EXPECT_EQ(binding.text(), "https://fallback.example");

    settings.set("otherKey", 1);
    settings.set("productWebsiteURL", "https://kelvane.example");
    // The binding hears of changes through the shared main executor, so nothing is signalled until
    // that is drained.
    MainExecutor::shared().drain();
    // Two keys were set but only one is the binding's; the change to otherKey is not passed on.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(binding.text(), "https://kelvane.example");

    settings.set("productWebsiteURL", 5);  // no text: the default again
    MainExecutor::shared().drain();
    EXPECT_EQ(binding.text(), "https://fallback.example");
}

TEST(ViewRegistryTest, UnregisteredNamesGetTheNeutralView) {
    ViewRegistry registry;
    QWidget parent;
    // The view has both a parent and this pointer. That works because the pointer is declared
    // after the parent and so is destroyed first, which takes the view out of the parent's
    // children.
    std::unique_ptr<QWidget> neutral(registry.make("chat-area", {&parent, nullptr}));
    EXPECT_EQ(neutral->objectName(), "chat-area");
    auto* unavailable = qobject_cast<ContentUnavailableView*>(neutral.get());
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->title(), "Not available yet");

    registry.add("chat-area", [](const ViewContext& context) { return new QLabel("chats", context.parent); });
    std::unique_ptr<QWidget> real(registry.make("chat-area", {&parent, nullptr}));
    // The factory gave its label no name, so it is make that sets the requested name on whatever
    // view it returns.
    EXPECT_EQ(real->objectName(), "chat-area");
    ASSERT_NE(qobject_cast<QLabel*>(real.get()), nullptr);
}

// Widget tests run with the shared registry reporting a name nobody registered as a failure
// of the running test; a test about the neutral view itself takes the names instead.
TEST(ViewRegistryTest, AnUnregisteredNameFailsTheRunningWidgetTest) {
    QWidget parent;
    // This macro catches the failure raised inside it and passes only if there was exactly one
    // non-fatal failure containing the text.
    EXPECT_NONFATAL_FAILURE(ViewRegistry::shared().make("nobody-registered-this", {&parent, nullptr}),
                            "no view registered as nobody-registered-this");
    ViewRegistry::shared().add("registered-here",
                               [](const ViewContext& context) { return new QLabel(context.parent); });
    std::unique_ptr<QWidget> real(ViewRegistry::shared().make("registered-here", {&parent, nullptr}));
    EXPECT_NE(qobject_cast<QLabel*>(real.get()), nullptr);
    // The shared registry lives on after this test, and the lines below need the name to be
    // unregistered again.
    ViewRegistry::shared().remove("registered-here");

    std::vector<QString> asked;
    {
        // While this object lives, a missing name goes to the callback instead of failing the
        // test; the end of the block restores the failure.
        kelvane::testing::ExpectMissingViews expected([&asked](const QString& name) { asked.push_back(name); });
        std::unique_ptr<QWidget> neutral(ViewRegistry::shared().make("registered-here", {&parent, nullptr}));
        EXPECT_NE(qobject_cast<ContentUnavailableView*>(neutral.get()), nullptr);
    }
    EXPECT_EQ(asked, std::vector<QString>{"registered-here"});
    // Back to failing once the test about the neutral view is done.
    EXPECT_NONFATAL_FAILURE(ViewRegistry::shared().make("registered-here", {&parent, nullptr}),
                            "no view registered as registered-here");
}

// Gives each test its own registry and deletes whatever windows are still open under any known
// scene, so a test may leave its windows behind, even after a failed assert.
struct SceneRegistryTest : ::testing::Test {
    SceneRegistry scenes;
    void TearDown() override {
        for (const auto& scene : SceneRegistry::scenes())
            for (auto* window : scenes.windows(scene.id)) delete window;
    }
};

TEST_F(SceneRegistryTest, AuxiliaryWindowsWithoutAValueShowTheirPlaceholder) {
    struct Case {
        const char* scene;
        const char* title;
        const char* windowTitle;
        const char* symbol;
        const char* description;
    };
    const Case cases[] = {
        {"chunk-inspector", "No document", "Sections", "text.alignleft",
         "Open a document's sections from the document store."},
        {"answer-trace", "No answer", "Answer Trace", "waveform.path.ecg",
         "Open the trace from an answer in the chat."},
        {"document-draft", "No draft", "Document in progress", "doc.text",
         "Open a chat answer as a document to work on it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        QWidget* window = scenes.open(c.scene);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle().toStdString(), c.windowTitle);
        auto* placeholder = window->findChild<ContentUnavailableView*>();
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->title().toStdString(), c.title);
        EXPECT_EQ(placeholder->symbol(), c.symbol);
        EXPECT_EQ(placeholder->description().toStdString(), c.description);
        // Asks for far less than the minimum: the window must stop shrinking at 400 by 300 or
        // above.
        window->resize(100, 100);
        EXPECT_GE(window->width(), 400);
        EXPECT_GE(window->height(), 300);
    }
}

TEST_F(SceneRegistryTest, AnOpenValuesWindowIsRaisedInsteadOfOpenedAgain) {
    int built = 0;
    // The counter tells building from raising, since the content function runs only when a window
    // is really made.
    scenes.setContent("chunk-inspector", [&](const SceneValue& value) {
        ++built;
        auto* label = new QLabel(QString::fromStdString(std::get<std::string>(value)));
        return label;
    });
    QWidget* first = scenes.open("chunk-inspector", std::string("doc-1"));
    QWidget* again = scenes.open("chunk-inspector", std::string("doc-1"));
    QWidget* other = scenes.open("chunk-inspector", std::string("doc-2"));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Three calls but two different values: the second "doc-1" returned the existing window
    // without building.
    EXPECT_EQ(built, 2);
    EXPECT_EQ(scenes.windows("chunk-inspector").size(), 2u);
    // The widget returned by the content function is itself the window, not a child of one.
    ASSERT_NE(qobject_cast<QLabel*>(first), nullptr);

    // Content is registered, but without a value the placeholder still shows.
    QWidget* empty = scenes.open("chunk-inspector");
    EXPECT_NE(empty->findChild<ContentUnavailableView*>(), nullptr);

    // A closed window is forgotten; the value opens a new one.
    delete first;
    // The windows left are that of "doc-2" and the one without a value. Deleting the window is
    // enough; the registry needs no separate call.
    EXPECT_EQ(scenes.windows("chunk-inspector").size(), 2u);
    scenes.open("chunk-inspector", std::string("doc-1"));
    EXPECT_EQ(built, 3);
}

// The window manager puts a new window into the free space beside the others, even where
// it does not fit: the window places itself whole on the screen instead.
TEST_F(SceneRegistryTest, ANewWindowOpensWholeOnTheScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // The available area leaves out panels and docks, so it can be smaller than the screen and
    // need not start at 0,0.
    const QRect free = screen->availableGeometry();
    struct Case {
        const char* what;
        QSize least;
    };
    const Case cases[] = {
        {"one that fits the screen", QSize(free.width() / 2, free.height() / 2)},
        {"one just as high as the screen", QSize(free.width() / 2, free.height())},
        {"one wider and higher than the screen", QSize(free.width() + 300, free.height() + 200)},
    };
    QWidget front;
    // An active window near the lower right corner: a new window placed beside it would run off
    // the screen.
    front.setGeometry(free.right() - 200, free.bottom() - 150, 180, 120);
    front.show();
    QApplication::setActiveWindow(&front);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scenes.setContent("chunk-inspector", [&](const SceneValue&) {
            auto* window = new QWidget;
            // In the last case this minimum exceeds the screen by 300 and 200, so the test passes
            // only if opening the window also lowers its minimum size.
            window->setMinimumSize(c.least);
            return window;
        });
        // The case's name serves as the value, so each case opens a window of its own with the
        // content function just set.
        QWidget* window = scenes.open("chunk-inspector", std::string(c.what));
        ASSERT_NE(window, nullptr);
        // A window's position is its frame's; the frame is at most what a window manager adds.
        const QRect framed(window->pos(),
                           window->size() + QSize(2 * ScreenFit::frame, ScreenFit::titleBar + ScreenFit::frame));
        EXPECT_TRUE(free.contains(framed))
            << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
        delete window;
    }
}

TEST_F(SceneRegistryTest, SingleWindowsOpenOnce) {
    for (const char* scene : {"settings", "api-docs", "about"}) {
        SCOPED_TRACE(scene);
        QWidget* window = scenes.open(scene);
        ASSERT_NE(window, nullptr);
        // Without a value the scene itself is the key, so a second open gives back the same
        // window.
        EXPECT_EQ(scenes.open(scene), window);
        EXPECT_NE(window->findChild<ContentUnavailableView*>(), nullptr);
    }
    EXPECT_EQ(scenes.open("no-such-scene"), nullptr);
}

}  // namespace

namespace {

TEST(PrivateDragTest, OnlyThisProcessesDragsAreAccepted) {
    std::unique_ptr<QMimeData> ours(PrivateDrag::make("doc-1,doc-2"));
    EXPECT_EQ(PrivateDrag::read(ours.get()), QByteArray("doc-1,doc-2"));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The data is the process id, a line break and then the payload. The id must match as a whole:
    // if ours were 123, then "124" is refused and so is "1237", although it begins with ours. Data
    // without an id line is refused too.
    const Case foreign[] = {
        {"another process", QByteArray::number(QCoreApplication::applicationPid() + 1) + "\ndoc-1"},
        {"a longer id with ours as its start", QByteArray::number(QCoreApplication::applicationPid()) + "7\ndoc-1"},
        {"no id", "doc-1"},
    };
    for (const auto& c : foreign) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setData(PrivateDrag::mimeType, c.bytes);
        EXPECT_FALSE(PrivateDrag::read(&data));
    }
    QMimeData text;
    text.setText("doc-1");
    // Plain text carries no entry of the private type, so it is refused even though the words
    // would be a valid payload.
    EXPECT_FALSE(PrivateDrag::read(&text));
    EXPECT_FALSE(PrivateDrag::read(nullptr));
}

}  // namespace

namespace {

// Time moves only through advance, so the test checks exact limits without waiting.
TEST(DelayTimerTest, TheManualClockFiresOnceWhenDueAndAStartReplacesThePendingOne) {
    kelvane::ManualDelayTimer timer;
    std::vector<int> fired;
    timer.start(std::chrono::milliseconds(400), [&] { fired.push_back(1); });
    timer.advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(fired.empty());
    // Restarting at 399 of 400 drops the first callback and counts a full 400 from here: another
    // 399 fires nothing, and 1 more fires the second callback alone.
    timer.start(std::chrono::milliseconds(400), [&] { fired.push_back(2); });
    timer.advance(std::chrono::milliseconds(399));
    EXPECT_TRUE(fired.empty());
    timer.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, std::vector<int>{2});
    EXPECT_FALSE(timer.isActive());
    // The timer is single-shot: five more seconds do not fire it again.
    timer.advance(std::chrono::seconds(5));
    EXPECT_EQ(fired, std::vector<int>{2});
    timer.start(std::chrono::milliseconds(10), [&] { fired.push_back(3); });
    // Stopping drops the pending callback for good; later time does not bring it back.
    timer.stop();
    timer.advance(std::chrono::seconds(1));
    EXPECT_EQ(fired, std::vector<int>{2});
}

}  // namespace
