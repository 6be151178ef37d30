#include "engine/Data/SharedRead.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/Data/Cipher.h"
#include "platform/Streams.h"

namespace Data {

// A destination a few bytes past its source's place makes every load of the
// kernel's copy wait on the stores before it (ten times slower at worst), so
// the bytes go up to 63 bytes above their place and are deciphered down; the
// last bytes, which would not fit, go to a small tail read in the same call.
int64_t ReadPlaced(const TFileHandle& file, uint8_t* out, int64_t count, int64_t absolute, uint32_t key) {
    int64_t done = 0;
    while (done < count) {
        uint8_t* at = out + done;
        const int64_t where = absolute + done;
        const size_t want = static_cast<size_t>(count - done);
        size_t shift = static_cast<size_t>((static_cast<uint64_t>(where) - reinterpret_cast<uintptr_t>(at)) & 63);
        if (shift >= want) shift = 0;
        uint8_t tail[64];
        const int64_t got = file.ReadAt(where, at + shift, want - shift, tail, shift);
        if (got <= 0) break;
        const size_t moved = std::min(static_cast<size_t>(got), want - shift);
        DecipherCopy(at, at + shift, moved, static_cast<uint64_t>(where), key);
        DecipherCopy(at + moved, tail, static_cast<size_t>(got) - moved, static_cast<uint64_t>(where) + moved, key);
        done += got;
    }
    return done;
}

namespace {

inline void Pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// A piece's wait before the caller sleeps: about as long as the helper takes
// for one piece.
constexpr int kSpinsBeforeSleep = 2000;

class THelper {
public:
    THelper() {
        try {
            thread_ = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
            // No second thread: every read is read alone.
        }
    }

    ~THelper() {
        if (!thread_.joinable()) return;
        stop_.store(true, std::memory_order_release);
        posted_.fetch_add(1, std::memory_order_release);
        posted_.notify_one();
        thread_.join();
    }

    THelper(const THelper&) = delete;
    THelper& operator=(const THelper&) = delete;

    bool Read(const TFileHandle& file, uint8_t* out, int64_t count, int64_t absolute, uint32_t key, int64_t& got) {
        const int64_t pieces = (count + kSharedReadPiece - 1) / kSharedReadPiece;
        if (count <= 0 || pieces > 0xFFFF || !thread_.joinable()) return false;
        std::unique_lock<std::mutex> lock(busy_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        job_ = {&file, out, count, absolute, key};
        finished_.store(0, std::memory_order_relaxed);
        end_.store(count, std::memory_order_relaxed);
        ++generation_;
        claim_.store(uint64_t{generation_} << 32 | static_cast<uint64_t>(pieces) << 16, std::memory_order_release);
        posted_.fetch_add(1, std::memory_order_release);
        posted_.notify_one();
        Take();
        // Wait only for the pieces the helper holds.
        for (int spins = 0;; ++spins) {
            const int32_t done = finished_.load(std::memory_order_acquire);
            if (done >= pieces) break;
            if (spins < kSpinsBeforeSleep)
                Pause();
            else
                finished_.wait(done, std::memory_order_acquire);
        }
        got = end_.load(std::memory_order_relaxed);
        return true;
    }

    uint64_t PiecesRead() const { return helped_.load(std::memory_order_relaxed); }

private:
    struct TJob {
        const TFileHandle* file;
        uint8_t* out;
        int64_t count, absolute;
        uint32_t key;
    };

    // Takes pieces of the posted read until none is left; gives how many.
    uint64_t Take() {
        uint64_t taken = 0;
        uint64_t claim = claim_.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t next = claim & 0xFFFF, pieces = (claim >> 16) & 0xFFFF;
            if (next >= pieces) return taken;
            if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                continue;
            // The piece is ours: the read it belongs to stays posted until it is finished.
            const int64_t from = static_cast<int64_t>(next) * kSharedReadPiece;
            const int64_t length = std::min(kSharedReadPiece, job_.count - from);
            const int64_t got = ReadPlaced(*job_.file, job_.out + from, length, job_.absolute + from, job_.key);
            if (got < length) {
                int64_t end = end_.load(std::memory_order_relaxed);
                while (from + got < end && !end_.compare_exchange_weak(end, from + got, std::memory_order_relaxed)) {
                }
            }
            ++taken;
            finished_.fetch_add(1, std::memory_order_release);
            finished_.notify_one();
            claim = claim_.load(std::memory_order_acquire);
        }
    }

    void Serve() {
        uint32_t seen = 0;
        for (;;) {
            posted_.wait(seen, std::memory_order_acquire);
            seen = posted_.load(std::memory_order_acquire);
            if (stop_.load(std::memory_order_acquire)) return;
            helped_.fetch_add(Take(), std::memory_order_relaxed);
        }
    }

    std::mutex busy_;                  // held by the thread whose read is posted
    std::atomic<uint32_t> posted_{0};  // counts posted reads; the helper sleeps on it
    std::atomic<uint64_t> claim_{0};   // generation << 32 | pieces << 16 | next piece
    std::atomic<int32_t> finished_{0};  // pieces of the posted read done
    std::atomic<int64_t> end_{0};       // where the first short piece ended
    std::atomic<uint64_t> helped_{0};
    std::atomic<bool> stop_{false};
    uint32_t generation_ = 0;
    TJob job_{};
    std::thread thread_;
};

THelper& Helper() {
    static THelper helper;
    return helper;
}

}  // namespace

bool ReadShared(const TFileHandle& file, uint8_t* out, int64_t count, int64_t absolute, uint32_t key, int64_t& got) {
    return Helper().Read(file, out, count, absolute, key, got);
}

uint64_t PiecesReadByHelper() { return Helper().PiecesRead(); }

}  // namespace Data
