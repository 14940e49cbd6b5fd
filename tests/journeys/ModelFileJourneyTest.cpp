// A folder whose ".gguf" file is no model (a zip given that name): the embedding settings say
// why it cannot be used rather than "Model file found", and do not offer to use it.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace kelvane::journeys {
namespace {

// Writes the file first, then drives the settings as a user would: opens them, finds the page,
// chooses a source of one's own, types the folder. The answer is read from three widgets: hint,
// state line and use button.
TEST(Journeys, AFileThatIsNoModelIsNamedUnusableInTheEmbeddingSettings) {
    Journey journey("model-file-unusable");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "models" / "e5";
        fs::create_directories(folder);
        // The space after \x04 ends the hex escape; an "a" straight after it would be read as one
        // more hex digit. The temporary stream closes at the end of the statement, so the bytes
        // are on disk before the page looks.
        std::ofstream(folder / "e5-q8_0.gguf", std::ios::binary) << "PK\x03\x04 a zip archive, renamed";

        journey.key(journey.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_TRUE(journey.find(QStringLiteral("settings")));
        auto* sidebar = journey.find<QListView>(QStringLiteral("settings-sidebar"));
        ASSERT_TRUE(sidebar);
        bool chosen = false;
        for (int row = 0; row < sidebar->model()->rowCount() && !chosen; ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            if (!index.data().toString().contains(QStringLiteral("Embedding"))) continue;
            sidebar->scrollTo(index);
            // visualRect is in viewport coordinates, hence the click on the viewport, and the
            // scroll before it brings the row into view.
            journey.clickAt(sidebar->viewport(), sidebar->visualRect(index).center());
            chosen = true;
        }
        ASSERT_TRUE(chosen) << "the settings have no embedding page";
        journey.click(QStringLiteral("embedding-source-custom"));
        auto* repo = journey.find<QLineEdit>(QStringLiteral("kb-embedding-custom-repo"));
        ASSERT_TRUE(repo) << "no field for a model of one's own";
        journey.click(repo);
        journey.type(repo, QString::fromStdString(folder.string()));

        const QString told =
            QStringLiteral("The model file \u201Ce5-q8_0.gguf\u201D cannot be used: it is not a GGUF file.");
        // Looks the label up on every call, so a label replaced meanwhile does no harm. No visible
        // label gives an empty text, which keeps the wait going.
        const auto hint = [&] {
            auto* label = qobject_cast<QLabel*>(journey.visible(QStringLiteral("embedding-custom-hint")));
            return label ? label->text() : QString();
        };
        EXPECT_TRUE(Journey::waitFor([&] { return hint().startsWith(told); }, 10000))
            << "the page says: " << hint().toStdString();
        auto* state = qobject_cast<QLabel*>(journey.visible(QStringLiteral("embedding-custom-state")));
        EXPECT_FALSE(state && state->text() == QStringLiteral("Model file found")) << "a zip is called a model";
        // A page that shows no such button passes too; one that shows it must have it disabled.
        if (auto* use = qobject_cast<QAbstractButton*>(journey.visible(QStringLiteral("embedding-use-custom")))) {
            EXPECT_FALSE(use->isEnabled()) << "the page offers to use a file that is no model";
        }
        journey.picture("unusable");
    });
}

}  // namespace
}  // namespace kelvane::journeys
