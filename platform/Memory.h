// How the process hands memory back. Called once at the start of a program, before any thread of
// ours exists.
#pragma once

namespace platform {

// Pages of up to 16 MiB come and go during a run. glibc raises its mmap threshold to the size of
// the first such block freed and from then on serves them from the heap, where freed blocks and
// fragments stay resident; a site answering with huge pages would then cost several times their
// size. A fixed threshold keeps every block of 1 MiB or more a mapping of its own, returned to the
// system when freed (and grown by mremap, without a copy). The Windows heap already gives blocks
// of that size their own virtual allocation, freed on release: nothing to do there.
void ReturnLargeBlocksToTheSystem();

} // namespace platform
