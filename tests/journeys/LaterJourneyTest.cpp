// A question answered with "Later" is asked again at the next start: "Read 1 document of type
// “Invoice” again?" comes back over the window after a restart, keeps coming while it is put
// off, and stays away once it is answered.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/settingsstate/LaterQuestions.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

constexpr const char* laterHome = "KELVANE_JOURNEY_LATER_HOME";
constexpr const char* laterStart = "KELVANE_JOURNEY_LATER_START";
const QString question = QStringLiteral("Read 1 document of type \u201CInvoice\u201D again?");

void quit(Journey& journey, const fs::path& marker) {
    std::ofstream(marker) << "quitting\n";
    journey.key(journey.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
    Journey::waitFor([] { return false; }, 15000);
    ADD_FAILURE() << "Ctrl+Q did not quit the program";
}

// One start of the program on `home`; `start` says which.
void oneStart(const fs::path& home, const std::string& start) {
    Journey journey("later-" + start, home);
    journey.skipFirstRun();
    journey.run([&] {
        if (start == "first") {
            storeWithFiles(journey, home / "Bills", {{"power invoice.txt", "Invoice 2024-7 over 88 euros for power."}});
            if (::testing::Test::HasFatalFailure()) return;
            // The invoice was read as an Invoice, and the question after its type changed was
            // answered "Later", as the Document Types page leaves it.
            auto& store = KnowledgeBaseStore::shared();
            const auto documents = store.listDocuments(std::nullopt, KBSourceType::document);
            ASSERT_EQ(documents.size(), 1u);
            Belegdatensatz record;
            record.docId = documents.front().id;
            record.projectId = documents.front().projectId;
            record.filename = documents.front().filename;
            record.dokumenttyp = "Invoice";
            record.felderJSON = R"({"totalAmount": 88})";
            record.erfasst = std::chrono::system_clock::now();
            store.setBelegdaten(record.docId, record.json());
            LaterQuestions(SettingsStore::standard()).later({LaterQuestion::Kind::documentType, "invoice"});
            quit(journey, home / "first");
            return;
        }
        if (start == "last") {
            // Answered: not asked again.
            Journey::settle(4000);
            EXPECT_FALSE(journey.visible(QStringLiteral("doctype-reread-question")))
                << "an answered question came back";
            journey.picture("not-asked-again");
            quit(journey, home / "last");
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(journey.find(QStringLiteral("doctype-reread-question"), 15000));
        ASSERT_TRUE(box) << "the question put off with Later was not asked at this start";
        EXPECT_EQ(box->text().toStdString(), question.toStdString());
        journey.picture("asked-again");
        journey.click(start == "second" ? QStringLiteral("doctype-reread-later")
                                        : QStringLiteral("doctype-reread-now"));
        EXPECT_TRUE(
            Journey::waitFor([&] { return !journey.visible(QStringLiteral("doctype-reread-question")); }, 5000));
        journey.picture("answered");
        quit(journey, home / start);
    });
}

TEST(Journeys, AQuestionAnsweredLaterIsAskedAgainAtTheNextStart) {
    if (const char* home = std::getenv(laterHome)) {
        oneStart(home, std::getenv(laterStart));
        return;
    }
    Journey journey("later-questions");
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Put off once more at the second start, read at the third, gone at the fourth.
    for (const std::string start : {"first", "second", "third", "last"}) {
        SCOPED_TRACE(start);
        const int status = runAgain(self, {{laterHome, journey.home().string()}, {laterStart, start}}, 180);
        ASSERT_TRUE(fs::exists(journey.home() / start)) << "the " << start << " start did not get to its end";
        ASSERT_EQ(status, 0) << "the " << start << " start did not end by its quit";
    }
}

}  // namespace
}  // namespace kelvane::journeys
