/*
 * Plays a media file, from disk or from memory, by decoding it with the FFmpeg libraries into
 * RGB565 pictures and interleaved 16-bit stereo sound. Open and OpenMemory set up the input and
 * hand over to Start, which opens the decoders. Advance, NextFrame and SkipFrame then pull
 * pictures through TakeVideoFrame, which calls Pump for more packets when the decoder runs short.
 * Pump also queues the sound it meets, so ReadSound finds only what pulling pictures has brought
 * in. One decoded picture at a time waits in Impl, with its time in nextTime_; -1 there means none
 * is waiting.
 */
#include "platform/video/Video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {
constexpr int kMemoryBlock = 32768;
// Work done by one call, so that no file holds the caller for long.
constexpr int kPacketsPerCall = 4096;
constexpr int kFramesPerAdvance = 250;
// Sound kept for the caller: 10 s; older samples go.
constexpr size_t kMaxQueuedSamples = size_t(VideoFile::kAudioRate) * 2 * 10;

struct MemorySource {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<MemorySource*>(opaque);
    // SeekMemory keeps position within 0 to the size, so this subtraction cannot wrap.
    const size_t left = source->bytes.size() - source->position;
    const size_t n = std::min(left, size_t(size > 0 ? size : 0));
    // FFmpeg expects the end of the data as AVERROR_EOF, not as a count of zero.
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, source->bytes.data() + source->position, n);
    source->position += n;
    return int(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<MemorySource*>(opaque);
    const int64_t size = int64_t(source->bytes.size());
    // With this flag FFmpeg asks for the total size, and the position must not move.
    if (whence & AVSEEK_SIZE) return size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(source->position); break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    // Bounding offset first keeps the sum below from overflowing: base lies in 0 to size, so the
    // target lies between -size and twice size.
    if (offset > size || offset < -size) return -1;
    const int64_t target = base + offset;
    if (target < 0 || target > size) return -1;
    source->position = size_t(target);
    return target;
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Rescales a stream time to milliseconds: 90000 in units of 1/90000 s gives 1000. TakeVideoFrame
// takes a negative result as no usable time.
int64_t ToMs(int64_t ts, AVRational base) {
    if (ts == AV_NOPTS_VALUE || base.den == 0) return -1;
    return av_rescale_q(ts, base, AVRational{1, 1000});
}

}  // namespace

// Owns the FFmpeg objects. Each pointer starts null and the free functions accept null, so a
// set-up that fails halfway is cleaned up by the same destructor.
struct VideoFile::Impl {
    MemorySource memory;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;       // the decoded frame waiting its turn
    AVFrame* soundFrame = nullptr;
    int videoStream = -1;
    int64_t lastTime = -1;          // time of the last decoded picture
    int64_t frameStep = 40;         // ms per frame when a picture carries no time

    ~Impl() {
        av_frame_free(&frame);
        av_frame_free(&soundFrame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        swr_free(&resampler);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        // Only OpenMemory sets io. It goes after the format context that reads through it, and its
        // buffer is freed through io because FFmpeg may have replaced the block first given to it.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

VideoFile::VideoFile() : impl_(std::make_unique<Impl>()) {
    // What a damaged file makes the libraries say is no message for the
    // player; the reason comes back through Open's error.
    av_log_set_level(AV_LOG_QUIET);
}
VideoFile::~VideoFile() = default;

std::unique_ptr<VideoFile> VideoFile::Open(const std::string& path, std::string* error) {
    std::unique_ptr<VideoFile> file(new VideoFile);
    Impl& d = *file->impl_;
    AVDictionary* options = nullptr;
    // A file names no other file, no network address and no program to run.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int result = avformat_open_input(&d.format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        if (error) *error = ErrorText(result);
        return nullptr;
    }
    if (!file->Start(error)) return nullptr;
    return file;
}

std::unique_ptr<VideoFile> VideoFile::OpenMemory(const uint8_t* data, size_t size, std::string* error) {
    std::unique_ptr<VideoFile> file(new VideoFile);
    Impl& d = *file->impl_;
    // The bytes are copied, so the caller may release data after the call. The AVIO context keeps
    // a pointer to d.memory, which lives as long as Impl.
    d.memory.bytes.assign(data, data + size);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMemoryBlock));
    if (!buffer) return nullptr;
    d.io = avio_alloc_context(buffer, kMemoryBlock, 0, &d.memory, ReadMemory, nullptr, SeekMemory);
    if (!d.io) {
        // The context takes over the buffer only when its creation succeeds; until then ~Impl
        // knows nothing of it.
        av_free(buffer);
        return nullptr;
    }
    d.format = avformat_alloc_context();
    if (!d.format) return nullptr;
    d.format->pb = d.io;
    // Marks pb as the caller's, so closing the input leaves it for ~Impl to free.
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "", 0);
    const int result = avformat_open_input(&d.format, nullptr, nullptr, &options);
    av_dict_free(&options);
    // On failure FFmpeg has already freed the format context and set d.format to null, so ~Impl
    // does not free it again.
    if (result < 0) {
        if (error) *error = ErrorText(result);
        return nullptr;
    }
    if (!file->Start(error)) return nullptr;
    return file;
}

