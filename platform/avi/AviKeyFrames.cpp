/*
 * Decides how a video stream's key frames can be known and, when only the codec can tell, wraps a
 * libavcodec parser that classifies single samples. KeyFrameRuleFor tests the screen codec first,
 * then raw and bit-field pictures, then libavcodec's intra-only property. Create builds a parser
 * only for the kAskTheCodec case, and only when libavformat's RIFF tag table maps the compression
 * or handler to a codec. IsKeyFrame then parses one sample per call.
 */
#include "platform/avi/AviKeyFrames.h"

#include <cctype>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Each of the four bytes is lowercased on its own, so 'A','b','C','d' becomes 'a','b','c','d' and
// the screen codec matches in any case.
FOURCC Lower(FOURCC f) {
  FOURCC lower = 0;
  for (int i = 0; i < 4; ++i)
    lower |= static_cast<FOURCC>(std::tolower(static_cast<unsigned char>((f >> (8 * i)) & 0xFF))) << (8 * i);
  return lower;
}

// The compression field wins; the stream handler is tried only when the RIFF table does not know
// the compression. The tag list is null-terminated, as av_codec_get_id requires.
AVCodecID CodecOf(const BITMAPINFOHEADER& format, FOURCC handler) {
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tags, format.biCompression);
  if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tags, handler);
  return id;
}

}  // namespace

AviKeyFrameRule KeyFrameRuleFor(const BITMAPINFOHEADER& format, FOURCC handler) {
  // This is tested before the raw check, so a screen-codec stream always gets kFirstOnly.
  if (Lower(format.biCompression) == SCREEN_CODEC_FOURCC || Lower(handler) == SCREEN_CODEC_FOURCC)
    return AviKeyFrameRule::kFirstOnly;
  if (format.biCompression == BI_RGB || format.biCompression == BI_BITFIELDS) return AviKeyFrameRule::kAllKey;
  const AVCodecDescriptor* d = avcodec_descriptor_get(CodecOf(format, handler));
  if (d && (d->props & AV_CODEC_PROP_INTRA_ONLY)) return AviKeyFrameRule::kAllKey;
  return AviKeyFrameRule::kAskTheCodec;
}

struct AviKeyFrameParser::Impl {
  AVCodecParserContext* parser = nullptr;
  AVCodecContext* codec = nullptr;
  std::vector<BYTE> padded;
  ~Impl() {
    if (parser) av_parser_close(parser);
    // Create's early returns free the half-built parser through unique_ptr, so this releases
    // whatever was already opened.
    avcodec_free_context(&codec);
  }
};

std::unique_ptr<AviKeyFrameParser> AviKeyFrameParser::Create(const BITMAPINFOHEADER& format, FOURCC handler,
                                                             std::span<const BYTE> extradata) {
  if (KeyFrameRuleFor(format, handler) != AviKeyFrameRule::kAskTheCodec) return nullptr;
  const AVCodecID id = CodecOf(format, handler);
  if (id == AV_CODEC_ID_NONE) return nullptr;
  std::unique_ptr<AviKeyFrameParser> p(new AviKeyFrameParser);
  p->m_impl = std::make_unique<Impl>();
  Impl& m = *p->m_impl;
  m.parser = av_parser_init(id);
  if (!m.parser) return nullptr;
  // Each sample is a whole picture, so the parser must emit it at once instead of waiting for the
  // next frame's start.
  m.parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  m.codec = avcodec_alloc_context3(nullptr);
  if (!m.codec) return nullptr;
  m.codec->codec_type = AVMEDIA_TYPE_VIDEO;
  m.codec->codec_id = id;
  m.codec->codec_tag = format.biCompression;
  m.codec->width = format.biWidth;
  // A negative height marks top-down rows; the codec gets the magnitude.
  m.codec->height = format.biHeight < 0 ? -format.biHeight : format.biHeight;
  // The extradata copy is zero-padded, as libavcodec requires, and is only taken when under 1 MiB.
  if (!extradata.empty() && extradata.size() < (1u << 20)) {
    m.codec->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m.codec->extradata) return nullptr;
    std::memcpy(m.codec->extradata, extradata.data(), extradata.size());
    m.codec->extradata_size = static_cast<int>(extradata.size());
  }
  return p;
}

AviKeyFrameParser::~AviKeyFrameParser() = default;

bool AviKeyFrameParser::IsKeyFrame(std::span<const BYTE> sample) {
  // This cap keeps the sample size plus padding within the int length passed to the parser.
  if (sample.empty() || sample.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return false;
  Impl& m = *m_impl;
  m.padded.assign(sample.begin(), sample.end());
  m.padded.resize(sample.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // Resetting both fields lets a parse that sets neither be told apart from the previous sample's
  // values.
  m.parser->key_frame = -1;
  m.parser->pict_type = AV_PICTURE_TYPE_NONE;
  uint8_t* out = nullptr;
  int outSize = 0;
  av_parser_parse2(m.parser, m.codec, &out, &outSize, m.padded.data(), static_cast<int>(sample.size()), AV_NOPTS_VALUE,
                   AV_NOPTS_VALUE, 0);
  if (outSize <= 0) return false;
  return m.parser->key_frame == 1 || (m.parser->key_frame == -1 && m.parser->pict_type == AV_PICTURE_TYPE_I);
}
