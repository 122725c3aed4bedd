"""The memory a process holds, as the tests of its growth read it: the resident set once
the allocator gave back what it could. Under AddressSanitizer the resident set also
counts what the sanitizer holds itself (freed blocks kept in quarantine, their shadow,
the threads' fake stacks), hundreds of MiB that come and go with its own rhythm: there
the bytes its allocator has live for the program stand in for it."""
import ctypes

_LIBC = ctypes.CDLL(None)
_ASAN_LIVE_BYTES = getattr(_LIBC, "__sanitizer_get_current_allocated_bytes", None)
if _ASAN_LIVE_BYTES is not None:
    _ASAN_LIVE_BYTES.restype = ctypes.c_size_t


def HeldKB():
    if _ASAN_LIVE_BYTES is not None:
        return _ASAN_LIVE_BYTES() // 1024
    _LIBC.malloc_trim(0)  # what the allocator could give back is no growth
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


_LIBC.mallinfo2.restype = _MallInfo2


def AllocatedKB():
    """The bytes the C and C++ allocator has handed out and not had back, in every arena:
    what C++ keeps, without the pages a loaded machine's arenas and the host's own object
    arenas take and give back at their own rhythm. Under AddressSanitizer, its allocator's."""
    if _ASAN_LIVE_BYTES is not None:
        return _ASAN_LIVE_BYTES() // 1024
    info = _LIBC.mallinfo2()
    return (info.uordblks + info.hblkhd) // 1024
