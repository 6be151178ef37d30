/*
 * Turns a run of equal-sized pictures, with sound or without, into the bytes of a video, and loads
 * such pictures from a folder. EncodeVideo checks its input, opens an encoder and a stream for the
 * pictures and one for the sound, then writes the header, the packets and the trailer in that
 * order. The muxer works on a scratch file, which is read back at the end. TEncoding owns the
 * FFmpeg objects, so an exception from Fail or Check releases what was made so far.
 */
#include "tools/kit/VideoWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <stdlib.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "tools/kit/PngImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kit {

namespace {

constexpr int kSoundBlock = 1024;  // sample frames per sound packet

// The text is a fragment without a full stop, since it is set between a fixed opening and a
// closing stop.
[[noreturn]] void Fail(const char* what) { throw Exception(AnsiString("Cannot encode the video: ") + what + "."); }

// FFmpeg reports errors as negative numbers; zero and positive results both pass as success. The
// code itself is dropped and the message is the caller's.
void Check(int result, const char* what) {
    if (result < 0) Fail(what);
}

// What one encoding holds, freed on every way out.
struct TEncoding {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* soundFrame = nullptr;
    // One packet serves both encoders in turn; Drain leaves it empty for the next use.
    AVPacket* packet = nullptr;
    std::string path;  // the scratch file the muxer writes and seeks in
    // The output is closed before its context is freed, as the context holds the pointer, and
    // before the scratch file is removed. Members still null are passed as they are, which the
    // FFmpeg free calls accept.
    ~TEncoding() {
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        if (!path.empty()) std::remove(path.c_str());
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_frame_free(&soundFrame);
        av_packet_free(&packet);
    }

    // Every packet the encoder has ready, into the file.
    void Drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            const int result = avcodec_receive_packet(codec, packet);
            // Neither result is a failure: EAGAIN means the encoder wants more input, EOF that a
            // flushed encoder has given its last packet.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            Check(result, "encoder failed");
            // The encoder counts in its own time base, but the muxer may have chosen another for
            // the stream when the header was written, so the times are converted here.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, so no unref is
            // needed before the next round.
            Check(av_interleaved_write_frame(format, packet), "cannot write a packet");
        }
    }
};

// Finds, sets up and opens an encoder; the caller owns the result. The setUp callback runs before
// avcodec_open2, because size, format, rate and flags must be in place by then.
AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* format, const std::function<void(AVCodecContext*)>& setUp) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) Fail("no encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) Fail("out of memory");
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    // Some containers want the codec's header once in the stream's parameters instead of among the
    // packets; the encoder must know this before it opens.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setUp(context);
    // The context has not reached a TEncoding yet, so it is freed by hand before the exception.
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        Fail("encoder set-up failed");
    }
    return context;
}

}  // namespace

