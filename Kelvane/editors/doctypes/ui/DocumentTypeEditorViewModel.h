// The state of the document type editor sheet: the type's fields as edited, the keyword
// list that follows the name until the user changes it, the keywords and tags typed but
// not committed (which count for validity and Save), the templates, and Save, which hands
// the type to the caller's callback. Nothing is stored here. QtCore only.
#pragma once

#include "content/defaults/AppLanguage.h"
#include "content/defaults/TagRule.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

//! What the document-type list opens the editor for.
struct DocumentTypeEditTarget {
    TagRule typ;
    bool istNeu = false;
    //! A new type: a fresh upper-case UUID and nothing else.
    static DocumentTypeEditTarget neu();
};

class DocumentTypeEditorViewModel final : public QObject {
    Q_OBJECT
public:
    enum class Tab { prompt, felder, tags };
    struct Vorlage {
        QString name;
        QString text;
    };

    //! `regeln` is the caller's whole list; the edited type itself is left out of `andere`.
    DocumentTypeEditorViewModel(DocumentTypeEditTarget target, const std::vector<TagRule>& regeln,
                                std::function<void(const TagRule&)> onSave, QObject* parent = nullptr,
                                std::function<AppLanguage()> sprache = &AppLanguage::current);

    bool istNeu() const { return istNeu_; }
    const std::vector<TagRule>& andere() const { return andere_; }
    const QString& name() const { return name_; }
    const QStringList& keywords() const { return keywords_; }
    const QStringList& tags() const { return tags_; }
    const QString& prompt() const { return prompt_; }
    bool istAuffangtyp() const { return istAuffangtyp_; }
    const QString& keywordDraft() const { return keywordDraft_; }
    const QString& tagDraft() const { return tagDraft_; }
    bool stichwortFolgtName() const { return stichwortFolgtName_; }
    const std::string& id() const { return id_; }
    const std::optional<QString>& vorlageZumErsetzen() const { return vorlageZumErsetzen_; }
    Tab tab() const { return tab_; }

    void setName(const QString& name);
    void setKeywords(const QStringList& keywords);
    void setTags(const QStringList& tags);
    void setPrompt(const QString& prompt);
    void setIstAuffangtyp(bool ist);
    void setKeywordDraft(const QString& draft);
    void setTagDraft(const QString& draft);
    void setTab(Tab tab);

    //! The keywords with the uncommitted pieces of the draft appended, each once.
    QStringList stichwoerterEffektiv() const;
    //! A name, and a keyword or the fallback role.
    bool istGueltig() const;
    //! The first other type that is the fallback now.
    std::optional<TagRule> bisherigerAuffangtyp() const;
    int feldAnzahl() const;
    //! The content language's built-in prompts, trimmed, later equal texts skipped, then
    //! "Generic Template".
    std::vector<Vorlage> vorlagen() const;

    //! At once into a blank prompt, else held for confirmation.
    void vorlageAnwenden(const QString& text);
    void confirmReplace();
    void cancelReplace();

    //! The type as it would be saved.
    TagRule typ() const;
    //! Hands the type to the callback, then asks to close.
    void speichern();

    //! The heading: "New Document Type" or "Edit Document Type".
    QString ueberschrift() const;
    //! The "Fields (n)" segment.
    QString fieldsTabTitle() const;
    //! The fallback warning while it applies, else empty.
    QString fallbackWarning() const;

Q_SIGNALS:
    void nameChanged();
    void keywordsChanged();
    void tagsChanged();
    void promptChanged();
    void fallbackChanged();
    void keywordDraftChanged();
    void tagDraftChanged();
    void tabChanged();
    void vorlageZumErsetzenChanged();
    //! Any of the above.
    void changed();
    void schliessen();

private:
    QStringList expectedKeywords() const;

    bool istNeu_;
    std::vector<TagRule> andere_;
    std::function<void(const TagRule&)> onSave_;
    std::function<AppLanguage()> sprache_;
    QString name_;
    QStringList keywords_;
    QStringList tags_;
    QString prompt_;
    bool istAuffangtyp_;
    QString keywordDraft_;
    QString tagDraft_;
    bool stichwortFolgtName_;
    std::string id_;
    std::optional<QString> vorlageZumErsetzen_;
    Tab tab_ = Tab::prompt;
};

}  // namespace kelvane
