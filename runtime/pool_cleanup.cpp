// Clean-up routines for the containers: each gets the address of a
// variable and deletes what the variable holds at clean-up time.
#include "wbembrismi/array.h"
#include "wbembrismi/hash.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"

extern "C" {

void pool_cleanup_stab(void* stab_variable) noexcept {
  auto* variable = static_cast<stab**>(stab_variable);
  if (*variable != nullptr) {
    stab_delete(*variable);
    *variable = nullptr;
  }
}

void pool_cleanup_array(void* array_variable) noexcept {
  auto* variable = static_cast<array**>(array_variable);
  if (*variable != nullptr) {
    array_delete(*variable);
    *variable = nullptr;
  }
}

void pool_cleanup_hash(void* hash_variable) noexcept {
  auto* variable = static_cast<hash**>(hash_variable);
  if (*variable != nullptr) {
    hash_delete(*variable);
    *variable = nullptr;
  }
}

}  // extern "C"
