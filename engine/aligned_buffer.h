#pragma once
// Page-aligned storage for the FFT's data and tables. With buffers at arbitrary heap offsets
// the transform's loads and stores of the data and of the twiddle table can alias in the
// cache's address bits, which made a transform of 16384 points twice as slow in one process
// and not in the next; at page alignment their relative placement is always the same.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>
#ifdef _WIN32
#include <malloc.h>
#endif

// The Windows C runtime has no aligned_alloc; its aligned blocks need their own free.
inline void* page_aligned_alloc(size_t alignment, size_t bytes) {
#ifdef _WIN32
    return _aligned_malloc(bytes, alignment);
#else
    return std::aligned_alloc(alignment, bytes);
#endif
}
inline void page_aligned_free(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

template <class T> struct PageAlignedAllocator {
    using value_type = T;
    static constexpr size_t PAGE = 4096;
    PageAlignedAllocator() = default;
    template <class U> PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = (n * sizeof(T) + PAGE - 1) / PAGE * PAGE;
        void* p = page_aligned_alloc(PAGE, bytes ? bytes : PAGE);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { page_aligned_free(p); }
    template <class U> bool operator==(const PageAlignedAllocator<U>&) const { return true; }
};

using AlignedDoubles = std::vector<double, PageAlignedAllocator<double>>;
