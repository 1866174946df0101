#include "storage/lib/safe_object.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "storage/lib/engine_signature.h"

namespace vovida {

namespace {

struct LiveRegistry {
    std::mutex Lock;                                 // guards Objects
    std::unordered_set<const TSafeObject*> Objects;  // every live object
};

// Never destroyed, so that objects with static lifetime may unregister late.
LiveRegistry& Registry() {
    static LiveRegistry* const registry = new LiveRegistry;
    return *registry;
}

std::array<std::uint8_t, 11> SignatureTag() {
    std::array<std::uint8_t, 11> tag{};
    tag[0] = static_cast<std::uint8_t>(kDefaultEngineSignature.size());
    std::copy(kDefaultEngineSignature.begin(), kDefaultEngineSignature.end(), tag.begin() + 1);
    return tag;
}

}  // namespace

TSafeObject::TSafeObject() : Tag(SignatureTag()) {
    LiveRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Objects.insert(this);
}

TSafeObject::~TSafeObject() {
    Invalidate();
}

void TSafeObject::Invalidate() noexcept {
    LiveRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Objects.erase(this);
    Tag[0] = 0;
}

bool TSafeObject::IsValid(const TSafeObject* object) noexcept {
    if (!object) return false;
    LiveRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    // Only a registered object is read; the lock keeps it from unregistering
    // (and so from being freed) meanwhile.
    if (r.Objects.find(object) == r.Objects.end()) return false;
    static const std::array<std::uint8_t, 11> signature = SignatureTag();
    return object->Tag == signature;
}

}  // namespace vovida
