// The movie file: an AVI file opened through the platform's file service,
// its sound and video streams (at most five of each), the picture for a
// moment of the movie, palette changes of 8-bit movies, and sound reads.
// Screen-codec ("wyxc") video is decoded here with the built-in decoder;
// other compressions go to the platform's decompressors. Every read and
// key-frame search goes through the platform's index, which holds every RIFF
// part of an OpenDML file.
//
// Failures are results; Open shows its own message boxes (the IDS_AVI_*
// strings). One object is used by one thread at a time.
#pragma once

#include <atomic>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/ScreenCheckpoints.h"
#include "media/ScreenRunsAhead.h"
#include "media/ScreenSampleReader.h"
#include "platform/avi/AviFile.h"
#include "platform/avi/BitmapRecords.h"
#include "platform/base/SoundFormat.h"
#include "platform/base/WinTypes.h"

struct ScreenDecoder;

class WYXAviFile {
 public:
  static constexpr int kMaxStreams = 5;           // of each type
  static constexpr int kPaletteBlockSize = 1076;  // 40-byte header + 256 colours
  static constexpr int kFormatAreaSize = kMaxStreams * kPaletteBlockSize;

  WYXAviFile();
  virtual ~WYXAviFile();
  WYXAviFile(const WYXAviFile&) = delete;
  WYXAviFile& operator=(const WYXAviFile&) = delete;

  // Closes any open file first. False after a message box (file not opened,
  // no streams) or silently (a stream format could not be read).
  bool Open(const char* fileName);
  // Frame objects must have been closed with CloseVideoStream before.
  void Close();
  bool IsOpen() const { return m_pFile != nullptr; }

  int GetVideoStreamCount() const { return static_cast<int>(m_video.size()); }
  int GetAudioStreamCount() const { return static_cast<int>(m_audio.size()); }

  // Stream i's format as stored (bitmap header and colour table); null when
  // i is out of range.
  const BITMAPINFOHEADER* GetVideoFormat(int i) const;
  LONG GetVideoFormatSize(int i) const;  // 0 when i is out of range
  const AVISTREAMINFOA* GetVideoStreamInfo(int i) const;
  bool HasBuiltInDecoder(int i) const;
  // At least 18 bytes; 14- and 16-byte formats are completed with zeros.
  const WAVEFORMATEX* GetAudioFormat(int i) const;
  LONG GetAudioFormatSize(int i) const;  // 0 when i is out of range
  const AVISTREAMINFOA* GetAudioStreamInfo(int i) const;

  // Time of the sample after the last one, in ms; 0 when i is out of range.
  // The video end time is set by OpenVideoStream.
  LONG GetVideoEndTime(int i) const;
  LONG GetAudioEndTime(int i) const;
  // The time from which video stream i shows sample s, in ms; -1 when i is
  // out of range.
  LONG VideoSampleToTime(int i, LONG sample) const;

  // Video stream i's 256-entry palette (the halftone palette until a colour
  // table was installed by a frame fetch); null when i is out of range.
  const RGBQUAD* GetColourTable(int i) const;

  bool AllKeyFrames() const { return m_bAllKeyFrames; }
  const AVIFILEINFOA& GetFileInfo() const { return m_fileInfo; }
  // The platform's stream handles (null when i is out of range).
  PAVISTREAM GetVideoStream(int i) const;
  PAVISTREAM GetAudioStream(int i) const;

  // Readies stream i for GetVideoFrame (a decompressor for platform-decoded
  // streams; message box when there is none) and sets its end time.
  bool OpenVideoStream(int i);
  bool CloseVideoStream(int i);

