// Document Processing as a user meets it: a watched inbox that gets a readable and an
// unreadable file, the hint's link to its settings page, and a photographed form read in a
// chat with "/extract" and saved as a document of the store.
// A link in a label is found as a user finds it, by the pointer over it: through the window.
#define QTEST_QPA_MOUSE_HANDLING

#include "KelvaneCore/extraction/Zip.h"
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The settings window's page a user sees: the sidebar's current row.
QString settingsPage(Journey& journey) {
    auto* sidebar = qobject_cast<QListView*>(journey.visible(QStringLiteral("settings-sidebar")));
    return sidebar ? sidebar->currentIndex().data().toString() : QString();
}

// Whether a list or table of the program's windows shows a row beginning with `prefix`.
QString rowStartingWith(const QString& prefix) {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model()) continue;
            auto* model = view->model();
            for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 500); ++row)
                for (int column = 0; column < std::min(model->columnCount(view->rootIndex()), 20); ++column) {
                    const QString text = model->index(row, column, view->rootIndex()).data().toString();
                    if (text.startsWith(prefix)) return text;
                }
        }
    }
    return {};
}

// From Document Processing to the settings' filing page, by the hint's "sidecar" link.
QWidget* filingPageByTheSidecarLink(Journey& journey) {
    auto* hint = journey.find<QLabel>(QStringLiteral("processing-sidecar-hint"));
    if (!hint) return nullptr;
    EXPECT_TRUE(hint->text().contains(QStringLiteral("sidecar"))) << hint->text().toStdString();
    clickLink(journey, hint);
    return journey.find(QStringLiteral("settings"));
}

// A photographed delivery note, printed large and clear.
bool drawDeliveryNote(const fs::path& photo) {
    fs::create_directories(photo.parent_path());
    QImage sheet(1400, 700, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(44);
    painter.setFont(font);
    int y = 110;
    for (const char* line : {"Delivery note", "Customer: Martin Obi", "Order number: 4711", "Total: 84.00"}) {
        painter.drawText(80, y, QString::fromLatin1(line));
        y += 130;
    }
    painter.end();
    return sheet.save(QString::fromStdString(photo.string()));
}

// The photo attached in the real file dialog and sent with "/extract".
void extractPhoto(Journey& journey, QWidget* input, const fs::path& photo, const std::string& step) {
    journey.whenShown(QStringLiteral("file-chooser"), [&journey, photo, step](QWidget* dialog) {
        journey.picture(step + "-chooser");
        answerFileDialog(journey, dialog, QString::fromStdString(photo.string()));
    });
    journey.click(QStringLiteral("chat-attach-photo"));
    EXPECT_TRUE(journey.find(QStringLiteral("chat-photo-attached")));
    journey.picture(step + "-attached");
    journey.type(input, QStringLiteral("/extract"));
    journey.key(input, Qt::Key_Return);
}

// The "Document Store" row under the store `store` in the sidebar, clicked; whether it was there.
// Its row is the one under the store, below the library's own. (The borderless list is all
// viewport, so it is looked up by name, not by what shows of it.)
bool openStoreDocuments(Journey& journey, const QString& store) {
    QAbstractItemView* sidebar = nullptr;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* view : window->findChildren<QAbstractItemView*>(QStringLiteral("sidebar-list")))
            if (view->isVisible()) sidebar = view;
    if (!sidebar) return false;
    QModelIndex documents;
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
        const QModelIndex section = sidebar->model()->index(row, 0);
        auto* box = sidebar->indexWidget(section);
        if (!box || !box->findChild<QLabel*>() || shownText(box->findChild<QLabel*>()) != store) continue;
        for (int child = 0; child < sidebar->model()->rowCount(section); ++child)
            if (sidebar->model()->index(child, 0, section).data().toString() == QStringLiteral("Document Store"))
                documents = sidebar->model()->index(child, 0, section);
    }
    if (!documents.isValid()) return false;
    journey.clickAt(sidebar->viewport(), sidebar->visualRect(documents).center());
    return true;
}

