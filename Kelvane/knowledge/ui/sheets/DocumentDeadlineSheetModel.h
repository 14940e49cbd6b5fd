// The deadline sheet's state: the kind (calendar event or reminder), the day and the days of
// advance warning, starting as an event one calendar month from now with no warning and
// taking the document's stored deadline when the sheet is shown; Save and Remove hand over to
// the manager, which writes the calendar entry and the record, and ask to close. QtCore only.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace kelvane {

class DocumentDeadlineSheetModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t largestLeadDays = 90;

    struct Services {
        std::function<void(const KBDocument&, KBDeadline::Kind, Date, std::int64_t)> save;
        std::function<void(const KBDocument&)> remove;
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    };

    DocumentDeadlineSheetModel(KBDocument document, std::optional<KBDeadline> initial, Services services,
                               QObject* parent = nullptr);

    //! One calendar month later in local time, the day clamped to the month's last one and
    //! the time of day kept.
    static Date oneMonthLater(Date date);
    //! `date` moved to the local calendar day `day`, its time of day kept.
    static Date onDay(Date date, QDate day);
    static QDate localDay(Date date);

    const KBDocument& document() const { return document_; }
    bool canRemove() const { return initial_.has_value(); }
    KBDeadline::Kind kind() const { return kind_; }
    Date date() const { return date_; }
    std::int64_t leadDays() const { return leadDays_; }
    bool isSaving() const { return isSaving_; }
    QString title() const;
    QString leadDaysLabel() const;

    //! The sheet was shown: a stored deadline replaces the defaults.
    void shown();
    void setKind(KBDeadline::Kind kind);
    void setDay(QDate day);
    //! Clamped to 0 … 90.
    void setLeadDays(std::int64_t days);
    void save();
    void remove();

Q_SIGNALS:
    void changed();
    void close();

private:
    KBDocument document_;
    std::optional<KBDeadline> initial_;
    Services services_;
    KBDeadline::Kind kind_ = KBDeadline::Kind::event;
    Date date_;
    std::int64_t leadDays_ = 0;
    bool isSaving_ = false;
};

}  // namespace kelvane
