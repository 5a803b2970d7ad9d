// Spare-disk records of the disk module, shared with the spare selection.
#pragma once

#include <cstdint>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/diskinfo.h"

// A spare disk with a copy of the name; NULL for a NULL name or no memory.
SpareDisk* newSpareDisk(const char* name, uint64_t size) noexcept;
void freeSpareDisk(SpareDisk* disk) noexcept;
// Frees the pool's disks, their list and the pool; NULL is ignored.
void freeSpareDiskPool(SpareDiskPool* pool) noexcept;

// Replaces the disk's raid-state with a copy of state ("Insufficient
// memory": the old one stays). The cache's disk-state update calls it
// under the cache lock.
void changeDiskState(const char* state, DiskInfo* disk, BRISMStatus* status) noexcept;
