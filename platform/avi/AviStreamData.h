// One stream of an open AVI file as the file service sees it: its header,
// format and name, and the index of its chunks in every RIFF part. Sample
// numbers given to the operations are the stream's own (from dwStart on); the
// index counts from 0.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avi/AviFile.h"
#include "platform/avi/AviKeyFrames.h"
#include "platform/avi/AviRecords.h"
#include "platform/avi/RiffReader.h"

struct AviIndexedChunk {
  std::uint64_t offset = 0;  // of the data
  DWORD size = 0;
  bool key = false;
  std::int64_t firstSample = 0;  // index sample of its first sample
};

struct AviPaletteChangeRef {
  std::int64_t sample = 0;  // index sample the change applies from
  std::uint64_t offset = 0;
  DWORD size = 0;
};

class AviStreamData {
 public:
  std::shared_ptr<const RiffFile> file;
  AviStreamHeader header{};
  std::vector<BYTE> format;
  std::string name;
  std::vector<AviIndexedChunk> chunks;
  std::vector<AviPaletteChangeRef> paletteChanges;
  std::vector<std::int64_t> keySamples;  // index samples of key chunks, rising
  std::int64_t indexedSamples = 0;
  LONG start = 0;   // dwStart, bounded
  LONG length = 0;  // the samples present: dwLength may be a placeholder or too large after a cut
  // False when the file recorded no key-frame flags and the codec has to be
  // asked sample by sample (see AviKeyFrames.h).
  bool keysRecorded = true;
  // The index came from the stream's OpenDML indexes (its "indx" super index
  // and the "ix##" standard indexes of every RIFF part).
  bool indexedByOpenDml = false;

  bool IsVideo() const { return header.fccType == streamtypeVIDEO; }
  bool FixedSampleSize() const { return header.dwSampleSize != 0; }
  // Called once the index is complete: key list, bounded start and length.
  void FinishIndex();
  // A decoder found index sample s to be a key frame (streams whose file
  // recorded no key-frame flags learn them so).
  void ReportKeyFrame(std::int64_t s) const;

  LONG SampleToTime(LONG sample) const;
  LONG TimeToSample(LONG time) const;
  LONG FindSample(LONG pos, LONG flags) const;
  HRESULT Read(LONG pos, LONG samples, void* buffer, LONG bufferSize, LONG* bytes, LONG* samplesRead) const;
  // The format in force at pos: for video the stored colour table with every
  // palette change up to pos applied.
  bool FormatAt(LONG pos, std::vector<BYTE>& out) const;
  // The chunk holding index sample s, or -1.
  std::int64_t ChunkOfSample(std::int64_t s) const;
  // Reads a whole chunk's data.
  bool ReadChunk(std::size_t chunk, std::vector<BYTE>& out) const;
  // Whether every indexed video sample with data is a key frame and the index
  // covers the whole stream.
  bool AllKeyFrames() const;

 private:
  enum : BYTE { kKeyUnknown = 0, kKeyYes = 1, kKeyNo = 2 };
  // Key frames of a stream without recorded flags: learned from the parser or
  // the decoder, kept per chunk.
  bool IsLearnedKey(std::int64_t s) const;  // under m_keyLock
  LONG FindLearnedKey(std::int64_t rel, bool next) const;
  // The rule's silence for a sound read before the stream's start.
  HRESULT ReadBeforeStart(std::int64_t rel, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                          LONG* samplesRead) const;

  mutable std::mutex m_keyLock;
  mutable std::vector<BYTE> m_learnedKeys;
  mutable std::int64_t m_noKeyBelow = 0;  // samples below it are known to hold no key frame
  mutable std::unique_ptr<AviKeyFrameParser> m_keyParser;
  mutable bool m_keyParserTried = false;
};
