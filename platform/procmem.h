#pragma once
// This process's own memory figures, as the kernel counts them.
#include <cstdint>

namespace platform {

// Resident memory of this process in bytes now (0 when it cannot be read).
uint64_t residentBytes();
// The largest resident memory of this process so far, in bytes.
uint64_t peakResidentBytes();
// Buffers of kOwnMappingBytes and more are mapped on their own and given
// back to the system when freed, instead of staying with the allocator: the
// frames and working images of a training would otherwise stay resident
// after it. Fixed, so the allocator does not raise the limit after the first
// large frame is freed. Up to kHeapKeptBytes free at the heap's top stay with
// it, so the temporaries of each pass come from memory already there.
constexpr uint64_t kOwnMappingBytes = 2u << 20;
constexpr uint64_t kHeapKeptBytes = 8u << 20;
void returnLargeBuffersToSystem();

// The allocator's settings, which it reads only when a process starts:
// - Those buffers on transparent huge pages: a 20 MB frame on 4 KiB pages
//   costs thousands of page faults, and its unmapping a flush of every
//   core's address cache, each time it is allocated and freed.
// - Each thread an arena of its own (kMallocArenas at most, above the
//   process's threads): by default a process gets 8 per processor, and the
//   threads beyond share them, so the GUI thread could wait for the arena's
//   lock held by a lower-priority thread that lost its processor.
// Unless GLIBC_TUNABLES already names them (a value set by the user is
// kept), this adds glibc.malloc.hugetlb=1 and glibc.malloc.arena_max to it
// and executes the program again in place (same process, same arguments).
// Call it first in main(), before any thread, file or Qt object (the stop
// signals' handlers and their watching thread excepted). If that
// fails, the process goes on as it is and says so once on stderr. Nothing
// happens under a sanitizer (its own allocator serves every buffer) nor in a
// set-user-ID program (which ignores the setting and would start itself
// again forever).
// With `stopTaken` (a program whose own handlers take SIGINT, SIGHUP and
// SIGTERM from its first line on): those signals wait blocked across the
// start in place, for the new image to take them (it must unblock them);
// when `stopTaken` says one was taken already, the start in place is given
// up, so that the stop under way is not lost with this image.
constexpr int kMallocArenas = 256;
void startWithAllocatorSettings(char** argv, bool (*stopTaken)() = nullptr);

} // namespace platform