// The rows of the visible lists and tables that begin with `prefix`.
int rowsStartingWith(const QString& prefix) {
    int count = 0;
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* view : window->findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->model()) continue;
            auto* model = view->model();
            for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 500); ++row)
                count += model->index(row, 0, view->rootIndex()).data().toString().startsWith(prefix);
        }
    }
    return count;
}

// ---- 7. Processing: a watched inbox ----
TEST(Journeys, AWatchedInboxProcessesTheReadableFileAndSaysTheOtherFailed) {
    Journey journey("processing-inbox");
    journey.skipFirstRun();
    const fs::path inbox = journey.home() / "Inbox";
    fs::create_directories(inbox);
    journey.run([&] {
        ASSERT_TRUE(journey.find(QStringLiteral("processing")));
        EXPECT_FALSE(journey.visible(QStringLiteral("watch-folder-status"))) << "a watch before any folder was chosen";
        journey.picture("document-processing");

        // The inbox is chosen on the settings' filing page, in the real folder chooser.
        auto* settings = filingPageByTheSidecarLink(journey);
        ASSERT_TRUE(settings);
        journey.whenShown(QStringLiteral("file-chooser"), [&journey, inbox](QWidget* dialog) {
            journey.picture("folder-chooser");
            answerFileDialog(journey, dialog, QString::fromStdString(inbox.string()));
        });
        journey.click(QStringLiteral("watch-folder-toggle"));
        auto* path = journey.find<QLabel>(QStringLiteral("watch-folder-path"));
        ASSERT_TRUE(path);
        EXPECT_TRUE(Journey::waitFor([&] { return path->text().endsWith(QStringLiteral("Inbox")); }, 5000))
            << path->text().toStdString();
        auto* toggle = journey.find<QAbstractButton>(QStringLiteral("watch-folder-toggle"));
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isChecked()) << "the watch did not start";
        journey.picture("inbox-chosen");
        journey.key(settings, Qt::Key_Escape);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("settings")); }, 3000));

        auto* watching = journey.find<QAbstractButton>(QStringLiteral("watch-folder-status"));
        ASSERT_TRUE(watching) << "Document Processing does not show the watch";
        EXPECT_EQ(shownText(watching), QStringLiteral("Watching \u201cInbox\u201d"));
        journey.picture("watching");

        // Two files arrive, as a scanner or a mail program writes them.
        std::ofstream(inbox / "water bill.txt")
            << "Invoice from the city waterworks, dated 2026-03-14.\nWater used in the first quarter: 84 euros.\n";
        std::ofstream(inbox / "scan.pdf", std::ios::binary) << "%PDF-1.7\nthis scan broke off while it was written";
        auto* status = journey.find<QLabel>(QStringLiteral("processing-status"), 15000);
        auto* counter = journey.find<QLabel>(QStringLiteral("processing-counter"), 1000);
        ASSERT_TRUE(status && counter) << "no progress for the inbox's files";
        EXPECT_TRUE(Journey::waitFor(
            [&] { return counter->text() == QStringLiteral("2 of 2") && !journey.visible("processing-stop"); }, 30000))
            << counter->text().toStdString() << " " << status->text().toStdString();
        journey.picture("processed");
        EXPECT_NE(status->text(), QStringLiteral("Done")) << "a failed file is shown as a success";
        EXPECT_TRUE(status->text().contains(QStringLiteral("1 file failed"))) << status->text().toStdString();

        // The readable one was renamed by what the model read in it; the broken one stays.
        EXPECT_TRUE(Journey::waitFor([&] { return !fs::exists(inbox / "water bill.txt"); }, 5000))
            << "the readable file was not processed";
        bool renamed = false;
        for (const auto& entry : fs::directory_iterator(inbox))
            if (entry.path().extension() == ".txt") renamed = true;
        EXPECT_TRUE(renamed) << "the readable file is gone";
        EXPECT_TRUE(fs::exists(inbox / "scan.pdf"));

        // The log says which one failed.
        journey.click(QStringLiteral("processing-log-toggle"));
        auto* log = journey.find<QTextEdit>(QStringLiteral("processing-log"));
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->toPlainText().contains(QStringLiteral("scan.pdf"))) << log->toPlainText().toStdString();
        journey.picture("log");

        // An Office document and an e-mail are taken as a drop on the window takes them.
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>"
            "Lease agreement between Hansen and the tenant, dated 2025-01-15, for the flat in the north wing."
            "</w:t></w:r></w:p></w:body></w:document>";
        const std::string docx = Zip::archiv(
            {{"[Content_Types].xml",
              "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
             {"word/document.xml", document}});
        std::ofstream(inbox / "lease.docx", std::ios::binary) << docx;
        std::ofstream(inbox / "reply.eml", std::ios::binary)
            << "From: Anna Berg <anna@example.org>\r\nTo: office@example.org\r\nSubject: Letter about the boiler\r\n"
               "Date: Mon, 02 Mar 2026 09:15:00 +0100\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               "Letter dated 2026-03-02: the boiler service technician comes on Thursday.\r\n";
        EXPECT_TRUE(Journey::waitFor(
            [&] { return !fs::exists(inbox / "lease.docx") && !fs::exists(inbox / "reply.eml"); }, 60000))
            << "the inbox left its Office document or e-mail: " << log->toPlainText().toStdString();
        int docxFiles = 0, emlFiles = 0;
        for (const auto& entry : fs::directory_iterator(inbox)) {
            docxFiles += entry.path().extension() == ".docx";
            emlFiles += entry.path().extension() == ".eml";
        }
        EXPECT_EQ(docxFiles, 1) << "the Office document is gone";
        EXPECT_EQ(emlFiles, 1) << "the e-mail is gone";
        journey.picture("office-and-mail-processed");

        // An empty note and another broken scan: the one read and left as it was is counted as
        // such, not as processed, beside the one that failed.
        std::ofstream(inbox / "empty note.txt") << " \n";
        std::ofstream(inbox / "scan two.pdf", std::ios::binary) << "%PDF-1.7\nanother scan that broke off";
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return status->text() == QStringLiteral("Done \u2013 1 file failed, 1 left unchanged, see the log");
            },
            60000))
            << counter->text().toStdString() << " " << status->text().toStdString();
        EXPECT_TRUE(fs::exists(inbox / "empty note.txt"));
        journey.picture("one-failed-one-unchanged");
    });
}

