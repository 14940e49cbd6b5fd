// An editor of a short list of texts (keywords, tags): one removable pill per entry in a
// flow layout, then a borderless input field. What is typed there is split at list
// separators and appended (PillEintraege) on Return, at an ASCII comma and when the field
// loses focus. The list lives with the host: read through `items`, written through
// `setItems`, and shown again whenever the host reports a change. The draft lives with the
// host too when it binds one, else in the editor.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace kelvane {

class FlowLayout;
class Pill;

class PillEditorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 6;

    using ListReader = std::function<QStringList()>;
    using ListWriter = std::function<void(const QStringList&)>;
    using TextLesen = std::function<QString()>;
    using TextWriter = std::function<void(const QString&)>;

    PillEditorView(ListReader items, ListWriter setItems, QString placeholder, QColor tint, QWidget* parent = nullptr);
    ~PillEditorView() override;
    Q_DISABLE_COPY_MOVE(PillEditorView)

    //! Shows the list again whenever `sender` emits `signal`.
    template <typename Sender, typename Signal>
    void itemsChangeWith(const Sender* sender, Signal signal) {
        connect(sender, signal, this, &PillEditorView::reloadItems);
    }
    //! Keeps the draft with the host from now on; the field shows `draft()` at once, which
    //! is no change of the draft and commits nothing.
    void bindDraft(TextLesen draft, TextWriter setDraft);
    template <typename Sender, typename Signal>
    void draftChangesWith(const Sender* sender, Signal signal) {
        connect(sender, signal, this, &PillEditorView::reloadDraft);
    }

    //! The draft: the host's when bound, else the editor's own.
    QString draft() const;
    QLineEdit* field() const { return field_; }
    QList<Pill*> pills() const { return pills_; }

    //! Reads the list again and rebuilds the pills (the field and its focus stay).
    void reloadItems();
    //! Reads the host's draft again; a new text holding an ASCII comma commits.
    void reloadDraft();

private:
    void writeDraft(const QString& text);
    void setDraftText(const QString& text);
    void draftChanged(const QString& text);
    void commit();
    void remove(const QString& text);
    void fitField();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ListReader items_;
    ListWriter setItems_;
    QString placeholder_;
    QColor tint_;
    TextLesen draft_;
    TextWriter setDraft_;
    QString eigenerDraft_;
    // The draft as last seen, so that a change is told from a repeated report.
    QString gesehen_;
    FlowLayout* flow_ = nullptr;
    QLineEdit* field_ = nullptr;
    QList<Pill*> pills_;
    bool committing_ = false;
    bool writing_ = false;
};

}  // namespace kelvane
