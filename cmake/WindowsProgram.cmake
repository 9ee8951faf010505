# The Windows program: our thin UI layer, the resident shell, the
# resources, and Tavrin.exe.
set(gen ${CMAKE_BINARY_DIR}/generated)
set(src ${CMAKE_SOURCE_DIR})

set(pictures active.ico sleep.ico main.ico form.ico door.bmp tick.bmp hand.bmp bin.bmp
    door24.bmp tick24.bmp hand24.bmp bin24.bmp door32.bmp tick32.bmp hand32.bmp bin32.bmp)
list(TRANSFORM pictures PREPEND ${gen}/pictures/)
add_custom_command(OUTPUT ${pictures}
  COMMAND python3 ${src}/resources/draw_pictures.py ${gen}/pictures
  DEPENDS ${src}/resources/draw_pictures.py
  COMMENT "Drawing icons and button pictures")

# The forms go in as they are written: UTF-8, like every text of the program.
set(forms ${src}/resources/forms/TMAINFORM.txt ${src}/resources/forms/TABOUTFORM.txt)

set(GEN ${gen})
set(SRC ${src})
configure_file(${src}/resources/tavrin.rc.in ${gen}/tavrin.rc @ONLY)
# One version, from project(): the version resource is made from it.
configure_file(${src}/resources/version.h.in ${gen}/version.h @ONLY)
configure_file(${src}/resources/tavrin.manifest.in ${gen}/tavrin.manifest @ONLY)
add_custom_target(tavrin_resources DEPENDS ${pictures})
set_source_files_properties(${gen}/tavrin.rc PROPERTIES OBJECT_DEPENDS "${pictures};${forms};${gen}/tavrin.manifest")

add_library(tavrin_ui STATIC
  ${src}/ui/application.cpp
  ${src}/ui/clipboard.cpp
  ${src}/ui/controls.cpp
  ${src}/ui/dpi.cpp
  ${src}/ui/form.cpp
  ${src}/ui/form_description.cpp)
target_link_libraries(tavrin_ui PUBLIC tavrin_store comctl32 comdlg32 gdi32 msimg32 version)
tavrin_warnings(tavrin_ui)

add_library(tavrin_about STATIC ${src}/about/about_box.cpp ${src}/about/bev_label.cpp)
target_link_libraries(tavrin_about PUBLIC tavrin_ui)
tavrin_warnings(tavrin_about)

add_library(tavrin_shell STATIC
  ${src}/shell/clipboard_watch.cpp
  ${src}/shell/entry_names.cpp
  ${src}/shell/file_places.cpp
  ${src}/shell/folder_watch.cpp
  ${src}/shell/main_form.cpp
  ${src}/shell/owner_program.cpp
  ${src}/shell/properties_pages.cpp
  ${src}/shell/reports.cpp
  ${src}/shell/run_at_start.cpp
  ${src}/shell/settings.cpp
  ${src}/shell/tray_icon.cpp
  ${src}/shell/tray_menu.cpp)
target_link_libraries(tavrin_shell PUBLIC tavrin_ui tavrin_about shell32 advapi32)
tavrin_warnings(tavrin_shell)

add_executable(Tavrin WIN32 ${src}/shell/main.cpp ${gen}/tavrin.rc)
target_include_directories(Tavrin PRIVATE ${gen})
target_link_libraries(Tavrin PRIVATE tavrin_shell)
add_dependencies(Tavrin tavrin_resources)
tavrin_warnings(Tavrin)
