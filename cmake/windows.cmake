# Everything the Windows build does differently, in one place; included by the top-level
# CMakeLists when cross-compiling with cmake/mingw-w64-x86_64.cmake.
#
# SORVANA_WINDOWS_PREFIX is the dependency cache that scripts/build-windows.sh fills: Qt in
# qt6/, FFmpeg in ffmpeg/, Rubber Band (a static library) in rubberband/, minizip (static, over
# MinGW's static zlib) in minizip/.
set(SORVANA_WINDOWS_PREFIX "" CACHE PATH "Folder holding the Windows builds of Qt and FFmpeg")
if(NOT IS_DIRECTORY "${SORVANA_WINDOWS_PREFIX}/qt6" OR NOT IS_DIRECTORY "${SORVANA_WINDOWS_PREFIX}/ffmpeg"
   OR NOT IS_DIRECTORY "${SORVANA_WINDOWS_PREFIX}/rubberband"
   OR NOT IS_DIRECTORY "${SORVANA_WINDOWS_PREFIX}/minizip")
  message(FATAL_ERROR "SORVANA_WINDOWS_PREFIX must name the folder with qt6/, ffmpeg/, "
    "rubberband/ and minizip/ "
    "(run scripts/build-windows.sh deps)")
endif()
set(SORVANA_MINGW_TRIPLE x86_64-w64-mingw32)

list(APPEND CMAKE_PREFIX_PATH "${SORVANA_WINDOWS_PREFIX}/qt6")
list(APPEND CMAKE_FIND_ROOT_PATH "${SORVANA_WINDOWS_PREFIX}/qt6" "${SORVANA_WINDOWS_PREFIX}/ffmpeg"
  "${SORVANA_WINDOWS_PREFIX}/rubberband" "${SORVANA_WINDOWS_PREFIX}/minizip")
# FFmpeg's, Rubber Band's and minizip's pkg-config files, and none of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${SORVANA_WINDOWS_PREFIX}/ffmpeg/lib/pkgconfig:${SORVANA_WINDOWS_PREFIX}/rubberband/lib/pkgconfig:${SORVANA_WINDOWS_PREFIX}/minizip/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)

# Every executable lands in one folder, with the DLLs and Qt plugins it loads beside it (as in
# the package), so Wine runs the tests without a search path.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
# Windows 10 and later: the audio client's format conversion flags need Windows 7; the
# rest of the program needs nothing newer.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)

# GCC keeps the Windows stack only 16-byte aligned, so a spilled AVX register moved with an
# aligned instruction faults there; the assembler turns those moves into unaligned ones.
add_compile_options(-Wa,-muse-unaligned-vector-move)

# Audio through the Windows audio engine (audio/wasapi/): COM, the multimedia scheduler.
set(SORVANA_AUDIO_BACKEND wasapi)
set(SORVANA_AUDIO_BACKEND_LIBS ole32 avrt)

# Qt SVG is not built for Windows: the program's icons are the committed PNGs. The stand-in
# target keeps the targets that name it unchanged.
if(NOT TARGET Qt6::Svg)
  add_library(Qt6::Svg INTERFACE IMPORTED)
endif()

# The MinGW runtime DLLs that every executable here needs.
function(sorvana_windows_runtime_dlls out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
    OUTPUT_VARIABLE gcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(SORVANA_WINPTHREAD_DLL libwinpthread-1.dll
    PATHS /usr/${SORVANA_MINGW_TRIPLE}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(${out} ${stdcxx} ${gcc} ${SORVANA_WINPTHREAD_DLL} PARENT_SCOPE)
endfunction()

# Copies the runtime, FFmpeg and Qt DLLs and the Qt plugins the program loads (the windows
# platform and the native style) into the executables' folder.
function(sorvana_windows_stage_dlls)
  sorvana_windows_runtime_dlls(runtime)
  file(GLOB ffmpeg_dlls "${SORVANA_WINDOWS_PREFIX}/ffmpeg/bin/*.dll")
  set(qt "${SORVANA_WINDOWS_PREFIX}/qt6")
  set(bin "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  file(MAKE_DIRECTORY "${bin}/platforms" "${bin}/styles")
  file(COPY ${runtime} ${ffmpeg_dlls} "${qt}/bin/Qt6Core.dll" "${qt}/bin/Qt6Gui.dll"
    "${qt}/bin/Qt6Widgets.dll" DESTINATION "${bin}")
  file(COPY "${qt}/plugins/platforms/qwindows.dll" DESTINATION "${bin}/platforms")
  file(GLOB styles "${qt}/plugins/styles/*.dll")
  if(styles)
    file(COPY ${styles} DESTINATION "${bin}/styles")
  endif()
  # Qt's own texts in Japanese (Debian's qt6-translations-l10n, the same Qt version).
  find_file(SORVANA_QTBASE_JA qtbase_ja.qm PATHS /usr/share/qt6/translations
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${SORVANA_QTBASE_JA} DESTINATION "${bin}/translations")
endfunction()

# sorvana_windows_resources(TARGET DESCRIPTION): the icon, the version resource and the
# manifest of one executable.
function(sorvana_windows_resources target description)
  set(SORVANA_RC_NAME ${target})
  set(SORVANA_RC_DESCRIPTION "${description}")
  set(SORVANA_RC_VERSION ${PROJECT_VERSION})
  string(REPLACE "." "," SORVANA_RC_COMMAS ${PROJECT_VERSION})
  set(SORVANA_RC_DIR ${CMAKE_SOURCE_DIR}/app/resources)
  set(SORVANA_RC_MANIFEST ${CMAKE_BINARY_DIR}/generated/sorvana.manifest)
  configure_file(${SORVANA_RC_DIR}/sorvana.manifest ${SORVANA_RC_MANIFEST} @ONLY)
  configure_file(${SORVANA_RC_DIR}/sorvana.rc.in ${CMAKE_BINARY_DIR}/generated/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/${target}.rc)
endfunction()

# After the whole tree is read: the program is a desktop program (no console window), both
# programs carry their icon, version and manifest, and every executable finds its DLLs beside
# it.
enable_language(RC)
function(sorvana_windows_finish)
  set_target_properties(sorvana PROPERTIES WIN32_EXECUTABLE ON)
  sorvana_windows_resources(sorvana "Sorvana")
  sorvana_windows_resources(sorvana-analyze "Sorvana analyser (command line)")
  sorvana_windows_stage_dlls()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sorvana_windows_finish)
