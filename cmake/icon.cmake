# The product's icon, rendered from its one source (installer/zorel.svg) at
# build time with Debian's tools: rsvg-convert draws each size, icotool packs
# the Windows icon (16 to 256 px; the 256 px image kept as PNG inside, as
# Windows Vista and later expect it). Nothing rendered is committed.
#
#   ${ZOREL_ICON_PNG}   zorel.png, 256 px, beside the Linux launcher
#   ${ZOREL_ICON_ICO}   zorel.ico, every size, for the Windows resources and
#                       the installer
#   ${ZOREL_INSTALLER_BITMAP}
#                       the installer's welcome and finish picture (164 x 314,
#                       the creature on a light sky; ImageMagick composes it)

set(ZOREL_ICON_SVG ${PROJECT_SOURCE_DIR}/installer/zorel.svg)
set(ZOREL_ICON_PNG ${CMAKE_BINARY_DIR}/zorel.png)
set(ZOREL_ICON_ICO ${CMAKE_BINARY_DIR}/zorel.ico)

find_program(ZOREL_RSVG_CONVERT rsvg-convert REQUIRED)

set(zorel_icon_dir ${CMAKE_BINARY_DIR}/icon)
add_custom_command(
  OUTPUT ${ZOREL_ICON_PNG}
  COMMAND ${ZOREL_RSVG_CONVERT} -w 256 -h 256 -o ${ZOREL_ICON_PNG} ${ZOREL_ICON_SVG}
  DEPENDS ${ZOREL_ICON_SVG}
  COMMENT "Icon: zorel.png"
  VERBATIM)

if(WIN32)
  find_program(ZOREL_ICOTOOL icotool REQUIRED)
  set(zorel_icon_sizes 16 20 24 32 40 48 64 256)
  set(zorel_icon_pngs)
  set(zorel_icon_commands)
  foreach(size IN LISTS zorel_icon_sizes)
    set(png ${zorel_icon_dir}/zorel-${size}.png)
    list(APPEND zorel_icon_commands
      COMMAND ${ZOREL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZOREL_ICON_SVG})
    if(size EQUAL 256)
      list(APPEND zorel_icon_pngs --raw=${png})
    else()
      list(APPEND zorel_icon_pngs ${png})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${ZOREL_ICON_ICO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zorel_icon_dir}
    ${zorel_icon_commands}
    COMMAND ${ZOREL_ICOTOOL} -c -o ${ZOREL_ICON_ICO} ${zorel_icon_pngs}
    DEPENDS ${ZOREL_ICON_SVG}
    COMMENT "Icon: zorel.ico"
    VERBATIM)

  find_program(ZOREL_CONVERT convert REQUIRED)
  set(ZOREL_INSTALLER_BITMAP ${CMAKE_BINARY_DIR}/installer-welcome.bmp)
  set(creature ${zorel_icon_dir}/zorel-120.png)
  add_custom_command(
    OUTPUT ${ZOREL_INSTALLER_BITMAP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zorel_icon_dir}
    COMMAND ${ZOREL_RSVG_CONVERT} -w 120 -h 120 -o ${creature} ${ZOREL_ICON_SVG}
    # NSIS takes an uncompressed bitmap of 24 bits a pixel.
    COMMAND ${ZOREL_CONVERT} -size 164x314 gradient:\#e7f5ff-\#a5d8ff ${creature}
      -gravity center -geometry +0-30 -composite -type TrueColor BMP3:${ZOREL_INSTALLER_BITMAP}
    DEPENDS ${ZOREL_ICON_SVG}
    COMMENT "Icon: the installer's welcome picture"
    VERBATIM)
endif()

if(NOT WIN32)
  # The GTK module's pictures: each size that title bars, window lists and
  # trays pick from, drawn from the source, compiled into the module as
  # pixels (tools/picture_pixels.cpp). A window given the 256 px picture
  # alone had the window manager take a quarter of a megabyte before it
  # showed the window.
  #   ${ZOREL_PICTURES_INC}   product_pictures.inc, included by the module
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
  add_executable(picture_pixels tools/picture_pixels.cpp)
  target_link_libraries(picture_pixels PRIVATE PkgConfig::GDK_PIXBUF)
  set(ZOREL_PICTURES_INC ${zorel_icon_dir}/product_pictures.inc)
  set(zorel_picture_pngs)
  set(zorel_picture_commands)
  foreach(size 16 22 24 32 48 64)
    set(png ${zorel_icon_dir}/picture-${size}.png)
    list(APPEND zorel_picture_pngs ${png})
    list(APPEND zorel_picture_commands
      COMMAND ${ZOREL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZOREL_ICON_SVG})
  endforeach()
  add_custom_command(
    OUTPUT ${ZOREL_PICTURES_INC}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zorel_icon_dir}
    ${zorel_picture_commands}
    # A sanitized build's tool must not fail on what the picture library
    # keeps until the end.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
      $<TARGET_FILE:picture_pixels> ${ZOREL_PICTURES_INC} ${zorel_picture_pngs}
    DEPENDS ${ZOREL_ICON_SVG} picture_pixels
    COMMENT "Icon: the windows' pictures"
    VERBATIM)
endif()

if(WIN32)
  add_custom_target(zorel_icon DEPENDS ${ZOREL_ICON_ICO} ${ZOREL_ICON_PNG} ${ZOREL_INSTALLER_BITMAP})
else()
  add_custom_target(zorel_icon DEPENDS ${ZOREL_ICON_PNG})
endif()
