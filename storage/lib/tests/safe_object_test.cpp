/*
 * Checks that the registry of live objects tells live handles from freed, foreign and
 * half-destroyed ones, also while four threads create, check and destroy handles at once. The
 * answers come from IsValid, which must cope with a pointer value that no longer leads to an
 * object.
 */
#include "storage/lib/safe_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace vovida;

namespace {

class TestHandle : public TSafeObject {
  public:
    explicit TestHandle(bool* validInDestructor = nullptr) : ValidInDestructor(validInDestructor) {}
    ~TestHandle() override {
        // The base part still exists at this point, so a false answer from IsValid comes from
        // Invalidate and not from the end of the base destructor.
        Invalidate();
        if (ValidInDestructor) *ValidInDestructor = IsValid(this);
    }

  private:
    bool* ValidInDestructor;
};

class OtherHandle : public TSafeObject {};

}  // namespace

TEST(SafeObject, LiveObjectsOnly) {
    EXPECT_FALSE(TSafeObject::IsValid(nullptr));
    auto handle = std::make_unique<TestHandle>();
    auto other = std::make_unique<OtherHandle>();
    EXPECT_TRUE(TSafeObject::IsValid(handle.get()));
    EXPECT_TRUE(TSafeObject::IsValid(other.get()));

    // A handle that arrives as a number after its object is gone: the registry
    // answers without touching the freed memory (ASan would report a read).
    const auto number = reinterpret_cast<std::uintptr_t>(static_cast<TSafeObject*>(other.get()));
    other.reset();
    EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const TSafeObject*>(number)));

    // Not an engine object at all.
    int plain = 0;
    EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const TSafeObject*>(&plain)));

    // Starts as true, so only the handle's destructor can have made it false.
    bool validInDestructor = true;
    handle = std::make_unique<TestHandle>(&validInDestructor);
    handle.reset();
    EXPECT_FALSE(validInDestructor);
}

TEST(SafeObject, ConcurrentCreationAndChecks) {
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                TestHandle h;
                // Workers only raise a flag, which is checked once after the joins.
                if (!TSafeObject::IsValid(&h)) failed = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(failed);
}
