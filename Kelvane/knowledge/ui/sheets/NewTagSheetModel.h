// The new-tag sheet's state: the name typed, the colour chosen from the store palette (none
// until a swatch is pressed) and the commit, which hands the trimmed name on once. QtCore only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class NewTagSheetModel final : public QObject {
    Q_OBJECT
public:
    using OnCreate = std::function<void(const std::string& name, const std::optional<std::string>& colorHex)>;

    explicit NewTagSheetModel(OnCreate onCreate, QObject* parent = nullptr);

    //! The store palette, in its order and form ("#0D9488").
    static std::vector<std::string> palette();

    const std::string& name() const { return name_; }
    const std::optional<std::string>& colorHex() const { return colorHex_; }
    bool canCreate() const;
    //! Why the name cannot be a tag's; empty while it can or is blank.
    QString refusal() const;

    void setName(const std::string& name);
    void setColorHex(const std::string& colorHex);
    //! Hands the tag on and asks to close; a blank name does nothing. At most once.
    bool create();

Q_SIGNALS:
    void changed();
    void close();

private:
    OnCreate onCreate_;
    std::string name_;
    std::optional<std::string> colorHex_;
    bool created_ = false;
};

}  // namespace kelvane
