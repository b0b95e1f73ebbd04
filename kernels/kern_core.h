// Processor selection and the coefficient-block allocator of the encoder's
// kernel set.
#pragma once

#include <cstdint>

#include "kernels/kern_dispatch.h"

// 1 when CPUID leaf 1 reports SSE2 (EDX bit 26), else 0. Runs CPUID without
// testing for the instruction or the vendor (through the fake-processor seam
// of prim_cpu.h).
uint8_t kernHasSse2();

// Sets kernCpuLevel to KERN_LEVEL_SSE2 with SSE2, else KERN_LEVEL_MMX. Run at
// every creation of a video encoder; the same result every time on one
// machine.
void kernSelectCpu();

// A 16-byte aligned block of at least n bytes from the global allocation
// operator (request n + 20, so n = 0 still gives a block), the operator's
// pointer in the word before it. Null when the operator refuses or n < 0.
void* kernAlloc16(int32_t n);
// Gives a block of kernAlloc16 back; null is ignored.
void kernFree16(void* block);