std::vector<uint8_t> EncodeVideo(const std::vector<TArgbImage>& frames, const TPcmSound* sound,
                                 const TVideoOptions& options) {
    if (frames.empty()) Fail("no frames");
    const int width = frames[0].Width, height = frames[0].Height;
    if (width < 2 || height < 2 || width > 4096 || height > 4096) Fail("frame sides must be 2 to 4096");
    // One scaler and one frame, sized from the first picture, serve the whole run, so a different
    // size could not be converted.
    for (const TArgbImage& frame : frames)
        if (frame.Width != width || frame.Height != height) Fail("frames differ in size");
    if (options.Fps < 1 || options.Fps > 120) Fail("frame rate must be 1 to 120");
    // A sound without sample frames counts as no sound, and its format is then not checked.
    const bool withSound = sound && sound->Frames() > 0;
    if (withSound && (sound->Bits != 16 || sound->Channels < 1 || sound->Channels > 2 || sound->Rate < 8000 ||
                      sound->Rate > 192000))
        Fail("sound must be 16-bit, mono or stereo");

    TEncoding e;
    Check(avformat_alloc_output_context2(&e.format, nullptr, "avi", nullptr), "no AVI writer");
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ost-video-XXXXXX").string();
        // mkstemp creates the file and puts its real name into the pattern. The descriptor is
        // closed at once because FFmpeg opens the file by name; path is set after that, so the
        // destructor removes a file made here.
        const int fd = mkstemp(pattern.data());
        if (fd < 0) Fail("no scratch file");
        close(fd);
        e.path = pattern;
    }
    Check(avio_open(&e.format->pb, e.path.c_str(), AVIO_FLAG_WRITE), "cannot open the scratch file");

    e.video = OpenEncoder(AV_CODEC_ID_MPEG4, e.format, [&](AVCodecContext* c) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one picture, so a picture's index serves as its time stamp.
        c->time_base = AVRational{1, options.Fps};
        c->framerate = AVRational{options.Fps, 1};
        c->gop_size = options.Fps;
        c->max_b_frames = 0;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        // With the QSCALE flag the quantiser stays fixed instead of following a bit rate. It is
        // given in lambda units, 118 to a step: quality 4 becomes 472. Values outside 2 to 31 are
        // clamped, not refused.
        c->global_quality = FF_QP2LAMBDA * std::clamp(options.Quality, 2, 31);
    });
    AVStream* videoStream = avformat_new_stream(e.format, nullptr);
    if (!videoStream) Fail("out of memory");
    Check(avcodec_parameters_from_context(videoStream->codecpar, e.video), "stream set-up failed");
    videoStream->time_base = e.video->time_base;

    AVStream* soundStream = nullptr;
    if (withSound) {
        e.sound = OpenEncoder(AV_CODEC_ID_PCM_S16LE, e.format, [&](AVCodecContext* c) {
            c->sample_fmt = AV_SAMPLE_FMT_S16;
            c->sample_rate = int(sound->Rate);
            av_channel_layout_default(&c->ch_layout, int(sound->Channels));
            // One tick is one sample frame, so the count of frames already sent serves as the time
            // stamp.
            c->time_base = AVRational{1, int(sound->Rate)};
        });
        soundStream = avformat_new_stream(e.format, nullptr);
        if (!soundStream) Fail("out of memory");
        Check(avcodec_parameters_from_context(soundStream->codecpar, e.sound), "stream set-up failed");
        soundStream->time_base = e.sound->time_base;
    }
    // Both streams must exist by now, and no packet may be written earlier.
    Check(avformat_write_header(e.format, nullptr), "cannot write the header");

    e.packet = av_packet_alloc();
    e.frame = av_frame_alloc();
    e.soundFrame = av_frame_alloc();
    if (!e.packet || !e.frame || !e.soundFrame) Fail("out of memory");
    e.frame->format = AV_PIX_FMT_YUV420P;
    e.frame->width = width;
    e.frame->height = height;
    Check(av_frame_get_buffer(e.frame, 0), "out of memory");
    // A 32-bit ARGB word on a little-endian machine lies in memory as B, G, R, A, hence BGRA. The
    // target has no alpha, so transparency is lost.
    e.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                              SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!e.scaler) Fail("no colour conversion");

    const int64_t soundFrames = withSound ? sound->Frames() : 0;
    const int bytesPerFrame = withSound ? int(sound->BytesPerFrame()) : 0;
    int64_t soundDone = 0;
    // Sound up to the given sample frame, in blocks.
    auto writeSound = [&](int64_t until) {
        while (withSound && soundDone < std::min(until, soundFrames)) {
            const int n = int(std::min<int64_t>(kSoundBlock, soundFrames - soundDone));
            // The encoder may still hold the last block's buffer, so the frame lets go of it and
            // gets a new one. Unref also resets the fields, which is why they are set again for
            // each block.
            av_frame_unref(e.soundFrame);
            e.soundFrame->format = AV_SAMPLE_FMT_S16;
            e.soundFrame->sample_rate = int(sound->Rate);
            Check(av_channel_layout_copy(&e.soundFrame->ch_layout, &e.sound->ch_layout), "out of memory");
            e.soundFrame->nb_samples = n;
            Check(av_frame_get_buffer(e.soundFrame, 0), "out of memory");
            std::memcpy(e.soundFrame->data[0], sound->Data.data() + size_t(soundDone) * size_t(bytesPerFrame),
                        size_t(n) * size_t(bytesPerFrame));
            e.soundFrame->pts = soundDone;
            Check(avcodec_send_frame(e.sound, e.soundFrame), "sound encoder failed");
            e.Drain(e.sound, soundStream);
            soundDone += n;
        }
    };

    for (size_t i = 0; i < frames.size(); ++i) {
        // The encoder may still refer to the previous picture; this gives the frame a buffer of
        // its own before it is overwritten.
        Check(av_frame_make_writable(e.frame), "out of memory");
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(frames[i].Pixels.data())};
        const int strides[1] = {width * 4};
        sws_scale(e.scaler, source, strides, 0, height, e.frame->data, e.frame->linesize);
        e.frame->pts = int64_t(i);
        Check(avcodec_send_frame(e.video, e.frame), "video encoder failed");
        e.Drain(e.video, videoStream);
        // Sound follows up to the end of this picture, keeping the two interleaved. The limit is
        // worked out from the start each time, so rounding does not add up: 22050 Hz at 12
        // pictures gives 1837, then 3675.
        if (withSound) writeSound(int64_t(i + 1) * sound->Rate / options.Fps);
    }
    // Sound longer than the pictures is written out here; without sound the call does nothing.
    writeSound(soundFrames);
    // A null frame tells the encoder that the input has ended, so Drain can fetch what it held
    // back.
    Check(avcodec_send_frame(e.video, nullptr), "video encoder failed");
    e.Drain(e.video, videoStream);
    if (withSound) {
        Check(avcodec_send_frame(e.sound, nullptr), "sound encoder failed");
        e.Drain(e.sound, soundStream);
    }
    Check(av_write_trailer(e.format), "cannot finish the file");

    // Closing flushes buffered bytes to the file before it is read, and clears the pointer so that
    // the destructor does not close it again. The file is removed after the result has been built.
    avio_closep(&e.format->pb);
    return ReadFileBytes(e.path);
}

std::vector<TArgbImage> ReadVideoFrames(const AnsiString& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened sets the error and gives an empty loop; the check after the
    // loop turns it into an Exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(std::string(folder), error)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() && ext == ".png") names.push_back(entry.path().string());
    }
    if (error) throw Exception("Cannot read the folder " + folder + ".");
    // Directory order is unspecified, so the names are sorted. They compare as text: "10.png"
    // comes before "2.png", so numbers need leading zeros.
    std::sort(names.begin(), names.end());
    std::vector<TArgbImage> frames;
    for (const std::string& name : names) frames.push_back(ReadPng(name));
    if (frames.empty()) throw Exception("No .png frames in " + folder + ".");
    return frames;
}

}  // namespace kit
