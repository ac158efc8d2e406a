# The hardening that Debian builds its packages with (`dpkg-buildflags` with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all): stack protector, checked string and memory
# functions, a position-independent program, read-only relocations bound at start. The
# package is made from an ordinary build folder, so the flags are on by default; the
# sanitizer builds go without, as their instrumentation and the checked functions get in
# each other's way.
include(CMakeDependentOption)
cmake_dependent_option(LUMI_HARDEN "Build with Debian's hardening flags" ON
                       "NOT LUMI_SANITIZE;NOT LUMI_TSAN" OFF)
if(NOT LUMI_HARDEN)
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# Probes each page of a large stack frame, where the target has it, as newer dpkg-buildflags
# does. (Control-flow marks are left out: Debian 12's C start files carry none, so no program
# linked there gets them whatever it is compiled with.)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fstack-clash-protection LUMI_HAS_STACK_CLASH_PROTECTION)
if(LUMI_HAS_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
# The checks need the optimiser (glibc warns without it), so Debug builds go without. The
# level is set here whatever the compiler or CXXFLAGS brought, rather than defined twice.
add_compile_options(
  "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(LINKER:-z,relro LINKER:-z,now)
