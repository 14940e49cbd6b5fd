// The smart-folder editor's state on the main thread: the conditions model, the record it
// was opened with, the manager's tag names, and the texts and choices each row shows. It
// hands name, query and colour to `onSave` and asks to close; the caller stores them.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/views/SmartFolderConditions.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

template <typename T>
class Published;

class SmartFolderEditViewModel final : public QObject {
    Q_OBJECT
public:
    using OnSave =
        std::function<void(const std::string& name, const std::string& query, const std::optional<std::string>&)>;

    //! `search` is the folder to edit or the record a caller prepared for a new one; it is
    //! loaded as it is. `tags` is the manager's list, observed while the editor lives.
    SmartFolderEditViewModel(KBSmartSearch search, bool isNew, OnSave onSave, Published<std::vector<KBTag>>& tags,
                             QObject* parent = nullptr);

    const KBSmartSearch& search() const { return search_; }
    bool isNew() const { return isNew_; }
    QString title() const;
    QString confirmTitle() const;

    const SmartFolderEditorState& state() const { return state_; }
    //! The chosen colour's text; none when nothing is chosen.
    const std::optional<std::string>& colorHex() const { return state_.colorHex; }
    //! A swatch shows as chosen when its text is the chosen one exactly.
    bool isSwatchSelected(std::string_view hex) const { return state_.colorHex && *state_.colorHex == hex; }
    //! Sets the swatch's colour, or clears it when it was that swatch.
    void clickSwatch(const std::string& hex);

    void setName(const QString& name);
    void setUseBuilder(bool on);
    void setMatchAll(bool all);
    void setRawQuery(const QString& text);
    void setKind(const std::string& id, smartfolder::RowKind kind);
    void setNegated(const std::string& id, bool negated);
    void setValue(const std::string& id, const QString& value);
    void removeCondition(const std::string& id);
    void insertConditionAfter(const std::string& id);

    //! The manager's tag names in its order.
    const QStringList& tagNames() const { return tagNames_; }
    //! The entries of a tag row's choice: first, only when the value names no tag, the
    //! value itself or "Choose tag …" for an empty one, then the tags; empty without tags
    //! (the row shows a text field then).
    struct TagChoice {
        QString text;
        QString value;
    };
    std::vector<TagChoice> tagChoices(const smartfolder::Condition& condition) const;
    //! "has tag"/"does not have tag" for tags, "contains"/"does not contain" otherwise.
    static QStringList negationLabels(smartfolder::RowKind kind);
    static QString kindLabel(smartfolder::RowKind kind);
    bool canRemove() const { return state_.conditions().size() > 1; }

    QString preview() const { return QString::fromStdString(state_.compiledQuery()); }
    bool canSave() const { return state_.canSave(); }
    QString nameRefusal() const { return QString::fromStdString(state_.nameRefusal()); }
    //! Hands the values over and asks to close; nothing while saving is impossible.
    void save();

Q_SIGNALS:
    //! The state changed in a way the text fields did not type themselves.
    void changed();
    //! The rows or the tag names changed: the condition rows are rebuilt.
    void rowsChanged();
    void closeRequested();

private:
    void readTags();
    KBSmartSearch search_;
    bool isNew_;
    OnSave onSave_;
    Published<std::vector<KBTag>>& tags_;
    SmartFolderEditorState state_;
    QStringList tagNames_;
    ScopedConnection tagsConnection_;
};

}  // namespace kelvane
