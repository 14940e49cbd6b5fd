// The sheet that makes a document type from a form reading: the name the user gives it
// (the suggestion when first shown empty), the reading's field and column names, and
// Create, which appends the new type to the stored list once. QtCore only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kelvane {

class LogManager;
class TagRulesStore;

class DokumenttypAusAuslesungViewModel final : public QObject {
    Q_OBJECT
public:
    //! `store` and `log` are normally the standard settings' types and the shared log.
    DokumenttypAusAuslesungViewModel(nlohmann::json daten, QString vorschlagName, TagRulesStore& store, LogManager& log,
                                     QObject* parent = nullptr);

    const nlohmann::json& daten() const { return daten_; }
    const QString& name() const { return name_; }
    void setName(const QString& name);
    //! When the name field is first shown: an empty name takes the suggestion.
    void shown();
    bool gesichert() const { return gesichert_; }
    //! "Create": not while the trimmed name is empty, and never again once saved.
    bool canSave() const;

    //! The header field names, and the row field names when the reading has rows.
    QStringList felder() const;
    std::optional<QStringList> spalten() const;
    //! Names joined by " · ".
    static QString liste(const QStringList& names);

    //! Marks the sheet saved first, then appends the new type to the stored list, logs
    //! it and asks to close.
    void sichere();

Q_SIGNALS:
    void changed();
    void schliessen();

private:
    nlohmann::json daten_;
    QString vorschlagName_;
    TagRulesStore& store_;
    LogManager& log_;
    QString name_;
    bool gesichert_ = false;
    bool shown_ = false;
};

}  // namespace kelvane
