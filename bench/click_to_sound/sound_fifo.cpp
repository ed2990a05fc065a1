/*
 * Measures when sound arrives: a reader thread drains the FIFO, stamps every read and groups reads
 * that come close together into bursts. The clicking thread calls awaitSilence(), then arm() with
 * its stamp, sends its input and calls awaitHeard(). The two threads share results through atomics
 * alone; the reader fills in the burst's fields first and stores soundNs_ last, so a nonzero
 * soundNs_ tells the waiter that they are set. heard() then works out from the burst's size and
 * the place of the sound in it whether the buffer was held for a period.
 */
#include "sound_fifo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

namespace {
// The writes of one device period come this close together; periods are ten times apart.
constexpr std::int64_t kBurstGapNs = 3'000'000;
// A pair is timed from the one before only if that came a couple of periods before.
constexpr std::int64_t kPreviousBurstWithinNs = 60'000'000;
}  // namespace

SoundFifo::SoundFifo(const std::string& path)
{
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    struct stat fifo {};
    if (fd_ < 0 || stopFd_ < 0 || fstat(fd_, &fifo) != 0) {
        std::fprintf(stderr, "cannot open the FIFO %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(2);
    }
    capacity_ = fcntl(fd_, F_GETPIPE_SZ);
    blockSize_ = fifo.st_blksize;
    reader_ = std::thread([this] { readAll(); });
}

SoundFifo::~SoundFifo()
{
    const std::uint64_t one = 1;
    // The reader never reads the eventfd, so it stays readable from here on and poll() returns
    // however late the reader gets to it. The join has to precede the closes, as the thread uses
    // both descriptors.
    if (write(stopFd_, &one, sizeof one) != sizeof one) std::perror("stopping the FIFO reader");
    reader_.join();
    close(fd_);
    close(stopFd_);
}

void SoundFifo::arm(std::int64_t clickNs)
{
    soundNs_.store(0, std::memory_order_relaxed);
    silentAfterClick_.store(0, std::memory_order_relaxed);
    // Stored last, with release: a reader that sees the new stamp also sees the two fields cleared
    // above.
    armedNs_.store(clickNs, std::memory_order_release);
}

std::optional<Heard> SoundFifo::awaitHeard(std::chrono::nanoseconds timeout) const
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (soundNs_.load(std::memory_order_acquire) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        // Polling adds nothing to the figures, which rest on the reader's own stamps.
        std::this_thread::sleep_for(200us);
    }
    // heard() needs the burst's full size. Taken at once, it might count only the first block of a
    // pair and miss that it was held.
    std::this_thread::sleep_for(std::chrono::nanoseconds(kCompleteAfterNs));
    return heard();
}

void SoundFifo::awaitSilence(std::chrono::nanoseconds quiet) const
{
    using namespace std::chrono_literals;
    while (monotonicNs() - lastSoundNs() < quiet.count()) std::this_thread::sleep_for(5ms);
}

Heard SoundFifo::heard() const
{
    Heard h;
    h.readNs = soundNs_.load(std::memory_order_acquire);
    h.madeNs = h.readNs;
    h.silentReads = silentAfterClick_.load(std::memory_order_relaxed);
    const std::int64_t burst = soundBurstNs_.load(std::memory_order_relaxed);
    const std::int64_t previous = soundPreviousBurstNs_.load(std::memory_order_relaxed);
    // Held means a burst of exactly two blocks with the sound in the first. With 4096-byte blocks
    // and a burst of 8192, a sound at byte 1000 waited a period, while one at byte 5000 belongs to
    // the buffer just made.
    h.held = soundBurstBytes_.load(std::memory_order_acquire) == 2 * blockSize_ &&
             soundBurstOffset_.load(std::memory_order_relaxed) < blockSize_ && previous != 0 &&
             burst - previous < kPreviousBurstWithinNs;
    // Pairs come two periods apart: with bursts read at 100 ms and 123.2 ms, the held buffer was
    // made at 111.6 ms.
    if (h.held) h.madeNs = previous + (burst - previous) / 2;
    return h;
}

void SoundFifo::readAll()
{
    // Samples are 4-byte floats; a read may end inside one, whose bytes then begin the next.
    alignas(float) static unsigned char buffer[1 << 16];
    std::size_t carried = 0;
    std::int64_t streamBytes = 0;                                   // read so far, carried bytes included
    std::int64_t burstNs = 0, previousBurstNs = 0, burstStart = 0;  // burstStart: its first byte in the stream
    bool inSoundBurst = false;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("poll on the FIFO");
            std::exit(2);
        }
        // Checked before the FIFO, so a steady flow of sound cannot put off the end.
        if (fds[1].revents) return;
        const ssize_t got = read(fd_, buffer + carried, sizeof buffer - carried);
        const std::int64_t now = monotonicNs();
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            std::perror("reading the FIFO");
            std::exit(2);
        }
        int left = 0;
        if (ioctl(fd_, FIONREAD, &left) == 0 && left > mostLeft_.load(std::memory_order_relaxed))
            mostLeft_.store(left, std::memory_order_relaxed);

        const std::int64_t lastRead = lastReadNs_.load(std::memory_order_relaxed);
        // The gap is measured from the last read, not from the burst's start, so a burst goes on
        // while reads follow within 3 ms of one another.
        if (lastRead == 0 || now - lastRead > kBurstGapNs) {
            previousBurstNs = burstNs;
            burstNs = now;
            burstStart = streamBytes;
            inSoundBurst = false;
        }
        const std::int64_t bufferStart = streamBytes - static_cast<std::int64_t>(carried);
        const std::size_t total = carried + static_cast<std::size_t>(got);
        // With 10 bytes at hand, 8 are compared and 2 are carried to the front for the next read.
        // With fewer than 4, all are carried and the read counts as silent.
        const std::size_t whole = total / sizeof(float) * sizeof(float);
        std::size_t firstSound = whole;
        for (std::size_t i = 0; i < whole; i += sizeof(float)) {
            float sample;
            std::memcpy(&sample, buffer + i, sizeof sample);
            // -0.0 is silence too: a fade-in's first gain times a negative sample.
            if (sample != 0.0f) {
                firstSound = i;
                break;
            }
        }
        const bool sound = firstSound < whole;
        carried = total - whole;
        std::memmove(buffer, buffer + whole, carried);
        streamBytes += got;

        bytes_.fetch_add(got, std::memory_order_relaxed);
        lastReadNs_.store(now, std::memory_order_release);
        if (sound) lastSoundNs_.store(now, std::memory_order_release);
        // The sound may already be published here; later reads of its burst still raise the size
        // until a new burst clears the flag.
        if (inSoundBurst) soundBurstBytes_.store(streamBytes - burstStart, std::memory_order_release);
        const std::int64_t armed = armedNs_.load(std::memory_order_acquire);
        if (armed == 0 || now < armed || soundNs_.load(std::memory_order_relaxed) != 0) continue;
        if (!sound) {
            silentAfterClick_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // Can be slightly negative: a sample begun by carried bytes starts up to 3 bytes before
        // the burst, and still falls in its first block.
        soundBurstOffset_.store(bufferStart + static_cast<std::int64_t>(firstSound) - burstStart,
                                std::memory_order_relaxed);
        soundBurstNs_.store(burstNs, std::memory_order_relaxed);
        soundPreviousBurstNs_.store(previousBurstNs, std::memory_order_relaxed);
        soundBurstBytes_.store(streamBytes - burstStart, std::memory_order_relaxed);
        inSoundBurst = true;
        soundNs_.store(now, std::memory_order_release);
    }
}
