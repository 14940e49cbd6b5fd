// Attachments as a user meets them over several questions: a file read and sent, a broken one
// refused, a question after it without any file, a file the chat does not take, which is said
// in its own chat only, and quitting, after which no copy of an attached file is left.
#include "tests/journeys/DragFromOutside.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* attachingHome = "KELVANE_JOURNEY_ATTACHING_HOME";

int traceButtons() {
    int count = 0;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* trace : window->findChildren<QWidget*>(QStringLiteral("chat-trace")))
            count += trace->isVisible() ? 1 : 0;
    return count;
}

// What the model is sent of an attached file.
bool carriesAFile(const std::string& messages) {
    return messages.find("Content of the attached document") != std::string::npos ||
           messages.find("has a photo or document attached") != std::string::npos;
}

// Every file below the chat's folder of attached copies.
std::vector<fs::path> copiesBelow(const fs::path& home) {
    std::vector<fs::path> out;
    const fs::path folder = home / "runtime" / "kelvane-private" / "chat-attachments";
    std::error_code error;
    if (!fs::exists(folder, error)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) out.push_back(entry.path());
    return out;
}

// Asks `question` and waits for its answer; the chat requests the model got that carry it.
// The store's own model work (a document's summary, its tags) may reach the model between
// them and is not part of the question.
std::vector<std::string> ask(Journey& journey, QWidget* input, const QString& question) {
    const std::size_t before = journey.model().chats().size();
    const int answers = traceButtons();
    journey.type(input, question);
    journey.key(input, Qt::Key_Return);
    EXPECT_TRUE(Journey::waitFor([&] { return traceButtons() > answers; }, 30000))
        << "no answer to " << question.toStdString() << ": " << chatTexts(journey).toStdString();
    const auto chats = journey.model().chats();
    std::vector<std::string> out;
    for (std::size_t i = before; i < chats.size(); ++i)
        if (chats[i].find(question.toStdString()) != std::string::npos) out.push_back(chats[i]);
    return out;
}

// Drops `file` from the file manager onto the chat; with `taken`, waits until the chip above
// the input names it (the chat applies a drop a moment later).
bool attach(Journey& journey, const fs::path& file, bool taken = true) {
    QWidget* conversation = journey.find(QStringLiteral("chat-conversation"));
    if (!conversation) return false;
    const std::string dropped = dragFromAnotherProgram(journey, {file}, conversation);
    if (!taken) return dropped.rfind("dropped", 0) == 0;
    EXPECT_EQ(dropped, "dropped copy") << file.filename();
    const QString name = QString::fromStdString(file.filename().string());
    // Questions with files show their names the same way; none of them names this file yet.
    const bool shown = Journey::waitFor(
        [&] {
            for (auto* window : QApplication::topLevelWidgets())
                for (auto* chip : window->findChildren<QLabel*>(QStringLiteral("chat-attachment-name")))
                    if (chip->isVisible() && chip->text() == name) return true;
            return false;
        },
        10000);
    EXPECT_TRUE(shown) << file.filename() << " was not attached";
    return shown;
}

QString notice(Journey& journey) {
    auto* label = qobject_cast<QLabel*>(journey.visible(QStringLiteral("chat-attachment-notice")));
    return label ? label->text() : QString();
}

