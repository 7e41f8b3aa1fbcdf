/*
 * Init reads the format record and settles either on pass-through PCM, whose bytes leave unchanged
 * and are described by m_kind and m_frameBytes, or on a libavcodec decoder whose output is always
 * interleaved 16-bit at the source rate and channel count. Convert feeds stream bytes in.
 * Pass-through appends whole frames, MP3 goes through a parser that cuts packets, and the block
 * codecs gather bytes in pending and decode whole nBlockAlign blocks. Decode pads each packet and
 * sends it, and DrainFrames pulls the resulting frames out through swresample. Flush pushes out
 * what a parser or a partial block still holds, and Restart drops decoder state after a reset.
 */
#include "platform/sound/WaveOutConverter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// The wave mapper's own limits: more would be a damaged header, not a format.
constexpr int kMaxChannels = 8;
constexpr DWORD kMaxRate = 768000;
// Extra format bytes beyond this are refused before they are copied into the codec's extradata.
constexpr std::size_t kMaxExtra = 4096;

// Maps a tag and bit width to a pass-through sample kind. Any other pairing, such as 24-bit float
// or 12-bit PCM, gives false and falls to the codec list in Init.
bool PcmKind(WORD tag, WORD bits, WaveOutConverter::SampleKind& kind) {
  using K = WaveOutConverter::SampleKind;
  if (tag == WAVE_FORMAT_PCM) {
    switch (bits) {
      case 8: kind = K::U8; return true;
      case 16: kind = K::S16; return true;
      case 24: kind = K::S24; return true;
      case 32: kind = K::S32; return true;
    }
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    if (bits == 32) {
      kind = K::F32;
      return true;
    }
    if (bits == 64) {
      kind = K::F64;
      return true;
    }
  }
  return false;
}

}  // namespace

struct WaveOutConverter::Decoder {
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Zero means MP3, whose packets the parser finds; otherwise each decode call gets exactly one
  // block of this size.
  std::size_t blockAlign = 0;  // packets are whole blocks of this size (0: parsed)
  // Bytes of a block not yet complete. They are kept across Convert calls until the rest arrives
  // or Flush decodes them short.
  std::vector<BYTE> pending;   // a partial block

  // When Init returns false partway through, the unique_ptr d goes out of scope and this releases
  // whatever had been made by then.
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (parser) av_parser_close(parser);
    swr_free(&swr);
    avcodec_free_context(&ctx);
  }
};

WaveOutConverter::WaveOutConverter() = default;
WaveOutConverter::~WaveOutConverter() = default;

