// What a drop onto a knowledge store is: the decision of the store window's drop surface,
// free of widgets. The window fills a DropPayload from the drag's QMimeData and hands the
// outcome to its owner through the four callbacks; all import logic stays with the owner.
//
// This platform has no file promises and no dragged mail messages: a drop is an internal
// document or folder reference, file URLs or a web address. Main executor (the window's
// drag events); nothing is locked.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

class DebugLog;

//! What the window reads from the drag's QMimeData.
struct DropPayload {
    //! QMimeData::formats(), in order.
    std::vector<std::string> formats;
    //! Whether the drag began in this process (QDropEvent::source() is set). The private
    //! reference type is honoured only then: another program may offer the same name.
    bool fromOwnProcess = false;
    //! The bytes stored under the private reference type, when there are any.
    std::optional<std::string> docRef;
    //! QMimeData::urls() in encoded form, in order (QUrl::toEncoded).
    std::vector<std::string> urls;
};

enum class DropOperation { copy, move };

namespace drop {

//! The private type of internal references: "docs:" followed by document ids joined by
//! commas, or "folder:" followed by a folder id, as the document browser writes it.
inline constexpr std::string_view docRefMimeType = "application/x-com.oskadel.kelvane.docref";

struct DocRef {
    std::string text;
    bool copy = false;
    bool operator==(const DocRef&) const = default;
};
struct Files {
    std::vector<std::filesystem::path> paths;
    bool operator==(const Files&) const = default;
};
struct WebURL {
    std::string url;
    bool operator==(const WebURL&) const = default;
};
//! Nothing is taken; the drop is refused.
struct Refused {
    bool operator==(const Refused&) const = default;
};
using Decision = std::variant<DocRef, Files, WebURL, Refused>;

//! Whether the payload is an internal reference drag: the private type from our own process.
bool isDocRefDrag(const DropPayload& payload);
//! The operation shown while hovering: move for a reference drag (copy while Alt is held),
//! else copy.
DropOperation hoverOperation(bool docRefDrag, bool altHeld);

//! The decision order: an internal reference (when a reference handler is set and the
//! data is UTF-8; copy while Alt is held), then the file URLs, then, when a web handler is
//! set, the first "http" or "https" URL.
Decision decide(const DropPayload& payload, bool altHeld, bool takesDocRefs, bool takesWebURLs);

//! The scheme of a URL ("" when it has none).
std::string scheme(std::string_view url);
//! The local path of a "file:" URL (empty or "localhost" host), percent-decoded; none
//! for any other URL.
std::optional<std::filesystem::path> localFile(std::string_view url);

}  // namespace drop

//! The drop surface's state and callbacks. Every callback is read at the moment it is
//! needed and may be unset. `altHeld` is the keyboard's state at the moment of the call
//! (QGuiApplication::queryKeyboardModifiers), not the one the drag began with.
class DropTarget {
public:
    std::function<void(const std::vector<std::filesystem::path>&)> onDrop;
    std::function<void(const std::string& url)> onWebURL;
    std::function<void(bool targeted)> onTargeted;
    std::function<void(const std::string& text, bool copy)> onDocRef;

    //! Null: the shared debug log.
    explicit DropTarget(DebugLog* log = nullptr) : log_(log) {}

    //! A drag enters: "KB DROP ENTER", the highlight on; the operation to show.
    DropOperation entered(const DropPayload& payload, bool altHeld);
    DropOperation updated(bool altHeld) const { return drop::hoverOperation(docRefDrag_, altHeld); }
    void exited();
    void ended();
    //! The drop: the highlight off, "KB DROP PERFORM", the decision, its callback; whether
    //! the drop was taken.
    bool perform(const DropPayload& payload, bool altHeld);

private:
    void log(const std::string& tag, const std::string& text) const;

    DebugLog* log_;
    bool docRefDrag_ = false;
};

}  // namespace kelvane
