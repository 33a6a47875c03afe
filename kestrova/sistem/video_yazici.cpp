/*
 * Encodes captured frames to H.264 and writes them as an MP4 through a file descriptor the writer
 * owns. The constructor loads FFmpeg and creates the file; the encoder and muxer wait for the
 * first usable frame, whose size becomes the video's. Frames then go through the scaler, the
 * encoder and the muxer, whose output reaches the descriptor through the two I/O callbacks.
 * `kapat` drains the encoder and writes the index, without which the MP4 is incomplete, while
 * `birak` gives up that step and only frees. The FFmpeg pointers are shared by the whole process
 * and must be filled by `ac` before anything else here runs.
 */
#include "kestrova/sistem/video_yazici.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kestrova::sistem::video_yazici {
namespace {

// FFmpeg is opened with the first video, not linked: its libraries bring over a hundred more,
// and loading them all at start-up would come before the window shows. Each function used
// here is a pointer of the same name, which the calls below reach before the global one.
#define KESTROVA_FFMPEG_ISLEVLERI(X)                                                            \
  X(0, av_frame_alloc) X(0, av_frame_free) X(0, av_frame_get_buffer) X(0, av_frame_make_writable) \
  X(0, av_free) X(0, av_freep) X(0, av_log_set_level) X(0, av_malloc) X(0, av_opt_set)            \
  X(0, av_opt_set_int) X(0, av_strerror) X(1, sws_freeContext) X(1, sws_getCachedContext)         \
  X(1, sws_scale) X(2, av_packet_alloc) X(2, av_packet_free) X(2, av_packet_rescale_ts)           \
  X(2, avcodec_alloc_context3) X(2, avcodec_find_encoder_by_name) X(2, avcodec_free_context)     \
  X(2, avcodec_open2) X(2, avcodec_parameters_from_context) X(2, avcodec_receive_packet)          \
  X(2, avcodec_send_frame) X(3, av_interleaved_write_frame) X(3, av_write_trailer)               \
  X(3, avformat_alloc_output_context2) X(3, avformat_free_context) X(3, avformat_new_stream)      \
  X(3, avformat_write_header) X(3, avio_alloc_context) X(3, avio_context_free) X(3, avio_flush)

// The type comes from the FFmpeg header through an unevaluated decltype, so naming the global
// function here creates no link dependency on it.
#define KESTROVA_FFMPEG_TANIM(kutuphane, ad) decltype(&::ad) ad = nullptr;
KESTROVA_FFMPEG_ISLEVLERI(KESTROVA_FFMPEG_TANIM)
#undef KESTROVA_FFMPEG_TANIM

#define KESTROVA_SURUM_METNI(s) #s
#define KESTROVA_KUTUPHANE(ad, surum) "lib" ad ".so." KESTROVA_SURUM_METNI(surum)

}  // namespace

