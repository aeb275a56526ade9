# What every host build of the door compiles and how, for CMakeLists.txt
# and the fuzzer's own clang build (tests/fuzz/CMakeLists.txt): the core,
# the portable platform sources of platform/portable.list (which the DOS
# build and the bench read too) and the sanitizers of the tests.
# QUILLMARK_ROOT is the repository.
file(GLOB CORE_SOURCES ${QUILLMARK_ROOT}/door/*.cpp ${QUILLMARK_ROOT}/bbsdata/*.cpp ${QUILLMARK_ROOT}/timing/*.cpp)
file(STRINGS ${QUILLMARK_ROOT}/platform/portable.list PORTABLE_PLATFORM_SOURCES REGEX "^[^#]")
list(TRANSFORM PORTABLE_PLATFORM_SOURCES PREPEND ${QUILLMARK_ROOT}/)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILLMARK_ROOT}/platform/portable.list)

set(SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