bool WaveOutConverter::Init(const WAVEFORMATEX& f, std::size_t formatBytes) {
  // Dropped first so that a refused format never leaves an earlier decoder in use.
  m_decoder.reset();
  if (f.nChannels < 1 || f.nChannels > kMaxChannels || f.nSamplesPerSec == 0 || f.nSamplesPerSec > kMaxRate)
    return false;
  m_channels = f.nChannels;
  m_rate = f.nSamplesPerSec;

  WORD tag = f.wFormatTag;
  // The extra bytes are the smaller of what the record spans past WAVEFORMATEX and cbSize. For
  // example, formatBytes 50 with cbSize 22 gives 22, and formatBytes 18 gives 0 whatever cbSize
  // says.
  std::size_t extra = formatBytes > sizeof(WAVEFORMATEX) ? formatBytes - sizeof(WAVEFORMATEX) : 0;
  if (extra > f.cbSize) extra = f.cbSize;
  const BYTE* extraBytes = reinterpret_cast<const BYTE*>(&f) + sizeof(WAVEFORMATEX);
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // wValidBitsPerSample, dwChannelMask, then the sub-format GUID whose first
    // two bytes are the ordinary tag.
    if (extra < 22) return false;
    WORD sub;
    std::memcpy(&sub, extraBytes + 6, sizeof(sub));
    if (sub != WAVE_FORMAT_PCM && sub != WAVE_FORMAT_IEEE_FLOAT) return false;
    // From here on, the extensible record is treated as its sub-format; the valid bits and channel
    // mask are not looked at.
    tag = sub;
  }

  SampleKind kind;
  if (PcmKind(tag, f.wBitsPerSample, kind)) {
    // nBlockAlign must equal exactly one frame. For example, 2 channels of 24-bit give 6, so a
    // record saying 8 is refused.
    int frameBytes = m_channels * (f.wBitsPerSample / 8);
    if (f.nBlockAlign != frameBytes) return false;
    m_kind = kind;
    m_frameBytes = frameBytes;
    return true;
  }

  AVCodecID id;
  switch (tag) {
    case WAVE_FORMAT_ADPCM: id = AV_CODEC_ID_ADPCM_MS; break;
    case WAVE_FORMAT_IMA_ADPCM: id = AV_CODEC_ID_ADPCM_IMA_WAV; break;
    case WAVE_FORMAT_MULAW: id = AV_CODEC_ID_PCM_MULAW; break;
    case WAVE_FORMAT_ALAW: id = AV_CODEC_ID_PCM_ALAW; break;
    case WAVE_FORMAT_MPEGLAYER3: id = AV_CODEC_ID_MP3; break;
    default: return false;
  }
  // Block codecs need nBlockAlign to cut packets, and Convert divides by it; MP3 is cut by its
  // parser instead.
  if (id != AV_CODEC_ID_MP3 && f.nBlockAlign == 0) return false;
  if (extra > kMaxExtra) return false;

  auto d = std::make_unique<Decoder>();
  d->codec = avcodec_find_decoder(id);
  if (!d->codec) return false;
  d->ctx = avcodec_alloc_context3(d->codec);
  if (!d->ctx) return false;
  // The decoder gets the record's rate, a default layout for the channel count, the block size,
  // the coded bit width and a bit rate of bytes per second times 8.
  d->ctx->sample_rate = static_cast<int>(f.nSamplesPerSec);
  av_channel_layout_default(&d->ctx->ch_layout, m_channels);
  d->ctx->block_align = f.nBlockAlign;
  d->ctx->bits_per_coded_sample = f.wBitsPerSample;
  d->ctx->bit_rate = static_cast<int64_t>(f.nAvgBytesPerSec) * 8;
  if (extra > 0) {
    // The buffer is zeroed and padded as libavcodec requires for extradata; the context owns it
    // and frees it with itself.
    d->ctx->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d->ctx->extradata) return false;
    std::memcpy(d->ctx->extradata, extraBytes, extra);
    d->ctx->extradata_size = static_cast<int>(extra);
  }
  if (avcodec_open2(d->ctx, d->codec, nullptr) < 0) return false;
  if (id == AV_CODEC_ID_MP3) {
    d->parser = av_parser_init(id);
    if (!d->parser) return false;
  } else {
    d->blockAlign = f.nBlockAlign;
  }
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->packet || !d->frame) return false;

  // Decoded output is always interleaved 16-bit, which is what DrainFrames asks swresample for.
  m_kind = SampleKind::S16;
  m_frameBytes = 2 * m_channels;
  m_decoder = std::move(d);
  return true;
}

void WaveOutConverter::Convert(const BYTE* data, std::size_t size, std::vector<BYTE>& out) {
  if (!m_decoder) {
    // Whole frames only; a damaged length must not shift the channels.
    size -= size % static_cast<std::size_t>(m_frameBytes);
    out.insert(out.end(), data, data + size);
    return;
  }
  Decoder& d = *m_decoder;
  if (d.parser) {
    while (size > 0) {
      uint8_t* pkt = nullptr;
      int pktSize = 0;
      // The parser consumes some of the input and may hand back a complete packet from its own
      // buffer, even on a call that consumes nothing.
      int used = av_parser_parse2(d.parser, d.ctx, &pkt, &pktSize, data, static_cast<int>(size), AV_NOPTS_VALUE,
                                  AV_NOPTS_VALUE, 0);
      if (used < 0) return;
      data += used;
      size -= static_cast<std::size_t>(used);
      if (pktSize > 0) Decode(pkt, static_cast<std::size_t>(pktSize), out);
      // Ends the loop when a call neither consumes input nor yields a packet, which would
      // otherwise repeat forever.
      if (used == 0 && pktSize == 0) break;
    }
    return;
  }
  d.pending.insert(d.pending.end(), data, data + size);
  // For example, blockAlign 1024 with 2500 pending bytes decodes two blocks and keeps the last
  // 452.
  std::size_t whole = d.pending.size() - d.pending.size() % d.blockAlign;
  for (std::size_t at = 0; at < whole; at += d.blockAlign) Decode(d.pending.data() + at, d.blockAlign, out);
  d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<std::ptrdiff_t>(whole));
}

