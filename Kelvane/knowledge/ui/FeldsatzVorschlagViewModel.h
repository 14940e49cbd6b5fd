// The field-set proposal's state on the main thread: the purpose typed by the user, an
// evenly spread sample of the store's documents, and one running proposal at most. The
// texts are collected and the model is asked off the main thread; a vault store's texts go
// with a confidential request, so the logs keep sizes only. Nothing is stored here: the
// proposal goes to `onVorschlag` once the sheet asked to close.
#pragma once

#include "Kelvane/ui/KeyedTask.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane {

class LogManager;

struct FeldsatzVorschlagOptions {
    //! The store is a vault: its texts never reach a log.
    bool confidential = false;
    LogManager* log = nullptr;   // null: the shared log
    Executor* worker = nullptr;  // null: the shared pool
    Executor* main = nullptr;    // null: the main executor
};

class FeldsatzVorschlagViewModel final : public QObject {
    Q_OBJECT
public:
    //! The text of one document; blocking, called off the main thread.
    using TextSource = std::function<std::string(const KBDocument&)>;
    using OnVorschlag = std::function<void(const Feldsatz&)>;

    using Options = FeldsatzVorschlagOptions;

    FeldsatzVorschlagViewModel(std::string speicherName, std::vector<KBDocument> dokumente, TextSource text,
                               OnVorschlag onVorschlag, Options options = {}, QObject* parent = nullptr);
    ~FeldsatzVorschlagViewModel() override;

    const QString& zweck() const { return zweck_; }
    void setZweck(const QString& zweck) { zweck_ = zweck; }
    bool laeuft() const { return laeuft_; }
    const std::optional<QString>& fehler() const { return fehler_; }
    const std::vector<KBDocument>& dokumente() const { return dokumente_; }

    //! All documents up to 10; else the ten at n × i ÷ 10.
    static std::vector<std::size_t> samplePositions(std::size_t n);
    std::vector<KBDocument> stichprobe() const;

    bool canStart() const { return !laeuft_ && !dokumente_.empty(); }
    void starten();
    //! Stops a running proposal (its result is dropped) and asks to close.
    void cancel();

    static QString ueberschrift();
    QString erklaerung() const;
    static QString purposeQuestion();
    static QString purposePlaceholder();
    static QString laeuftText();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    std::string speicherName_;
    std::vector<KBDocument> dokumente_;
    TextSource text_;
    OnVorschlag onVorschlag_;
    Options options_;
    QString zweck_;
    bool laeuft_ = false;
    std::optional<QString> fehler_;
    std::optional<std::stop_source> stopSource_;
    std::uint64_t runs_ = 0;
    std::unique_ptr<KeyedTask> aufgabe_;
};

}  // namespace kelvane
