/*
 * Passes each edit of a smart folder into one editor state and announces it by signal: edits that
 * can alter the rows emit rowsChanged and then changed, the other edits emit changed alone. Tag
 * names are copied from a published list at construction and again whenever that list changes, and
 * a tag row's entries are built from that copy. Saving asks the state for a result, hands it to
 * the callback and then asks to close.
 */
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/ui/ShownName.h"

namespace kelvane {

using smartfolder::RowKind;

SmartFolderEditViewModel::SmartFolderEditViewModel(KBSmartSearch search, bool isNew, OnSave onSave,
                                                   Published<std::vector<KBTag>>& tags, QObject* parent)
    : QObject(parent), search_(std::move(search)), isNew_(isNew), onSave_(std::move(onSave)), tags_(tags) {
    state_.load(search_);
    readTags();
    // The handler captures `this` and writes tagNames_. tagsConnection_ is declared last in the
    // class, so it is destroyed before the members the handler uses; keep it last.
    tagsConnection_ = ScopedConnection(tags_.changed, [this] {
        readTags();
        Q_EMIT rowsChanged();
    });
}

void SmartFolderEditViewModel::readTags() {
    // Without the clear, each change of the tag list would append all names a second time.
    tagNames_.clear();
    for (const auto& tag : tags_.get()) tagNames_.push_back(shownName(tag.name, givenname::NameKind::tag));
}

QString SmartFolderEditViewModel::title() const {
    return isNew_ ? tr("New Smart Folder") : tr("Edit Smart Folder");
}
QString SmartFolderEditViewModel::confirmTitle() const {
    return isNew_ ? tr("Create") : tr("Save");
}

void SmartFolderEditViewModel::clickSwatch(const std::string& hex) {
    // The comparison is on exact text: with "#ff0000" chosen, a click on "#FF0000" replaces the
    // text instead of clearing the colour.
    if (isSwatchSelected(hex))
        state_.colorHex.reset();
    else
        state_.colorHex = hex;
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setName(const QString& name) {
    state_.name = name.toStdString();
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setUseBuilder(bool on) {
    // Choosing the segment already shown is no mode change.
    if (on == state_.useBuilder()) return;
    state_.setUseBuilder(on);
    Q_EMIT rowsChanged();
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setMatchAll(bool all) {
    state_.matchAll = all;
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setRawQuery(const QString& text) {
    state_.rawQuery = text.toStdString();
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setKind(const std::string& id, RowKind kind) {
    state_.setKind(id, kind);
    Q_EMIT rowsChanged();
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setNegated(const std::string& id, bool negated) {
    state_.setNegated(id, negated);
    Q_EMIT changed();
}

void SmartFolderEditViewModel::setValue(const std::string& id, const QString& value) {
    state_.setValue(id, value.toStdString());
    Q_EMIT changed();
}

void SmartFolderEditViewModel::removeCondition(const std::string& id) {
    state_.removeCondition(id);
    Q_EMIT rowsChanged();
    Q_EMIT changed();
}

void SmartFolderEditViewModel::insertConditionAfter(const std::string& id) {
    state_.insertConditionAfter(id);
    Q_EMIT rowsChanged();
    Q_EMIT changed();
}

std::vector<SmartFolderEditViewModel::TagChoice> SmartFolderEditViewModel::tagChoices(
    const smartfolder::Condition& condition) const {
    std::vector<TagChoice> choices;
    if (tagNames_.isEmpty()) return choices;
    const QString value = QString::fromStdString(condition.value);
    // The value is matched against the names as shownName gave them. With tags A and B, the value
    // "B" yields A, B, and the value "C" yields C, A, B, so a condition naming an absent tag keeps
    // its value visible.
    if (!tagNames_.contains(value)) choices.push_back({value.isEmpty() ? tr("Choose tag …") : value, value});
    for (const auto& name : tagNames_) choices.push_back({name, name});
    return choices;
}

QStringList SmartFolderEditViewModel::negationLabels(RowKind kind) {
    if (kind == RowKind::tag) return {tr("has tag"), tr("does not have tag")};
    return {tr("contains"), tr("does not contain")};
}

QString SmartFolderEditViewModel::kindLabel(RowKind kind) {
    // The temporary std::string gives tr() a null-terminated text and lives until the whole
    // expression has been evaluated.
    return tr(std::string(smartfolder::label(kind)).c_str());
}

void SmartFolderEditViewModel::save() {
    auto result = state_.save();
    // Without a result the callback is not called and the editor stays open.
    if (!result) return;
    // Calling an empty std::function would throw, hence the test. The values are handed over
    // before closeRequested, so a listener that closes the editor comes after the callback.
    if (onSave_) onSave_(result->name, result->query, result->colorHex);
    Q_EMIT closeRequested();
}

}  // namespace kelvane
