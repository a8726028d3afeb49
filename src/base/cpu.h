// What the processor offers the program.
//
//   usable_cpu_count  the CPUs this process may run on (its affinity mask, as narrowed by taskset or
//                     a container), at least one; not the machine's count
//   QC_VECTOR_CLONES  placed before a function definition, builds it twice (AVX2 and the baseline
//                     instruction set); the processor picks its clone when the program is loaded.
//                     Loops that vectorise well with AVX2's wider shuffles use it.
#pragma once

#include <cstddef>

// The clone pickers run while the program is being loaded, before ThreadSanitizer's runtime is set
// up, which crashes at start-up: a ThreadSanitizer build (QUILLCUT_NO_TARGET_CLONES) goes without.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(QUILLCUT_NO_TARGET_CLONES)
#define QC_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QC_VECTOR_CLONES
#endif

namespace qc {

size_t usable_cpu_count();

}  // namespace qc
