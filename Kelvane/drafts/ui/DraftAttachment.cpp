/*
 * Takes a drop of URLs, has its first local file read by the view-model's task and stores the text
 * as the attachment or sets an error. Each accepted drop gets a run number, and a result whose
 * number is no longer current is discarded. All state lives in the view-model, whose changed() is
 * emitted after each step.
 */
#include "Kelvane/drafts/ui/DraftAttachment.h"

#include "Kelvane/drafts/ui/DraftParts.h"
#include "KelvaneCore/services/TextEnds.h"

namespace kelvane {

using namespace draftparts;

// Returns false, with nothing changed, if the drop holds no local file; true means the drop was
// taken, not that its text could be read.
bool DraftAttachment::nimmAn(const QList<QUrl>& urls) {
    const auto datei = std::find_if(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (datei == urls.end()) return false;
    const std::uint64_t lauf = ++m_.attachmentRun_;
    m_.anhangLaeuft_ = true;
    Q_EMIT m_.changed();
    const QString pfad = datei->toLocalFile();
    auto alive = m_.alive_;
    if (pfad.isEmpty()) {
        // No file behind the item: the indicator goes, nothing is said.
        m_.anhangTask_->cancel();
        m_.after(DocumentDraftViewModel::anhangPause, [this, alive, lauf] {
            if (!*alive || lauf != m_.attachmentRun_) return;
            m_.anhangLaeuft_ = false;
            Q_EMIT m_.changed();
        });
        return true;
    }
    const std::filesystem::path file(pfad.toStdString());
    const std::string name = file.filename().string();
    // One file is read; the others of the drop are named, not dropped without a word.
    QStringList others;
    for (auto it = std::next(datei); it != urls.end(); ++it)
        if (it->isLocalFile())
            others << QStringLiteral("“%1”").arg(
                QString::fromStdString(std::filesystem::path(it->toLocalFile().toStdString()).filename().string()));
    // Built now but shown after the read. Dropping a.txt, b.txt and c.txt reads a.txt and names
    // “b.txt”, “c.txt” here.
    const std::optional<std::string> leftOut =
        others.isEmpty() ? std::nullopt
                         : std::optional(formatted(tr("One file is attached at a time, so %1 stayed behind."),
                                                   others.join(QStringLiteral(", ")).toStdString()));
    auto leser = m_.services_.attachmentReader;
    auto read = [this, alive, lauf, name, leftOut](std::optional<std::string> text) {
        // The pause starts once the read has ended, so the indicator stays visible at least that
        // long even for a tiny file.
        m_.after(DocumentDraftViewModel::anhangPause, [this, alive, lauf, name, leftOut, text = std::move(text)] {
            if (!*alive || lauf != m_.attachmentRun_) return;
            attachmentRead(name, text);
            if (!leftOut) return;
            // attachmentRead() has just cleared or set the error, so this either stands alone or
            // follows the message about the unreadable file.
            m_.fehler_ = m_.fehler_ ? *m_.fehler_ + " " + *leftOut : *leftOut;
            Q_EMIT m_.changed();
        });
    };
    // A missing reader and a reader that throws both end as "no text", which clears the indicator
    // and reports the file as unreadable.
    m_.anhangTask_->run(
        std::to_string(lauf), [leser, file] { return leser ? leser(file) : std::optional<std::string>(); }, read,
        [read](std::exception_ptr) { read(std::nullopt); });
    return true;
}

void DraftAttachment::attachmentRead(const std::string& name, const std::optional<std::string>& text) {
    m_.anhangLaeuft_ = false;
    // Text of nothing but white space counts as unreadable. In that case an earlier attachment
    // stays in place; otherwise the text is stored untrimmed.
    if (text && !trimmedWhiteSpace(*text).empty()) {
        m_.anhang_ = Anhang{name, *text, graphemeCount(*text)};
        m_.fehler_.reset();
        m_.drafts_.debugLog().append("ENTWURF",
                                     "Anhang: " + name + ", " + std::to_string(m_.anhang_->chars) + " Zeichen");
    } else {
        m_.fehler_ = formatted(tr("No readable text in “%1”."), name);
    }
    Q_EMIT m_.changed();
}

void DraftAttachment::removeAttachment() {
    if (!m_.anhang_) return;
    m_.anhang_.reset();
    Q_EMIT m_.changed();
}

void DraftAttachment::setAnhangZiel(bool ziel) {
    if (ziel == m_.anhangZiel_) return;
    m_.anhangZiel_ = ziel;
    Q_EMIT m_.changed();
}

}  // namespace kelvane
