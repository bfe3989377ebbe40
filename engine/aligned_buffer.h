#pragma once
// Page-aligned storage for the FFT's data and tables. With buffers at arbitrary heap offsets
// the transform's loads and stores of the data and of the twiddle table can alias in the
// cache's address bits, which made a transform of 16384 points twice as slow in one process
// and not in the next; at page alignment their relative placement is always the same.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

template <class T> struct PageAlignedAllocator {
    using value_type = T;
    static constexpr size_t PAGE = 4096;
    PageAlignedAllocator() = default;
    template <class U> PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = (n * sizeof(T) + PAGE - 1) / PAGE * PAGE;
        void* p = std::aligned_alloc(PAGE, bytes ? bytes : PAGE);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const PageAlignedAllocator<U>&) const { return true; }
};

using AlignedDoubles = std::vector<double, PageAlignedAllocator<double>>;
