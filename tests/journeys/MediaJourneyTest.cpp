// The players of the Sections window on a machine without a sound device (the sound server's
// address points nowhere): play in the audio bar says why nothing sounds and ends nothing; the
// video player shows its first frame and plays and pauses by its button, a click and Space,
// silent; an audio document of a store bound to a folder plays from its file there. Each runs
// as a process of its own, so a crash in the media back end is a failed journey, not a lost run.
#include "tests/journeys/Journey.h"
#include "tests/support/StoredNames.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/shelllib/CrashReporter.h"
#include "Kelvane/ui/MediaPlayerView.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* scene = "KELVANE_JOURNEY_MEDIA_SCENE";

// A 20 s tone and a 20 s test picture with sound, written by ffmpeg.
bool writeMedia(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string quiet = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
    const std::string audio =
        quiet + "-f lavfi -i sine=frequency=440:duration=20 -q:a 9 '" + (folder / "long.mp3").string() + "'";
    const std::string video = quiet +
                              "-f lavfi -i testsrc=size=320x240:rate=10:duration=20 -f lavfi -i sine=duration=20 "
                              "-pix_fmt yuv420p -shortest '" +
                              (folder / "clip.mp4").string() + "'";
    return std::system(audio.c_str()) == 0 && std::system(video.c_str()) == 0;
}

// A store without a folder holding `files` as stored copies, as the API leaves them.
void storeWithoutFolder(const fs::path& picked, const std::vector<std::string>& files) {
    auto& store = KnowledgeBaseStore::shared();
    const std::string projectId = KnowledgeBaseStore::makeUUID();
    store.createProject(projectId, kelvane::testing::storeName("Recordings"));
    for (const auto& name : files) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        const auto size = static_cast<long long>(fs::file_size(picked / name));
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document, size, "",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        StoredFiles& files = StoredFiles::shared();
        const fs::path copy = files.storedFileURL(id, name);
        fs::copy_file(picked / name, copy, fs::copy_options::overwrite_existing);
        files.registerStoredFile(copy.filename().string(), StoredFiles::storedExtension(name), id);
        store.insertChunks(id, projectId, {{0, std::nullopt, "A tone of four hundred and forty hertz.", {}}}, {});
    }
    KnowledgeBaseManager::shared().refresh();
}

// The Sections window of the document `name` of the open store's list: its row chosen, then
// Shift+Space.
QWidget* openSections(Journey& journey, const QString& name) {
    QAbstractItemView* list = documentList(journey);
    if (!list) return nullptr;
    QModelIndex row;
    Journey::waitFor([&] { return (row = rowOf(list, name)).isValid(); }, 30000);
    if (!row.isValid()) {
        ADD_FAILURE() << name.toStdString() << " is not listed";
        return nullptr;
    }
    list->scrollTo(row);
    journey.clickAt(list->viewport(), list->visualRect(row).center());
    journey.picture("row-chosen");
    journey.key(list, Qt::Key_Space, Qt::ShiftModifier);
    return journey.find(QStringLiteral("chunk-inspector"), 10000);
}

QString labelText(QWidget* in, const char* name) {
    auto* label = in ? in->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return label && label->isVisible() ? label->text() : QString();
}

// A picture with something else than black in it.
bool hasColour(const QImage& picture) {
    if (picture.isNull()) return false;
    for (int y = 0; y < picture.height(); y += 8)
        for (int x = 0; x < picture.width(); x += 8)
            if (qGray(picture.pixel(x, y)) > 40) return true;
    return false;
}

