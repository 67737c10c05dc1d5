/* Edge coverage for AFL++ from GCC's -fsanitize-coverage=trace-pc: GCC calls this at the start of
 * every basic block; the block's address, hashed, is paired with the previous block's as AFL's own
 * instrumentation does, and counted in AFL++'s shared map (afl-compiler-rt.o maps it). Used by
 * fuzz/build-json.sh in place of AFL++'s GCC plug-in, which Debian 12 ships built for another
 * GCC 12.2 and refuses to load. Compiled without coverage itself. */
#include <stdint.h>

extern uint8_t* __afl_area_ptr;
extern uint32_t __afl_map_size;

static __thread uintptr_t previous;

void __sanitizer_cov_trace_pc(void)
{
    const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    const uintptr_t current = (uintptr_t)(((uint64_t)(pc ^ (pc >> 17)) * 0x9E3779B97F4A7C15ull) >> 44);
    __afl_area_ptr[(current ^ previous) % __afl_map_size]++;
    previous = current >> 1;
}

/* GCC's trace-cmp also reports comparisons of floating-point numbers, which AFL++'s run-time does
 * not take. */
void __sanitizer_cov_trace_cmpf(float a, float b)
{
    (void)a;
    (void)b;
}

void __sanitizer_cov_trace_cmpd(double a, double b)
{
    (void)a;
    (void)b;
}