bool VideoFile::Start(std::string* error) {
    Impl& d = *impl_;
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    int result = avformat_find_stream_info(d.format, nullptr);
    if (result < 0) return fail(ErrorText(result));
    d.videoStream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d.videoStream < 0) return fail("no video stream");
    AVStream* stream = d.format->streams[d.videoStream];
    const AVCodecParameters* par = stream->codecpar;
    // Checked before a decoder is opened, and it bounds the picture buffer that ConvertFrame sizes
    // from these numbers.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide)
        return fail("picture size out of range");
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return fail("no decoder");
    d.video = avcodec_alloc_context3(codec);
    if (!d.video || avcodec_parameters_to_context(d.video, par) < 0) return fail("decoder set-up failed");
    d.video->thread_count = 1;
    if ((result = avcodec_open2(d.video, codec, nullptr)) < 0) return fail(ErrorText(result));
    // The size is fixed here for the whole file: ConvertFrame and Draw count on it, and
    // TakeVideoFrame drops pictures of another size.
    width_ = par->width;
    height_ = par->height;
    const AVRational rate = av_guess_frame_rate(d.format, stream, nullptr);
    // 25 frames per second give 40 ms, and 30000/1001 gives 33. The lower bound of 1 keeps made-up
    // times moving forward at very high rates.
    if (rate.num > 0 && rate.den > 0) d.frameStep = std::clamp<int64_t>(av_rescale(1000, rate.den, rate.num), 1, 1000);

    const int audio = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, d.videoStream, nullptr, 0);
    if (audio >= 0) {
        const AVCodecParameters* apar = d.format->streams[audio]->codecpar;
        const AVCodec* acodec = avcodec_find_decoder(apar->codec_id);
        AVCodecContext* context = acodec ? avcodec_alloc_context3(acodec) : nullptr;
        if (context && avcodec_parameters_to_context(context, apar) >= 0 && avcodec_open2(context, acodec, nullptr) >= 0 &&
            context->sample_rate > 0 && context->ch_layout.nb_channels > 0) {
            // Set only once the decoder is open and its format usable, so elsewhere a non-null
            // d.audio is test enough for sound.
            d.audio = context;
            audioStream_ = audio;
        } else {
            avcodec_free_context(&context);  // the picture plays without its sound
        }
    }
    // FFmpeg counts the duration in microseconds, so 5000000 becomes 5000 ms. An unknown duration
    // is negative and leaves duration_ alone.
    if (d.format->duration > 0) duration_ = d.format->duration / (AV_TIME_BASE / 1000);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.soundFrame = av_frame_alloc();
    if (!d.packet || !d.frame || !d.soundFrame) return fail("out of memory");
    return true;
}

// Reads one packet and passes it to its decoder; false means that the file has ended. A read error
// counts as the end too.
bool VideoFile::Pump() {
    Impl& d = *impl_;
    if (fileEnded_) return false;
    const int result = av_read_frame(d.format, d.packet);
    if (result < 0) {
        // The decoders give up what they hold.
        fileEnded_ = true;
        // A null packet puts the decoder into draining: it returns the pictures it still holds and
        // then reports the end, which TakeVideoFrame waits for.
        avcodec_send_packet(d.video, nullptr);
        if (d.audio) {
            avcodec_send_packet(d.audio, nullptr);
            TakeSoundFrames();
        }
        return false;
    }
    if (d.packet->stream_index == d.videoStream) {
        // TakeVideoFrame calls Pump after the decoder has asked for input, so there is room for
        // the packet. One that cannot be decoded is passed over.
        avcodec_send_packet(d.video, d.packet);
    } else if (d.audio && d.packet->stream_index == audioStream_) {
        if (avcodec_send_packet(d.audio, d.packet) >= 0) TakeSoundFrames();
    }
    // Packets of other streams are released here as well; the same AVPacket serves for each read.
    av_packet_unref(d.packet);
    return true;
}

