// The chat display page: the introduction with its link to step 6, the four switches of what
// the chat shows around a conversation, and "Classic Chat" / "Show Everything", which write
// all four at once.
#pragma once

#include <QObject>
#include <QWidget>

#include <array>
#include <string_view>

class QCheckBox;
class QPushButton;

namespace kelvane {

class SettingsPageRegistry;
class SettingsViewState;
class SettingsWindowState;

class ChatDisplayPageModel final : public QObject {
    Q_OBJECT
public:
    //! In the order the buttons write them.
    static const std::array<std::string_view, 4>& keys();

    explicit ChatDisplayPageModel(SettingsViewState& view, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ChatDisplayPageModel)

    bool shown(std::string_view key) const;
    void setShown(std::string_view key, bool on);
    //! All four off.
    bool isClassic() const;
    //! All four on.
    bool isFull() const;
    void showClassic();
    void showEverything();

Q_SIGNALS:
    void changed();

private:
    void setAll(bool on);

    SettingsViewState& view_;
};

class ChatDisplayPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatDisplayPage)

public:
    ChatDisplayPage(SettingsViewState& view, SettingsWindowState& state, QWidget* parent = nullptr);
    static void registerPage(SettingsPageRegistry& pages);

    ChatDisplayPageModel& model() { return model_; }
    void refresh();

private:
    ChatDisplayPageModel model_;
    std::array<QCheckBox*, 4> switches_{};
    QPushButton* classic_;
    QPushButton* full_;
};

}  // namespace kelvane
