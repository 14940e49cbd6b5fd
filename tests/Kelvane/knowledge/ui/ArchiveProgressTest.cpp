/*
 * Checks that the archive progress widget follows its progress object: a spinner while there is no
 * fraction, a bar in thousandths otherwise. It also checks that a destroyed widget no longer
 * receives changes.
 */
#include "Kelvane/knowledge/ui/list/ArchiveProgress.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/ui/BusyIndicator.h"

#include <QProgressBar>

#include <gtest/gtest.h>

#include <optional>

namespace kelvane::testing {
namespace {

TEST(ArchiveProgressTest, SpinnerWithoutAFractionElseTheBar) {
    KBFortschritt progress;
    ArchiveProgress widget(progress);
    // Needed for the visibility checks, since children of a hidden widget count as not visible.
    widget.show();
    EXPECT_EQ(widget.bar()->width(), 140);
    struct Case {
        const char* name;
        std::optional<double> fraction;
        bool bar;
        int value;  // thousandths, when the bar shows
    };
    // The rows run in order on one widget, so the last one also checks the way back from the bar
    // to the spinner. Fractions are limited to 0 to 1: 1.5 gives 1000 and -0.2 gives 0.
    const Case cases[] = {
        {"none yet", std::nullopt, false, 0},
        {"started", 0.0, true, 0},
        {"a quarter", 0.25, true, 250},
        {"a third, rounded", 1.0 / 3.0, true, 333},
        {"done", 1.0, true, 1000},
        {"past the end", 1.5, true, 1000},
        {"below zero", -0.2, true, 0},
        {"ended", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        progress.setArchive(c.fraction);
        EXPECT_EQ(widget.bar()->isVisible(), c.bar) << c.name;
        EXPECT_EQ(widget.spinner()->isVisible(), !c.bar) << c.name;
        // A hidden spinner stops turning.
        EXPECT_EQ(widget.spinner()->isAnimating(), !c.bar) << c.name;
        if (c.bar) {
            EXPECT_EQ(widget.bar()->value(), c.value) << c.name;
        }
    }
}

TEST(ArchiveProgressTest, AWidgetGoneBeforeTheProgressHearsNoMore) {
    // Lives outside the inner block, so it outlasts the widget and can still announce changes.
    KBFortschritt progress;
    {
        ArchiveProgress widget(progress);
        progress.setArchive(0.5);
        EXPECT_EQ(widget.bar()->value(), 500);
    }
    // Would reach a destroyed widget if the connection outlived it.
    progress.setArchive(0.75);
    progress.setArchive(std::nullopt);
}

}  // namespace
}  // namespace kelvane::testing
