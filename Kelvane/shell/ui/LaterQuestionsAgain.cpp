/*
 * Walks through the pending "Later" questions one at a time, without blocking the main thread. For
 * each entry a pool task works out what the question would ask now, then the main executor either
 * shows a box or moves on. Closing the box starts the next entry, so two boxes of this chain are
 * never open together. The list and the index travel by value from step to step, while the
 * settings and the manager are held by reference and must outlive the whole chain.
 */
#include "Kelvane/shell/ui/LaterQuestionsAgain.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/fields/FeldsaetzeViewModel.h"
#include "Kelvane/settings/ui/DocumentTypesPageModel.h"
#include "Kelvane/settingsstate/LaterQuestions.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/Executors.h"
#include "content/defaults/TagRulesStore.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace kelvane {

namespace {

// One question with what it asks about, ready to show.
struct Asked {
    LaterQuestion question;
    QString title;
    QString text;
    // Handed to the manager when the user agrees; not empty when it comes from askedNow.
    std::vector<KBDocument> documents;
};

// What the question would ask now, read off the main thread; none when nothing is left.
std::optional<Asked> askedNow(const LaterQuestion& question, SettingsStore& settings, KnowledgeBaseManager& manager) {
    // Rules and field sets live in separate stores, so the kind decides where the id is looked up;
    // a kind other than documentType is taken as a field set.
    if (question.kind == LaterQuestion::Kind::documentType) {
        for (const auto& rule : TagRulesStore(settings).load()) {
            if (rule.id != question.id) continue;
            DocumentTypesPageModel::BelegNachleseFrage frage{rule, manager.belegDokumente(rule)};
            if (frage.dokumente.empty()) return std::nullopt;
            return Asked{question, DocumentTypesPageModel::questionTitle(frage),
                         DocumentTypesPageModel::frageText(frage), frage.dokumente};
        }
        // The rule no longer exists, which the caller treats like a rule without documents: the
        // question is settled.
        return std::nullopt;
    }
    for (const auto& satz : FeldsatzStore::load(settings)) {
        if (satz.id != question.id) continue;
        FeldsaetzeViewModel::NachleseFrage frage{satz, manager.belegDokumente(satz.id)};
        if (frage.dokumente.empty()) return std::nullopt;
        return Asked{question, FeldsaetzeViewModel::nachleseTitle(frage), FeldsaetzeViewModel::nachleseText(frage),
                     frage.dokumente};
    }
    return std::nullopt;
}

// Declared ahead because show and askFrom call each other.
void askFrom(QPointer<QWidget> window, SettingsStore& settings, KnowledgeBaseManager& manager,
             std::vector<LaterQuestion> questions, std::size_t next);

// The question as its page shows it, with the page's names; the next one once it is answered.
void show(QPointer<QWidget> window, SettingsStore& settings, KnowledgeBaseManager& manager, Asked asked,
          std::vector<LaterQuestion> questions, std::size_t next) {
    if (!window) return;
    const bool type = asked.question.kind == LaterQuestion::Kind::documentType;
    auto* box = new QMessageBox(QMessageBox::Question, asked.title, asked.title, QMessageBox::NoButton, window);
    box->setObjectName(type ? QStringLiteral("doctype-reread-question") : QStringLiteral("feldsatz-nachlese-frage"));
    box->setInformativeText(asked.text);
    auto* now = box->addButton(QMessageBox::tr("Read again now"), QMessageBox::AcceptRole);
    now->setObjectName(type ? QStringLiteral("doctype-reread-now") : QStringLiteral("feldsatz-nachlese-jetzt"));
    auto* later = box->addButton(QMessageBox::tr("Later"), QMessageBox::RejectRole);
    later->setObjectName(type ? QStringLiteral("doctype-reread-later") : QStringLiteral("feldsatz-nachlese-spaeter"));
    box->setDefaultButton(now);
    // Escape counts as "Later", so dismissing the box leaves the question pending.
    box->setEscapeButton(later);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda's by-value captures are const; the shared pointer still lets the handler move the
    // vector out instead of copying it.
    auto documents = std::make_shared<std::vector<KBDocument>>(std::move(asked.documents));
    // With the window as context, the connection ends when the window is destroyed, and the chain
    // with it.
    QObject::connect(box, &QMessageBox::finished, window, [=, &settings, &manager] {
        // "Later" keeps it in the list for the start after this one.
        if (box->clickedButton() == now) {
            LaterQuestions(settings).answered(asked.question);
            manager.belegNachlesen(std::move(*documents));
        }
        askFrom(window, settings, manager, questions, next);
    });
    // Returns at once; the chain continues from the finished handler.
    box->open();
}

void askFrom(QPointer<QWidget> window, SettingsStore& settings, KnowledgeBaseManager& manager,
             std::vector<LaterQuestion> questions, std::size_t next) {
    // Ends the chain: with three questions, the call with next = 3 returns here.
    if (!window || next >= questions.size()) return;
    const LaterQuestion question = questions[next];
    ThreadPool::shared().post([=, &settings, &manager] {
        std::optional<Asked> asked;
        try {
            asked = askedNow(question, settings, manager);
        } catch (...) {
            asked.reset();  // a failed lookup asks nothing now, and again next time
            MainExecutor::shared().post(
                [=, &settings, &manager] { askFrom(window, settings, manager, questions, next + 1); });
            return;
        }
        // Mutable so that the captured result can be moved into show.
        MainExecutor::shared().post([=, &settings, &manager]() mutable {
            if (!asked) {
                // Nothing left to read again: the question is settled.
                LaterQuestions(settings).answered(question);
                askFrom(window, settings, manager, questions, next + 1);
                return;
            }
            show(window, settings, manager, std::move(*asked), questions, next + 1);
        });
    });
}

}  // namespace

void askLaterQuestionsAgain(QWidget* window, SettingsStore& settings, KnowledgeBaseManager& manager) {
    // This copy stays unchanged while answered() settles entries, so the index keeps pointing at
    // the right question.
    auto questions = LaterQuestions(settings).pending();
    if (questions.empty()) return;
    askFrom(QPointer<QWidget>(window), settings, manager, std::move(questions), 0);
}

}  // namespace kelvane
