#pragma once

// glibc gives freed memory back to the system once a few hundred kilobytes
// lie free at the top of a heap, and maps blocks above its threshold afresh
// each time. A download allocates and frees buffers of up to 256 KiB for
// every piece of a body in flight, in Qt's network thread and in the main
// thread, so the same memory was handed back, mapped again and faulted in
// page by page: about a tenth of the CPU of a fetch. Blocks below 4 MiB now
// come from the heap, and up to 64 MiB of free memory is kept for reuse.
// Called first thing in main.
void keepFreedMemoryForReuse();
