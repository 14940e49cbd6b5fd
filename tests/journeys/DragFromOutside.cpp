/*
 * Plays a drag between two programs: a helper process offers the files, and the X server's pointer
 * is moved and pressed to carry them onto a widget of this program. The helper reports back
 * through two files in the journey's home, one with the point to press on and one with the outcome
 * of the drop. The order matters: start the helper, read its point, check that the target is
 * uncovered, press, move, release, read the outcome. What went wrong comes back as text, so a
 * caller's comparison shows it.
 */
#include "tests/journeys/DragFromOutside.h"

#include "tests/journeys/XServer.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kelvane::journeys {

namespace {

// The widgets under `global` from the innermost out, with whether each takes drops: what a
// refused drop met.
std::string widgetsAt(QPoint global) {
    std::string out;
    for (QWidget* widget = QApplication::widgetAt(global); widget; widget = widget->parentWidget()) {
        out += std::string(out.empty() ? "" : " < ") + widget->metaObject()->className();
        if (!widget->objectName().isEmpty()) out += "#" + widget->objectName().toStdString();
        if (widget->acceptDrops()) out += " (takes drops)";
    }
    return out;
}

// A file that is missing or cannot be opened reads as empty, which the polls below take as not
// written yet.
QString readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

}  // namespace

std::string dragFromAnotherProgram(Journey& journey, const std::vector<std::filesystem::path>& paths, QWidget* target,
                                   std::optional<QPoint> at) {
    if (!journey.xServer()) return "no X server: a drag from another program needs one";
    if (!target || !target->isVisible()) return "the drop target is not shown";
    static int drags = 0;
    const QString place =
        QString::fromStdString((journey.home() / ("drag-source-" + std::to_string(++drags))).string());
    // The waits below take any content as news from this run's source, so files left under these
    // names must go first.
    QFile::remove(place);
    QFile::remove(place + QStringLiteral(".result"));
    // In the bottom right corner of the screen, clear of the program's window.
    QStringList arguments{place, QStringLiteral("1420"), QStringLiteral("860")};
    for (const auto& path : paths) arguments << QString::fromStdString(path.string());
    auto source = std::make_unique<QProcess>();
    source->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    source->setProcessEnvironment(environment);
    source->start(QStringLiteral(KELVANE_DRAG_SOURCE), arguments);
    // Returns at once when the process has already ended, so it can also follow a normal finish;
    // otherwise it asks first and kills after three seconds.
    const auto stopSource = [&] {
        if (source->state() == QProcess::NotRunning) return;
        source->terminate();
        if (!source->waitForFinished(3000)) source->kill();
        source->waitForFinished(3000);
    };
    if (!source->waitForStarted(10000)) return "the drag source did not start";
    QPoint from;
    if (!Journey::waitFor(
            [&] {
                // The source writes its point as "x y": "1500 900" gives (1500, 900). An empty
                // file splits into one field, so the wait goes on.
                const QStringList xy = readAll(place).split(QLatin1Char(' '));
                if (xy.size() != 2) return false;
                from = QPoint(xy[0].toInt(), xy[1].toInt());
                return true;
            },
            15000)) {
        stopSource();
        return "the drag source did not show its window";
    }
    // The window manager may place the window once more just after it maps.
    Journey::settle(300);
    if (const QStringList xy = readAll(place).split(QLatin1Char(' ')); xy.size() == 2)
        from = QPoint(xy[0].toInt(), xy[1].toInt());

    const QPoint to = target->mapToGlobal(at.value_or(target->rect().center()));
    if (const std::string blocked = XServer::inTheWay(target, to); !blocked.empty()) {
        stopSource();
        return "the drop point is covered: " + blocked + XServer::stacking();
    }
    XServer::moveTo(from);
    Journey::settle(200);
    XServer::button(1, true);
    Journey::settle(300);
    // A hand moves in steps; the drag protocol tells the target at each of them.
    constexpr int steps = 24;
    for (int step = 1; step <= steps; ++step) {
        // Multiplied before divided: with 1200 pixels to go, step 1 moves 50 and step 24 lands
        // exactly on `to`; `step / steps` alone would be 0 until the last step.
        XServer::moveTo(from + (to - from) * step / steps);
        Journey::settle(40);
    }
    // The last offset is zero, so the button is released exactly at `to`.
    for (const QPoint wiggle : {QPoint(2, 0), QPoint(0, 2), QPoint(0, 0)}) {
        XServer::moveTo(to + wiggle);
        Journey::settle(120);
    }
    XServer::button(1, false);
    QString result;
    Journey::waitFor(
        [&] {
            result = readAll(place + QStringLiteral(".result"));
            return !result.isEmpty();
        },
        20000);
    Journey::waitFor([&] { return source->state() == QProcess::NotRunning; }, 5000);
    stopSource();
    if (result.isEmpty()) return "the drag source was told nothing of the drop";
    if (result == QStringLiteral("dropped ignore"))
        return result.toStdString() + " (under the pointer: " + widgetsAt(to) + ")";
    return result.toStdString();
}

}  // namespace kelvane::journeys
