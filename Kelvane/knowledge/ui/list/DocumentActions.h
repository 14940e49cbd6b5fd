// What can be done to one document of the list (QtCore): its action buttons, its context
// menu's entries with their conditions, and the click selection with the click's modifiers.
// The widgets show these and call back; nothing here needs a display.
#pragma once

#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentActions final : public QObject {
    Q_OBJECT
public:
    //! The pieces later work fills; unset, their entries are hidden or do nothing.
    struct Hooks {
        //! Loads the original of a synced store's document; unset: the deliveries are not here yet.
        std::function<void(const KBDocument&)> fetchOriginal;
        //! Whether the document has a field record.
        std::function<bool(const std::string& docId)> hasFieldRecord;
        std::function<void(const std::vector<KBDocument>&)> renameFromFields;
        //! Makes a template; unset: the entry is shown disabled.
        std::function<void(const KBDocument&)> useAsTemplate;
        std::function<void(const KBDocument&)> askDocument;
        std::function<void(const KBDocument&)> reveal;
        std::function<void(const std::string& url)> openURL;
    };

    struct Button {
        enum class Kind { open, fetch, fetching, tags, editImage, inspect, remove };
        Kind kind;
        const char* symbol;  // none for the progress indicator
        QString help;
        QString objectName;
    };

    struct MoveTarget {
        QString title;
        std::optional<std::string> folderId;  // none: the top level
    };
    struct Entry {
        enum class Kind {
            open,
            renameFromFields,
            duplicate,
            reveal,
            editImage,
            divider,
            ask,
            useAsTemplate,
            openURL,
            rename,
            moveToFolder,
            tags,
            editNote,
            deadline,
            versions,
            remove
        };
        Kind kind = Kind::divider;
        QString title;
        QKeySequence shortcut;
        bool enabled = true;
        bool destructive = false;
        const char* symbol = nullptr;
        std::vector<MoveTarget> moveTargets;
        std::string url;  // openURL: the address as the menu was built
    };

    explicit DocumentActions(DocumentListModel& list, QObject* parent = nullptr);
    Hooks& hooks() { return hooks_; }

    std::vector<Button> docActionButtons(const KBDocument& document) const;
    void press(const KBDocument& document, Button::Kind kind);

    std::vector<Entry> docContextMenuItems(const KBDocument& document) const;
    //! `target` for "Move to Folder": the chosen entry of its submenu.
    void choose(const KBDocument& document, const Entry& entry, const std::optional<MoveTarget>& target = std::nullopt);

    //! Ctrl stands for the other platform's Command key.
    void handleSelectClick(const KBDocument& document, Qt::KeyboardModifiers modifiers);

    //! Whether the address may open in a browser: "http" or "https" with a host.
    static bool isWebAddress(const std::string& address);

private:
    bool mayDelete() const;

    DocumentListModel& list_;
    Hooks hooks_;
};

}  // namespace kelvane
