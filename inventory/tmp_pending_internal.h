// TEMPORARY: declarations of calls landing from other branches.
#pragma once
#include "wbembrismi/brism_status.h"
typedef struct Filer Filer;
extern "C" {

int FilerCache_modifyVolume(Filer* filer, const char* volume, BRISMStatus* status) noexcept;
int FilerCache_addVolume(Filer* filer, const char* volume, BRISMStatus* status) noexcept;
}