  // The picture of stream i at `time` ms. *header and *bits become the new
  // picture, or both null when there is nothing new to show: the time is
  // past the end, its sample is *last, a key-frames-only jump has no key
  // frame to go to, or the fetch or decode failed. *last (the sample last
  // shown, -1 for none) becomes the sample fetched. The memory stays valid
  // until the next fetch on this object (or CloseVideoStream / Close).
  // Result: true when the colour table of an 8-bit picture changed (the
  // picture's own table and GetColourTable(i) hold the new colours).
  // rowsPending (optional), for a caller that shows the picture in a 32-bit
  // image of its own: set when only the header was written and the picture
  // is left to ConvertVideoFrameInto (see AVIStreamGetFrameDeferred); the
  // bits are then not the picture.
  bool GetVideoFrame(int i, LONG time, BITMAPINFOHEADER** header, BYTE** bits, LONG* last, bool keyFramesOnly,
                     bool* rowsPending = nullptr);
  // The picture the last fetch of stream i left pending, into dst (top-down
  // rows `stride` bytes apart, opaque 32-bit pixels); false when none is.
  bool ConvertVideoFrameInto(int i, void* dst, std::ptrdiff_t stride);
  // For a fetch of stream i at `time` that is not key-frames-only: the
  // frames it would decode, its own included (from the nearest key frame,
  // checkpoint or the picture in hand); 0 for streams the built-in decoder
  // does not decode and for times with nothing to fetch (past the end, or
  // the sample `last` the caller shows already).
  LONG FramesToFetch(int i, LONG time, LONG last);
  // Decodes the frames such a fetch would decode before its own, for as long
  // as keepGoing() (asked before each frame) says so, and keeps what it
  // reached: a later call for the same time goes on from there, and the
  // fetch is left with its own frame. Returns the frames still to decode
  // before the target (0: none), -1 when one could not be decoded (the fetch
  // then does what it can on its own).
  LONG CatchUp(int i, LONG time, const std::function<bool()>& keepGoing);
  // The part of the picture GetVideoFrame last returned for stream i that
  // can differ from the picture it returned before, in picture coordinates
  // (top row first, right and bottom exclusive). False when that is not
  // known (the whole picture may differ): other decoders, the first
  // picture, and after any failure.
  bool GetChangedRect(int i, RECT* rc) const;

  LONG AudioTimeToSample(int i, LONG ms) const;      // 0 when i is out of range
  LONG AudioSampleToTime(int i, LONG sample) const;  // -1 when i is out of range
  // Bytes a convenient read from sample 0 needs; 0 on failure.
  LONG GetAudioReadSize(int i) const;
  // Reads up to *size samples (and bytes) from *position; on success *size
  // becomes the bytes read and *position moves on by the samples read.
  bool ReadAudio(int i, LONG* position, void* buffer, LONG* size);

  // Checkpoints of screen-codec streams (media/ScreenCheckpoints.h): the
  // memory they may take per file (shared by its screen-codec streams; 0:
  // none, every jump decodes from its key frame) and whether a background
  // pass makes them as soon as a stream is opened. Used by the next
  // OpenVideoStream.
  void SetCheckpointOptions(std::size_t budgetBytes, bool backgroundPass);
  // False when stream i keeps no checkpoints.
  bool GetCheckpointInfo(int i, ScreenCheckpoints::Info* info) const;
  // Waits until the background pass of stream i has gone through the stream.
  void WaitForCheckpointPass(int i);

  // A flag another thread may raise to end a fetch that decodes its way
  // from a key frame or checkpoint between two frames: the fetch then
  // fails, its picture holding the last frame it decoded. Null: none.
  void SetAbandonFlag(const std::atomic<bool>* pFlag) { m_pAbandon = pFlag; }

  // Bytes stored for a video sample (0: a "no change" frame); -1 when unknown.
  LONG GetVideoSampleSize(int i, LONG sample);

