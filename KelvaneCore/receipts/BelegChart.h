// A chart of a data basis: the points (one per X value and series), whether the series are
// shown, the axis titles, which X values carry a label, and the hover caption.
#pragma once

#include "KelvaneCore/receipts/BelegPivot.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct BelegChart {
    enum class Art { balken, gestapelt, linien };
    static constexpr std::array<Art, 3> allKinds = {Art::balken, Art::gestapelt, Art::linien};
    static std::string_view rawValue(Art art);
    //! "Bars", "Stacked Bars", "Lines".
    static std::string titel(Art art);
    //! Exactly the three raw values; none for any other text.
    static std::optional<Art> artAus(std::string_view raw);

    struct Punkt {
        std::string x;
        //! The series name; empty for the one unnamed series.
        std::string reihe;
        double y = 0;
        std::string id() const { return x + "|" + reihe; }
        bool operator==(const Punkt&) const = default;
    };

    struct Auswahl {
        std::optional<BelegDimension> xDim;
        std::optional<BelegDimension> reihenDim;
        std::vector<std::string> yWerte;
        BelegAggregat aggregat = BelegAggregat::summe;
    };

    //! Whether the chosen amounts are in more than one currency (counting has none): then
    //! each currency is a series of its own.
    static bool severalCurrencies(const BelegDatenbasis& basis, const Auswahl& auswahl);
    //! The kind as drawn: "Stacked Bars" of series in different currencies stand side by
    //! side, never on one another.
    static Art gezeichnet(Art art, const BelegDatenbasis& basis, const Auswahl& auswahl);

    //! In X order (by `sortiert` over the X totals, ties by key), then by series name.
    static std::vector<Punkt> punkte(const BelegDatenbasis& basis, const Auswahl& auswahl);
    //! More than one series name, or a named first one.
    static bool seriesShown(const std::vector<Punkt>& punkte);
    //! The distinct series names in point order of first appearance.
    static std::vector<std::string> seriesNames(const std::vector<Punkt>& punkte);
    //! The chosen columns' titles (or bare ids), joined by ", ".
    static std::string yTitel(const BelegDatenbasis& basis, const std::vector<std::string>& yWerte);
    static std::string xTitel(const std::optional<BelegDimension>& xDim);
    //! "<aggregate title> <Y title>".
    static std::string yAxisTitle(BelegAggregat aggregat, const std::string& yTitel);

    //! The X axis: the distinct X values, which of them carry a label, and the label's rotation.
    struct Marks {
        std::vector<std::string> werte;
        std::size_t step = 1;
        std::vector<std::size_t> beschriftet;
        //! Rotated by −45° from 9 values on.
        bool rotated = false;
    };
    static Marks xMarks(const std::vector<Punkt>& punkte);

    //! The marked X value, then per point of it "series: " (when shown) and its value.
    static std::vector<std::string> beschriftung(const std::vector<Punkt>& punkte, const std::string& markiert,
                                                 BelegAggregat aggregat);
    //! The caption's centre in plot coordinates: 70 clear of either edge, 30 below the top.
    static std::pair<double, double> labelCenter(double links, double right, double top, double p);
};

}  // namespace kelvane
