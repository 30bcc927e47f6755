# Build time: nearly every source includes the same Qt, GoogleTest and
# standard headers, and reading them costs far more than compiling the
# source itself. Each target is therefore compiled as a few unity files, each
# including up to eight of its sources, so the headers are read once per
# batch instead of once per source. This holds for every target, including
# ones added later, without a line of their own. A target whose sources
# cannot share one file (the same name defined in two of them) keeps its
# sources apart with set_target_properties(T PROPERTIES UNITY_BUILD OFF),
# a single source with SKIP_UNITY_BUILD_INCLUSION.
#
# (Precompiled headers were measured instead and gained nothing here: a
# header of Qt and GoogleTest is 130 to 230 MB, and mapping it into every
# compiler costs about as much as reading the headers.)
option(ONLINE_UNITY "Compile each target's sources in unity batches" ON)
set(CMAKE_UNITY_BUILD ${ONLINE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
# GCC takes a source included into a unity file for a header, and warns of
# every test class on a fixture in an anonymous namespace as if it were one.
if(ONLINE_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# Sanitizer and fuzzer reports need only the function, file and line of each
# frame: line tables (-g1) instead of full debug information, which is most of
# what the compiler writes and the linker reads in those builds. Debugging a
# finding in a debugger: -DONLINE_SANITIZE_DEBUG=-g.
set(ONLINE_SANITIZE_DEBUG -g1 CACHE STRING "Debug information in the sanitizer and fuzz builds")
if(ONLINE_SANITIZE OR ONLINE_FUZZ)
  add_compile_options(${ONLINE_SANITIZE_DEBUG})
endif()

# LLVM's linker when there is one: it links the programs and tests, with
# their debug information, several times faster than the default one.
find_program(ONLINE_LLD ld.lld)
if(ONLINE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
