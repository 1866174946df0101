/*
 * Byte streams: the general operations of TStream are built on Read, Write and Seek, and
 * TMemoryStream supplies these over a growing byte vector and a position. Errors are reported as
 * EStreamError.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/db_error.h"

namespace ostrel {

void TStream::SetSize(std::int64_t /*NewSize*/) { throw EStreamError("Stream size cannot be changed"); }

// Seeks to the end to learn the size, then goes back, so the caller's position is kept.
std::int64_t TStream::Size() {
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count) {
    // One Read must deliver the full count; a shorter one is an error, not a reason to read again.
    if (Count != 0 && Read(Buffer, Count) != Count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count) {
    if (Count != 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
    // A count of 0 means the whole source from its start; any other count copies from the source's
    // current position.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(Count, 65536)));
    std::int64_t done = 0;
    while (done < Count) {
        // 150000 bytes go in pieces of 65536, 65536 and 18928.
        const std::int64_t n = std::min<std::int64_t>(Count - done, static_cast<std::int64_t>(chunk.size()));
        Source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        done += n;
    }
    return done;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
    const std::int64_t size = Size();
    if (Count <= 0 || position_ >= size) return 0;
    const std::int64_t n = std::min(Count, size - position_);
    std::memcpy(Buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0) return 0;
    const std::int64_t end = position_ + Count;
    // The position may lie past the end. With 4 bytes held and position 10, writing 2 bytes grows
    // the data to 12, and bytes 4 to 9 are zero.
    if (end > Size()) data_.resize(static_cast<std::size_t>(end), 0);
    std::memcpy(data_.data() + position_, Buffer, static_cast<std::size_t>(Count));
    position_ = end;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    std::int64_t base = 0;
    if (Origin == soCurrent) base = position_;
    if (Origin == soEnd) base = Size();
    const std::int64_t target = base + Offset;
    // Only a target before the start is refused; one past the end is allowed.
    if (target < 0) throw EStreamError("Invalid stream position");
    position_ = target;
    return position_;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
    if (NewSize < 0) throw EStreamError("Invalid stream size");
    data_.resize(static_cast<std::size_t>(NewSize), 0);
    // Shrinking pulls the position back to the new end.
    if (position_ > NewSize) position_ = NewSize;
}

void TMemoryStream::Clear() {
    data_.clear();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
    Source.SetPosition(0);
    const std::int64_t size = Source.Size();
    // Reads into a separate buffer, so a failed read leaves the present data as it was.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    Source.ReadBuffer(bytes.data(), size);
    data_ = std::move(bytes);
    position_ = 0;
}

// Writes all the data whatever the position is, and leaves the position alone.
void TMemoryStream::SaveToStream(TStream& Dest) const {
    Dest.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

}  // namespace ostrel
