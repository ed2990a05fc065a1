#pragma once
// The program's sound as SDL's disk driver writes it into a FIFO, read as it comes by a thread
// that does nothing else, each read stamped on CLOCK_MONOTONIC.
//
// The driver hands one device buffer of float samples to a stdio stream, then sleeps a period.
// A full pipe would block that write and hold the device back, so the reader only reads, stamps
// and compares with zero, and keeps what the clicking thread asks for in atomics. The FIFO is held
// open for reading and writing: the driver's open never waits for a reader, and the reader sees no
// end of file when the device closes for idleness and opens again.
//
// The stream's buffer is the FIFO's block size (glibc takes st_blksize). A device buffer of exactly
// that size, written into the empty stream buffer, stays there until the next period's write
// flushes it with the new buffer behind it: every other buffer reaches the FIFO a period late, two
// at a time. A sound device has no such hold, so a buffer that came first in such a pair is timed
// from the period that made it, the midpoint of the pair before and this one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// When the first sound after a click was made and read.
struct Heard {
    std::int64_t readNs = 0;  // the read that held it
    std::int64_t madeNs = 0;  // the device period that made it: readNs, or a period earlier if held
    bool held = false;        // it waited in the stream's buffer for a period
    int silentReads = 0;      // reads of silence between the click and it
};

class SoundFifo {
public:
    // Opens path (an existing FIFO) and starts reading; exits the process with a message if it
    // cannot.
    explicit SoundFifo(const std::string& path);
    ~SoundFifo();
    SoundFifo(const SoundFifo&) = delete;
    SoundFifo& operator=(const SoundFifo&) = delete;

    // From now on, the first read at or after clickNs that holds a sample other than zero is
    // kept for awaitHeard().
    void arm(std::int64_t clickNs);
    // Waits up to timeout for that read, then for the writes that came with it to be read too;
    // what was heard, or nothing if no sound came in time.
    std::optional<Heard> awaitHeard(std::chrono::nanoseconds timeout) const;
    // Waits until the last read with sound is at least this old (a fade-out has ended).
    void awaitSilence(std::chrono::nanoseconds quiet) const;

    // The stamp of the last read with sound, and of the last read of any kind (0: none yet).
    std::int64_t lastSoundNs() const { return lastSoundNs_.load(std::memory_order_acquire); }
    std::int64_t lastReadNs() const { return lastReadNs_.load(std::memory_order_acquire); }
    // The most bytes found still waiting in the pipe right after a read (0 while the reader
    // keeps up), and the pipe's capacity, at which the driver's write would block.
    int mostBytesLeft() const { return mostLeft_.load(std::memory_order_relaxed); }
    int capacity() const { return capacity_; }
    std::int64_t bytesRead() const { return bytes_.load(std::memory_order_relaxed); }

private:
    void readAll();
    Heard heard() const;

    // After the first read with sound, the writes that came with it have been read this later.
    static constexpr std::int64_t kCompleteAfterNs = 5'000'000;

    int fd_ = -1;
    int stopFd_ = -1;  // an eventfd: tells the reader to end
    int capacity_ = 0;
    std::int64_t blockSize_ = 0;
    std::atomic<std::int64_t> armedNs_{0};
    // Of the first sound after the click: written by the reader before soundNs_.
    std::atomic<std::int64_t> soundNs_{0};
    std::atomic<int> silentAfterClick_{0};
    std::atomic<std::int64_t> soundBurstOffset_{0};  // its first sample's byte in its burst
    std::atomic<std::int64_t> soundBurstNs_{0};      // its burst's first read
    std::atomic<std::int64_t> soundPreviousBurstNs_{0};
    std::atomic<std::int64_t> soundBurstBytes_{0};  // grows while the burst goes on
    std::atomic<std::int64_t> lastSoundNs_{0};
    std::atomic<std::int64_t> lastReadNs_{0};
    std::atomic<int> mostLeft_{0};
    std::atomic<std::int64_t> bytes_{0};
    std::thread reader_;
};

// CLOCK_MONOTONIC in nanoseconds: the clock of both the click and the reads.
std::int64_t monotonicNs();