void audioWithoutSound(Journey& journey) {
    QWidget* sections = openSections(journey, QStringLiteral("long.mp3"));
    ASSERT_TRUE(sections) << "the Sections window did not open";
    auto* player = journey.find<MediaPlayerView>(QStringLiteral("kb-player"), 10000);
    ASSERT_TRUE(player && player->audio()) << "the recording has no audio bar";
    auto* play = player->findChild<QToolButton*>(QStringLiteral("kb-media-play"));
    ASSERT_TRUE(play);
    EXPECT_TRUE(Journey::waitFor([&] { return labelText(player, "kb-media-duration") == QStringLiteral("0:20"); }))
        << "the length did not show: " << labelText(player, "kb-media-duration").toStdString();
    journey.picture("audio-bar");
    // A user presses play whatever the button shows; Qt's back end ended the program here.
    journey.clickAt(play, play->rect().center());
    Journey::settle(2000);
    EXPECT_EQ(labelText(player, "kb-media-notice"),
              QStringLiteral("No sound device is available, so this recording cannot be played."));
    EXPECT_FALSE(player->audio()->model().isPlaying());
    journey.picture("pressed-play-without-sound");
    // Still there to use: the slider seeks.
    player->audio()->slider()->setValue(10000);
    EXPECT_EQ(labelText(player, "kb-media-position"), QStringLiteral("0:10"));
}

void videoControls(Journey& journey) {
    QWidget* sections = openSections(journey, QStringLiteral("clip.mp4"));
    ASSERT_TRUE(sections) << "the Sections window did not open";
    auto* player = journey.find<MediaPlayerView>(QStringLiteral("kb-player"), 10000);
    ASSERT_TRUE(player && player->video()) << "the video has no video player";
    VideoPlayerContainer* video = player->video();
    EXPECT_TRUE(Journey::waitFor([&] { return hasColour(video->surface()->picture()); }, 10000))
        << "no first frame before play";
    EXPECT_TRUE(Journey::waitFor([&] { return hasColour(video->grab().toImage()); }, 3000))
        << "the first frame is not drawn";
    journey.picture("video-first-frame");
    ASSERT_TRUE(video->model() && video->controls());
    EXPECT_EQ(labelText(video, "kb-media-notice"),
              QStringLiteral("No sound device is available: the video plays without sound."));
    EXPECT_TRUE(Journey::waitFor([&] { return labelText(video, "kb-media-duration") == QStringLiteral("0:20"); }));

    // Its play button plays; the position moves.
    journey.click(video->findChild<QToolButton*>(QStringLiteral("kb-media-play")));
    EXPECT_TRUE(video->model()->isPlaying());
    EXPECT_TRUE(Journey::waitFor([&] { return video->model()->position() >= 1; }, 8000))
        << "the position did not move while playing";
    journey.picture("video-playing");
    // Space pauses: the position stays.
    journey.key(video, Qt::Key_Space);
    EXPECT_TRUE(Journey::waitFor([&] { return !video->model()->isPlaying(); }, 3000)) << "Space did not pause";
    Journey::settle(600);
    const double paused = video->model()->position();
    Journey::settle(1000);
    EXPECT_LE(video->model()->position() - paused, 0.3) << "the video went on after Space";
    // Space plays again; a click on the picture pauses, a second one plays.
    journey.key(video, Qt::Key_Space);
    EXPECT_TRUE(Journey::waitFor([&] { return video->model()->isPlaying(); }, 3000)) << "Space did not play";
    journey.click(video->surface());
    EXPECT_TRUE(Journey::waitFor([&] { return !video->model()->isPlaying(); }, 3000)) << "a click did not pause";
    journey.click(video->surface());
    EXPECT_TRUE(Journey::waitFor([&] { return video->model()->isPlaying(); }, 3000)) << "a click did not play";
    journey.click(video->findChild<QToolButton*>(QStringLiteral("kb-media-play")));
    EXPECT_FALSE(video->model()->isPlaying()) << "its button did not pause";
    // The slider seeks.
    video->controls()->slider()->setValue(14000);
    EXPECT_TRUE(Journey::waitFor([&] { return labelText(video, "kb-media-position") == QStringLiteral("0:14"); }));
    journey.picture("video-sought");
}

void boundAudio(Journey& journey) {
    QWidget* sections = openSections(journey, QStringLiteral("long.mp3"));
    ASSERT_TRUE(sections) << "the Sections window did not open";
    auto* player = journey.find<MediaPlayerView>(QStringLiteral("kb-player"), 10000);
    ASSERT_TRUE(player && player->audio()) << "the bound store's recording has no player";
    EXPECT_TRUE(Journey::waitFor([&] { return labelText(player, "kb-media-duration") == QStringLiteral("0:20"); }))
        << "the player did not open the file in the folder";
    journey.picture("bound-audio-bar");
}

