// Steps several journeys take, each only through what a user can click or type.
#pragma once

#include "tests/journeys/Journey.h"

#include <QDate>
#include <QModelIndex>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractItemView;
class QLabel;
class QWidget;

namespace kelvane::journeys {

//! The title of the main window a user sees.
QString title(Journey& journey);

//! Types `text` into a file dialog's name field and presses its accept button, as a user does.
void answerFileDialog(Journey& journey, QWidget* dialog, const QString& text);

//! Whether the widget named `content` shows in the program's windows now.
bool shows(Journey& journey, const QString& content);

//! Past the one-time introduction of the stores, when it shows.
void pastTheIntroduction(Journey& journey);

//! A new store named `name` bound to `folder`, made through the empty library's button (the
//! sidebar's New Knowledge Store once a store is there), the store editor and the folder
//! chooser; returns once the store's page is open.
void createStore(Journey& journey, const QString& name, const std::filesystem::path& folder);

//! Moves the pointer over `label` until it rests on a link, then clicks there.
void clickLink(Journey& journey, QLabel* label);

//! The texts of every visible answer and question bubble, in one string.
QString chatTexts(Journey& journey);

//! A store bound to `folder` (named as its last part) holding `files` (name, text), imported
//! through "+ New" and "Import Files…" in the real file dialog; waits for their rows.
void storeWithFiles(Journey& journey, const std::filesystem::path& folder,
                    const std::vector<std::pair<std::string, std::string>>& files);

//! The same with files a journey wrote itself into `picked` (a PDF, an e-mail), chosen by
//! their `names` there.
void storeWithPickedFiles(Journey& journey, const std::filesystem::path& folder, const std::filesystem::path& picked,
                          const std::vector<std::string>& names);

//! "Later" on the offer to move a store without a folder into one, which every start with such
//! a store makes once its window is up; it fails the journey when no offer comes.
void laterForTheFolderOffer(Journey& journey);

//! The window's API as settings turn it on: its port and the admin key another program calls it with.
struct WindowAPI {
    std::uint16_t port = 0;
    std::string adminKey;
};
//! Turns the window's API on, on a free port with new keys, before the journey starts the window.
WindowAPI turnOnTheWindowsAPI();

//! curl with `arguments`, run again until the server it calls listens (at most
//! `milliseconds`): its exit code, 7 when nothing listened.
int curlOnceListening(const QStringList& arguments, int milliseconds = 30000);

//! A step the program cannot take yet: it fails the journey once it passes, so the mark goes
//! with the mend.
void expectedToFail(bool passes, const char* what);

// ---- The sidebar ----
//! Clicks the sidebar row showing `text` (say "Document Store") below the header of the store
//! named `store`; false when there is none.
bool clickStoreRow(Journey& journey, const QString& store, const QString& text);
//! Answers the question about reading fields, when it comes, with "only now" (taking the picture
//! `questionPicture` first, when given), waits until the footer offers "Read Fields (count)" and
//! clicks it; false when it did not offer that within a minute.
bool readFieldsFromTheFooter(Journey& journey, int count, const char* questionPicture = nullptr);
//! The id of the store whose sidebar header shows `name`; empty (a failure) when none does.
QString storeId(const QString& name);
//! Chooses `entry` in the actions menu of the store `id`'s sidebar header.
void storeAction(Journey& journey, const QString& id, const QString& entry);
//! The store `id` turned into a vault under `password` through "Turn into Vault…" and its setup
//! sheet, which is closed again; the recovery code it showed (empty when the step failed).
QString turnIntoVault(Journey& journey, const QString& id, const QString& password);

//! The sidebar row of the chat whose name, as its tooltip shows it whole, begins with `start`;
//! none when no such row shows.
QWidget* chatRow(const QString& start);

// ---- The document list ----
//! The store's flat list of documents.
QAbstractItemView* documentList(Journey& journey);
//! The names the visible flat list shows, top to bottom; none when it does not show.
QStringList listRows(Journey& journey);
//! The row of the list that shows `name`; invalid when none does.
QModelIndex rowOf(QAbstractItemView* list, const QString& name);
int rowsNamed(QAbstractItemView* list, const QString& name);
//! A right click on a row where it shows.
void rightClickRow(Journey& journey, QAbstractItemView* list, const QModelIndex& index);
//! A right click on the row showing `name`, then a click on `entry` of its context menu.
bool chooseFromRowMenu(Journey& journey, const QString& name, const QString& entry);

struct Tip {
    QPoint at;
    QString text;
};
//! The date a pointer resting along the name line of a row shows as a tooltip (the deadline
//! indicator's), where it shows it.
std::optional<Tip> tipBesideName(QAbstractItemView* list, const QModelIndex& index);
//! Whether `tip` names `day` as the row's date form writes it (day, short month, year).
bool namesDay(const QString& tip, QDate day);

}  // namespace kelvane::journeys
