# What every host build of the door compiles and how, for CMakeLists.txt
# and the fuzzer's own clang build (tests/fuzz/CMakeLists.txt): the core,
# the portable platform sources of platform/portable.list (which the DOS
# build and the bench read too), the host backends' sources and the
# sanitizers of the tests.
# QUILLMARK_ROOT is the repository.
file(GLOB CORE_SOURCES ${QUILLMARK_ROOT}/door/*.cpp ${QUILLMARK_ROOT}/bbsdata/*.cpp ${QUILLMARK_ROOT}/timing/*.cpp)
file(STRINGS ${QUILLMARK_ROOT}/platform/portable.list PORTABLE_PLATFORM_SOURCES REGEX "^[^#]")
list(TRANSFORM PORTABLE_PLATFORM_SOURCES PREPEND ${QUILLMARK_ROOT}/)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLMARK_ROOT}/platform/portable.list)

# The two host backends, by the prefix of their files: host_* is what
# both share (DOS handles over host files), sim_* the simulated PC of the
# tests, the fuzzer and the bench, native_* the door on the host's own
# files and clock (native_main.cpp is the native binary's entry).
file(GLOB HOST_SHARED_SOURCES ${QUILLMARK_ROOT}/platform/host/host_*.cpp)
file(GLOB SIM_SOURCES ${QUILLMARK_ROOT}/platform/host/sim_*.cpp)
file(GLOB NATIVE_SOURCES ${QUILLMARK_ROOT}/platform/host/native_*.cpp)
list(REMOVE_ITEM NATIVE_SOURCES ${QUILLMARK_ROOT}/platform/host/native_main.cpp)

set(SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
