// Counts heap allocations while `countingAllocations` is set, by standing in for malloc,
// calloc, realloc and operator new. Include it in one source file of a program only;
// not under the sanitizers, which stand in for malloc themselves.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

inline bool countingAllocations = false;
inline long allocations = 0;

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

extern "C" void *malloc(size_t size)
{
    if (countingAllocations) allocations++;
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t n, size_t size)
{
    if (countingAllocations) allocations++;
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t size)
{
    if (countingAllocations) allocations++;
    return __libc_realloc(p, size);
}
void *operator new(size_t size)
{
    if (countingAllocations) allocations++;
    void *p = __libc_malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
