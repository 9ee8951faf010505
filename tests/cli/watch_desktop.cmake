# tavrin-cli watch among the desktop's other programs: Debian's clipboard
# managers and small hostile programs of the tests' own, each run on a
# display or compositor of its own.
if(TAVRIN_X11_WATCH)
  find_package(X11 REQUIRED)
  add_executable(x11_hostile_peer ${CMAKE_CURRENT_LIST_DIR}/x11_hostile_peer.cpp)
  target_link_libraries(x11_hostile_peer PRIVATE X11::X11 X11::Xfixes)
  tavrin_warnings(x11_hostile_peer)
  add_test(NAME cli_watch_x11_desktop
           COMMAND timeout 290 ${PROJECT_SOURCE_DIR}/scripts/world bash ${CMAKE_CURRENT_LIST_DIR}/watch_desktop_x11_test.sh
                   $<TARGET_FILE:tavrin-cli> $<TARGET_FILE:x11_hostile_peer>)
  set_tests_properties(cli_watch_x11_desktop PROPERTIES TIMEOUT 300)
endif()

if(TAVRIN_WAYLAND_WATCH AND TAVRIN_SWAY AND TAVRIN_WL_COPY)
  add_executable(wayland_hostile_peer ${CMAKE_CURRENT_LIST_DIR}/wayland_hostile_peer.cpp)
  target_link_libraries(wayland_hostile_peer PRIVATE tavrin_data_control)
  tavrin_warnings(wayland_hostile_peer)
  add_test(NAME cli_watch_wayland_desktop
           COMMAND timeout 290 bash ${CMAKE_CURRENT_LIST_DIR}/watch_desktop_wayland_test.sh
                   $<TARGET_FILE:tavrin-cli> $<TARGET_FILE:wayland_hostile_peer>)
  set_tests_properties(cli_watch_wayland_desktop PROPERTIES TIMEOUT 300)
endif()
