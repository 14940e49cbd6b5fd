// The small pictures of documents and folders: `DocumentFileIcon` shows a preview of a
// document (page 1 of a PDF, the image itself, or a page of its text) where one is made, and
// the file type's icon otherwise; `FolderGlyph` draws a folder with an optional badge;
// `FileDateCache` answers the dates of a document's stored file once per revision.
//
// Previews are made on the thread pool and kept, with the type icons, in one cache of 120
// entries for the life of the process ("thumb512-<id>#<revision>", "type-<ext>"); a result for
// an identity the icon no longer shows is dropped. Cache, icons and dates: GUI thread.
#pragma once

#include "Kelvane/ui/KeyedTask.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QCache>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

//! The process's cache of previews and type icons.
class DocumentIconCache {
public:
    static QCache<QString, QIcon>& shared();
};

//! Where an icon finds a document's file and text; each blocking, called off the GUI thread.
struct DocumentSource {
    std::function<std::optional<std::filesystem::path>(const std::string& docId)> fileURL;
    std::function<std::string(const std::string& docId)> documentText;
    //! The shared manager's.
    static DocumentSource manager();
};

class DocumentFileIcon final : public QWidget {
    Q_OBJECT
public:
    //! What the icon shows now.
    enum class Shows { thumbnail, email, terminal, typeIcon };

    struct Input {
        std::string docId;
        std::string filename;
        double size = 30;
        bool flexible = false;
        bool isEmail = false;
        std::int64_t revision = 0;
    };

    //! `source` unset: the shared manager's.
    explicit DocumentFileIcon(QWidget* parent = nullptr, std::optional<DocumentSource> source = std::nullopt);
    //! A new identity (id or revision) drops the shown preview at once and starts a new one.
    void setInput(const Input& input);
    const Input& input() const { return input_; }
    Shows shows() const;
    const std::optional<QIcon>& thumbnail() const { return thumbnail_; }
    //! A preview is being made for the current identity.
    bool loading() const { return loading_; }

    //! The icon of the file type of `filename`, cached under "type-<ext>"; the theme's icon of
    //! the type (unknown: "application/octet-stream"), its generic icon, else a plain file.
    static QIcon typeIcon(const std::string& filename);
    //! The preview of one document, made off the GUI thread: a PDF's first page or the
    //! image at 512 points × `scale`, else (when `textPage`) a page of the document's text.
    static std::optional<QImage> makePreview(const DocumentSource& source, const std::string& docId,
                                             const std::string& filename, bool textPage, double scale);
    //! A white page of 360 × 480 points × `scale` with the beginning of the text.
    static QImage textPage(const QString& text, double scale);

    QSize sizeHint() const override;

Q_SIGNALS:
    //! A preview arrived (tests wait for it).
    void previewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();

    DocumentSource source_;
    Input input_;
    std::optional<QIcon> thumbnail_;
    std::string loadedIdentity_;
    bool loading_ = false;
    KeyedTask task_;
};

class FolderGlyph final : public QWidget {
    Q_OBJECT
public:
    FolderGlyph(std::optional<std::string> icon, QColor color, double size, QColor badge, QWidget* parent = nullptr);
    //! Whether the badge symbol is drawn: an icon other than "folder.fill" and "folder".
    static bool hasBadge(const std::optional<std::string>& icon);
    QSize sizeHint() const override;
    const std::optional<std::string>& icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> icon_;
    QColor color_;
    double size_;
    QColor badge_;
};

//! Creation and modification dates of a document's stored file, read once per revision.
class FileDateCache {
public:
    struct Dates {
        std::optional<Date> created;
        std::optional<Date> modified;
        bool operator==(const Dates&) const = default;
    };
    //! Finds the stored file of a document (sealed or not); unset: the manager's.
    using Locator = std::function<std::optional<std::filesystem::path>(const std::string& docId, bool sealed)>;

    static FileDateCache& shared();
    explicit FileDateCache(Locator locator = {});
    Dates dates(const KBDocument& document);
    //! How often the file system was asked (each first request of a revision).
    int reads() const { return reads_; }

private:
    Locator locator_;
    std::map<std::string, Dates> cache_;
    int reads_ = 0;
};

}  // namespace kelvane
