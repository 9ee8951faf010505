# libsodium for the protected store: natively Debian's libsodium-dev. Sets
# SODIUM_FOUND and the target tavrin_sodium; LIBSECRET_FOUND and
# PkgConfig::LIBSECRET where the Secret Service's client library is there.
find_package(PkgConfig)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
  pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
  if(SODIUM_FOUND)
    add_library(tavrin_sodium INTERFACE)
    target_link_libraries(tavrin_sodium INTERFACE PkgConfig::SODIUM)
  endif()
endif()
if(NOT SODIUM_FOUND)
  message(STATUS "The protected store is not built: libsodium not found (libsodium-dev)")
endif()
