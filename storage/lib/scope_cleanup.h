// Runs a cleanup when a scope ends, unless dismissed first.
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

}  // namespace vovida
