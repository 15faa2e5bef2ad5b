# The Windows build's part of CMakeLists.txt: raylib cross-built by
# tools/setup-windows.sh, and what turns the game into one static .exe
# with its icon and no console window.

set(WINDOWS_DEPS ${CMAKE_SOURCE_DIR}/.deps/windows)
add_library(raylib STATIC IMPORTED)
set_target_properties(raylib PROPERTIES
  IMPORTED_LOCATION ${WINDOWS_DEPS}/lib/libraylib.a
  INTERFACE_INCLUDE_DIRECTORIES ${WINDOWS_DEPS}/include
  INTERFACE_LINK_LIBRARIES "opengl32;gdi32;winmm")

# Everything the .exe needs is inside it: only Windows' own DLLs are loaded.
add_link_options(-static -static-libgcc -static-libstdc++)

enable_language(RC)

function(makeWindowsGame target)
  # The icon is drawn from the game's own sprite sheet when the game is built.
  set(icon ${CMAKE_BINARY_DIR}/bottlebat.ico)
  add_custom_command(OUTPUT ${icon}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/windows/make_icon.sh ${CMAKE_SOURCE_DIR}/gfx/tex_32x.png ${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/windows/make_icon.sh ${CMAKE_SOURCE_DIR}/gfx/tex_32x.png
    VERBATIM)
  set(rc ${CMAKE_SOURCE_DIR}/tools/windows/bottlebat.rc)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${icon})
  target_sources(${target} PRIVATE ${rc} ${CMAKE_SOURCE_DIR}/tools/windows/console_log.cpp)
  # windres looks for the icon named in the .rc among the include folders.
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR})
  target_link_libraries(${target} PRIVATE game_core raylib)
  # A window program: no console opens beside the game when it is double-clicked.
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  # Without its symbols the .exe, and so the download, is about half the size.
  target_link_options(${target} PRIVATE -s)
endfunction()