// No microphone either: an audio memo's record button and the chat's dictation say so.
void noMicrophone(Journey& journey) {
    fs::create_directories(journey.home() / "Memos");
    createStore(journey, QStringLiteral("Memos"), journey.home() / "Memos");
    if (::testing::Test::HasFatalFailure()) return;
    journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-record-audio"));
    QWidget* record = journey.find(QStringLiteral("kb-record-toggle"), 10000);
    ASSERT_TRUE(record) << "the memo sheet did not open";
    journey.click(record);
    QString said;
    EXPECT_TRUE(Journey::waitFor(
        [&] {
            said = labelText(record->window(), "kb-record-error");
            return !said.isEmpty();
        },
        10000))
        << "the memo sheet said nothing without a microphone";
    EXPECT_EQ(said, QStringLiteral("No microphone found."));
    journey.picture("memo-without-microphone");
    journey.key(record->window(), Qt::Key_Escape);
    Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-record-toggle")); }, 3000);

    journey.click(QStringLiteral("kb-new-chat"));
    ASSERT_TRUE(journey.find(QStringLiteral("chat-input")));
    // Shown only where a recogniser for the language is installed.
    if (QWidget* dictate = journey.visible(QStringLiteral("chat-dictate"))) {
        journey.click(dictate);
        EXPECT_TRUE(
            Journey::waitFor([&] { return !labelText(journey.mainWindow(), "chat-dictation-error").isEmpty(); }, 10000))
            << "dictation said nothing without a microphone";
        journey.picture("dictation-without-microphone");
    }
}

// One scene in this process: the program started on its own data folder with no sound device.
void runScene(const std::string& which) {
    Journey journey("media-" + which);
    const fs::path picked = journey.home() / "picked";
    ASSERT_TRUE(writeMedia(picked)) << "ffmpeg wrote no fixtures";
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        if (which == "microphone") return noMicrophone(journey);
        if (which == "bound") {
            storeWithPickedFiles(journey, journey.home() / "Recordings", picked, {"long.mp3"});
            if (::testing::Test::HasFatalFailure()) return;
            boundAudio(journey);
            return;
        }
        storeWithoutFolder(picked, {"long.mp3", "clip.mp4"});
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        laterForTheFolderOffer(journey);
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                // A store without a folder lists its documents among all stores'.
                return clickStoreRow(journey, QStringLiteral("All Knowledge Stores"), QStringLiteral("Document Store"));
            },
            10000))
            << "the store's page did not open";
        journey.picture("store-page");
        if (which == "audio")
            audioWithoutSound(journey);
        else
            videoControls(journey);
    });
}

int sceneInOwnProcess(const std::string& which) {
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // No sound server answers there: PulseAudio, which Qt asks for the devices, finds none.
    return runAgain(self, {{scene, which}, {"PULSE_SERVER", "unix:/nonexistent/kelvane-no-sound"}}, 240);
}

TEST(Journeys, PlayWithoutASoundDeviceSaysSoAndEndsNothing) {
    if (const char* which = std::getenv(scene)) return runScene(which);
    EXPECT_EQ(sceneInOwnProcess("audio"), 0) << "the journey failed or the program ended (128 + signal)";
}

TEST(Journeys, TheVideoPlayerShowsItsFirstFramePlaysPausesAndSeeks) {
    if (const char* which = std::getenv(scene)) return runScene(which);
    EXPECT_EQ(sceneInOwnProcess("video"), 0) << "the journey failed or the program ended (128 + signal)";
}

TEST(Journeys, ARecordingOfAStoreBoundToAFolderPlaysFromItsFile) {
    if (const char* which = std::getenv(scene)) return runScene(which);
    EXPECT_EQ(sceneInOwnProcess("bound"), 0) << "the journey failed or the program ended (128 + signal)";
}

TEST(Journeys, WithoutAMicrophoneTheMemoAndDictationSaySo) {
    if (const char* which = std::getenv(scene)) return runScene(which);
    EXPECT_EQ(sceneInOwnProcess("microphone"), 0) << "the journey failed or the program ended (128 + signal)";
}

}  // namespace
}  // namespace kelvane::journeys