void WaveOutConverter::Flush(std::vector<BYTE>& out) {
  if (!m_decoder) return;
  Decoder& d = *m_decoder;
  if (d.parser) {
    uint8_t* pkt = nullptr;
    int pktSize = 0;
    // Empty input tells the parser the stream has ended, so it hands back the packet it was still
    // holding.
    av_parser_parse2(d.parser, d.ctx, &pkt, &pktSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (pktSize > 0) Decode(pkt, static_cast<std::size_t>(pktSize), out);
  } else if (!d.pending.empty()) {
    // A short last block still holds samples (the decoders accept it).
    std::vector<BYTE> last;
    // Swapped out first, so pending is already empty when the short block is decoded.
    last.swap(d.pending);
    Decode(last.data(), last.size(), out);
  }
}

void WaveOutConverter::Restart() {
  if (!m_decoder) return;
  // Drops the frames the decoder holds back, so nothing from before the reset comes out after it.
  avcodec_flush_buffers(m_decoder->ctx);
  m_decoder->pending.clear();
}

void WaveOutConverter::Decode(const BYTE* data, std::size_t size, std::vector<BYTE>& out) {
  Decoder& d = *m_decoder;
  // libavcodec may read past a packet's end, so each packet is copied into a buffer with zeroed
  // padding. The packet only borrows that buffer and is cleared before the buffer goes out of
  // scope.
  std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), data, size);
  d.packet->data = padded.data();
  d.packet->size = static_cast<int>(size);
  // A packet the decoder refuses is dropped, and its samples are lost rather than retried.
  if (avcodec_send_packet(d.ctx, d.packet) >= 0) DrainFrames(out);
  d.packet->data = nullptr;
  d.packet->size = 0;
}

void WaveOutConverter::DrainFrames(std::vector<BYTE>& out) {
  Decoder& d = *m_decoder;
  // One packet may yield several frames, so this loops until the decoder asks for more input.
  while (avcodec_receive_frame(d.ctx, d.frame) >= 0) {
    // A stream whose frames change rate or channels mid-way cannot continue
    // on a device opened for the first.
    if (d.frame->sample_rate != static_cast<int>(m_rate) || d.frame->ch_layout.nb_channels != m_channels) {
      av_frame_unref(d.frame);
      continue;
    }
    // Built on the first usable frame from that frame's sample format, with the same rate and
    // layout on both sides, so it changes only the sample format and interleaving.
    if (!d.swr) {
      AVChannelLayout layout;
      av_channel_layout_default(&layout, m_channels);
      if (swr_alloc_set_opts2(&d.swr, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(m_rate), &layout,
                              static_cast<AVSampleFormat>(d.frame->format), static_cast<int>(m_rate), 0, nullptr) < 0 ||
          swr_init(d.swr) < 0) {
        // The frames still in the decoder wait for the next drain, which tries to build the
        // resampler again.
        swr_free(&d.swr);
        av_frame_unref(d.frame);
        return;
      }
    }
    int samples = d.frame->nb_samples;
    std::size_t at = out.size();
    // Room for every sample is made first, then trimmed to what swr_convert wrote, with a negative
    // result counting as none. For example, 1152 stereo samples reserve 4608 bytes.
    out.resize(at + static_cast<std::size_t>(samples) * static_cast<std::size_t>(m_frameBytes));
    uint8_t* dst = out.data() + at;
    int got = swr_convert(d.swr, &dst, samples, const_cast<const uint8_t**>(d.frame->extended_data), samples);
    out.resize(at + static_cast<std::size_t>(got > 0 ? got : 0) * static_cast<std::size_t>(m_frameBytes));
    av_frame_unref(d.frame);
  }
}
