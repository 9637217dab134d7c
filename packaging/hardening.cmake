# The distribution's hardening flags for an optimised build, as dpkg-buildflags gives them with
# every hardening feature on: fortified functions, the stack protector, full RELRO with immediate
# binding, and PIE (the compiler's default on Debian). They go in front of the build type's own
# flags, so the Release optimisation level still decides. Builds without dpkg-buildflags, and the
# sanitizer and fuzzer builds, are left as they are.
option(JARVOK_DISTRO_FLAGS "Add the distribution's hardening flags to a Release build" ON)

if(JARVOK_DISTRO_FLAGS AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT JARVOK_SANITIZE
   AND NOT JARVOK_BUILD_FUZZERS)
  find_program(JARVOK_DPKG_BUILDFLAGS dpkg-buildflags)
  if(JARVOK_DPKG_BUILDFLAGS)
    set(jarvok_distro_flags)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${JARVOK_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        RESULT_VARIABLE status OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (status ${status})")
      endif()
      set(jarvok_${kind} "${flags}")
    endforeach()
    set(CMAKE_CXX_FLAGS "${jarvok_CPPFLAGS} ${jarvok_CXXFLAGS} ${CMAKE_CXX_FLAGS}")
    set(CMAKE_EXE_LINKER_FLAGS "${jarvok_LDFLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    message(STATUS "Hardening flags: ${jarvok_CPPFLAGS} ${jarvok_CXXFLAGS} ${jarvok_LDFLAGS}")
  endif()
endif()