 private:
  struct AudioStream {
    PAVISTREAM stream = nullptr;
    std::vector<BYTE> format;
    AVISTREAMINFOA info{};
    LONG endTime = 0;
  };
  struct VideoStream {
    PAVISTREAM stream = nullptr;
    std::vector<BYTE> format;  // BITMAPINFOHEADER and colour table, as stored (at least 40 bytes)
    LONG formatSize = 0;       // bytes the stream's format has
    PGETFRAME frame = nullptr;
    LONG endTime = 0;
    AVISTREAMINFOA info{};
    std::vector<BYTE> outFormat;  // built-in decoder output: the format with biCompression 0
    ScreenDecoder* decoder = nullptr;
    ScreenSampleReader reader;  // reads and decodes the samples of a built-in stream
    // Built-in decoder output, kept from frame to frame; each stream has its
    // own, as each decodes on top of its own previous picture.
    std::vector<BYTE> picture;
    LONG lastDecoded = -1;
    // The sample whose picture `picture` holds exactly as decoding from its
    // key frame gives it, -1 when unsure; only such pictures become checkpoints.
    LONG exactAt = -1;
    LONG exactKey = -1;  // the key frame that exact picture goes back to
    // A key frame being decoded from: decoding it makes the picture exact.
    LONG keyStart = -1;
    LONG catchUpTarget = -1;                         // the sample the last CatchUp decoded toward
    std::unique_ptr<ScreenCheckpoints> checkpoints;  // null: none kept
    // Reads and inflates ahead of a long CatchUp; made by the first one.
    std::unique_ptr<ScreenRunsAhead> runsAhead;
    // What decoding wrote into picture since it was last returned (memory
    // rows), and what that was when it was returned.
    RECT written{};
    bool writtenUnknown = true;
    RECT changed{};
    bool changedKnown = false;
  };

  bool ReadAudioFormat(AudioStream& s);
  bool ReadVideoFormat(VideoStream& s);
  void Empty();
  void ShowOpenFailure(const char* fileName, HRESULT hr) const;
  bool DecodeFrame(int i, LONG t, BITMAPINFOHEADER** header, BYTE** bits);
  // Where decoding toward sample t starts (restoring a checkpoint when one
  // is nearer than the key frame or the picture in hand); t when only t
  // itself needs decoding.
  LONG DecodeStart(VideoStream& s, LONG t);
  // The sample an exact fetch at `time` shows; -1 past the end.
  static LONG SampleForFetch(const VideoStream& s, LONG time);
  // ahead: the stretch f belongs to, read and inflated ahead; null to read
  // and decode f here.
  bool DecodeOne(int i, LONG f, bool* empty, ScreenRunsAhead* ahead = nullptr);
  bool EnsurePicture(VideoStream& s);
  void OfferCheckpoint(VideoStream& s, LONG f, LONG target);
  static bool PictureChangedSinceHandOut(const VideoStream& s);
  // The sample whose format (colour table) is in force at d.
  static LONG FormatChangeAt(const VideoStream& s, LONG d);
  bool PaletteChangesAt(const VideoStream& s, LONG t) const;
  bool UpdatePalette(int i, LONG d, BITMAPINFOHEADER* header);
  static BITMAPINFOHEADER* Format(VideoStream& s) { return reinterpret_cast<BITMAPINFOHEADER*>(s.format.data()); }
  static BITMAPINFOHEADER* OutFormat(VideoStream& s) { return reinterpret_cast<BITMAPINFOHEADER*>(s.outFormat.data()); }
  static const BITMAPINFOHEADER* OutFormat(const VideoStream& s) {
    return reinterpret_cast<const BITMAPINFOHEADER*>(s.outFormat.data());
  }

  UINT m_nOpenMode;
  PAVIFILE m_pFile = nullptr;
  AVIFILEINFOA m_fileInfo{};
  bool m_bAllKeyFrames = false;
  std::vector<AudioStream> m_audio;
  std::vector<VideoStream> m_video;
  std::vector<BYTE> m_compressed;  // shared by all streams; grows, never shrinks
  LONG m_nLastFormatChange = -1;
  std::size_t m_checkpointBudget = ScreenCheckpoints::kDefaultBudget;
  bool m_bCheckpointPass = true;
  const std::atomic<bool>* m_pAbandon = nullptr;
  alignas(4) BYTE m_formatArea[kFormatAreaSize];
};