// ---- The hint's link ----
TEST(Journeys, TheSidecarLinkOpensTheSettingsOnTheirFilingPage) {
    Journey journey("processing-sidecar-link");
    journey.skipFirstRun();
    journey.run([&] {
        ASSERT_TRUE(journey.find(QStringLiteral("processing")));
        journey.picture("document-processing");
        auto* settings = filingPageByTheSidecarLink(journey);
        ASSERT_TRUE(settings) << "the sidecar link opened no settings window";
        EXPECT_TRUE(journey.find(QStringLiteral("watch-folder-toggle"), 3000)) << "not the filing page";
        EXPECT_EQ(settingsPage(journey), QStringLiteral("Filing"));
        journey.picture("filing-page");
        // Chosen there, a sidecar format shows in the hint at once.
        journey.click(QStringLiteral("sidecar-json"));
        journey.key(settings, Qt::Key_Escape);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("settings")); }, 3000));
        auto* hint = journey.find<QLabel>(QStringLiteral("processing-sidecar-hint"));
        ASSERT_TRUE(hint);
        EXPECT_TRUE(hint->text().contains(QStringLiteral("JSON"))) << hint->text().toStdString();
        journey.picture("json-hint");
    });
}

// ---- A form read in the chat ----
TEST(Journeys, APhotographedFormIsReadWithExtractAndSavedAsADocument) {
    Journey journey("chat-extract");
    journey.skipFirstRun();
    const fs::path photo = journey.home() / "photos" / "delivery note.png";
    journey.run([&] {
        ASSERT_TRUE(drawDeliveryNote(photo));
        storeWithFiles(journey, journey.home() / "Deliveries",
                       {{"suppliers.txt", "Our suppliers deliver on Mondays and Thursdays."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        extractPhoto(journey, input, photo, "photo");
        // The photo is read by OCR and then by the model, behind whatever the import asked of it.
        auto* save = journey.find<QAbstractButton>(QStringLiteral("chat-save-form"), 60000);
        journey.picture("read-out");
        ASSERT_TRUE(save) << "no \"Save as document\" under: " << chatTexts(journey).toStdString();
        // The fields as the sheet printed them, read off the photo.
        for (const char* value : {"Martin Obi", "4711", "84.00"})
            EXPECT_TRUE(journey.findText(QString::fromLatin1(value), 3000)) << value;
        // The answer is drawn anew as it settles: the button a user clicks is the one there now.
        save = journey.find<QAbstractButton>(QStringLiteral("chat-save-form"));
        ASSERT_TRUE(save);
        EXPECT_EQ(shownText(save), QStringLiteral("Save as document"));
        journey.click(save);
        EXPECT_TRUE(journey.findText(QStringLiteral("Saved as document"), 15000));
        journey.picture("saved");

        // The store's documents list the saved form beside the other one.
        ASSERT_TRUE(openStoreDocuments(journey, QStringLiteral("Deliveries")))
            << "the store has no documents row in the sidebar";
        QString row;
        EXPECT_TRUE(Journey::waitFor([&] { return !(row = rowStartingWith(QStringLiteral("Form"))).isEmpty(); }, 15000))
            << "the saved form is not among the store's documents";
        EXPECT_TRUE(journey.findText(QStringLiteral("suppliers.txt"), 3000));
        journey.picture("store-with-form");
    });
}

// ---- Saving keeps the user's place ----
// A form read earlier in a chat, scrolled back to and saved: the chat stays where the user
// reads it, the button's place now showing that it was saved.
TEST(Journeys, SavingAFormReadEarlierKeepsTheChatWhereTheUserReadsIt) {
    Journey journey("chat-extract-keeps-place");
    journey.onXServer();
    journey.skipFirstRun();
    const fs::path photo = journey.home() / "photos" / "delivery note.png";
    journey.run([&] {
        ASSERT_TRUE(drawDeliveryNote(photo));
        storeWithFiles(journey, journey.home() / "Deliveries",
                       {{"suppliers.txt", "Our suppliers deliver on Mondays and Thursdays."},
                        {"returns.txt", "Returned goods are collected by the driver on the next delivery day."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";
        extractPhoto(journey, input, photo, "photo");
        ASSERT_TRUE(journey.find<QAbstractButton>(QStringLiteral("chat-save-form"), 60000))
            << "no \"Save as document\" under: " << chatTexts(journey).toStdString();
        // Two more turns below the read-out, so that it lies above the newest turn.
        for (const auto& [question, answer] :
             {std::pair{QStringLiteral("When do the suppliers deliver?"), QStringLiteral("Mondays and Thursdays")},
              std::pair{QStringLiteral("Who collects returned goods?"), QStringLiteral("collected by the driver")}}) {
            journey.type(input, question);
            // Sent once the chat takes a question: no answer runs anywhere then.
            auto* send = journey.find<QAbstractButton>(QStringLiteral("chat-send"));
            ASSERT_TRUE(send);
            ASSERT_TRUE(Journey::waitFor([&] { return send->isEnabled(); }, 30000))
                << "the chat takes no question: " << chatTexts(journey).toStdString();
            journey.key(input, Qt::Key_Return);
            ASSERT_TRUE(Journey::waitFor([&] { return chatTexts(journey).contains(answer); }, 30000))
                << "no answer to " << question.toStdString() << ": " << chatTexts(journey).toStdString();
        }
        ASSERT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("busy")); }, 30000));
        Journey::settle(1500);
        auto* list = qobject_cast<QScrollArea*>(journey.visible(QStringLiteral("chat-messages")));
        ASSERT_TRUE(list);
        auto* save = journey.find<QAbstractButton>(QStringLiteral("chat-save-form"));
        ASSERT_TRUE(save);
        // The user scrolls back until the button stands in the middle of the list.
        QScrollBar* bar = list->verticalScrollBar();
        const int buttonInContent = save->mapTo(list->widget(), QPoint(0, 0)).y();
        bar->setValue(std::max(0, buttonInContent - list->viewport()->height() / 2));
        Journey::settle(300);
        ASSERT_GT(bar->value(), 0) << "the chat is too short to scroll";
        ASSERT_LT(bar->value(), bar->maximum()) << "the read-out is not above the newest turn";
        const int place = bar->value();
        const int buttonInView = save->mapTo(list->viewport(), QPoint(0, 0)).y();
        journey.picture("scrolled-back");
        journey.click(save);
        ASSERT_TRUE(journey.findText(QStringLiteral("Saved as document"), 15000));
        Journey::settle(1500);
        journey.picture("saved");
        EXPECT_EQ(bar->value(), place) << "the chat moved from " << place << " to " << bar->value() << " of "
                                       << bar->maximum();
        QWidget* saved = nullptr;
        for (auto* widget : list->findChildren<QWidget*>(QStringLiteral("chat-saved-form")))
            if (widget->isVisible()) saved = widget;
        ASSERT_TRUE(saved) << "no \"Saved as document\" where the button was";
        EXPECT_NEAR(saved->mapTo(list->viewport(), QPoint(0, 0)).y(), buttonInView, 4)
            << "the saved label is not where the user clicked";
    });
}

// ---- The same form saved twice ----
// Read and saved once, the photo is a document of the store; read again and saved again, it is
// said to be saved already under that document's name, and the store and its folder keep one.
TEST(Journeys, AFormSavedASecondTimeIsSaidToBeSavedAlready) {
    Journey journey("chat-extract-twice");
    journey.onXServer();
    journey.skipFirstRun();
    const fs::path photo = journey.home() / "photos" / "delivery note.png";
    journey.run([&] {
        ASSERT_TRUE(drawDeliveryNote(photo));
        const fs::path folder = journey.home() / "Deliveries";
        storeWithFiles(journey, folder, {{"suppliers.txt", "Our suppliers deliver on Mondays and Thursdays."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.click(QStringLiteral("kb-new-chat"));
        auto* input = journey.find(QStringLiteral("chat-input"));
        ASSERT_TRUE(input) << "New Chat opened no chat";

        extractPhoto(journey, input, photo, "first");
        ASSERT_TRUE(journey.find<QAbstractButton>(QStringLiteral("chat-save-form"), 60000))
            << "no \"Save as document\" under: " << chatTexts(journey).toStdString();
        journey.click(QStringLiteral("chat-save-form"));
        ASSERT_TRUE(journey.findText(QStringLiteral("Saved as document"), 15000));
        journey.picture("first-saved");
        const auto photosIn = [&folder] {
            int count = 0;
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec)) count += entry.path().extension() == ".jpg";
            return count;
        };
        EXPECT_TRUE(Journey::waitFor([&] { return photosIn() == 1; }, 5000)) << "the photo is not in the folder";

        // The same photo read once more: the earlier answer shows its label, this one the button.
        extractPhoto(journey, input, photo, "second");
        auto* again = journey.find<QAbstractButton>(QStringLiteral("chat-save-form"), 60000);
        ASSERT_TRUE(again) << "no \"Save as document\" under the second read-out: " << chatTexts(journey).toStdString();
        journey.picture("second-read-out");
        journey.click(again);
        // The label of the second answer names the document that has the photo.
        QString said;
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                for (auto* window : QApplication::topLevelWidgets())
                    for (auto* saved : window->findChildren<QWidget*>(QStringLiteral("chat-saved-form")))
                        for (auto* label : saved->findChildren<QLabel*>())
                            if (shownText(label).startsWith(QStringLiteral("Already saved as \u201C")))
                                said = shownText(label);
                return !said.isEmpty();
            },
            15000))
            << "the second save is told as: " << chatTexts(journey).toStdString();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Already saved as \u201CForm "))) << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral(".jpg\u201D"))) << said.toStdString();
        journey.picture("second-said-saved-already");
        EXPECT_EQ(photosIn(), 1) << "the photo was filed into the folder twice";

        // One form among the store's documents.
        ASSERT_TRUE(openStoreDocuments(journey, QStringLiteral("Deliveries")));
        EXPECT_TRUE(Journey::waitFor([] { return rowsStartingWith(QStringLiteral("Form")) >= 1; }, 15000))
            << "the saved form is not among the store's documents";
        Journey::settle(500);
        EXPECT_EQ(rowsStartingWith(QStringLiteral("Form")), 1);
        journey.picture("store-with-one-form");
    });
}

}  // namespace
}  // namespace kelvane::journeys
