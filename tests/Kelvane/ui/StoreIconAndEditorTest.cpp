/*
 * Draws project icons and drives the project editor sheet as a user would, by keys and clicks on
 * widgets found by object name. The icon tests read the view's answers and the pixels it paints.
 * The editor tests share a fixture that collects what the sheet saves and stands in for the file
 * dialog, so a test sets the next file, acts, and then looks at the model, the selection marks or
 * the saved result. The pipe test calls the image reader directly, on a second thread.
 */
#include "Kelvane/ui/ProjectEditorSheet.h"
#include "Kelvane/ui/ProjectIconView.h"
#include "Kelvane/ui/Style.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Encodes in memory: the buffer writes into the byte array and must be open for writing before
// save, and the bytes are then copied into a Data.
Data pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Data(bytes.begin(), bytes.end());
}

// The id and name are fixed, so cases differ only in icon, colour and image; an argument of
// nullopt leaves that field without a value.
KBProject store(std::optional<std::string> icon, std::optional<std::string> color,
                std::optional<Data> image = std::nullopt) {
    KBProject p;
    p.id = "P1";
    p.name = "Household";
    p.icon = std::move(icon);
    p.colorHex = std::move(color);
    p.customIconData = std::move(image);
    return p;
}

TEST(ProjectIconViewTest, DrawsTheOwnImageElseTheSymbolInItsColour) {
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    struct Case {
        const char* name;
        KBProject project;
        bool ownImage;
        std::string symbol;
        QColor color;
    };
    // The expected colour both when a project has none and when its text is rejected, as with the
    // four digits of #0D94.
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);
    const Case cases[] = {
        {"own image", store("car.fill", "#DC2626", pngOf(red)), true, "car.fill", QColor(220, 38, 38)},
        {"undecodable image", store("car.fill", "#0D9488", Data{1, 2, 3}), false, "car.fill", QColor(13, 148, 136)},
        {"nothing", store(std::nullopt, std::nullopt), false, "folder", secondary},
        {"rejected colour", store("leaf.fill", "#0D94"), false, "leaf.fill", secondary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectIconView view(c.project);
        EXPECT_EQ(view.drawsOwnImage(), c.ownImage);
        EXPECT_EQ(view.symbolName(), c.symbol);
        if (!c.ownImage) {
            EXPECT_EQ(view.symbolColor(), c.color);
        }
        QImage drawn = view.grab().toImage();
        // grab returns device pixels, so 16 x 16 also says that the display scale is 1, which the
        // pixel positions below rely on.
        ASSERT_EQ(drawn.size(), QSize(16, 16));
        const QColor centre = drawn.pixelColor(8, 8);
        if (c.ownImage) {
            EXPECT_EQ(centre, QColor(255, 0, 0));
            EXPECT_NE(drawn.pixelColor(0, 0), QColor(255, 0, 0));  // the rounded corner is cut
        }
    }
    ProjectIconView small(store(std::nullopt, std::nullopt));
    EXPECT_DOUBLE_EQ(small.cornerRadius(), 4);
    EXPECT_DOUBLE_EQ(small.symbolSize(), 13.6);
}

// The callbacks given to the sheet hold a pointer to this fixture, so a sheet may not outlive it;
// the tests keep theirs as local variables.
struct EditorTest : ::testing::Test {
    std::vector<ProjectEditorModel::Result> saved;
    std::optional<QString> nextFile;
    std::unique_ptr<ProjectEditorSheet> make(const std::optional<KBProject>& project) {
        auto sheet = std::make_unique<ProjectEditorSheet>(
            project, [this](const ProjectEditorModel::Result& r) { saved.push_back(r); }, nullptr,
            [this](QWidget*) { return nextFile; });
        sheet->show();
        return sheet;
    }
    // Gives null when no child has that name. Callers use the result unchecked, so the object
    // names here must match those the sheet sets.
    template <typename T = QWidget>
    static T* find(QWidget* sheet, const QString& name) {
        return sheet->findChild<T*>(name);
    }
    // The mark is a property looked up by name; one that was never set reads as false.
    static bool selected(QWidget* sheet, const QString& name) {
        return find(sheet, name)->property("selected").toBool();
    }
};

