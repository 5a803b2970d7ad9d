// Spare-disk records of the disk module, shared with the spare selection.
#pragma once

#include <cstdint>

#include "wbembrismi/diskinfo.h"

// A spare disk with a copy of the name; NULL for a NULL name or no memory.
SpareDisk* newSpareDisk(const char* name, uint64_t size) noexcept;
void freeSpareDisk(SpareDisk* disk) noexcept;
// Frees the pool's disks, their list and the pool; NULL is ignored.
void freeSpareDiskPool(SpareDiskPool* pool) noexcept;
