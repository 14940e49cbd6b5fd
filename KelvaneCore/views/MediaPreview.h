// The toolkit-free rules of the media preview: which files get the video player (by the
// lower-cased extension) and how a time reads in the audio bar.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

struct MediaPreview {
    //! Whether the lower-cased extension of `path` counts as video; everything else, no
    //! extension included, gets the audio bar.
    static bool isVideo(std::string_view path);
    //! "m:ss" of the nearest whole second, minutes counting on past 59; "0:00" for a time
    //! that is not finite.
    static std::string timeText(double seconds);
};

}  // namespace kelvane