// The program's part, in a process of its own: it ends with the quit.
void attachAskAndQuit(const fs::path& home) {
    Journey journey("chat-attachments", home);
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path outside = home / "file manager";
    fs::create_directories(outside);
    std::ofstream(outside / "secret-notes.txt") << "The garden shed combination is 4471, the gate code is 9026.\n";
    std::ofstream(outside / "broken.pdf", std::ios::binary) << "%PDF-1.7 this file broke off";
    std::ofstream(outside / "notes.zip", std::ios::binary) << "PK not a document";
    journey.run([&] {
        storeWithFiles(journey, home / "Office",
                       {{"lease.txt",
                         "The lease of the flat runs until 2027 and the deposit is 900 euros. The "
                         "tenant pays for heating and for the yearly boiler service."}});
        if (::testing::Test::HasFatalFailure()) return;
        // A second chat to look into later, then the chat of the questions.
        journey.click(QStringLiteral("kb-new-chat"));
        ASSERT_TRUE(journey.find(QStringLiteral("chat-input"))) << "New Chat opened no chat";
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Office"), QStringLiteral("Document Store")));
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";

        // A file read and sent.
        ASSERT_TRUE(attach(journey, outside / "secret-notes.txt"));
        const auto first = ask(journey, input, QStringLiteral("What do my notes say about the shed?"));
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(carriesAFile(first.back())) << "the attached file was not sent";
        EXPECT_NE(first.back().find("4471"), std::string::npos);
        EXPECT_FALSE(copiesBelow(home).empty()) << "the attached file was not copied where the chat keeps copies";
        journey.picture("file-answered");

        // A broken file is refused by name; the model is not asked.
        ASSERT_TRUE(attach(journey, outside / "broken.pdf"));
        const std::size_t beforeBroken = journey.model().chats().size();
        journey.type(input, QStringLiteral("And this one?"));
        journey.key(input, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return chatTexts(journey).contains(
                    QStringLiteral("The attached file &quot;broken.pdf&quot; could not be read"));
            },
            15000))
            << chatTexts(journey).toStdString();
        const auto afterBroken = journey.model().chats();
        for (std::size_t i = beforeBroken; i < afterBroken.size(); ++i)
            EXPECT_EQ(afterBroken[i].find("And this one?"), std::string::npos) << "the model was asked about it";
        journey.picture("broken-file-refused");

        // Asked again without a file: no file goes with the question, the older one neither.
        for (const auto& messages : ask(journey, input, QStringLiteral("And what exactly does it say?")))
            EXPECT_FALSE(carriesAFile(messages)) << "an older file went with the question";
        journey.picture("asked-without-a-file");

        // A file the chat does not take is said below this chat's input, and only here.
        ASSERT_TRUE(attach(journey, outside / "notes.zip", false));
        EXPECT_TRUE(Journey::waitFor([&] { return notice(journey).contains(QStringLiteral("notes.zip")); }, 10000))
            << "the refused file was not named";
        journey.picture("zip-refused");
        for (const auto& messages : ask(journey, input, QStringLiteral("What is in the notes?")))
            EXPECT_FALSE(carriesAFile(messages)) << "an older file went with the question after the refusal";
        EXPECT_TRUE(notice(journey).isEmpty()) << "the notice stayed after the question was sent";
        ASSERT_TRUE(attach(journey, outside / "notes.zip", false));
        EXPECT_TRUE(Journey::waitFor([&] { return notice(journey).contains(QStringLiteral("notes.zip")); }, 10000));
        // The other chat, chosen in the sidebar, shows no notice; back in this one it is there.
        QWidget* other = nullptr;
        ASSERT_TRUE(Journey::waitFor([&] { return (other = chatRow(QStringLiteral("New Chat"))) != nullptr; }))
            << "the other chat is not in the sidebar";
        journey.click(other);
        EXPECT_TRUE(Journey::waitFor([&] { return chatTexts(journey).isEmpty(); }, 10000))
            << "the other chat did not show: " << chatTexts(journey).toStdString();
        Journey::settle(300);
        EXPECT_FALSE(journey.visible(QStringLiteral("chat-attachment-notice")))
            << "another chat shows the notice: " << notice(journey).toStdString();
        journey.picture("other-chat-without-the-notice");
        QWidget* questions = nullptr;
        ASSERT_TRUE(Journey::waitFor([&] {
            return (questions = chatRow(QStringLiteral("What do my notes"))) != nullptr;
        })) << "the chat of the questions is not in the sidebar";
        journey.click(questions);
        EXPECT_TRUE(Journey::waitFor([&] { return notice(journey).contains(QStringLiteral("notes.zip")); }, 10000))
            << "the notice left its own chat";
        journey.picture("notice-back-in-its-chat");
        journey.mainWindow()->showMaximized();
        Journey::settle(500);
        EXPECT_TRUE(notice(journey).contains(QStringLiteral("notes.zip")));
        journey.picture("notice-maximised");
        if (::testing::Test::HasFailure()) return;

        // Quit Kelvane by its keys: the held quit ends this process.
        std::ofstream(home / "quitting") << "quitting\n";
        journey.key(journey.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        Journey::waitFor([] { return false; }, 15000);
        ADD_FAILURE() << "Ctrl+Q did not quit the program";
        journey.picture("still-running");
    });
}

