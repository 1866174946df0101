#include "storage/engine/blob_buffer.h"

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
    Contents = Engine.Decompress(Contents.data(), static_cast<std::int32_t>(Contents.size()));
}

}  // namespace vovida
