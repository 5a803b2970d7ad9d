// Internals of volume resizing and LUN growth.
#pragma once

#include <cstdint>

// The new volume size that lets a LUN of lunSize bytes grow to target
// bytes on a volume with available of total bytes free; 0 when nothing
// needs to change. Sums past 64 bits stay at the largest size, so an
// absurd target asks for a size the storage system refuses instead of a
// wrapped, smaller one.
uint64_t getVolumeSizeNeeded(uint64_t lunSize, uint64_t target, uint64_t available, uint64_t total) noexcept;