// The libraries of the headers' major versions, each after those it needs, and every function;
// a failure is tried again by the next call. The libraries stay open.
void ac() {
  static std::mutex kilit;
  static bool acik = false;
  std::lock_guard<std::mutex> k(kilit);
  if (acik) return;
  // The order is tied to the function table: the number in each X(...) entry indexes this array,
  // so 0 is avutil and 3 is avformat. A header major version of 59, for instance, would make the
  // first name "libavutil.so.59".
  static const char* const ADLAR[] = {KESTROVA_KUTUPHANE("avutil", LIBAVUTIL_VERSION_MAJOR),
                                      KESTROVA_KUTUPHANE("swscale", LIBSWSCALE_VERSION_MAJOR),
                                      KESTROVA_KUTUPHANE("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                      KESTROVA_KUTUPHANE("avformat", LIBAVFORMAT_VERSION_MAJOR)};
  void* tutamak[4] = {};
  for (int i = 0; i < 4; ++i) {
    tutamak[i] = ::dlopen(ADLAR[i], RTLD_NOW | RTLD_LOCAL);
    if (!tutamak[i]) throw VideoHatasi(std::string("FFmpeg library not available: ") + ADLAR[i]);
  }
#define KESTROVA_FFMPEG_BUL(kutuphane, ad)                                              \
  ad = reinterpret_cast<decltype(&::ad)>(::dlsym(tutamak[kutuphane], #ad));             \
  if (!ad) throw VideoHatasi("FFmpeg function not available: " #ad);
  KESTROVA_FFMPEG_ISLEVLERI(KESTROVA_FFMPEG_BUL)
#undef KESTROVA_FFMPEG_BUL
  // FFmpeg and libx264 would write their statistics to the standard error stream.
  av_log_set_level(AV_LOG_ERROR);
  // Set only after every pointer is filled; an exception above leaves it false, so the next call
  // goes through the whole loading again.
  acik = true;
}

namespace {

constexpr int TAMPON = 1 << 16;

[[noreturn]] void ffmpeg_hatasi(const char* ne, int kod) {
  char metin[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(kod, metin, sizeof metin);
  throw VideoHatasi(std::string(ne) + ": " + metin);
}

// Write callback of the muxer. A single ::write may take only part of the buffer, so the loop goes
// on from what was taken: 65536 bytes of which 40000 are accepted leave 25536 for the next turn.
// An interrupted call is repeated; other errors go back as a negative AVERROR code.
int yaz_geri(void* opak, std::uint8_t* buf, int boyut) {
  int fd = *static_cast<int*>(opak);
  int yazilan = 0;
  while (yazilan < boyut) {
    ssize_t n = ::write(fd, buf + yazilan, static_cast<std::size_t>(boyut - yazilan));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    yazilan += static_cast<int>(n);
  }
  return yazilan;
}

// Seek callback. The MP4 muxer needs it to go back and fill in sizes it learns only after writing
// the data.
std::int64_t ara_geri(void* opak, std::int64_t konum, int nereden) {
  int fd = *static_cast<int*>(opak);
  // AVSEEK_SIZE asks for the file size instead of a move, so the position is put back afterwards;
  // otherwise the next write would land at the end of the file.
  if (nereden & AVSEEK_SIZE) {
    off_t simdi = lseek(fd, 0, SEEK_CUR);
    off_t son = lseek(fd, 0, SEEK_END);
    lseek(fd, simdi, SEEK_SET);
    return son;
  }
  // AVSEEK_FORCE is an FFmpeg flag that lseek does not know, so it is masked out to leave a plain
  // whence value.
  off_t r = lseek(fd, konum, nereden & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(errno) : r;
}

}  // namespace

// Lives on the heap behind `_ic`, which keeps the address of `fd` stable: the I/O context holds
// that address for its callbacks.
struct H264Yazici::Ic {
  int fd = -1;
  int crf = 23;
  AVFormatContext* bicim = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* kodlayici = nullptr;
  AVStream* akis = nullptr;
  AVFrame* resim = nullptr;
  AVPacket* paket = nullptr;
  SwsContext* olcek = nullptr;
  bool basladi = false;
  bool kapandi = false;
  std::int64_t kareler = 0;
  // Starts at -1 so that a first frame at 0 ms keeps its time.
  std::int64_t son_pts = -1;

  // Frees without finishing the file. Every pointer is null afterwards and `fd` is -1, so a second
  // call does nothing; it also copes with a setup that stopped halfway.
  void birak() noexcept {
    sws_freeContext(olcek);
    olcek = nullptr;
    av_packet_free(&paket);
    av_frame_free(&resim);
    avcodec_free_context(&kodlayici);
    if (bicim) {
      avformat_free_context(bicim);
      bicim = nullptr;
    }
    if (io) {
      // The buffer is freed through the context, not through the pointer once allocated, because
      // libavformat may have replaced it meanwhile.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }

  // Takes out whatever the encoder has ready. EAGAIN means it wants more frames first, AVERROR_EOF
  // that it is fully drained. The muxer takes over the packet's data and leaves `paket` blank for
  // the next turn.
  void paketleri_yaz() {
    for (;;) {
      int r = avcodec_receive_packet(kodlayici, paket);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) ffmpeg_hatasi("encoding failed", r);
      // The muxer may choose its own stream time base while writing the header, so the encoder's
      // milliseconds have to be converted.
      av_packet_rescale_ts(paket, kodlayici->time_base, akis->time_base);
      paket->stream_index = akis->index;
      r = av_interleaved_write_frame(bicim, paket);
      if (r < 0) ffmpeg_hatasi("writing the video failed", r);
    }
  }

  void kur(int gen, int yuk) {
    const AVCodec* kodek = avcodec_find_encoder_by_name("libx264");
    if (!kodek) throw VideoHatasi("no H.264 encoder (libx264)");
    int r = avformat_alloc_output_context2(&bicim, nullptr, "mp4", nullptr);
    if (r < 0) ffmpeg_hatasi("no MP4 muxer", r);
    auto* tampon = static_cast<std::uint8_t*>(av_malloc(TAMPON));
    if (!tampon) throw std::bad_alloc();
    io = avio_alloc_context(tampon, TAMPON, 1, &fd, nullptr, yaz_geri, ara_geri);
    if (!io) {
      av_free(tampon);
      throw std::bad_alloc();
    }
    bicim->pb = io;
    bicim->flags |= AVFMT_FLAG_CUSTOM_IO;
    kodlayici = avcodec_alloc_context3(kodek);
    if (!kodlayici) throw std::bad_alloc();
    kodlayici->width = gen;
    kodlayici->height = yuk;
    kodlayici->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a millisecond, which lets `pts_ms` serve as the timestamp unchanged.
    kodlayici->time_base = AVRational{1, 1000};
    kodlayici->gop_size = 50;
    kodlayici->thread_count = 2;  // the capture itself runs beside the encoder
    // MP4 keeps the codec parameters in its header, not in the stream. The flag must be set before
    // the encoder opens, so that they are ready when copied to the stream below.
    if (bicim->oformat->flags & AVFMT_GLOBALHEADER) kodlayici->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(kodlayici->priv_data, "preset", "veryfast", 0);
    av_opt_set_int(kodlayici->priv_data, "crf", crf, 0);
    r = avcodec_open2(kodlayici, kodek, nullptr);
    if (r < 0) ffmpeg_hatasi("the H.264 encoder did not open", r);
    akis = avformat_new_stream(bicim, nullptr);
    if (!akis) throw std::bad_alloc();
    akis->time_base = kodlayici->time_base;
    r = avcodec_parameters_from_context(akis->codecpar, kodlayici);
    if (r < 0) ffmpeg_hatasi("stream parameters", r);
    r = avformat_write_header(bicim, nullptr);
    if (r < 0) ffmpeg_hatasi("writing the MP4 header failed", r);
    resim = av_frame_alloc();
    paket = av_packet_alloc();
    if (!resim || !paket) throw std::bad_alloc();
    resim->format = AV_PIX_FMT_YUV420P;
    resim->width = gen;
    resim->height = yuk;
    r = av_frame_get_buffer(resim, 0);
    if (r < 0) ffmpeg_hatasi("frame buffer", r);
    // Set last: `kapat` writes a trailer only when the header was written and the setup completed.
    basladi = true;
  }
};

// FFmpeg is loaded before the file is created, so a missing library leaves no empty file behind.
// O_EXCL refuses an existing name, and mode 0600 keeps the file to its user.
H264Yazici::H264Yazici(const std::string& dosya, int crf) : _ic(std::make_unique<Ic>()) {
  ac();
  _ic->crf = crf;
  _ic->fd = ::open(dosya.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (_ic->fd < 0) errno_hatasi_at("video file could not be created");
}

// Errors of the closing are swallowed here, since a destructor must not throw; a caller who needs
// to know whether the video was completed calls `kapat` itself first.
H264Yazici::~H264Yazici() {
  try {
    kapat();
  } catch (...) {
  }
  _ic->birak();
}

void H264Yazici::yaz(const pencere_kareleri::Kare& kare, std::int64_t pts_ms) {
  if (_ic->kapandi) throw VideoHatasi("the video is closed");
  if (kare.genislik < 2 || kare.yukseklik < 2) return;
  // YUV 4:2:0 halves the colour planes in both directions, so the size is rounded down to even:
  // 1281x721 gives 1280x720. Frames under 2 pixels were dropped above because they would round to
  // 0.
  if (!_ic->basladi) _ic->kur(kare.genislik & ~1, kare.yukseklik & ~1);
  // The target stays at the first frame's size, so a window resized later is stretched into it.
  // The context is reused while the source size is unchanged and replaced when it differs.
  _ic->olcek = sws_getCachedContext(_ic->olcek, kare.genislik, kare.yukseklik, AV_PIX_FMT_BGR0,
                                    _ic->kodlayici->width, _ic->kodlayici->height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!_ic->olcek) throw VideoHatasi("no scaler for the frame");
  // The encoder may still hold the previous picture; this gives the frame a buffer of its own
  // then, so that scaling does not overwrite queued data.
  int r = av_frame_make_writable(_ic->resim);
  if (r < 0) ffmpeg_hatasi("frame buffer", r);
  const std::uint8_t* kaynak[1] = {kare.bayt.data()};
  const int adim[1] = {kare.satir};
  sws_scale(_ic->olcek, kaynak, adim, 0, kare.yukseklik, _ic->resim->data, _ic->resim->linesize);
  // Timestamps must rise strictly. Frames arriving at 40, 40 and 39 ms are stored at 40, 41 and
  // 42.
  if (pts_ms <= _ic->son_pts) pts_ms = _ic->son_pts + 1;
  _ic->resim->pts = pts_ms;
  r = avcodec_send_frame(_ic->kodlayici, _ic->resim);
  if (r < 0) ffmpeg_hatasi("encoding failed", r);
  _ic->son_pts = pts_ms;
  ++_ic->kareler;
  _ic->paketleri_yaz();
}

void H264Yazici::kapat() {
  if (_ic->kapandi) return;
  // Set before the work, so a failed closing is not attempted again; the resources then wait for
  // `birak` or the destructor.
  _ic->kapandi = true;
  if (_ic->basladi) {
    // A null frame tells the encoder that no more input comes, which makes it release the frames
    // it held back.
    int r = avcodec_send_frame(_ic->kodlayici, nullptr);
    if (r < 0 && r != AVERROR_EOF) ffmpeg_hatasi("encoding failed", r);
    _ic->paketleri_yaz();
    r = av_write_trailer(_ic->bicim);
    if (r < 0) ffmpeg_hatasi("writing the MP4 index failed", r);
    avio_flush(_ic->io);
    // A write that failed on the way (a full disk) stays recorded in the I/O context only.
    if (_ic->io->error < 0) ffmpeg_hatasi("writing the video failed", _ic->io->error);
  }
  int fd = _ic->fd;
  // Cleared before ::close, so that a later `birak` cannot close the same number again, which
  // might by then belong to another file.
  _ic->fd = -1;
  if (fd >= 0 && ::close(fd) != 0) errno_hatasi_at("video file could not be closed");
}

// Drops the video without a trailer; what was already written stays on disk. Later `yaz` calls
// raise VideoHatasi.
void H264Yazici::birak() noexcept {
  _ic->kapandi = true;
  _ic->birak();
}

// Counts the frames the encoder accepted, not the calls of `yaz`: frames that are too small are
// left out.
std::int64_t H264Yazici::kare_sayisi() const noexcept { return _ic->kareler; }
// The time after the adjustment in `yaz`, which may be later than the one passed in; -1 while no
// frame has been accepted.
std::int64_t H264Yazici::son_pts_ms() const noexcept { return _ic->son_pts; }

}  // namespace kestrova::sistem::video_yazici
