// Log entries as read-only, selectable monospaced text, one line per entry coloured by its
// level. The text is rebuilt only when the number of entries changes; it follows the end
// while the reader is at it (or less than 24 px away).
#pragma once

#include "KelvaneCore/services/LogManager.h"

#include <QTextEdit>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class LogTextView final : public QTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogTextView)

public:
    using Formatter = std::function<std::string(const LogEntry&)>;
    static constexpr int fontSize = 11;
    static constexpr int followDistance = 24;

    explicit LogTextView(Formatter formatted, QWidget* parent = nullptr);

    //! Brings the text in line with `entries`: a change is seen by their number or by their
    //! newest entry, since a full log drops its oldest entry for each new one.
    void updateEntries(const std::vector<LogEntry>& entries);
    //! The number of entries when the text was last built; -1 before the first update.
    int lastCount() const { return lastCount_; }

    static QColor levelColor(LogLevel level);

private:
    Formatter formatted_;
    int lastCount_ = -1;
    std::optional<std::array<std::uint8_t, 16>> lastId_;
};

}  // namespace kelvane
