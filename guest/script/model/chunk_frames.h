#pragma once

#include "guest/core/stream.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"

// The chunk frames that the loaders of the script block open on the guest
// stack: a versioned chunk (opened with flag 1) and a sized block.
namespace corvale::guest::script {

class Chunk {
 public:
  Chunk(Guest& g, u32 handle, u32 version) : g_(g), frame_(g, sizeof(core::ChunkReader)), reader_(frame_.Locals()) {
    g.Call(guest::core::routine::ChunkReaderBegin, reader_, handle, version, u8{1});
  }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  u32 reader() const { return reader_; }
  u32 handle() const { return g_.At<core::ChunkReader>(reader_).handle; }
  u32 version() const { return g_.At<core::ChunkReader>(reader_).version; }
  u32 stream() const { return g_.Read<u32>(handle()); }
  // True when the chunk's version lies in first..last and the base level,
  // loaded only then, answers true.
  template <class Base>
  bool Takes(u32 first, u32 last, Base&& base) {
    const u32 v = version();
    return v >= first && v <= last && (base() & 0xFF) != 0;
  }
  // Closes a chunk whose content was taken: 1.
  u32 Accept() {
    g_.Call(guest::core::routine::ChunkReaderEnd, reader_);
    return 1;
  }
  // Moves to the chunk's end and closes it: 0. The end word comes from the
  // file; one before the chunk or past the file ends the file, so a refused
  // chunk never moves the stream backwards.
  u32 Refuse() {
    ::corvale::guest::classes::SkipChunkToEnd(g_, reader_);
    return 0;
  }
  // Reads `bytes` raw bytes of the chunk into guest memory.
  void Raw(u32 destination, u32 bytes = 4) { g_.Call(guest::core::routine::BlockStreamRead, stream(), destination, bytes); }
  void Bool(u32 destination) { g_.Call(guest::core::routine::ChunkReaderReadBool, reader_, destination); }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 reader_;
};

// A sized block; closed when it goes out of scope unless Close() did.
class SizedBlock {
 public:
  SizedBlock(Guest& g, u32 handle, u32 flag) : g_(g), frame_(g, sizeof(core::ChunkReader)), reader_(frame_.Locals()) {
    g.Call(guest::core::routine::ChunkReaderBeginSized, reader_, handle, flag);
  }
  ~SizedBlock() {
    if (!closed_) g_.Call(guest::core::routine::ChunkReaderEndSized, reader_);
  }
  SizedBlock(const SizedBlock&) = delete;
  SizedBlock& operator=(const SizedBlock&) = delete;

  u32 reader() const { return reader_; }
  // Hands a member value to the trace hook.
  void Trace(u32 value) { g_.Call(guest::script::routine::EmptyHook, reader_, value); }
  // Closes the block and answers what the close answers.
  u32 Close() {
    closed_ = true;
    return g_.CallAt<u32>(AddressOf(guest::core::routine::ChunkReaderEndSized), reader_);
  }

 private:
  Guest& g_;
  GuestFrame frame_;
  u32 reader_;
  bool closed_ = false;
};

// A bool result as the guest gives it (the low byte).
inline bool Ok(u32 result) { return (result & 0xFF) != 0; }

// A chunk of one version whose whole content is one level: 1 when it was
// taken, else 0 with the stream at the chunk's end.
template <class Level>
u32 LoadSingleLevel(Guest& g, u32 handle, u32 version, Level&& level) {
  Chunk chunk(g, handle, version);
  return chunk.Takes(version, version, level) ? chunk.Accept() : chunk.Refuse();
}

}  // namespace corvale::guest::script
