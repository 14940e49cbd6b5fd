/*
 * Works out how many frames to take from a video and at which times, and supplies the file ending
 * and the log line that go with it.
 */
#include "Kelvane/models/Videobilder.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kelvane {

int Videobilder::anzahl(double dauer, int frames, double fps) {
    // 10 s at 2 fps asks for 20 frames and with frames 8 gets 8; 0.3 s at 1 fps rounds to 0 and
    // still gets 1.
    double count = std::round(dauer * fps);
    double upper = std::max(frames, 1);
    if (!(count >= 1)) count = 1;  // NaN included
    if (count > upper) count = upper;
    return static_cast<int>(count);
}

std::vector<double> Videobilder::zeitpunkte(double dauer, int anzahl) {
    // 0.6 s gives 0.3 and 10 s gives 0.5. Leaving here also keeps the divisor below from being 0.
    if (anzahl < 2) return {std::min(dauer / 2, 0.5)};
    double span = dauer - 0.05;
    if (span < 0) span = 0;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(anzahl));
    // 10.05 s and 3 frames give 0, 5 and 10; a video shorter than 0.05 s gives 0 for each frame.
    for (int i = 0; i < anzahl; ++i) times.push_back(span * i / (anzahl - 1));
    return times;
}

std::string Videobilder::dateiendung(const std::string& mimeType) {
    std::string type = mimeType;
    type = textFolding::asciiLowercased(type);
    if (type == "video/quicktime") return "mov";
    if (type == "video/x-m4v") return "m4v";
    if (type == "video/webm") return "webm";
    if (type == "video/mpeg") return "mpg";
    return "mp4";
}

std::string Videobilder::beschreibung(const Ergebnis& ergebnis, const VideoAnhang& anhang) {
    std::ostringstream line;
    // Keeps the decimal point whatever the global locale is.
    line.imbue(std::locale::classic());
    line << std::fixed << std::setprecision(1) << ergebnis.dauer << " s, " << ergebnis.bilder.size() << '/'
         << ergebnis.anzahl << " Bilder (frames " << anhang.frames << ", fps " << std::setprecision(2) << anhang.fps
         << "), " << anhang.daten.size() / 1024 << " KB " << anhang.mimeType;
    return line.str();
}

}  // namespace kelvane
