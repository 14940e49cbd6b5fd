// Recordings for the media tests, made on the spot: the real-speech sample of
// pocketsphinx-testdata wrapped in a WAV header, synthetic speech from espeak-ng and
// short videos from ffmpeg. Tools run with an argument list, never through a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace kelvane::testing {

//! Runs a tool and waits; true when it ended with status 0.
inline bool runTool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline const std::filesystem::path goForwardSample = "/usr/share/pocketsphinx/test/data/goforward.raw";

//! Headerless 16 kHz mono PCM wrapped as a WAV file.
inline void wrapRawAsWav(const std::filesystem::path& raw, const std::filesystem::path& wav, int rate = 16000) {
    std::ifstream in(raw, std::ios::binary);
    std::string pcm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string header;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        for (int i = 0; i < 2; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    header += "RIFF";
    put32(static_cast<std::uint32_t>(36 + pcm.size()));
    header += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * 2));
    put16(2);
    put16(16);
    header += "data";
    put32(static_cast<std::uint32_t>(pcm.size()));
    std::ofstream out(wav, std::ios::binary);
    out << header << pcm;
}

//! Synthetic speech (22.05 kHz) from espeak-ng.
inline bool speak(const std::string& text, const std::filesystem::path& wav) {
    return runTool({"espeak-ng", "-w", wav.string(), text});
}

//! A short video: test picture, with the sound of `audio` when given.
inline bool makeVideo(const std::filesystem::path& video, const std::filesystem::path& audio = {}) {
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=2"};
    if (!audio.empty()) {
        args.insert(args.end(), {"-i", audio.string(), "-c:a", "aac", "-ac", "2", "-ar", "44100", "-shortest"});
    }
    args.insert(args.end(), {"-c:v", "mpeg4", "-f", "mp4", video.string()});
    return runTool(args);
}

}  // namespace kelvane::testing
