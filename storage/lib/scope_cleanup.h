// Work done when a scope ends: a cleanup unless dismissed first, a flag cleared.
#pragma once

#include <utility>

namespace vovida {

template <class F>
class TScopeCleanup {
  public:
    explicit TScopeCleanup(F Cleanup) : Cleanup(std::move(Cleanup)) {}
    ~TScopeCleanup() {
        if (Active) Cleanup();
    }
    TScopeCleanup(const TScopeCleanup&) = delete;
    TScopeCleanup& operator=(const TScopeCleanup&) = delete;
    void Dismiss() { Active = false; }

  private:
    F Cleanup;
    bool Active = true;
};

// Sets a flag for a scope: true at the start, false at the end.
class TFlagScope {
  public:
    explicit TFlagScope(bool& Flag) : Flag(Flag) { Flag = true; }
    ~TFlagScope() { Flag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

  private:
    bool& Flag;
};

}  // namespace vovida
