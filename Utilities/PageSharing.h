#pragma once

#include <cstddef>
#include <vector>

// fork() copies the page tables of all private memory a process has written,
// so its cost grows with the process's resident size: a data set of gigabytes
// makes every forked servlet run slow. A structure that is complete and no
// longer changed can have its pages moved onto a private mapping of a file:
// the kernel does not copy page tables of file mappings that were never
// written through, and a child that touches such a page only faults it in.
//
// The file is an unnamed one in the temporary folder ($TMPDIR, else /tmp),
// placed so that its 2 MiB folios line up with the addresses: on a disk file
// system that keeps large folios (ext4, XFS) a child then faults once per
// 2 MiB it reads, and reads large data about as fast as its parent. Where
// the folder cannot hold such a file, a sealed memory file takes its place
// (a fault per 64 KiB where shmem has no huge pages). The bytes may reach
// the disk behind the folder, and are read back from it should the kernel
// drop them under memory pressure.
//
// The memory keeps its address, its content and its semantics: it stays
// writable, and a write (by the process or by a child) makes a private copy
// of that page that nobody else sees. Only the whole pages inside the range
// move; the partial pages at its ends stay as they are.
namespace PageSharing {

// Moves the whole pages of [data, data + bytes). Returns the number of bytes
// moved: 0 for a range without a whole page, or where the system offers no
// memory files (then nothing changes).
std::size_t shareWithChildren(const void* data, std::size_t bytes);

template <typename T, typename A> std::size_t shareWithChildren(const std::vector<T, A>& values) {
    return shareWithChildren(values.data(), values.size() * sizeof(T));
}

} // namespace PageSharing
