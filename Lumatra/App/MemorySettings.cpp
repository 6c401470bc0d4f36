#include "App/MemorySettings.h"

#include <malloc.h>

void useCompactHeap() {
#if defined(__GLIBC__)
    // One arena for every thread. By default each thread that allocates gets an arena of its own
    // (up to eight per core), and the codec's threads each left several MB of freed space in
    // theirs: 4-5 MB more resident while a 1080p chapter plays. The threads allocate little once
    // decoding runs (pictures come from the codec's pools), so sharing one costs no speed.
    mallopt(M_ARENA_MAX, 1);
    // Blocks of a quarter MiB and more (decoded pictures and their tables, images, key-frame
    // packets) are mapped on their own and given back whole when freed. Left to adjust itself,
    // glibc raises this threshold to the largest block freed so far, and later pictures then come
    // from the heap, where the holes they leave stay resident: another 3 MB.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}
