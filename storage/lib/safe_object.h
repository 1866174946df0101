// TSafeObject, the base of the engine's handle objects (cursors, database
// directories, BLOB buffers, query statements). A holder of a raw reference,
// including one that arrived as a number from outside, can ask whether it still
// points to a live engine object.
#pragma once

#include <array>
#include <cstdint>

namespace vovida {

class TSafeObject {
  public:
    // Writes the live tag and registers the object as live.
    TSafeObject();
    // Unregisters the object (if Invalidate hasn't already) and clears the tag.
    virtual ~TSafeObject();

    TSafeObject(const TSafeObject&) = delete;
    TSafeObject& operator=(const TSafeObject&) = delete;

    // True when object is a live engine object carrying the live tag; false for
    // nullptr and for any address that holds no live object, without reading
    // memory there (live objects are kept in a registry). Never throws.
    static bool IsValid(const TSafeObject* object) noexcept;

  protected:
    // Makes the object test invalid from now on. A derived class calls it first
    // in its destructor, so that the object stops testing valid before its own
    // parts are torn down; calling it again does nothing.
    void Invalidate() noexcept;

  private:
    std::array<std::uint8_t, 11> Tag;  // length byte, then the engine signature
};

}  // namespace vovida
