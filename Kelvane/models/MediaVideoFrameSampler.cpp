/*
 * Takes still frames from an attached video and encodes single frames as JPEG. abtasten writes the
 * bytes to a temporary file, lets platform::VideoFrames read it at the times Videobilder plans,
 * and moves the pixels into its own result. The file is removed whether the call returns or
 * throws: by writeNew when the writing fails, by RemoveOnExit afterwards. Decoder errors leave as
 * Videobilder::Fehler.
 */
#include "Kelvane/models/MediaVideoFrameSampler.h"
#include "platform/image/ImageBands.h"
#include "platform/media/VideoFrames.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// Created exclusively and private; removed again when the write fails.
void writeNew(const fs::path& file, const Data& bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fs::filesystem_error("The video could not be stored", file,
                                   std::error_code(errno, std::generic_category()));
    std::size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from done; a call interrupted by
    // a signal is repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, since close and unlink may change errno. A write of 0 bytes sets no
            // errno, so EIO takes its place.
            int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(file.c_str());
            throw fs::filesystem_error("The video could not be stored", file,
                                       std::error_code(error, std::generic_category()));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so the file counts as stored only
    // after this.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(file.c_str());
        throw fs::filesystem_error("The video could not be stored", file,
                                   std::error_code(error, std::generic_category()));
    }
}

struct RemoveOnExit {
    fs::path file;
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
};

}  // namespace

Videobilder::Ergebnis MediaVideoFrameSampler::abtasten(const VideoAnhang& anhang, int kantenlaenge) {
    fs::path file = platform::TemporaryWork::path(platform::TemporaryWork::Kind::videoFrames,
                                                  "." + Videobilder::dateiendung(anhang.mimeType));
    writeNew(file, anhang.daten);
    // Set up only after writeNew: when O_EXCL meets a file that is already there, that file must
    // not be deleted here.
    RemoveOnExit remove{file};

    Videobilder::Ergebnis ergebnis;
    platform::VideoFrames::Result sampled;
    try {
        sampled = platform::VideoFrames::sample(
            file,
            [&](double dauer) {
                // The duration arrives only through this callback, so the count is worked out
                // here. It is the number asked for; bilder may end up shorter.
                ergebnis.anzahl = Videobilder::anzahl(dauer, anhang.frames, anhang.fps);
                return Videobilder::zeitpunkte(dauer, ergebnis.anzahl);
            },
            kantenlaenge);
    } catch (const platform::VideoError& error) {
        if (error.kind() == platform::VideoError::Case::noVideoTrack) throw Videobilder::Fehler::keineVideospur();
        throw Videobilder::Fehler::unlesbar();
    }
    if (sampled.frames.empty()) throw Videobilder::Fehler::unlesbar();
    ergebnis.dauer = sampled.duration;
    for (auto& frame : sampled.frames) {
        ergebnis.bilder.push_back({frame.width, frame.height, std::move(frame.rgb), frame.seconds});
    }
    return ergebnis;
}

std::optional<Data> MediaVideoFrameSampler::jpeg(const Videobilder::Bild& bild, double qualityFraction) {
    // 0.85 becomes 85; a value outside 0 to 1 is clamped first, so 1.7 gives 100.
    int quality = static_cast<int>(std::lround(std::clamp(qualityFraction, 0.0, 1.0) * 100));
    return platform::ImageBands::jpegFromRGB(bild.rgb, bild.breite, bild.height, quality);
}

}  // namespace kelvane
