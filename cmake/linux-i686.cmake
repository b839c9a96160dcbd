# A 32-bit build of the engine, varimo-cli and their tests for Linux (i686),
# with the host's g++ and Debian's multilib (g++-multilib, and liburing-dev:i386
# for the batches): std::size_t, pointers and long are 32 bits wide, as in the
# 32-bit Windows program, whose own tests not every machine can run. SSE2 as
# there, so the scan takes the same vector path. Configure it with
# -DVARIMO_DESKTOP=OFF.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Where the machine cannot run 32-bit programs (its kernel lacks the support),
# the tests run them under this emulator; which it is, cmake/run_or_emulate.cmake
# finds by trying one.
set(VARIMO_EMULATOR qemu-i386-static)
