#include "storage/engine/blob_buffer.h"

#include <limits>

#include "storage/engine/data_engine.h"

namespace vovida {

TBlobBuffer::TBlobBuffer(TDataEngine& Engine, TBufferedFileCursor* Cursor)
    : Cursor(Cursor), Engine(Engine) {}

TBlobBuffer::~TBlobBuffer() {
    Invalidate();
}

void TBlobBuffer::SetSize(std::size_t Size) {
    if (Size == Contents.size()) return;
    Modified = true;
    Contents.resize(Size, 0);
}

void TBlobBuffer::Compress() {
    if (!Field || Field->CompressionLevel == 0 || Contents.empty()) return;
    Contents = Engine.Compress(Contents.data(), static_cast<std::int32_t>(Contents.size()),
                               Field->CompressionLevel);
}

std::vector<std::uint8_t> TBlobBuffer::StoredContents() const {
    if (!Field || Field->CompressionLevel == 0 || Contents.empty()) return Contents;
    return Engine.Compress(Contents.data(), static_cast<std::int32_t>(Contents.size()),
                           Field->CompressionLevel);
}

void TBlobBuffer::Decompress() {
    if (!Field || Field->CompressionLevel == 0 || Contents.empty()) return;
    // The stored form keeps no size of the value: it may restore to as much as a BLOB
    // can hold, whose size is a signed 32-bit count.
    Contents = Engine.Decompress(Contents.data(), static_cast<std::int32_t>(Contents.size()),
                                 std::numeric_limits<std::int32_t>::max());
}

}  // namespace vovida