TEST(Journeys, AQuestionCarriesOnlyAFileItsLastTurnSentANoticeStaysInItsChatAndQuittingLeavesNoCopy) {
    if (const char* home = std::getenv(attachingHome)) {
        attachAskAndQuit(home);
        return;
    }
    Journey journey("chat-attachments-after-quit");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{attachingHome, journey.home().string()}}, 240);
    ASSERT_TRUE(fs::exists(journey.home() / "quitting")) << "the program's part did not get to quit";
    EXPECT_EQ(status, 0) << "the program did not end by its quit";
    for (const auto& copy : copiesBelow(journey.home())) ADD_FAILURE() << "left after quitting: " << copy;
}

// A file whose name looks like markup is named as it is called, above the input and to a
// screen reader alike: not drawn bold, not as a picture.
TEST(Journeys, AnAttachedFileWhoseNameLooksLikeMarkupIsNamedAsItIsCalled) {
    Journey journey("chat-attachment-markup-name");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path outside = journey.home() / "file manager";
    fs::create_directories(outside);
    const std::string name = "<b>Bold <u>notes.txt";
    std::ofstream(outside / name) << "The gate code is 9026.\n";
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office", {{"lease.txt", "The deposit is 900 euros."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        ASSERT_TRUE(journey.find(QStringLiteral("chat-input"))) << "New Chat opened no chat";
        QWidget* conversation = journey.find(QStringLiteral("chat-conversation"));
        ASSERT_TRUE(conversation);
        EXPECT_EQ(dragFromAnotherProgram(journey, {outside / name}, conversation), "dropped copy");
        auto* chip = journey.find<QLabel>(QStringLiteral("chat-attachment-name"), 10000);
        ASSERT_TRUE(chip) << "the dropped file was not attached";
        journey.picture("markup-name-attached");
        const QString typed = QString::fromStdString(name);
        EXPECT_EQ(chip->text(), typed);
        EXPECT_EQ(chip->textFormat(), Qt::PlainText) << "the name is drawn as markup";
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(chip);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->text(QAccessible::Name), typed) << "a screen reader hears another name";
    });
}

// A photo's name on something that is no file (a pipe no program writes into) is refused at
// once, and a file dropped after it is attached: the chat does not wait for the pipe.
TEST(Journeys, APipeNamedLikeAPhotoIsRefusedAndTheNextFileIsAttached) {
    Journey journey("chat-attachment-pipe");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path outside = journey.home() / "file manager";
    fs::create_directories(outside);
    const fs::path pipe = outside / "camera.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(outside / "notes.txt") << "The gate code is 9026.\n";
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Office", {{"lease.txt", "The deposit is 900 euros."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        ASSERT_TRUE(journey.find(QStringLiteral("chat-input"))) << "New Chat opened no chat";
        EXPECT_TRUE(attach(journey, pipe, false));
        const bool refused =
            Journey::waitFor([&] { return notice(journey).contains(QStringLiteral("camera.jpg")); }, 10000);
        EXPECT_TRUE(refused) << "the pipe was neither refused nor attached";
        journey.picture("pipe-dropped");
        if (!refused) {
            // Lets the waiting reader go, so the program can end.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(attach(journey, outside / "notes.txt"));
        journey.picture("file-after-the-pipe");
    });
}

}  // namespace
}  // namespace kelvane::journeys
