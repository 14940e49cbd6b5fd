// The store window's web tab ("webSection"): the notice while the server or the question page
// is off, the share switch with the vault note and, for a shared store, its address name, its
// address (copy, open in the browser) and its password. Every change writes the share list
// ("apiServerWebSharedProjects") at once; the fields are updated in place, never rebuilt.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kelvane {

class KnowledgeBaseViewModel;

class WebSharingSection final : public QWidget {
    Q_OBJECT
public:
    WebSharingSection(KnowledgeBaseViewModel& window, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(WebSharingSection)

    //! Registers "webSection" with the window's parts.
    static void registerSection();
    //! Opens an address in the browser (tests replace it). Default: the desktop's.
    static void setURLOpener(std::function<void(const std::string& url)> opener);

private:
    void refresh();
    void setShared(bool on);
    void takeSlug(const QString& text);
    void copyAddress();
    void removePassword();

    KnowledgeBaseViewModel& window_;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QCheckBox* share_ = nullptr;
    QLabel* vaultNote_ = nullptr;
    QLabel* vaultLock_ = nullptr;
    QWidget* rows_ = nullptr;
    QLabel* slugCaption_ = nullptr;
    QLineEdit* slug_ = nullptr;
    QLabel* addressCaption_ = nullptr;
    QLabel* address_ = nullptr;
    QToolButton* copy_ = nullptr;
    QPushButton* openInBrowser_ = nullptr;
    QLabel* lock_ = nullptr;
    QLabel* passwordCaption_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* setPassword_ = nullptr;
    QPushButton* removePassword_ = nullptr;
    ScopedConnection settingsWatch_;
    ScopedConnection projectsWatch_;
};

}  // namespace kelvane
