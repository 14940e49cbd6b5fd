// Still frames of a video file (FFmpeg): at given times, upright, scaled to fit a square.
// Opened through the same guard as the audio decoder: local files in the usual containers.
#pragma once

#include "platform/errors/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::platform {

class VideoError : public Error {
public:
    enum class Case { noVideoTrack, unreadable };
    static VideoError noVideoTrack() { return VideoError(Case::noVideoTrack, "The file has no video track."); }
    static VideoError unreadable() { return VideoError(Case::unreadable, "The file could not be read as video."); }
    Case kind() const { return case_; }

private:
    VideoError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // 8 bits per channel, rows top to bottom
    double seconds = 0;             // the frame's own time
};

struct VideoFrames {
    //! Frames later than a requested time by more than this are not taken for it.
    static constexpr double tolerance = 0.5;

    struct Result {
        double duration = 0;
        std::vector<VideoFrame> frames;
    };
    //! Opens the file, reads its duration and decodes a frame for each time `times` gives
    //! for that duration: the first at or after the time, within `tolerance`, else none.
    //! Frames fit an `edge` square with the display aspect kept, never enlarged. Throws
    //! VideoError (unreadable file, no video track, duration not above 0).
    static Result sample(const std::filesystem::path& file, const std::function<std::vector<double>(double)>& times,
                         int edge);

    VideoFrames() = delete;
};

}  // namespace kelvane::platform
