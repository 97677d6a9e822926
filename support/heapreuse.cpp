#include "support/heapreuse.h"

#include <cstdlib> // says which C library this is

#ifdef __GLIBC__
#include <malloc.h>

void keepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}
#else
// Other C libraries keep their own policy.
void keepFreedMemoryForReuse() {}
#endif