TEST_F(EditorTest, ANewStoreNeedsANameAndPassesItTrimmed) {
    auto sheet = make(std::nullopt);
    EXPECT_EQ(find<QLabel>(sheet.get(), "project-editor-title")->text(), "New Knowledge Store");
    EXPECT_EQ(find<QLineEdit>(sheet.get(), "project-editor-name")->placeholderText(), "Knowledge Store name");
    auto* save = find<QPushButton>(sheet.get(), "project-editor-save");
    EXPECT_EQ(save->text(), "Create");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(selected(sheet.get(), "symbol-folder.fill"));
    EXPECT_TRUE(selected(sheet.get(), "color-none"));
    EXPECT_EQ(sheet->width(), 452 + 2 * 20);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    auto* name = find<QLineEdit>(sheet.get(), "project-editor-name");
    name->setText(" \t ");
    EXPECT_FALSE(save->isEnabled());
    // The key goes to the field rather than the button, so this covers the path on which a
    // disabled button alone would not stop a save.
    QTest::keyClick(name, Qt::Key_Return);  // Return does nothing while the button is off
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(sheet->isVisible());
    name->setText("  Tax  papers \n");
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1u);
    // Only the outer blanks go; the two spaces inside the name stay. With nothing chosen, the
    // result carries folder.fill and neither colour nor image.
    EXPECT_EQ(saved[0], (ProjectEditorModel::Result{"Tax  papers", "folder.fill", std::nullopt, std::nullopt}));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(EditorTest, EscapeNeverSaves) {
    auto sheet = make(store("car.fill", "#2563EB"));
    // Sent to the name field, where the typing happens, so the field must let Escape through to
    // the sheet.
    QTest::keyClick(find(sheet.get(), "project-editor-name"), Qt::Key_Escape);
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(EditorTest, AForeignIconAndColourSelectNothingAndPassBack) {
    // The second colour is #0D9488 in small letters. It must come back exactly so, which means the
    // sheet may neither match it to an entry regardless of case nor rewrite it.
    for (const char* color : {"#123456", "#0d9488"}) {
        SCOPED_TRACE(color);
        // One fixture serves both rounds, so the first round's result has to go before the count
        // of one is checked.
        saved.clear();
        auto sheet = make(store("gamecontroller", color));
        EXPECT_EQ(find<QLabel>(sheet.get(), "project-editor-title")->text(), "Edit Project");
        EXPECT_EQ(find<QPushButton>(sheet.get(), "project-editor-save")->text(), "Save");
        for (auto icon : ProjectEditorModel::stockIcons)
            EXPECT_FALSE(selected(sheet.get(), QString::fromStdString("symbol-" + std::string(icon))));
        for (auto entry : ProjectEditorModel::palette)
            EXPECT_FALSE(selected(sheet.get(), QString::fromStdString("color-" + std::string(entry))));
        EXPECT_FALSE(selected(sheet.get(), "color-none"));
        find<QPushButton>(sheet.get(), "project-editor-save")->click();
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].icon, std::optional<std::string>("gamecontroller"));
        EXPECT_EQ(saved[0].colorHex, std::optional<std::string>(color));
    }
    // A missing icon is the exception to passing values back: an existing project without one is
    // saved with folder.fill.
    auto sheet = make(store(std::nullopt, std::nullopt));
    find<QPushButton>(sheet.get(), "project-editor-save")->click();
    EXPECT_EQ(saved.back().icon, std::optional<std::string>("folder.fill"));
}

