# The warnings every target of ours is built with, as an interface that
# each target links: flags of ours never reach another project's code.
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12's -Wrestrict fires falsely inside libstdc++'s string concatenation
# at -O2 (GCC bug 105329); GCC 13 no longer does.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quorvel_warnings INTERFACE -Wno-restrict)
endif()
if(QUORVEL_WERROR)
  target_compile_options(quorvel_warnings INTERFACE -Werror)
endif()
