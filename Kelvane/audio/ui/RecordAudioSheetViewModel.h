// The voice memo sheet's state on QtCore: its texts, what is enabled, and the order of steps
// of its buttons. It owns the take's recorder for as long as the sheet lives; an added take
// goes to the store's import, whose completion deletes the file and its folder.
#pragma once

#include "Kelvane/audio/AudioMemoRecorder.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/audio/AudioCapture.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class KnowledgeBaseManager;

class RecordAudioSheetViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordAudioSheetViewModel)

public:
    struct Services {
        KnowledgeBaseManager& manager;
        //! The store that receives the memo.
        std::string projectId;
        std::unique_ptr<platform::AudioCapture> capture;
        MainExecutor& main;
        //! Default AudioMemoRecorder::takesFolder().
        std::filesystem::path root{};
        std::function<std::chrono::system_clock::time_point()> now{};
    };

    explicit RecordAudioSheetViewModel(Services services, QObject* parent = nullptr);
    ~RecordAudioSheetViewModel() override;

    static QString title();
    QString elapsedText() const;
    bool isRecording() const;
    //! "record.circle" while idle, "stop.circle.fill" while recording.
    std::string toggleSymbol() const;
    QString toggleName() const;
    std::optional<QString> error() const;
    QString caption() const;
    static QString cancelTitle();
    static QString addTitle();
    bool canAdd() const;

    //! The record toggle: stops a take or begins one.
    void toggle();
    //! "Cancel": the take is deleted, then the sheet closes.
    void cancel();
    //! "Add to Knowledge Store": a running take is stopped, a finished one imported; the sheet closes.
    void add();
    //! The sheet closed some other way: a running take is deleted, a stopped one stays.
    void closed();

    AudioMemoRecorder& recorder() { return *recorder_; }

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    KnowledgeBaseManager& manager_;
    std::string projectId_;
    std::unique_ptr<platform::AudioCapture> capture_;
    std::unique_ptr<AudioMemoRecorder> recorder_;
    Signal<>::Connection connection_ = 0;
};

}  // namespace kelvane
