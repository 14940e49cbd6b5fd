/*
 * Writes a text record with a stack trace when the process crashes, or on request when a thread is
 * stuck. install copies the folder and build line into fixed buffers and sets the handlers;
 * onCrash reads those buffers and builds its text by hand, because a crash may have left the heap
 * or a lock unusable. For a stuck thread, writeHangRecord sends a signal, onHangSample collects
 * the frames on that thread, and the asking thread writes the file.
 */
#include "platform/crash/CrashCapture.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

namespace kelvane::platform {
namespace {

constexpr int signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
char spoolFolder[2048];
char buildLine[256];
// A stack overflow leaves no room to run a handler on the normal stack, so the crash handler gets
// this one.
alignas(16) char alternateStack[65536];

// The stack of a stuck thread: its own signal handler fills it, the asking thread writes it.
const int hangSignal = SIGRTMIN + 2;
void* hangFrames[64];
// -1 means no sample yet; a value of 0 or more says that the frames are ready to read.
std::atomic<int> hangFrameCount{-1};
std::atomic<long> hangThread{0};

// Decimal or hexadecimal digits into `out`; returns the end.
char* number(char* out, unsigned long long value, unsigned base) {
    char digits[32];
    int n = 0;
    // Digits come out lowest first and are then copied in reverse: 255 in base 16 gives "ff". The
    // loop runs at least once so that 0 prints as "0". No terminator is written.
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value);
    while (n) *out++ = digits[--n];
    return out;
}

// Copies without the terminator and returns the new end, so calls can be chained; the caller must
// provide enough room.
char* text(char* out, const char* in) {
    while (*in) *out++ = *in++;
    return out;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped. An
        // error ends it silently.
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= std::size_t(n);
    }
}

void onCrash(int signal, siginfo_t* info, void*) {
    int savedErrno = errno;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long thread = ::syscall(SYS_gettid);
    // The extra 96 bytes must hold the slash, prefix, three numbers, separators, extension and
    // terminator; a longer prefix or extension has to fit in them.
    char name[sizeof spoolFolder + 96];
    char* end = text(name, spoolFolder);
    end = text(end, "/");
    end = text(end, CrashCapture::crashPrefix);
    end = number(end, (unsigned long long)now.tv_sec, 10);
    end = text(end, "-");
    end = number(end, (unsigned long long)::getpid(), 10);
    end = text(end, "-");
    end = number(end, (unsigned long long)thread, 10);
    end = text(end, CrashCapture::recordExtension);
    *end = '\0';
    // O_EXCL keeps an existing record from being overwritten, and mode 0600 keeps the record
    // private to the user.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The build line takes at most 255 bytes, which leaves enough for the labels and numbers.
        char head[512];
        char* h = text(head, "signal ");
        h = number(h, (unsigned long long)signal, 10);
        h = text(h, "\naddress 0x");
        h = number(h, (unsigned long long)(info ? info->si_addr : nullptr), 16);
        h = text(h, "\nthread ");
        h = number(h, (unsigned long long)thread, 10);
        h = text(h, "\nbuild ");
        h = text(h, buildLine);
        h = text(h, "\nframes\n");
        writeAll(fd, head, std::size_t(h - head));
        void* frames[64];
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    errno = savedErrno;
    // The handler was reset on entry: raised again, the signal ends the process as usual.
    ::raise(signal);
}

void onHangSample(int, siginfo_t*, void*) {
    int savedErrno = errno;
    hangThread.store(::syscall(SYS_gettid));
    // Stored last: the waiting thread takes this count as the sign that the frames and the thread
    // number are complete.
    hangFrameCount.store(::backtrace(hangFrames, 64));
    errno = savedErrno;
}

}  // namespace

bool CrashCapture::writeHangRecord(const std::filesystem::path& spool, const std::string& buildId, pthread_t thread,
                                   std::chrono::milliseconds wait) {
    static std::mutex one;
    // The sample buffers are shared, so one request runs at a time.
    std::lock_guard lock(one);
    static std::once_flag installed;
    std::call_once(installed, [] {
        void* warm[2];
        ::backtrace(warm, 2);
        struct sigaction action {};
        action.sa_sigaction = onHangSample;
        // SA_RESTART lets many interrupted system calls of the sampled thread resume rather than
        // fail with EINTR.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(hangSignal, &action, nullptr);
    });
    // Must come before the signal, or the count of an earlier sample would pass for the new one.
    hangFrameCount.store(-1);
    if (::pthread_kill(thread, hangSignal) != 0) return false;
    auto until = std::chrono::steady_clock::now() + wait;
    while (hangFrameCount.load() < 0) {
        // A thread that blocks the signal never answers; the time limit keeps the caller from
        // waiting with it.
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string name = std::string(hangPrefix) + std::to_string(now.tv_sec) + "-" + std::to_string(::getpid()) + "-" +
                       std::to_string(now.tv_nsec) + recordExtension;
    int fd = ::open((spool / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string head = "hang\nthread " + std::to_string(hangThread.load()) + "\nbuild " + buildId + "\nframes\n";
    writeAll(fd, head.data(), head.size());
    ::backtrace_symbols_fd(hangFrames, hangFrameCount.load(), fd);
    ::close(fd);
    return true;
}

bool CrashCapture::install(const std::filesystem::path& spool, const std::string& buildId) {
    const std::string& folder = spool.native();
    // The terminator needs a byte too: a path of 2047 bytes fits, one of 2048 is refused.
    if (folder.size() >= sizeof spoolFolder) return false;
    std::memcpy(spoolFolder, folder.c_str(), folder.size() + 1);
    std::size_t buildLength = std::min(buildId.size(), sizeof buildLine - 1);
    std::memcpy(buildLine, buildId.data(), buildLength);
    buildLine[buildLength] = '\0';

    static bool installed = false;
    // A later call still changes the folder and build line above, but the handlers are set once.
    if (installed) return true;
    installed = true;
    // backtrace loads libgcc on first use, which must not happen inside the handler.
    void* warm[2];
    ::backtrace(warm, 2);
    stack_t stack{};
    stack.ss_sp = alternateStack;
    // The alternate stack applies to the calling thread alone.
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    // SA_RESETHAND brings back the default action. The signal stays blocked while its handler
    // runs, so the one raised at the end of onCrash takes effect on return.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : signals) ::sigaction(signal, &action, nullptr);
    return true;
}

std::string CrashCapture::osDescription() {
    std::string description;
    utsname names{};
    if (::uname(&names) == 0) description = std::string(names.sysname) + " " + names.release;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=". Quotes are removed only as a pair, so a lone quote
        // mark stays.
        std::string value = line.substr(12);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        description += (description.empty() ? "" : ", ") + value;
    }
    return description.empty() ? "?" : description;
}

}  // namespace kelvane::platform
