// The library's load and unload sequences, in their fixed order. The shared
// object's constructor and destructor (wbembrismi_ctor.cpp) call them;
// tests call them on the static library.
#pragma once

namespace wbr_lifecycle {

// Cache (with its monitor thread), pending lists, cloning locks, then the
// filer list into the cache. Failures reach nobody.
void load() noexcept;
// Threads stopped, then the lists, then the API client and the runtime's
// global pool. Returns false when
// library threads were still running after the bounded wait: what they may
// touch (entries, the API client) was left in place.
bool unload() noexcept;

}  // namespace wbr_lifecycle