void VideoFile::TakeSoundFrames() {
    Impl& d = *impl_;
    // The decoder is emptied after each packet, so that it can accept the next one.
    while (avcodec_receive_frame(d.audio, d.soundFrame) >= 0) {
        AVFrame* f = d.soundFrame;
        if (f->nb_samples > 0 && f->sample_rate > 0 && f->ch_layout.nb_channels > 0) {
            // Made from the first usable frame, whose real layout, format and rate are known by
            // then. If that fails the pointer is null again, so the next frame makes a new
            // attempt.
            if (!d.resampler) {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                if (swr_alloc_set_opts2(&d.resampler, &stereo, AV_SAMPLE_FMT_S16, kAudioRate, &f->ch_layout,
                                        AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                    swr_init(d.resampler) < 0) {
                    swr_free(&d.resampler);
                }
            }
            if (d.resampler) {
                // An upper bound that includes samples held back inside the resampler; n below is
                // the number really written, and only those are queued.
                const int64_t out = swr_get_out_samples(d.resampler, f->nb_samples);
                if (out > 0 && out < int64_t(kMaxQueuedSamples)) {
                    std::vector<int16_t> block(size_t(out) * 2);
                    uint8_t* target = reinterpret_cast<uint8_t*>(block.data());
                    const int n = swr_convert(d.resampler, &target, int(out), const_cast<const uint8_t**>(f->extended_data),
                                              f->nb_samples);
                    if (n > 0) sound_.insert(sound_.end(), block.begin(), block.begin() + ptrdiff_t(n) * 2);
                }
                // Both sizes are even, so whole left and right pairs are removed and the channels
                // do not swap.
                if (sound_.size() > kMaxQueuedSamples)
                    sound_.erase(sound_.begin(), sound_.begin() + ptrdiff_t(sound_.size() - kMaxQueuedSamples));
            }
        }
        av_frame_unref(f);
    }
}

// Returns 1 with a picture in d.frame and its time in nextTime_, 0 when no more will come, and -1
// when the packet budget ran out and a later call can go on.
int VideoFile::TakeVideoFrame() {
    Impl& d = *impl_;
    for (int packets = 0; packets < kPacketsPerCall; ++packets) {
        const int result = avcodec_receive_frame(d.video, d.frame);
        if (result >= 0) {
            if (d.frame->width != width_ || d.frame->height != height_) {
                // A picture that changes its size mid-stream is not shown.
                av_frame_unref(d.frame);
                continue;
            }
            int64_t time = ToMs(d.frame->best_effort_timestamp, d.format->streams[d.videoStream]->time_base);
            // Times must strictly increase. A picture with no time, or one not after the last,
            // gets the last time plus one step: after 80 with a step of 40 it becomes 120. The
            // first such picture gets 0.
            if (time < 0 || time <= d.lastTime) time = d.lastTime < 0 ? 0 : d.lastTime + d.frameStep;
            d.lastTime = time;
            nextTime_ = time;
            return 1;
        }
        // AVERROR(EAGAIN) means that the decoder wants another packet; the drained end and
        // decoding errors both finish the video.
        if (result != AVERROR(EAGAIN)) return 0;
        // Once the file has ended the decoder was told so and runs dry.
        Pump();
    }
    return -1;
}

void VideoFile::ConvertFrame() {
    Impl& d = *impl_;
    AVFrame* f = d.frame;
    // The context is reused until the pixel format changes. Source and target have the same size,
    // so point sampling is enough: only the pixel format is converted.
    d.scaler = sws_getCachedContext(d.scaler, width_, height_, AVPixelFormat(f->format), width_, height_,
                                    AV_PIX_FMT_RGB565LE, SWS_POINT, nullptr, nullptr, nullptr);
    // The previous picture stays in frame565_.
    if (!d.scaler) return;
    frame565_.resize(size_t(width_) * size_t(height_));
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(frame565_.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {width_ * 2, 0, 0, 0};
    sws_scale(d.scaler, f->data, f->linesize, 0, height_, planes, strides);
}

// Takes each picture due by mediaMs in turn, so the latest due one remains in frame565_. True
// means that at least one was taken, even if the video ended in the same call.
bool VideoFile::Advance(int64_t mediaMs) {
    Impl& d = *impl_;
    if (ended_) return false;
    bool changed = false;
    for (int frames = 0; frames < kFramesPerAdvance; ++frames) {
        if (nextTime_ < 0) {
            const int taken = TakeVideoFrame();
            if (taken < 0) break;  // more next time
            if (taken == 0) {
                ended_ = true;
                break;
            }
        }
        // After a seek the frames before the target only pass through.
        if (seekTarget_ >= 0 && nextTime_ + d.frameStep <= seekTarget_) {
            av_frame_unref(d.frame);
            nextTime_ = -1;
            continue;
        }
        // Not due yet: the picture and nextTime_ are kept for a later call.
        if (nextTime_ > mediaMs) break;
        seekTarget_ = -1;
        ConvertFrame();
        frameTime_ = nextTime_;
        ++framesShown_;
        av_frame_unref(d.frame);
        nextTime_ = -1;
        changed = true;
    }
    return changed;
}

bool VideoFile::NextFrame() {
    if (ended_) return false;
    if (nextTime_ < 0) {
        const int taken = TakeVideoFrame();
        if (taken < 0) return false;
        if (taken == 0) {
            ended_ = true;
            return false;
        }
    }
    // Passing the waiting picture's own time shows no more than that one, because the times after
    // it are greater.
    return Advance(nextTime_);
}

// Drops the next picture without converting it, so frame565_ and frameTime_ keep the one shown
// before. It is still decoded, since later pictures may be built on it.
bool VideoFile::SkipFrame() {
    if (ended_) return false;
    if (nextTime_ < 0) {
        const int taken = TakeVideoFrame();
        if (taken <= 0) {
            // Only 0 is the end; after -1 the caller may try again.
            ended_ = taken == 0;
            return false;
        }
    }
    av_frame_unref(impl_->frame);
    nextTime_ = -1;
    return true;
}

void VideoFile::Seek(int64_t mediaMs) {
    Impl& d = *impl_;
    if (mediaMs < 0) mediaMs = 0;
    const AVRational base = d.format->streams[d.videoStream]->time_base;
    const int64_t ts = av_rescale_q(mediaMs, AVRational{1, 1000}, base);
    // Aims at a key frame at or before the target, since decoding can only start there; Advance
    // then drops the pictures in between.
    av_seek_frame(d.format, d.videoStream, ts, AVSEEK_FLAG_BACKWARD);
    // Removes pictures from the old position and also ends draining, without which a decoder that
    // had reached the end would accept no packets.
    avcodec_flush_buffers(d.video);
    if (d.audio) avcodec_flush_buffers(d.audio);
    av_frame_unref(d.frame);
    sound_.clear();
    nextTime_ = -1;
    // Otherwise the smaller times after a seek backwards would be taken as out of order and
    // replaced.
    d.lastTime = -1;
    seekTarget_ = mediaMs;
    ended_ = false;
    fileEnded_ = false;
}

// Scales the picture to the rectangle and clips it to the width by height surface; pitch is in
// bytes. Nothing is drawn before the first converted picture or for an empty rectangle.
void VideoFile::Draw(uint16_t* pixels, int width, int height, int pitch, int left, int top, int right,
                     int bottom) const {
    if (frame565_.empty() || right <= left || bottom <= top) return;
    const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
    const int x0 = std::max(left, 0), x1 = std::min(right, width);
    const int y0 = std::max(top, 0), y1 = std::min(bottom, height);
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<int> columns(size_t(x1 - x0));
    // Source columns are worked out once and reused for each row. They count from left, not from
    // the clipped x0, so clipping does not shift the picture: 320 pixels drawn 640 wide from left
    // = -100 start at column (100 * 320 + 160) / 640 = 50.
    for (int x = x0; x < x1; ++x) columns[size_t(x - x0)] = int((int64_t(x - left) * width_ + width_ / 2) / w);
    for (int y = y0; y < y1; ++y) {
        const int64_t sy = std::min<int64_t>((int64_t(y - top) * height_ + height_ / 2) / h, height_ - 1);
        const uint16_t* source = frame565_.data() + size_t(sy) * size_t(width_);
        uint16_t* row = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch);
        for (int x = x0; x < x1; ++x) row[x] = source[std::min(columns[size_t(x - x0)], width_ - 1)];
    }
}

// Hands over queued sound, oldest first, and returns the number of left and right pairs copied,
// which may be fewer than asked. It decodes nothing, and out needs room for two samples per frame.
size_t VideoFile::ReadSound(int16_t* out, size_t frames) {
    const size_t n = std::min(frames, sound_.size() / 2);
    if (n == 0) return 0;
    std::memcpy(out, sound_.data(), n * 2 * sizeof(int16_t));
    sound_.erase(sound_.begin(), sound_.begin() + ptrdiff_t(n * 2));
    return n;
}

}  // namespace platform
