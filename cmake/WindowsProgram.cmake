# The Windows program's resources: pictures, forms, the version and the
# manifest (ui/, about/ and shell/ build the program itself).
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
set(forms ${src}/resources/forms/TMAINFORM.txt ${src}/resources/forms/TABOUTFORM.txt
    ${src}/resources/forms/TUNLOCKFORM.txt ${src}/resources/forms/TPROTECTFORM.txt
    ${src}/resources/forms/TAGEPASSFORM.txt)

set(GEN ${gen})
set(SRC ${src})
configure_file(${src}/resources/tavrin.rc.in ${gen}/tavrin.rc @ONLY)
# One version, from project(): the version resource is made from it.
configure_file(${src}/resources/version.h.in ${gen}/version.h @ONLY)
configure_file(${src}/resources/tavrin.manifest.in ${gen}/tavrin.manifest @ONLY)
add_custom_target(tavrin_resources DEPENDS ${pictures})
set_source_files_properties(${gen}/tavrin.rc PROPERTIES OBJECT_DEPENDS "${pictures};${forms};${gen}/tavrin.manifest")
