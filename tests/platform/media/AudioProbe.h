// What FFmpeg reads from an audio file: the codec, channels, rate and the length of its
// first audio stream.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::testing {

// Holds its own copy of the codec name, so it stays valid after the file is closed.
struct AudioProbe {
    std::string codec;
    int channels = 0;
    int sampleRate = 0;
    double seconds = 0;
};

inline std::optional<AudioProbe> probeAudio(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    // avformat_open_input frees the context itself when it fails, so returning here leaks nothing.
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<AudioProbe> probe;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            // The stream's duration counts ticks of its time base: 44100 ticks of 1/44100 s make 1
            // second. When it is unset, the container's duration is used, which counts in units of
            // AV_TIME_BASE.
            const AVStream* stream = format->streams[index];
            probe = AudioProbe{avcodec_get_name(stream->codecpar->codec_id), stream->codecpar->ch_layout.nb_channels,
                               stream->codecpar->sample_rate,
                               stream->duration != AV_NOPTS_VALUE ? stream->duration * av_q2d(stream->time_base)
                                                                  : format->duration / double(AV_TIME_BASE)};
        }
    }
    // Reached with or without a usable audio stream; in the latter case probe is still empty.
    avformat_close_input(&format);
    return probe;
}

}  // namespace kelvane::testing
