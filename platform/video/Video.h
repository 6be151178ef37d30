// The video layer: one video file (any container and codec FFmpeg reads)
// decoded on the caller's thread, its first video stream's frames turned
// into 16-bit 5-6-5 pixels and scaled into a rectangle, its first sound
// stream resampled to 44100 Hz 16-bit stereo. The clock is whatever the
// caller passes in milliseconds; nothing here keeps time by itself.
//
// Files are hostile input: a stream without video, a picture without a
// positive size or over 4096 pixels a side is refused, and every call does
// a bounded amount of work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class VideoFile {
public:
    static constexpr int kMaxSide = 4096;
    static constexpr int kAudioRate = 44100;

    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // A file on disk (read through the file protocol only). Null when it
    // cannot be played; the reason goes to error.
    static std::unique_ptr<VideoFile> Open(const std::string& path, std::string* error = nullptr);
    // The same over bytes in memory (they are copied).
    static std::unique_ptr<VideoFile> OpenMemory(const uint8_t* data, size_t size, std::string* error = nullptr);

    // The picture's stored size.
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasSound() const { return audioStream_ >= 0; }
    // The stream's length in milliseconds as the container tells it (0 unknown).
    int64_t Duration() const { return duration_; }

    // Decodes up to the frame due at the media time (ms): the latest frame
    // whose time has come becomes the current one. True when the current
    // frame changed. Sound met on the way is queued.
    bool Advance(int64_t mediaMs);
    // The next frame becomes the current one, whatever its time; false at
    // the end.
    bool NextFrame();
    // The next picture decoded and dropped, nothing converted (what the
    // codec alone costs); false at the end.
    bool SkipFrame();
    // No frame is left to show (the last one may still be current).
    bool Ended() const { return ended_; }
    // The media time of the current frame (-1 before the first).
    int64_t FrameTime() const { return frameTime_; }
    bool HasFrame() const { return !frame565_.empty(); }
    // How many frames have become the current one since the file opened.
    int64_t FramesShown() const { return framesShown_; }
    // The current frame at its stored size, row after row.
    const std::vector<uint16_t>& Frame() const { return frame565_; }

    // Goes to the media time: the next Advance shows the frame due there.
    void Seek(int64_t mediaMs);

    // The current frame scaled into (left, top)-(right, bottom) of a 5-6-5
    // picture of width x height pixels whose rows are pitch bytes apart;
    // only what lies on the picture is written.
    void Draw(uint16_t* pixels, int width, int height, int pitch, int left, int top, int right, int bottom) const;

    // Takes up to frames queued stereo frames of sound into out (2 samples
    // each); the number taken.
    size_t ReadSound(int16_t* out, size_t frames);
    size_t QueuedSound() const { return sound_.size() / 2; }

    struct Impl;

private:
    VideoFile();
    bool Start(std::string* error);
    // One packet read and decoded; false at the end of the file.
    bool Pump();
    // The next picture decoded: 1, 0 at the end, -1 when the work of one
    // call ran out first.
    int TakeVideoFrame();
    void TakeSoundFrames();
    void ConvertFrame();

    std::unique_ptr<Impl> impl_;
    int width_ = 0, height_ = 0;
    int audioStream_ = -1;
    int64_t duration_ = 0;
    bool ended_ = false;
    bool fileEnded_ = false;
    int64_t frameTime_ = -1;
    int64_t framesShown_ = 0;
    int64_t nextTime_ = -1;   // time of the decoded frame waiting its turn, -1 none
    int64_t seekTarget_ = -1;  // frames before it are dropped after a seek
    std::vector<uint16_t> frame565_;
    std::vector<int16_t> sound_;
};

}  // namespace platform