TEST_F(EditorTest, AnOwnImageIsAStretchedSquarePngUntilASymbolOrRemove) {
    TempHome home;
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(QColor(0, 0, 255));
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y) wide.setPixelColor(x, y, QColor(255, 0, 0));  // left half red
    const QString file = QString::fromStdString((home.path() / "wide.png").string());
    ASSERT_TRUE(wide.save(file));

    auto sheet = make(store("car.fill", "#DC2626"));
    nextFile = std::nullopt;  // a cancelled dialog changes nothing
    sheet->chooseCustomImage();
    EXPECT_FALSE(sheet->model().customIconData());
    nextFile = QString::fromStdString((home.path() / "missing.png").string());  // nor does a failed read
    sheet->chooseCustomImage();
    EXPECT_FALSE(sheet->model().customIconData());

    nextFile = file;
    find<QPushButton>(sheet.get(), "project-editor-image")->click();
    ASSERT_TRUE(sheet->model().customIconData());
    const Data& png = *sheet->model().customIconData();
    // A PNG begins with an 8-byte signature whose second byte is P, so there must be more than
    // those 8 bytes.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[1], 'P');
    QImage square = QImage::fromData(png.data(), static_cast<int>(png.size()));
    ASSERT_EQ(square.size(), QSize(64, 64));
    // Squeezing 200 pixels into 64 moves the border between red and blue from x = 100 to 32. The
    // samples at 8 and 56 come from about 25 and 175, far enough from the border that smoothing
    // cannot tint them.
    EXPECT_EQ(square.pixelColor(8, 32).rgb(), QColor(255, 0, 0).rgb());  // the whole picture, squeezed
    EXPECT_EQ(square.pixelColor(56, 32).rgb(), QColor(0, 0, 255).rgb());
    EXPECT_FALSE(selected(sheet.get(), "symbol-car.fill"));
    EXPECT_TRUE(find(sheet.get(), "project-editor-image-remove")->isVisible());

    find<QPushButton>(sheet.get(), "project-editor-image-remove")->click();
    EXPECT_FALSE(sheet->model().customIconData());
    // The model keeps the symbol while an image covers it, so removing the image brings car.fill
    // back without a new choice.
    EXPECT_TRUE(selected(sheet.get(), "symbol-car.fill"));
    EXPECT_FALSE(find(sheet.get(), "project-editor-image-remove")->isVisible());

    find<QPushButton>(sheet.get(), "project-editor-image")->click();
    find<QAbstractButton>(sheet.get(), "symbol-leaf.fill")->click();
    EXPECT_FALSE(sheet->model().customIconData());
    EXPECT_TRUE(selected(sheet.get(), "symbol-leaf.fill"));

    find<QAbstractButton>(sheet.get(), "color-#16A34A")->click();
    EXPECT_EQ(sheet->accentColor(), QColor(22, 163, 74));
    find<QAbstractButton>(sheet.get(), "color-none")->click();
    EXPECT_EQ(sheet->accentColor(), Style::color(SemanticColor::accent));
}

// A pipe named like a picture, chosen as the own image, is no image: the sheet does not wait for
// a program to write into it. The same for a picture file the reader takes whole.
TEST_F(EditorTest, APipeNamedLikeAPictureIsNoOwnImageAndHoldsNothing) {
    TempHome home;
    const auto pipe = home.path() / "face.png";
    // Opening a pipe for reading normally waits until some program opens it for writing, and here
    // none does.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const auto picture = home.path() / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));
    struct Case {
        const char* name;
        std::filesystem::path file;
        bool image;
    };
    for (const Case& c : {Case{"a pipe", pipe, false}, Case{"a picture", picture, true}}) {
        SCOPED_TRACE(c.name);
        // Reading on a second thread lets the test time out instead of hanging along with the
        // reader. The file name is captured by value, so the thread has its own.
        auto read = std::async(std::launch::async, [file = QString::fromStdString(c.file.string())] {
            return ProjectEditorSheet::ownImagePNG(file);
        });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Let the waiting reader go before failing.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            // The non-blocking open succeeds only if a reader has the pipe open or is waiting to.
            // Opening and closing it gives that reader an end of file, so it returns.
            if (writer >= 0) ::close(writer);
            // The future from std::async waits in its destructor, so a reader still stuck would
            // hang the test at the end of this round.
            read.wait();
            ADD_FAILURE() << "the sheet waited for the pipe";
            continue;
        }
        EXPECT_EQ(read.get().has_value(), c.image);
    }
}

// Three bytes that are no picture still count as an own image: no symbol is marked and saving
// returns them unchanged, so editing another field does not lose them. Preview and remove button
// stay hidden, as there is nothing to show.
TEST_F(EditorTest, DamagedImageDataShowsNoPreviewAndPassesBack) {
    auto sheet = make(store("car.fill", std::nullopt, Data{9, 9, 9}));
    EXPECT_FALSE(find(sheet.get(), "project-editor-image-preview")->isVisible());
    EXPECT_FALSE(find(sheet.get(), "project-editor-image-remove")->isVisible());
    EXPECT_FALSE(selected(sheet.get(), "symbol-car.fill"));
    find<QPushButton>(sheet.get(), "project-editor-save")->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].customIconData, std::optional<Data>(Data{9, 9, 9}));
}

}  // namespace
