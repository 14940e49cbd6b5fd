// The state of the re-run sheet of one trace window: the settings being edited, whether a
// run is under way and the last failure. A run goes on after the sheet closes and still
// hands its comparison to the window; it is dropped only with the window. Main-executor only.
#pragma once

#include "Kelvane/trace/RerunSettings.h"
#include "Kelvane/trace/ui/AnswerTraceViewModel.h"
#include "Kelvane/ui/KeyedTask.h"

#include <QObject>

#include <optional>
#include <string>

namespace kelvane {

class RerunSheetModel final : public QObject {
    Q_OBJECT
public:
    //! The window must hold a trace and its store id; the model lives as the window's child.
    explicit RerunSheetModel(AnswerTraceViewModel& window);
    ~RerunSheetModel() override;

    const AnswerTrace& trace() const { return trace_; }
    const std::string& projectId() const { return projectId_; }
    const RerunSettings& settings() const { return settings_; }
    bool running() const { return running_; }
    const std::optional<std::string>& error() const { return error_; }

    void setTopK(int k);
    void setMinSimilarity(double value);
    void setNeighborChars(int chars);
    void setRanking(bool on);
    void setCompanions(bool on);
    //! A new provider brings its configured model; whatever was typed goes.
    void setProvider(LLMProvider provider);
    void setModel(std::string model);

    //! Asks the typed question again with the current settings; ignored while one runs.
    void run();
    //! The sheet is gone: the model goes too, after a run under way has delivered.
    void release();

Q_SIGNALS:
    void changed();
    //! The run succeeded and the window holds its comparison: the sheet closes.
    void finished();

private:
    AppSettings configured() const;
    void update(const RerunSettings& settings);

    AnswerTraceViewModel& window_;
    AnswerTrace trace_;
    std::string projectId_;
    RerunSettings settings_;
    bool running_ = false;
    bool released_ = false;
    std::optional<std::string> error_;
    std::uint64_t runs_ = 0;
    KeyedTask task_;
};

}  // namespace kelvane
