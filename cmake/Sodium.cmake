# libsodium for the protected store: natively Debian's libsodium-dev; for
# the Windows builds a static one built for their target, where
# TAVRIN_SODIUM_PREFIX names it. Sets SODIUM_FOUND and the target
# tavrin_sodium; LIBSECRET_FOUND and PkgConfig::LIBSECRET where the Secret
# Service's client library is there.
find_package(PkgConfig)
if(CMAKE_CROSSCOMPILING)
  set(TAVRIN_SODIUM_PREFIX "" CACHE PATH "libsodium built for this Windows target (include/, lib/libsodium.a)")
  if(EXISTS "${TAVRIN_SODIUM_PREFIX}/lib/libsodium.a")
    add_library(tavrin_sodium INTERFACE)
    target_include_directories(tavrin_sodium SYSTEM INTERFACE ${TAVRIN_SODIUM_PREFIX}/include)
    # Its objects are built with _FORTIFY_SOURCE: they need libssp.
    target_link_libraries(tavrin_sodium INTERFACE ${TAVRIN_SODIUM_PREFIX}/lib/libsodium.a advapi32 ssp)
    target_compile_definitions(tavrin_sodium INTERFACE SODIUM_STATIC)
    set(SODIUM_FOUND TRUE)
  endif()
elseif(PkgConfig_FOUND)
  pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
  if(SODIUM_FOUND)
    add_library(tavrin_sodium INTERFACE)
    target_link_libraries(tavrin_sodium INTERFACE PkgConfig::SODIUM)
  endif()
endif()
if(NOT SODIUM_FOUND)
  message(STATUS "The protected store is not built: libsodium not found (libsodium-dev; TAVRIN_SODIUM_PREFIX for Windows)")
endif()
