// Streams of bytes: the abstract stream that BLOB streams, memory streams and
// the table stream operations share, and the memory stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/component.h"

namespace ostrel {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// A sequence of bytes with a position. Read and Write move the position by the
// bytes they moved; Seek sets it relative to the start, the position or the end.
class TStream : public TObject {
public:
    // Reads up to Count bytes into Buffer; returns the number read (0 at the end).
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    // Writes Count bytes; returns the number written.
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    // Moves the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    // Changes the size; the default raises EStreamError.
    virtual void SetSize(std::int64_t NewSize);
    // The size in bytes; the default seeks to the end and back.
    virtual std::int64_t Size();

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }

    // Read and Write that raise EStreamError ("Stream read error", "Stream write
    // error") when fewer than Count bytes move.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);

    // Copies Count bytes from Source's position (Count 0: all of Source from its
    // start); returns the number copied.
    std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// A stream held in memory. Positions beyond the end are allowed; a write there
// fills the gap with zero bytes.
class TMemoryStream : public TStream {
public:
    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(std::int64_t NewSize) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

    const std::uint8_t* Memory() const { return data_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    // Empties the stream; the position becomes 0.
    void Clear();
    // Replaces the contents with all of Source (read from its start).
    void LoadFromStream(TStream& Source);
    // Writes the whole contents to Dest at its position.
    void SaveToStream(TStream& Dest) const;

private:
    std::vector<std::uint8_t> data_;  // the contents
    std::int64_t position_ = 0;       // the position, never negative
};

// An object that can write itself to a stream and read itself back.
class IStreamPersist {
public:
    virtual ~IStreamPersist() = default;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
};

}  // namespace ostrel
