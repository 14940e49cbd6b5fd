// The sheets a source chip opens: a stored PDF at the cited page under its title, and a
// stored question-and-answer pair whose answer loads from the store when the sheet is shown;
// and the panel an e-mail's chip opens beside the chat, its sections with the cited one in view.
// Both are registered as views ("SourcePDFSheet", "SourceQASheet") for the store window's
// search preview, which frames them in a dialog of its own.
#pragma once

#include "Kelvane/ui/KeyedTask.h"
#include "KelvaneCore/services/Executors.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPdfDocument;
class QScrollArea;
class QPdfView;

namespace kelvane {

class KnowledgeBaseStore;

class SourcePDFView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourcePDFView)

public:
    SourcePDFView(const std::filesystem::path& url, const QString& title, std::optional<int> page, bool withClose,
                  QWidget* parent = nullptr);
    QPdfView* pdfView() const { return view_; }
    QPdfDocument* document() const { return document_; }
    //! The page shown (from 0).
    int currentPage() const;

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
    int startPage_ = 0;
    bool scrolledToStart_ = false;
};

class SourceQAView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceQAView)

public:
    //! `chunkText` reads one chunk of the document (none when there is none; throws on
    //! database errors); it runs on `worker`.
    using ChunkReader = std::function<std::optional<std::string>(const std::string& docId)>;
    SourceQAView(ChunkReader chunkText, std::string docId, const QString& question, bool withClose, Executor& worker,
                 QWidget* parent = nullptr);
    static ChunkReader reader(KnowledgeBaseStore& store);
    //! What the answer area shows: "…" until an answer loaded.
    QString answerText() const;
    const std::optional<QString>& answer() const { return answer_; }

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ChunkReader chunkText_;
    std::string docId_;
    std::optional<QString> answer_;
    std::uint64_t loads_ = 0;
    KeyedTask load_;
    QLabel* answerLabel_ = nullptr;
};

class SourceMailView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceMailView)

public:
    //! `sections`: the e-mail's sections in order; `cited`: the one marked and scrolled to.
    SourceMailView(const QString& title, const std::vector<std::string>& sections, std::optional<std::size_t> cited,
                   QWidget* parent = nullptr);
    //! The marked section's row; none when no section was cited.
    QWidget* citedRow() const { return citedRow_; }
    QScrollArea* scrollArea() const { return scroll_; }

Q_SIGNALS:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollToCited();

    QScrollArea* scroll_ = nullptr;
    QWidget* citedRow_ = nullptr;
    bool userScrolled_ = false;
};

class SourcePDFSheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourcePDFSheet)

public:
    SourcePDFSheet(const std::filesystem::path& url, const QString& title, std::optional<int> page, std::string docId,
                   QWidget* parent = nullptr);
    SourcePDFView* content() const { return content_; }

private:
    SourcePDFView* content_;
};

class SourceQASheet final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceQASheet)

public:
    SourceQASheet(SourceQAView::ChunkReader chunkText, std::string docId, const QString& question, Executor& worker,
                  QWidget* parent = nullptr);
    SourceQAView* content() const { return content_; }

private:
    SourceQAView* content_;
};

struct SourceSheets {
    //! Registers both views; they read their target from their parent's properties
    //! ("url", "title", "page", "docId"; "docId", "question").
    static void registerViews();
};

}  // namespace kelvane
