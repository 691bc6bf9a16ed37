/*
 * Encodes pictures into an MP4 file through FFmpeg's libraries. Open sets up the Encoder bundle
 * (muxer, codec, stream, one reused frame and packet), fixes the movie's size and writes the
 * header. Each Add converts a picture into that frame with swscale and encodes it with the next
 * timestamp, and Finish drains the encoder, writes the trailer and closes the file. A failure
 * after the file exists goes through Fail, which drops the Encoder and deletes the file, and the
 * destructor does the same for an unfinished movie, so calls run Open, then Add any number of
 * times, then Finish.
 */
#include "corvane/export/movie_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace corvane {

struct MovieFile::Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The timestamp of the next picture in frames, which is also the count of pictures added.
    std::int64_t next = 0;
    // True only between a successful avio_open and the close in Finish.
    bool fileOpen = false;

    // Frees whatever Open managed to set up; the output file is closed only while fileOpen says it
    // is open.
    ~Encoder() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends a frame (nothing: the end) and writes the packets that come
    // out; false when the file cannot take them.
    bool Encode(const AVFrame* picture) {
        if (avcodec_send_frame(codec, picture) < 0) return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input, and EOF follows the flush, so both end
            // the loop without error.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            // Each picture lasts one frame: without it the last one would
            // last nothing and players would leave it out.
            packet->duration = 1;
            // The packet is converted from the codec's 1/fps time base to the stream's, which the
            // muxer may change when it writes the header.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

namespace {

// A side of 301 gives lround(150.5) = 151, so 302, and a side of 1 gives 2; 4:2:0 pictures need
// even sides.
int Even(double side) {
    return std::max(2, int(std::lround(side / 2.0)) * 2);
}

}  // namespace

MovieFile::MovieFile() = default;

MovieFile::~MovieFile() {
    // An Encoder still held means Finish never succeeded, so the partial file is deleted.
    if (encoder_) Fail(std::string());
}

// The error_code overload keeps a missing file from throwing.
std::string MovieFile::Fail(const std::string& why) {
    encoder_.reset();
    std::error_code error;
    std::filesystem::remove(path_, error);
    return why;
}

std::string MovieFile::Open(const std::string& path, int columns, int rows, int framesPerSecond) {
    // Stored first so that Fail can find the file later.
    path_ = path;
    if (columns <= 0 || rows <= 0 || framesPerSecond <= 0) return "The movie has no pictures";
    // An 8192 × 4096 image gives a fit of 0.5, so 4096 × 2048; smaller images keep a fit of 1.0.
    const double fit = std::min(1.0, double(kMostMovieSide) / std::max(columns, rows));
    av_log_set_level(AV_LOG_QUIET);  // what fails is said by the answer
    auto encoder = std::make_unique<Encoder>();
    // Returns before avio_open leave no file behind, and the local encoder frees itself.
    if (avformat_alloc_output_context2(&encoder->format, nullptr, "mp4", path.c_str()) < 0)
        return "Cannot make an MP4 movie";
    // With no libx264 the MPEG-4 encoder is tried; with neither, the codec context stays null and
    // Open reports it.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    const bool h264 = codec != nullptr;
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    encoder->stream = avformat_new_stream(encoder->format, nullptr);
    encoder->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    if (!encoder->stream || !encoder->codec || !encoder->frame || !encoder->packet)
        return "This system's libavcodec cannot make movies";
    AVCodecContext& c = *encoder->codec;
    c.width = Even(columns * fit);
    c.height = Even(rows * fit);
    // A time base of 1/fps makes each picture's timestamp its frame number.
    c.time_base = AVRational{1, framesPerSecond};
    c.framerate = AVRational{framesPerSecond, 1};
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    // One keyframe each second.
    c.gop_size = framesPerSecond;
    // Pictures in their order: no frame waits for a later one, so every
    // picture is in the movie however few there are.
    c.max_b_frames = 0;
    if (h264) {
        // Visually lossless, and playable by every player (no 4:4:4).
        av_opt_set(c.priv_data, "crf", "18", 0);
        av_opt_set(c.priv_data, "preset", "medium", 0);
    } else {
        // A fixed quantizer of 2 for MPEG-4.
        c.flags |= AV_CODEC_FLAG_QSCALE;
        c.global_quality = FF_QP2LAMBDA * 2;
    }
    // MP4 needs the codec headers in the container rather than in the stream.
    if (encoder->format->oformat->flags & AVFMT_GLOBALHEADER)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(&c, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(encoder->stream->codecpar, &c) < 0)
        return "This system's libavcodec cannot make movies";
    encoder->stream->time_base = c.time_base;
    if (avio_open(&encoder->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "Cannot write " + path;
    encoder->fileOpen = true;
    // From here the file exists, so later errors go through Fail.
    encoder_ = std::move(encoder);
    AVDictionary* options = nullptr;
    // The index first, so that a browser plays the movie as it loads.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(encoder_->format, &options);
    av_dict_free(&options);
    if (header < 0) return Fail("Cannot write " + path);
    AVFrame& frame = *encoder_->frame;
    frame.format = c.pix_fmt;
    frame.width = c.width;
    frame.height = c.height;
    // The frame's buffer is allocated once and reused for every picture.
    if (av_frame_get_buffer(&frame, 0) < 0) return Fail("Not enough memory for the movie");
    return std::string();
}

std::string MovieFile::AddGrey(const std::uint8_t* grey, int columns, int rows) {
    return Add(grey, columns, rows, false);
}

std::string MovieFile::AddColour(const std::uint32_t* colour, int columns, int rows) {
    return Add(reinterpret_cast<const std::uint8_t*>(colour), columns, rows, true);
}

std::string MovieFile::Add(const std::uint8_t* data, int columns, int rows, bool colour) {
    if (!encoder_) return "The movie is not open";
    // An empty picture adds no frame and leaves the timestamp unchanged.
    if (columns <= 0 || rows <= 0) return std::string();  // nothing to show
    Encoder& e = *encoder_;
    // 0x00RRGGBB words lie in memory as B, G, R, 0.
    e.scaler = sws_getCachedContext(
        e.scaler, columns, rows, colour ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_GRAY8, e.codec->width,
        e.codec->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The encoder may still hold the last frame's buffers, so they are made writable before they
    // are overwritten.
    if (!e.scaler || av_frame_make_writable(e.frame) < 0)
        return Fail("Not enough memory for the movie");
    const std::uint8_t* planes[1] = {data};
    // Colour rows are four bytes a pixel.
    const int strides[1] = {columns * (colour ? 4 : 1)};
    sws_scale(e.scaler, planes, strides, 0, rows, e.frame->data, e.frame->linesize);
    e.frame->pts = e.next++;
    if (!e.Encode(e.frame)) return Fail("Cannot write " + path_ + " (the disk may be full)");
    return std::string();
}

std::string MovieFile::Finish() {
    if (!encoder_) return "The movie is not open";
    // A movie with no pictures is deleted and reported.
    if (encoder_->next == 0) return Fail("The movie has no pictures");
    // Encoding a null frame flushes the pictures the encoder still holds.
    if (!encoder_->Encode(nullptr) || av_write_trailer(encoder_->format) < 0 ||
        avio_closep(&encoder_->format->pb) < 0)
        return Fail("Cannot write " + path_ + " (the disk may be full)");
    // Cleared after the close succeeds so the Encoder's destructor does not close the file again;
    // Fail is not called, so the file stays.
    encoder_->fileOpen = false;
    encoder_.reset();
    return std::string();
}

}  // namespace corvane
