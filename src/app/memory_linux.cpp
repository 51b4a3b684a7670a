/*
 * Caps glibc malloc at two arenas and hands free heap pages back to the kernel.
 */
#include "app/memory.hpp"

#include <malloc.h>

namespace orbisle {

void tune_allocator()
{
    mallopt(M_ARENA_MAX, 2);
}

void release_free_memory()
{
    malloc_trim(0);
}

} // namespace orbisle
