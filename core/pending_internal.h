// Inspection of the cloning locks, for tests.
#pragma once

namespace wbr::core {

// Threads holding or waiting for the system's cloning lock; -1 when the
// system has no lock.
int cloning_users(const char* system_id) noexcept;
// Cloning locks that exist, deleted ones still in use included.
unsigned int cloning_locks() noexcept;

}  // namespace wbr::core
